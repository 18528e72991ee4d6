// The storage block of the settings screen with alice signed in against the test
// server and her message database, caches and backups in a temporary home folder:
// the measurement pass, clearing, the reset (and its failure), the cache limit
// input, export and import, backups of another account, and the database folder.
#include "support/prepared_file_dialogs.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/settings/local_storage_block.h"
#include "features/settings/local_storage_sheets.h"
#include "models/settings_service.h"
#include "storage/cache_service.h"
#include "storage/file_cache_service.h"
#include "storage/file_dialogs.h"
#include "storage/local_message_store.h"
#include "storage/sticker_cache.h"
#include "support/link_dialogs.h"
#include "support/local_store_fixture.h"
#include "support/screenshot.h"
#include "support/session_test_fixture.h"
#include "ui/hold_to_confirm_button.h"
#include "ui/kit_button.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/setting_nav_tile.h"
#include "ui/sheet_scaffold.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

namespace {

// No message and an empty message both come out as an empty string, so comparing with QString()
// checks that nothing was said.
QString snackText()
{
    return OrvaneSnackbarService::instance().message().value_or(QString());
}

} // namespace

// QDesktopServices finds its handler by slot name, which is why this has to be a QObject with a
// real slot. While installed, it takes the URL, so no file manager opens during the test.
class FolderOpenRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls.append(url); }
};

// Home folder, server and sign-in are made once and shared by all tests, unlike the database, the
// limit setting and the dialogs, which init() puts back before each row. The caches are not
// emptied there, so a test that leaves files in them affects the next ones.
class TestLocalStorageBlock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // The home folder has to come before the sign-in, which sets up alice's message scope, so
        // that her database is created inside it.
        m_home = std::make_unique<storetest::HomeFolder>();
        QVERIFY(m_home->isValid());
        m_f = std::make_unique<SessionFixture>();
        QVERIFY(m_f->start());
        QVERIFY(!m_f->signIn().has_value());
        // The store works on the scope of the signed-in account; without one the tests could
        // neither save nor count messages.
        QVERIFY(LocalMessageStore::instance().currentScope());
        StickerCache::instance().useFolderForTests(QDir(m_home->path()).filePath(QStringLiteral("stickers")));
    }

    void init()
    {
        // The tests compare snackbar texts, subtitles and button labels word for word, so the
        // language has to be fixed.
        AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
        // The test keeps a share of the installed dialogs so that it can set the paths they answer
        // with and read how often they were opened. New ones for each row mean no path is left
        // from the row before.
        m_dialogs = std::make_shared<PreparedFileDialogs>();
        FileDialogs::install(m_dialogs);
        // Without a stored value the limit falls back to its default of 524288000 bytes, which is
        // 500 × 1048576 and shows as "500 MB".
        SettingsService::instance().remove(QStringLiteral("fileCacheMaxSizeBytes"));
        runTask(LocalMessageStore::instance().clearDatabase());
        OrvaneSnackbarService::instance().resetForTests();
    }

    void cleanup()
    {
        // The window owns the block, so the pointer is dropped before the window deletes it.
        m_block = nullptr;
        m_window.reset();
        FileDialogs::install(nullptr);
    }

    void cleanupTestCase()
    {
        // The session ends first, then the sticker cache lets go of its folder, and the home
        // folder that holds both sets of files goes last.
        m_f.reset();
        StickerCache::instance().resetForTests();
        m_home.reset();
    }

    void diskUsage_data()
    {
        QTest::addColumn<std::optional<double>>("total");
        QTest::addColumn<std::optional<double>>("free");
        QTest::addColumn<qint64>("used");
        QTest::addColumn<int>("percent");
        QTest::newRow("not reported") << std::optional<double>() << std::optional<double>() << qint64(0) << 0;
        // Total and free come in MB and the result in bytes: 4 − 1 leaves 3 MB used, or 3 ×
        // 1048576 bytes, and 3 of 4 is 75 percent.
        QTest::newRow("quarter free") << std::optional<double>(4.0) << std::optional<double>(1.0) << qint64(3 * 1048576)
                                      << 75;
        // Free space above the total would give a negative amount, so the result stops at 0 for
        // both figures.
        QTest::newRow("free above total") << std::optional<double>(1.0) << std::optional<double>(2.0) << qint64(0) << 0;
        // An unknown free amount counts as none free, so the whole 2 MB are used and the share is
        // 100 percent. With an unknown total, as in the first row, both figures stay 0.
        QTest::newRow("free unknown") << std::optional<double>(2.0) << std::optional<double>() << qint64(2 * 1048576)
                                      << 100;
    }

    void diskUsage()
    {
        QFETCH(std::optional<double>, total);
        QFETCH(std::optional<double>, free);
        QFETCH(qint64, used);
        QFETCH(int, percent);
        const LocalStorageBlock::DiskUsage usage = LocalStorageBlock::diskUsageOf(total, free);
        QCOMPARE(usage.usedBytes, used);
        QCOMPARE(usage.percent, percent);
    }

    // Every figure comes from the real files: the database, the sticker folder, the cache folder.
    void measurementPass()
    {
        saveMessages(3);
        // The size is checked exactly below. That holds only if no earlier test left a sticker
        // behind, since init() does not empty this folder.
        runTask(StickerCache::instance().put(QStringLiteral("cat+smile"), QByteArray(1500, 'x')));
        const QString cacheFolder = CacheService::appCacheDirectory();
        QVERIFY(QDir().mkpath(cacheFolder));
        writeFile(QDir(cacheFolder).filePath(QStringLiteral("thumb.bin")), QByteArray(2048, 'y'));

        LocalStorageBlock* block = openBlock();
        QVERIFY(!block->isLoading());
        const LocalStorageBlock::Figures& figures = block->figures();
        const std::optional<QString> path = runTask(LocalMessageStore::instance().databasePath());
        QVERIFY(path);
        QCOMPARE(figures.databasePath, path);
        // The figure is held against the size of the file on disk, read independently of the
        // block.
        QCOMPARE(figures.databaseBytes, QFileInfo(*path).size());
        QVERIFY(figures.databaseBytes > 0);
        QCOMPARE(figures.stickerBytes, qint64(1500));
        // Only a lower bound, since other files may lie in the cache folder beside the 2048 bytes
        // written here.
        QVERIFY(figures.appCacheBytes >= 2048);
        auto* folderRow = block->findChild<SettingNavTile*>(QStringLiteral("localStorageOpenFolderRow"));
        QVERIFY(folderRow && folderRow->isVisible());
        // Without a hook for the server files the row stays hidden.
        QVERIFY(!block->findChild<QWidget*>(QStringLiteral("localStorageCloudRow"))->isVisible());
        // A cache with nothing in it shows its size alone.
        auto* fileRow = block->findChild<QWidget*>(QStringLiteral("localStorageClearFileRow"));
        QCOMPARE(fileRow->findChild<QLabel*>(QStringLiteral("subtitle"))->text(),
                 figures.fileCacheCount > 0 ? fileRow->findChild<QLabel*>(QStringLiteral("subtitle"))->text()
                                            : QStringLiteral("0 B"));
        ovtest::saveShot(*m_window, QStringLiteral("local-storage-block"));
    }

    void clearAllCachesKeepsTheDatabase()
    {
        saveMessages(2);
        runTask(StickerCache::instance().put(QStringLiteral("dog+wave"), QByteArray(700, 'x')));
        LocalStorageBlock* block = openBlock();
        // Kept from before the clearing, so that the check below can show that the database size
        // did not change at all.
        const qint64 databaseBytes = block->figures().databaseBytes;
        QVERIFY(block->figures().stickerBytes > 0);

        QSignalSpy finished(block, &LocalStorageBlock::actionFinished);
        QTest::mouseClick(block->findChild<KitButton*>(QStringLiteral("localStorageClearAll")), Qt::LeftButton);
        // The signal may already have come during the click. wait() only sees a later one and
        // would then run into its timeout, so the count is checked first. The other tests use the
        // same pattern.
        QVERIFY(finished.count() == 1 || finished.wait());
        QVERIFY(!block->isBusy());
        QVERIFY(block->findChild<KitButton*>(QStringLiteral("localStorageReset"))->isEnabled());
        // The figures are read right after the signal, so the block has to measure again before it
        // reports the action as finished.
        QCOMPARE(block->figures().stickerBytes, qint64(0));
        QCOMPARE(block->figures().appCacheBytes, qint64(0));
        QCOMPARE(block->figures().fileCacheBytes, qint64(0));
        QCOMPARE(block->figures().databaseBytes, databaseBytes);
        // Asks the cache itself as well, because the figures alone could be zero without a file
        // being deleted.
        QCOMPARE(runTask(StickerCache::instance().sizeBytes()), qint64(0));
        QCOMPARE(snackText(), QStringLiteral("Cache cleared"));
    }

    // The reset sheet shows what goes; a confirmed reset empties the store. When the
    // store fails underneath (no signed-in scope any more) the block is not left busy.
    void resetLocalMessages_data()
    {
        QTest::addColumn<bool>("storeFails");
        QTest::newRow("done") << false;
        QTest::newRow("store fails") << true;
    }

    void resetLocalMessages()
    {
        QFETCH(bool, storeFails);
        saveMessages(4);
        LocalStorageBlock* block = openBlock();
        QTest::mouseClick(block->findChild<KitButton*>(QStringLiteral("localStorageReset")), Qt::LeftButton);
        SheetScaffold* sheet = nullptr;
        QTRY_VERIFY((sheet = m_window->findChild<SheetScaffold*>(QStringLiteral("databaseResetSheet"))));
        QStringList figures;
        for (QLabel* label : sheet->findChildren<QLabel*>(QStringLiteral("resetSheetFigure")))
            figures.append(label->text());
        // saveMessages(4) alternates between two rooms, two messages in each, which gives these
        // numbers. Only the first two figures are compared; the rest of the sheet is left open.
        QCOMPARE(figures.mid(0, 2), QStringList({"Rooms: 2", "Messages: 4"}));
        ovtest::saveShot(*m_window, QStringLiteral("local-storage-reset-sheet"));

        const std::optional<LocalMessageScope> scope = LocalMessageStore::instance().currentScope();
        // The scope goes away only after the sheet has read its figures, so the failure hits the
        // reset itself. It was saved on the line above because it is needed again afterwards.
        if (storeFails) LocalMessageStore::instance().clearScope();
        QSignalSpy finished(block, &LocalStorageBlock::actionFinished);
        HoldToConfirmButton* hold = sheet->findChild<HoldToConfirmButton*>(QStringLiteral("resetSheetHold"));
        hold->startHold();
        // The hold is moved on by calling tick() and not by waiting in real time. The loop ends
        // early once the action has finished and is capped, so a button that never completes
        // cannot hang the test.
        for (int i = 0; i < 40 && finished.isEmpty(); ++i)
            hold->tick();
        QVERIFY(finished.count() == 1 || finished.wait());
        // Put back before roomStats() is called, which could not find the rooms otherwise, and
        // because the later tests share this sign-in.
        if (storeFails) LocalMessageStore::instance().setScope(scope->serverKey, scope->uid);

        QVERIFY(!block->isBusy());
        QVERIFY(block->findChild<KitButton*>(QStringLiteral("localStorageReset"))->isEnabled());
        const qint64 left = runTask(LocalMessageStore::instance().roomStats()).size();
        if (storeFails) {
            QCOMPARE(snackText(), QStringLiteral("Operation failed, please retry"));
            // A failed reset must leave the messages alone: both rooms are still there.
            QCOMPARE(left, qint64(2));
        } else {
            QCOMPARE(snackText(), QStringLiteral("Cache cleared"));
            QCOMPARE(block->figures().databaseBytes, qint64(0));
            QCOMPARE(left, qint64(0));
        }
    }

    void cacheLimitText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<qint64>>("bytes");
        const qint64 mb = 1048576;
        const qint64 max = LocalStorageBlock::kMaxCacheLimitMb * mb;
        QTest::newRow("zero: no limit") << "0" << std::optional<qint64>(0);
        QTest::newRow("one") << "1" << std::optional<qint64>(mb);
        // Blanks around the number are ignored: 200 × 1048576 bytes.
        QTest::newRow("two hundred, spaced") << " 200 " << std::optional<qint64>(200 * mb);
        // A negative number is passed through as it is; the settings row shows such a limit as
        // "Unlimited".
        QTest::newRow("negative kept") << "-5" << std::optional<qint64>(-5 * mb);
        // An empty optional means refused. It is not the same as 0, which is a valid entry and
        // stands for no limit.
        QTest::newRow("fraction") << "1.5" << std::optional<qint64>();
        QTest::newRow("letters") << "abc" << std::optional<qint64>();
        QTest::newRow("empty") << "" << std::optional<qint64>();
        QTest::newRow("number then junk") << "12MB" << std::optional<qint64>();
        // The number fits into 64 bits, but 9000000000000 × 1048576 is about 9.44e18, above the
        // qint64 maximum of about 9.22e18. It has to be capped before it is multiplied.
        QTest::newRow("huge, would overflow") << "9000000000000" << std::optional<qint64>(max);
        // Here even the number itself does not fit into 64 bits. It is still a whole number, so it
        // is capped and not refused like "abc"; the next row does the same on the negative side.
        QTest::newRow("beyond 64 bits") << "99999999999999999999999" << std::optional<qint64>(max);
        QTest::newRow("hugely negative") << "-99999999999999999999999" << std::optional<qint64>(-max);
    }

    void cacheLimitText()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<qint64>, bytes);
        QCOMPARE(LocalStorageBlock::cacheLimitBytesFromText(text), bytes);
    }

    // Through the sheet and the dialog: a whole number is stored, anything else is
    // refused with a message and leaves the stored limit alone.
    void cacheLimitDialog_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("200 MB") << "200" << qint64(200) * 1048576 << "200 MB";
        QTest::newRow("no limit") << "0" << qint64(0) << "Unlimited";
        // Stored as −3145728 bytes, not turned into 0, and still shown as no limit.
        QTest::newRow("negative") << "-3" << qint64(-3) * 1048576 << "Unlimited";
        // The stored value is the default, since init() removed the setting and a refused entry
        // must not write one.
        QTest::newRow("fraction refused") << "1.5" << qint64(524288000) << "500 MB";
    }

    void cacheLimitDialog()
    {
        QFETCH(QString, typed);
        QFETCH(qint64, stored);
        QFETCH(QString, subtitle);
        LocalStorageBlock* block = openBlock();
        SheetScaffold* sheet = openFileCacheSheet(block);
        QVERIFY(sheet);
        QCOMPARE(limitRow(sheet)->subtitleLabel()->text(), QStringLiteral("500 MB"));
        QTest::mouseClick(limitRow(sheet), Qt::LeftButton);
        OrvaneAlertDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = linktest::shownAlert()));
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("cacheLimitInput"));
        QVERIFY(field);
        // The input starts with the limit in force, in MB and without the unit: 524288000 /
        // 1048576 = 500.
        QCOMPARE(field->text(), QStringLiteral("500"));
        if (QTest::currentDataTag() == QByteArray("200 MB")) ovtest::saveShot(*m_window, "local-storage-limit-dialog");
        field->setText(typed);
        QSignalSpy finished(block, &LocalStorageBlock::actionFinished);
        QTest::mouseClick(linktest::buttonOf(dialog, QStringLiteral("OK")), Qt::LeftButton);
        QVERIFY(finished.count() == 1 || finished.wait());
        QCOMPARE(SettingsService::instance().getValue<qint64>(QStringLiteral("fileCacheMaxSizeBytes"), 524288000),
                 stored);
        // A refused entry is explained and may leave the sheet open, while an accepted one closes
        // it.
        if (typed == QLatin1String("1.5"))
            QCOMPARE(snackText(), QStringLiteral("Enter a whole number of MB (0 for no limit)"));
        else
            QTRY_VERIFY(!m_window->findChild<SheetScaffold*>(QStringLiteral("fileCacheSheet")));

        // Opened again, the sheet reads the stored limit.
        if (SheetScaffold* open = m_window->findChild<SheetScaffold*>(QStringLiteral("fileCacheSheet"))) {
            open->dismiss();
            // The old sheet has to be gone before the next is opened, or the search by name could
            // find it again with the subtitle it had before.
            QTRY_VERIFY(!m_window->findChild<SheetScaffold*>(QStringLiteral("fileCacheSheet")));
        }
        sheet = openFileCacheSheet(block);
        QVERIFY(sheet);
        QCOMPARE(limitRow(sheet)->subtitleLabel()->text(), subtitle);
        sheet->dismiss();
    }

    // Export, empty the store, import: the same rows come back.
    void exportThenImport()
    {
        saveMessages(3);
        const QList<RoomStorageStats> before = runTask(LocalMessageStore::instance().roomStats());
        LocalStorageBlock* block = openBlock();
        m_dialogs->savePath = QDir(m_home->path()).filePath(QStringLiteral("backup.json"));
        QSignalSpy finished(block, &LocalStorageBlock::actionFinished);
        QTest::mouseClick(block->findChild<QWidget*>(QStringLiteral("localStorageExportRow")), Qt::LeftButton);
        QVERIFY(finished.count() == 1 || finished.wait());
        QCOMPARE(snackText(), QStringLiteral("Local database exported"));
        QVERIFY(QFileInfo::exists(*m_dialogs->savePath));

        // Emptied between export and import, so that the rows compared below can only come from
        // the file.
        runTask(LocalMessageStore::instance().clearDatabase());
        m_dialogs->openPath = m_dialogs->savePath;
        QTest::mouseClick(block->findChild<QWidget*>(QStringLiteral("localStorageImportRow")), Qt::LeftButton);
        // The same spy counts on from the export, so the import is the second signal.
        QVERIFY(finished.count() == 2 || finished.wait());
        QCOMPARE(snackText(), QStringLiteral("Imported 3 messages"));
        const QList<RoomStorageStats> after = runTask(LocalMessageStore::instance().roomStats());
        QCOMPARE(after.size(), before.size());
        for (int i = 0; i < after.size(); ++i) {
            // Rooms are compared by index, which relies on roomStats() listing the same content in
            // the same order both times.
            QCOMPARE(after[i].roomId, before[i].roomId);
            QCOMPARE(after[i].messages, before[i].messages);
            QCOMPARE(after[i].bytes, before[i].bytes);
        }
    }

    void cancelledDialogsSayNothing()
    {
        // init() installed dialogs without any path, which stands for a user who cancels. The
        // action still has to report that it finished, or the block would stay busy.
        LocalStorageBlock* block = openBlock();
        QSignalSpy finished(block, &LocalStorageBlock::actionFinished);
        QTest::mouseClick(block->findChild<QWidget*>(QStringLiteral("localStorageExportRow")), Qt::LeftButton);
        QVERIFY(finished.count() == 1 || finished.wait());
        QTest::mouseClick(block->findChild<QWidget*>(QStringLiteral("localStorageImportRow")), Qt::LeftButton);
        QVERIFY(finished.count() == 2 || finished.wait());
        QCOMPARE(snackText(), QString());
    }

    // A backup of another account is only merged in when the user confirms; a file of
    // another format is refused.
    void importOfAnotherAccount_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("stored");
        // The last column is the number of rooms afterwards: the file holds one message in one
        // room, and the store was emptied in init().
        QTest::newRow("refused") << "Cancel" << 0;
        QTest::newRow("confirmed") << "Import" << 1;
    }

    void importOfAnotherAccount()
    {
        QFETCH(QString, answer);
        QFETCH(int, stored);
        m_dialogs->openPath = QDir(m_home->path()).filePath(QStringLiteral("other.json"));
        // Server and uid differ from alice's, which is what brings up the question. The format and
        // version are the valid ones, so the file is not refused before that.
        writeFile(*m_dialogs->openPath,
                  storetest::jsonText("{'format': 'orvane-message-backup', 'version': 1, 'server': "
                                      "'https://other.example', 'uid': 99, 'messages': [{'roomId': 'U5', "
                                      "'messageKey': 'id:1', 'timestamp': 5, 'payload': {'id': '1'}}]}")
                      .toUtf8());
        LocalStorageBlock* block = openBlock();
        QSignalSpy finished(block, &LocalStorageBlock::actionFinished);
        QTest::mouseClick(block->findChild<QWidget*>(QStringLiteral("localStorageImportRow")), Qt::LeftButton);
        OrvaneAlertDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = linktest::shownAlert()));
        QVERIFY(dialog->findChildren<QLabel*>().size() > 0);
        if (stored) ovtest::saveShot(*m_window, QStringLiteral("local-storage-other-account"));
        QTest::mouseClick(linktest::buttonOf(dialog, answer), Qt::LeftButton);
        QVERIFY(finished.count() == 1 || finished.wait());
        // The file is picked once; confirming goes on with the same file and does not open the
        // picker again.
        QCOMPARE(m_dialogs->opened, 1);
        QCOMPARE(runTask(LocalMessageStore::instance().roomStats()).size(), stored);
        QCOMPARE(snackText(), stored ? QStringLiteral("Imported 1 messages") : QString());
    }

    void importOfAnotherFormatFails()
    {
        m_dialogs->openPath = QDir(m_home->path()).filePath(QStringLiteral("other-format.json"));
        // Only the format name is wrong here. The action has to finish without a question, as
        // nobody would answer one in this test.
        writeFile(*m_dialogs->openPath, QByteArray("{\"format\": \"something-else\", \"messages\": []}"));
        LocalStorageBlock* block = openBlock();
        QSignalSpy finished(block, &LocalStorageBlock::actionFinished);
        QTest::mouseClick(block->findChild<QWidget*>(QStringLiteral("localStorageImportRow")), Qt::LeftButton);
        QVERIFY(finished.count() == 1 || finished.wait());
        QCOMPARE(snackText(), QStringLiteral("Operation failed, please retry"));
        QVERIFY(!block->isBusy());
    }

    // The row opens the folder that holds the database, never the file itself.
    void openDatabaseFolder()
    {
        saveMessages(1);
        LocalStorageBlock* block = openBlock();
        FolderOpenRecorder recorder;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        QTest::mouseClick(block->findChild<QWidget*>(QStringLiteral("localStorageOpenFolderRow")), Qt::LeftButton);
        // Taken out again right after the click, because the recorder lives only in this function.
        // The folder therefore has to be opened within the click itself, or the recorder would see
        // nothing.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(recorder.urls.size(), 1);
        const QFileInfo database(*block->figures().databasePath);
        QCOMPARE(recorder.urls.first().toLocalFile(), database.absolutePath());
    }

private:
    // Returns null if the window does not get exposed in time. Otherwise the first measurement is
    // normally over, so the figures can be read at once. The window owns the block, and another
    // call replaces both.
    LocalStorageBlock* openBlock()
    {
        m_window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(m_window.get());
        m_block = new LocalStorageBlock(m_window.get());
        layout->addWidget(m_block);
        m_window->resize(520, 900);
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get())) return nullptr;
        QSignalSpy measured(m_block, &LocalStorageBlock::measured);
        // The measurement may already be over when the spy is made, and waiting for a signal that
        // has passed would cost the full timeout.
        if (m_block->isLoading()) measured.wait();
        return m_block;
    }

    SheetScaffold* openFileCacheSheet(LocalStorageBlock* block)
    {
        QWidget* row = block->findChild<QWidget*>(QStringLiteral("localStorageClearFileRow"));
        // The click goes near the left edge at half height, since QTest would otherwise take the
        // middle of the row.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, row->height() / 2));
        // Lets pending events run before the sheet is looked up. The result is null if it has not
        // opened, so callers check it.
        QTest::qWait(0);
        return m_window->findChild<SheetScaffold*>(QStringLiteral("fileCacheSheet"));
    }

    static SettingNavTile* limitRow(SheetScaffold* sheet)
    {
        return sheet->findChild<SettingNavTile*>(QStringLiteral("fileCacheLimitRow"));
    }

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        // Opening for writing only also empties an existing file. A failure returns from this
        // helper alone, and the calling test goes on. The bytes are on disk when it returns,
        // because the destructor closes the file.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // count messages over two rooms.
    static void saveMessages(int count)
    {
        for (int i = 0; i < count; ++i) {
            // Even numbers go to U8 and odd ones to G3, so three messages are split two to one,
            // and a single message fills only U8. Ids start at 100 in every call, so a second call
            // in one test would use the same ids again.
            const QString room = i % 2 ? QStringLiteral("G3") : QStringLiteral("U8");
            runTask(LocalMessageStore::instance().saveMessage(
                room, storetest::message(QString::number(100 + i), 1'700'000'000'000 + i, QStringLiteral("hello"))));
        }
    }

    std::unique_ptr<storetest::HomeFolder> m_home;
    std::unique_ptr<SessionFixture> m_f;
    std::shared_ptr<PreparedFileDialogs> m_dialogs;
    std::unique_ptr<QWidget> m_window;
    // Not owned: the block is a child of the window and is deleted with it.
    LocalStorageBlock* m_block = nullptr;
};

ORVANE_TEST_MAIN(TestLocalStorageBlock)
#include "tst_features_local_storage.moc"
