// The user's files on the server in the composed program: from the account
// page's "Storage Management" alice uploads a file and sees the list and the
// quota follow, goes back, and in her conversation with bob picks that file
// with the input bar's server file picker; it is sent without a new upload.
// The same pages are then seen in Chinese. With ORVANE_SHOT_DIR set the frames
// are saved there.
#include "support/conversation_road.h"
#include "support/conversation_test_fixture.h"
#include "support/prepared_file_dialogs.h"
#include "support/scenario_app.h"
#include "support/screenshot.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/account/account_screen.h"
#include "features/app_composition.h"
#include "features/conversation/attachment_panel.h"
#include "features/conversation/chat_detail_screen.h"
#include "features/conversation/chat_input_bar.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"
#include "features/files/server_file_picker_sheet.h"
#include "features/files/server_file_row.h"
#include "features/files/storage_management_screen.h"
#include "features/files/storage_quota_panel.h"
#include "features/main/main_screen.h"
#include "features/main/main_section_nav.h"
#include "models/settings_service.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "storage/file_dialogs.h"
#include "ui/elided_label.h"
#include "ui/orvane_alert_dialog.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/setting_nav_tile.h"
#include "ui/sheet_scaffold.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

// Runs one app through two tests that share its state: the first uploads a file, sends it from the
// conversation and stays there, and the second switches the language of that same running app and
// opens the storage page again. openStoragePage does the navigation for both. openedSheet polls
// the window for up to five seconds for a sheet with the given object name that is both open and
// visible, and returns null if none appears, so callers check the result before using it. Short
// fixed waits let the screen settle before frames are saved.
SheetScaffold* openedSheet(OrvaneApp& app, const QString& name)
{
    SheetScaffold* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (SheetScaffold* sheet : app.window()->findChildren<SheetScaffold*>()) {
                if (sheet->objectName() == name && sheet->isOpen() && sheet->isVisible()) found = sheet;
            }
            return found != nullptr;
        },
        5000);
    return found;
}

} // namespace

class TestServerFilesRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void uploadThenSendFromTheServer();
    void chineseFrames();

private:
    StorageManagementScreen* openStoragePage();

    std::unique_ptr<convtest::Fixture> m_f;
    std::unique_ptr<OrvaneApp> m_app;
    QTemporaryDir m_dir;
};

void TestServerFilesRoad::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    SettingsService::instance().setValue(QStringLiteral("language"), QStringLiteral("en"));
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    scenario::quietFirstRunPrompts();
    // Seconds with a fraction: 1700000000500 ms becomes 1700000000.5. The message is then dated a
    // minute back.
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    m_f->addFromBob(QStringLiteral("Could you send me the budget sheet?"), now - 60);
    composeApplication();
    m_app = scenario::openSignedInApp(QSize(1100, 760));
    QVERIFY(m_app);
    QTRY_VERIFY_WITH_TIMEOUT(scenario::shownIn<MainScreen>(*m_app), 10000);
}

void TestServerFilesRoad::cleanupTestCase()
{
    // This slot runs even when a test failed halfway, so the prepared dialogs and the Chinese
    // setting do not stay behind.
    FileDialogs::install(nullptr);
    SettingsService::instance().setValue(QStringLiteral("language"), QStringLiteral("en"));
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    m_app.reset();
    m_f.reset();
}

// Goes from wherever the app is to the storage page. Returns null when the account page, its menu
// row or the storage page does not appear in time, and the caller checks for that.
StorageManagementScreen* TestServerFilesRoad::openStoragePage()
{
    // From the conversation page the rail is out of view: go there directly.
    if (!scenario::tapSection(*m_app, QStringLiteral("/account"))) m_app->router()->go(QStringLiteral("/account"));
    AccountScreen* account = nullptr;
    if (!QTest::qWaitFor([&] { return (account = scenario::shownIn<AccountScreen>(*m_app)) != nullptr; }, 10000))
        return nullptr;
    // The menu is rebuilt when the language changes: wait for the row in view.
    SettingNavTile* row = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            // Page and row are looked up afresh on each poll, because a rebuild can replace the
            // row and leave an earlier pointer dangling.
            account = scenario::shownIn<AccountScreen>(*m_app);
            row = account ? account->menuRow(QStringLiteral("accountMenuStorage")) : nullptr;
            return row && row->isVisible();
        },
        10000);
    if (!shown) return nullptr;
    QTest::mouseClick(row, Qt::LeftButton);
    StorageManagementScreen* screen = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            // Loading has to end as well, since callers read the rows and the quota at once.
            screen = scenario::shownIn<StorageManagementScreen>(*m_app);
            return screen && !screen->isLoading();
        },
        10000);
    return screen;
}

void TestServerFilesRoad::uploadThenSendFromTheServer()
{
    StorageManagementScreen* storage = openStoragePage();
    QVERIFY(storage);
    QCOMPARE(storage->titleLabel()->text(), QStringLiteral("Storage Management"));
    // The server starts with some files, so the upload is checked as one more than this count and
    // not as a fixed number.
    const int before = storage->rows().size();
    QVERIFY(before > 0);
    const QString usedBefore = storage->quotaPanel()->usageLabel()->text();
    QTest::qWait(300);
    ovtest::saveShot(*m_app, QStringLiteral("server-files-1-list-en"));

    // Upload through the file dialog.
    const QString path = m_dir.filePath(QStringLiteral("budget-2027.xlsx"));
    {
        // The enclosing block ends the life of the QFile, which flushes and closes it before the
        // upload reads the path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The usage label is compared as text, so the file must be large enough to change the
        // figure shown; a few bytes could vanish in rounding.
        file.write(QByteArray(700'000, 'b'));
    }
    // Answers the file dialog with this path, so the click below needs nobody to choose a file.
    PreparedFileDialogs::install(path);
    QSignalSpy uploaded(storage, &StorageManagementScreen::uploadFinished);
    QTest::mouseClick(storage->uploadButton(), Qt::LeftButton);
    QVERIFY(uploaded.wait(20000));
    QTRY_COMPARE(storage->rows().size(), before + 1);
    QVERIFY(storage->quotaPanel()->usageLabel()->text() != usedBefore);
    QCOMPARE(OrvaneSnackbarService::instance().message().value_or(QString()),
             QStringLiteral("Uploaded: budget-2027.xlsx"));
    QTest::qWait(200);
    ovtest::saveShot(*m_app, QStringLiteral("server-files-2-uploaded-en"));

    // The preview sheet of the new file, closed again.
    ServerFileRow* added = nullptr;
    // Found by title, as the place of a new file in the list is not assumed.
    for (ServerFileRow* row : storage->rows()) {
        if (row->titleLabel()->text() == u"budget-2027.xlsx") added = row;
    }
    QVERIFY(added);
    QTest::mouseClick(added->previewButton(), Qt::LeftButton);
    SheetScaffold* preview = openedSheet(*m_app, QStringLiteral("storagePreviewSheet"));
    QVERIFY(preview);
    QCOMPARE(preview->title(), QStringLiteral("budget-2027.xlsx"));
    QTest::qWait(300);
    ovtest::saveShot(*m_app, QStringLiteral("server-files-3-preview-en"));
    preview->closeButton()->click();
    QTRY_VERIFY(!preview->isVisible());

    // Back to the account page.
    QPointer<StorageManagementScreen> guarded(storage);
    QTest::mouseClick(storage->backButton(), Qt::LeftButton);
    QTRY_VERIFY(!guarded);
    QTRY_VERIFY(scenario::shownIn<AccountScreen>(*m_app));

    // In the conversation, the input bar's server file picker sends the upload by its hash.
    QVERIFY(scenario::openConversation(*m_app, m_f->bobRoom()));
    ChatDetailScreen* chat = scenario::visibleChat(*m_app);
    QVERIFY(chat);
    ChatInputBar* bar = chat->inputBar();
    bar->leadingButton()->click();
    auto* fromServer = bar->attachmentPanel()->findChild<QPushButton*>(QStringLiteral("pickFromServerButton"));
    QVERIFY(fromServer && fromServer->isVisible());
    fromServer->click();
    SheetScaffold* sheet = openedSheet(*m_app, QStringLiteral("serverFileSheet"));
    QVERIFY(sheet);
    auto* picker = sheet->findChild<ServerFilePickerSheet*>();
    QTRY_VERIFY(!picker->isLoading());
    QTest::keyClicks(picker->searchField(), QStringLiteral("budget"));
    // The filter has to apply as the keys arrive, since there is no wait before this count. Only
    // the uploaded file may match budget.
    QCOMPARE(picker->list()->count(), 1);
    QTest::qWait(300);
    ovtest::saveShot(*m_app, QStringLiteral("server-files-4-picker-en"));
    // A baseline, because the upload above has already been counted. Picking the file must leave
    // the number unchanged.
    const int uploads = m_f->server().requestCount(QStringLiteral("/file/upload_file"));
    const QRect target = picker->list()->visualItemRect(picker->list()->item(0));
    QTest::mouseClick(picker->list()->viewport(), Qt::LeftButton, {}, target.center());

    // The macro evaluates its expression again on each poll, so the lambda is called in place and
    // reads the model anew every time. An empty model gives false, and so does a last row that has
    // the file name but no mid yet.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            MessageListModel* model = chat->messageList()->listModel();
            if (model->rowCount() == 0) return false;
            const ChatMessage& last = model->messageAt(model->rowCount() - 1);
            return last.media && last.media->fileName == std::optional<QString>(QStringLiteral("budget-2027.xlsx")) &&
                   last.mid.has_value();
        }(),
        15000);
    // Compared only after the message has its mid, so an upload made on the way to sending it
    // would have been counted.
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/file/upload_file")), uploads);
    QTest::qWait(300);
    ovtest::saveShot(*m_app, QStringLiteral("server-files-5-sent-en"));
}

void TestServerFilesRoad::chineseFrames()
{
    // The app is not restarted here, so this also covers a change of language in a running window.
    SettingsService::instance().setValue(QStringLiteral("language"), QStringLiteral("zh"));
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::Zh));
    QTest::qWait(200);
    StorageManagementScreen* storage = openStoragePage();
    QVERIFY(storage);
    QCOMPARE(storage->titleLabel()->text(), QStringLiteral("存储管理"));
    // Only the prefix is fixed; the amount after it depends on the files stored.
    QVERIFY(storage->quotaPanel()->usageLabel()->text().startsWith(QStringLiteral("已用: ")));
    QTest::qWait(300);
    ovtest::saveShot(*m_app, QStringLiteral("server-files-6-list-zh"));
    // value(0) gives null for an empty list, which the next check reports, while at(0) would be
    // out of range.
    ServerFileRow* row = storage->rows().value(0);
    QVERIFY(row);
    row->deleteAction()->trigger();
    QTest::qWait(400);
    ovtest::saveShot(*m_app, QStringLiteral("server-files-7-delete-zh"));
    OrvaneAlertDialog* dialog = scenario::shownIn<OrvaneAlertDialog>(*m_app);
    QVERIFY(dialog);
    // The label is checked before the click, so that the button pressed is known to be Cancel and
    // the file stays.
    QCOMPARE(dialog->actionButtons().at(0)->text(), QStringLiteral("取消"));
    QTest::mouseClick(dialog->actionButtons().at(0), Qt::LeftButton);
    QTRY_VERIFY(!scenario::shownIn<OrvaneAlertDialog>(*m_app));
    QPointer<StorageManagementScreen> guarded(storage);
    // The page takes the focus back after the dialog, so that Alt+Left is handled there as the way
    // back.
    storage->activateWindow();
    storage->setFocus();
    QTest::keyClick(storage, Qt::Key_Left, Qt::AltModifier);
    QTRY_VERIFY(!guarded);
}

ORVANE_TEST_MAIN(TestServerFilesRoad)
#include "tst_features_server_files_road.moc"
