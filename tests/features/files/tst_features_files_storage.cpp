// The storage page of the user's server files against the in-process test
// server: the quota panel, the file kinds, the list, upload through the file
// dialog (the server's limit checked before the file is read), delete and
// release with their confirmations, and records the server sends without a hash.
#include "support/chat_data_fixture.h"
#include "support/prepared_file_dialogs.h"
#include "support/test_registry.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "features/files/server_file_badge.h"
#include "features/files/server_file_record.h"
#include "features/files/server_file_row.h"
#include "features/files/storage_management_screen.h"
#include "features/files/storage_quota_panel.h"
#include "session/auth_state.h"
#include "storage/file_dialogs.h"
#include "support/ui_probes.h"
#include "ui/elided_label.h"
#include "ui/empty_state.h"
#include "ui/error_state.h"
#include "ui/kit_button.h"
#include "ui/orvane_alert_dialog.h"
#include "ui/orvane_snackbar_service.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

// Sets the answer of the next open dialog in place of a real one. A path means the user chose that
// file; nullopt means the dialog was cancelled. It has to be called before the upload starts.
void answerOpenDialog(std::optional<QString> path)
{
    PreparedFileDialogs::install(std::move(path));
}

// Gives the file its size through resize, without writing contents, which is enough for tests
// about size. Returns an empty string if the file cannot be made. The file lives only as long as
// dir.
QString writeStorageFile(const QTemporaryDir& dir, const QString& name, qint64 size)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size)) return {};
    return path;
}

// Returns the first visible alert, or null. Tests use it both ways: to wait for a question and to
// prove that none is asked. A dialog still closing counts while visible, so wait for it to go
// before expecting the next.
OrvaneAlertDialog* shownDialog()
{
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* dialog = qobject_cast<OrvaneAlertDialog*>(widget);
        if (dialog && dialog->isVisible()) return dialog;
    }
    return nullptr;
}

// Matches the whole title, with case. Null means that no such row is in the list now, which the
// tests also use to show that a file is gone.
ServerFileRow* rowNamed(StorageManagementScreen* screen, const QString& name)
{
    for (ServerFileRow* row : screen->rows()) {
        if (row->titleLabel()->text() == name) return row;
    }
    return nullptr;
}

using uiprobe::snackbar;

} // namespace

// Table tests check the quota panel, the file kinds and the progress steps on their own; the
// others drive a whole page from openScreen(). Those compare the server's request counts before
// and after a step, which shows whether something was sent and not merely what the page displays.
class TestStorageManagement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void quotaPanel_data();
    void quotaPanel();
    void fileKinds_data();
    void fileKinds();
    void progressRedrawsAboutAHundredTimes();
    void recordWithoutHashOrNameOffersNoChange();
    void listsUploadsDeletesAndReleases();
    void refusedChangesKeepTheList();
    void serverLimitIsCheckedBeforeReading();
    void signedOutShowsNotLoggedIn();

private:
    // Needs the window from init(). Gives null if loading does not end in time.
    StorageManagementScreen* openScreen();

    // Declared before the window, so that the window is destroyed first.
    std::unique_ptr<chatdata::Fixture> m_f;
    std::unique_ptr<QWidget> m_window;
};

void TestStorageManagement::init()
{
    m_f = std::make_unique<chatdata::Fixture>();
    QVERIFY(m_f->start());
    // The snackbar service is one instance for the whole process; a message left by an earlier
    // test could satisfy a comparison in this one.
    OrvaneSnackbarService::instance().resetForTests();
    m_window = std::make_unique<QWidget>();
    m_window->resize(720, 640);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestStorageManagement::cleanup()
{
    // The page goes with its window first, then the prepared dialog, then the server, so that no
    // page outlives what it uses.
    m_window.reset();
    // The dialogs are set for the whole process, so an answer prepared by one test would otherwise
    // reach the next.
    FileDialogs::install(nullptr);
    m_f.reset();
}

StorageManagementScreen* TestStorageManagement::openScreen()
{
    StorageManagementScreen* screen = StorageManagementScreen::open(m_window.get());
    // Waits for the end of loading, not for its success: a page that ends in an error is returned
    // as well, which signedOutShowsNotLoggedIn relies on.
    if (!QTest::qWaitFor([screen] { return !screen->isLoading(); }, 10000)) return nullptr;
    return screen;
}

// Each row gives the server's answer as JSON and what the panel must make of it: the two texts,
// whether the bar is shown, how full it is and whether it warns.
void TestStorageManagement::quotaPanel_data()
{
    QTest::addColumn<QString>("info");
    QTest::addColumn<QString>("usage");
    QTest::addColumn<QString>("share");
    QTest::addColumn<bool>("bar");
    QTest::addColumn<double>("fraction");
    QTest::addColumn<bool>("warning");

    QTest::newRow("no information") << QString() << "Used: 0 B / Unlimited"
                                    << "--" << false << 0.0 << false;
    // A missing quota is treated like -1, as unlimited: no share and no bar. 2048 / 1024 gives 2.0
    // KB.
    QTest::newRow("no quota key") << R"({"used": 2048})"
                                  << "Used: 2.0 KB / Unlimited"
                                  << "--" << false << 0.0 << false;
    QTest::newRow("unlimited") << R"({"used": 5, "quota": -1})"
                               << "Used: 5 B / Unlimited"
                               << "--" << false << 0.0 << false;
    // 0 is a real limit and not "unlimited", so it is shown as 0 B. There is nothing to divide by,
    // hence 0.0% and no bar even with 100 bytes used.
    QTest::newRow("quota of 0") << R"({"used": 100, "quota": 0})"
                                << "Used: 100 B / 0 B"
                                << "0.0%" << false << 0.0 << false;
    // 900 / 1000 = 0.9 lies on the border and does not warn yet. Units change at 1024, so 1000 is
    // still given in bytes.
    QTest::newRow("exactly 90 %") << R"({"used": 900, "quota": 1000})"
                                  << "Used: 900 B / 1000 B"
                                  << "90.0%" << true << 0.9 << false;
    // 905 / 1000 = 0.905, just past the border, so the warning is on.
    QTest::newRow("above 90 %") << R"({"used": 905, "quota": 1000})"
                                << "Used: 905 B / 1000 B"
                                << "90.5%" << true << 0.905 << true;
    // 1536 / 1024 = 1.5: the text tells the true 150.0%, while the bar stops at 1.0.
    QTest::newRow("over the quota") << R"({"used": 1536, "quota": 1024})"
                                    << "Used: 1.5 KB / 1.0 KB"
                                    << "150.0%" << true << 1.0 << true;
    // Both numbers are cut to whole bytes before dividing: 511 / 1024 = 0.49902, shown as 49.9%.
    // Dividing 511.9 by 1024.7 directly would give 0.49956 and show 50.0%.
    QTest::newRow("fractions cut") << R"({"used": 511.9, "quota": 1024.7})"
                                   << "Used: 511 B / 1.0 KB"
                                   << "49.9%" << true << 511.0 / 1024.0 << false;
}

void TestStorageManagement::quotaPanel()
{
    QFETCH(QString, info);
    QFETCH(QString, usage);
    QFETCH(QString, share);
    QFETCH(bool, bar);
    QFETCH(double, fraction);
    QFETCH(bool, warning);

    // Stays empty when the row has no JSON, which is how the panel is told that nothing is known.
    std::optional<OvJson> parsed;
    if (!info.isEmpty()) parsed = OvJson::parse(info.toStdString());
    StorageQuotaPanel panel;
    panel.setFigures(StorageQuotaPanel::Figures::of(parsed));
    QCOMPARE(panel.usageLabel()->text(), usage);
    QCOMPARE(panel.shareLabel()->text(), share);
    // The panel is never shown, so isVisible() would be false in each row. isVisibleTo asks
    // whether the bar would appear if the panel did.
    QCOMPARE(panel.bar()->isVisibleTo(&panel), bar);
    // The fraction comes from a division, so it is compared with a tolerance.
    QVERIFY(qAbs(panel.bar()->fraction() - fraction) < 1e-9);
    QCOMPARE(panel.bar()->isWarning(), warning);
}

// Symbol and tint are separate results: files of one sort share the symbol, while the tint can
// differ by ending. The tint travels as int, which a test column takes without a registered type.
void TestStorageManagement::fileKinds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<int>("tint");
    using Tint = ServerFileKind::Tint;
    // The ending is matched without case.
    QTest::newRow("jpg in capitals") << "HOLIDAY.JPG"
                                     << "image" << int(Tint::tertiary);
    // Same symbol as the jpg but another tint, so the tint cannot be derived from the symbol.
    QTest::newRow("bmp is neutral") << "scan.bmp"
                                    << "image" << int(Tint::neutral);
    // A double ending still gets the archive symbol, but neutral, where a plain zip is primary.
    QTest::newRow("tar then gz") << "backup.tar.gz"
                                 << "folder_zip" << int(Tint::neutral);
    QTest::newRow("zip") << "photos.zip"
                         << "folder_zip" << int(Tint::primary);
    QTest::newRow("mov") << "clip.mov"
                         << "videocam" << int(Tint::error);
    QTest::newRow("mkv") << "clip.mkv"
                         << "videocam" << int(Tint::neutral);
    QTest::newRow("ogg") << "song.ogg"
                         << "music_note" << int(Tint::secondary);
    QTest::newRow("pdf") << "guide.pdf"
                         << "picture_as_pdf" << int(Tint::error);
    QTest::newRow("docx") << "letter.docx"
                          << "description" << int(Tint::neutral);
    QTest::newRow("xlsx") << "sums.xlsx"
                          << "table_chart" << int(Tint::neutral);
    QTest::newRow("pptx") << "talk.pptx"
                          << "slideshow" << int(Tint::neutral);
    // With no dot there is no ending to go by, so the name falls back to the draft symbol.
    QTest::newRow("no ending") << "README"
                               << "draft" << int(Tint::neutral);
    QTest::newRow("no name") << ""
                             << "draft" << int(Tint::neutral);
}

void TestStorageManagement::fileKinds()
{
    QFETCH(QString, name);
    QFETCH(QString, symbol);
    QFETCH(int, tint);
    const ServerFileKind kind = ServerFileKind::of(name);
    QCOMPARE(QString::fromLatin1(kind.symbol.name), symbol);
    QCOMPARE(int(kind.tint), tint);
}

// Feeds nextProgress 3001 reports, 1000 bytes apart, as an upload of 3,000,000 bytes could send
// them. It answers a value only when the display should change, so most reports must be swallowed.
void TestStorageManagement::progressRedrawsAboutAHundredTimes()
{
    const qint64 total = 3'000'000;
    // What the display shows now. 0.0 means an upload has just begun; nullopt, used further down,
    // means none is running.
    std::optional<double> shown = 0.0;
    int redraws = 0;
    for (qint64 sent = 0; sent <= total; sent += 1000) {
        if (const std::optional<double> next = StorageManagementScreen::nextProgress(shown, sent, total)) {
            QVERIFY(*next >= 0.0 && *next <= 1.0);
            // The answer has to be fed back in, since the next step is judged against what was
            // last drawn.
            shown = next;
            ++redraws;
        }
    }
    // The end must be reached exactly: if the last step were swallowed, the bar would stop short
    // of full.
    QCOMPARE(*shown, 1.0);
    // Leaves room for a hundred steps of one percent and one more. One percent here is 30,000
    // bytes, or 30 reports.
    QVERIFY2(redraws <= 101, qPrintable(QString::number(redraws)));
    // Past the end, an empty file and no upload running draw nothing new.
    QVERIFY(!StorageManagementScreen::nextProgress(1.0, total * 2, total));
    QVERIFY(!StorageManagementScreen::nextProgress(0.0, 0, 0));
    QVERIFY(!StorageManagementScreen::nextProgress(std::nullopt, 10, 100));
}

// Covers both guards: the row disables its actions, and the page's own handlers refuse such a
// record even when they are called directly.
void TestStorageManagement::recordWithoutHashOrNameOffersNoChange()
{
    // Without a hash the server cannot be told which file is meant.
    const OvJson record = OvJson::parse(R"({"size": 2048.9, "ref_count": 2, "has_thumb": true,
                                            "mime_type": "image/png"})");
    ServerFileRow row(record, ServerFileRow::Mode::manage);
    QCOMPARE(row.titleLabel()->text(), QStringLiteral("Unknown"));
    // 2048.9 is cut to 2048 bytes, giving 2.0 KB. Only the start of the text is compared; what
    // follows the last dot is left open.
    QVERIFY(row.subtitleLabel()->text().startsWith(QStringLiteral("2.0 KB  \u2022  Ref: 2  \u2022  ")));
    QVERIFY(qobject_cast<ServerFileBadge*>(row.leading())); // no thumbnail without a hash
    QVERIFY(!row.releaseAction()->isEnabled());
    QVERIFY(!row.deleteAction()->isEnabled());
    QCOMPARE(row.releaseAction()->data().toString(), QStringLiteral("dereference"));
    QCOMPARE(row.deleteAction()->data().toString(), QStringLiteral("delete"));

    StorageManagementScreen* screen = openScreen();
    QVERIFY(screen);
    const int deletes = m_f->server().requestCount(QStringLiteral("/file/delete_file"));
    const int releases = m_f->server().requestCount(QStringLiteral("/file/dereference_file"));
    // Calls the handler past the disabled action. If it asked for confirmation, nobody would
    // answer and waitFor would not return, so coming back at all already shows that no question
    // was raised.
    QCoro::waitFor(screen->_deleteFile(record));
    QCoro::waitFor(screen->_dereferenceFile(record));
    QVERIFY(!shownDialog());
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/file/delete_file")), deletes);
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/file/dereference_file")), releases);

    // A record with a hash and an image thumbnail gets the thumbnail.
    const OvJson image = OvJson::parse(R"({"hash": "abc", "file_name": "a.png", "has_thumb": true})");
    ServerFileRow imageRow(image, ServerFileRow::Mode::manage);
    // Only the hash and the thumbnail flag together replace the badge; the record above had the
    // flag without the hash.
    QVERIFY(!qobject_cast<ServerFileBadge*>(imageRow.leading()));
    QVERIFY(imageRow.deleteAction()->isEnabled());
}

// One page goes through the steps in turn, and each builds on the one before: the uploaded file is
// the one deleted, and the row counts run from 3 to 4, back to 3 and then to 2.
void TestStorageManagement::listsUploadsDeletesAndReleases()
{
    StorageManagementScreen* screen = openScreen();
    QVERIFY(screen);
    QCOMPARE(screen->currentBody(), screen->contentView());
    QCOMPARE(screen->rows().size(), 3);
    QVERIFY(rowNamed(screen, QStringLiteral("alice-notes.txt")));
    QVERIFY(rowNamed(screen, QStringLiteral("holiday.jpg")));
    QVERIFY(rowNamed(screen, QStringLiteral("welcome-guide.pdf")));
    // Kept to show after the deletion that the figures return to where they were.
    const QString usedBefore = screen->quotaPanel()->usageLabel()->text();
    QCOMPARE(usedBefore, QStringLiteral("Used: 1.3 MB / 1.0 GB"));
    QCOMPARE(screen->titleLabel()->text(), QStringLiteral("Storage Management"));

    // Upload through the file dialog: the list and the figures follow.
    QTemporaryDir dir;
    const QString path = writeStorageFile(dir, QStringLiteral("minutes.docx"), 300'000);
    // Set before the click, because the click is what opens the dialog.
    answerOpenDialog(path);
    // Listens before the click, so that the signal cannot come too early to be seen.
    QSignalSpy uploaded(screen, &StorageManagementScreen::uploadFinished);
    QTest::mouseClick(screen->uploadButton(), Qt::LeftButton);
    QVERIFY(uploaded.wait(15000));
    QCOMPARE(snackbar(), QStringLiteral("Uploaded: minutes.docx"));
    // The new list may arrive after the signal, so the count is retried; only then is the new row
    // looked up.
    QTRY_COMPARE(screen->rows().size(), 4);
    ServerFileRow* added = rowNamed(screen, QStringLiteral("minutes.docx"));
    QVERIFY(added);
    // 300,000 / 1024 = 292.97, rounded to 293.0 KB.
    QVERIFY(added->subtitleLabel()->text().startsWith(QStringLiteral("293.0 KB  \u2022  Ref: 1  \u2022  ")));
    // 300,000 bytes are about 0.29 MB, which takes the total from 1.3 to 1.6 MB. The quota panel
    // is therefore refreshed along with the list.
    QCOMPARE(screen->quotaPanel()->usageLabel()->text(), QStringLiteral("Used: 1.6 MB / 1.0 GB"));
    // After the upload the page must be back at rest: no progress value, no bar, and the button
    // ready for another file.
    QVERIFY(!screen->uploadProgress());
    QVERIFY(screen->progressBar()->isHidden());
    QVERIFY(screen->uploadButton()->isEnabled());
    QCOMPARE(screen->titleLabel()->text(), QStringLiteral("Storage Management"));

    // Delete: cancelling sends nothing; confirming removes the file.
    const int deletes = m_f->server().requestCount(QStringLiteral("/file/delete_file"));
    added->deleteAction()->trigger();
    OrvaneAlertDialog* dialog = nullptr;
    // The macro evaluates its condition again and again, so the assignment inside it leaves the
    // dialog in the variable once it appears.
    QTRY_VERIFY((dialog = shownDialog()) != nullptr);
    QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Delete File"));
    QCOMPARE(dialog->messageLabel()->text(), QStringLiteral("Delete \"minutes.docx\"? This action cannot be undone."));
    QCOMPARE(dialog->actionButtons().size(), 2);
    QCOMPARE(dialog->actionButtons().at(0)->text(), QStringLiteral("Cancel"));
    QTest::mouseClick(dialog->actionButtons().at(0), Qt::LeftButton);
    // The first dialog has to be gone before the action is triggered again, or the next search
    // could find the old one.
    QTRY_VERIFY(!shownDialog());
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/file/delete_file")), deletes);

    added->deleteAction()->trigger();
    QTRY_VERIFY((dialog = shownDialog()) != nullptr);
    // Created after the cancelled round, so it sees only confirmed changes. It serves the release
    // below as well, since each wait() looks for a new signal.
    QSignalSpy changed(screen, &StorageManagementScreen::changeFinished);
    QTest::mouseClick(dialog->actionButtons().at(1), Qt::LeftButton);
    QVERIFY(changed.wait(10000));
    QCOMPARE(snackbar(), QStringLiteral("Deleted: minutes.docx"));
    // Both conditions together: the row count may be read only once the reload has ended.
    QTRY_VERIFY(!screen->isLoading() && screen->rows().size() == 3);
    QVERIFY(!rowNamed(screen, QStringLiteral("minutes.docx")));
    QCOMPARE(screen->quotaPanel()->usageLabel()->text(), usedBefore);

    // Release: the server drops alice's reference, and the file with it.
    rowNamed(screen, QStringLiteral("welcome-guide.pdf"))->releaseAction()->trigger();
    QTRY_VERIFY((dialog = shownDialog()) != nullptr);
    QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Release Reference"));
    QCOMPARE(dialog->actionButtons().at(1)->text(), QStringLiteral("Release Reference"));
    QTest::mouseClick(dialog->actionButtons().at(1), Qt::LeftButton);
    QVERIFY(changed.wait(10000));
    QCOMPARE(snackbar(), QStringLiteral("Reference released: welcome-guide.pdf"));
    QTRY_VERIFY(!screen->isLoading() && screen->rows().size() == 2);
    QVERIFY(!rowNamed(screen, QStringLiteral("welcome-guide.pdf")));

    // Escape leaves the page.
    QPointer<StorageManagementScreen> guarded(screen);
    QTest::keyClick(screen, Qt::Key_Escape);
    // The guarded pointer turns null when the page is deleted, so this proves that the page is
    // destroyed and not just hidden.
    QTRY_VERIFY(!guarded);
}

// Runs both kinds of change on a record the server refuses. The page must report the failure and
// leave its list alone.
void TestStorageManagement::refusedChangesKeepTheList()
{
    StorageManagementScreen* screen = openScreen();
    QVERIFY(screen);
    // Taken after openScreen(), so that the page's first load is already counted.
    const int loads = m_f->server().requestCount(QStringLiteral("/file/get_user_files"));
    // A file the server does not know: both answers are refusals.
    const OvJson ghost = OvJson::parse(R"({"hash": "0000", "file_name": "ghost.txt"})");
    QSignalSpy changed(screen, &StorageManagementScreen::changeFinished);
    for (const bool remove : {true, false}) {
        // The handler stops at its question, so the task is held and not waited for: the test
        // itself has to click the answer while it runs.
        QCoro::Task<> asked = remove ? screen->_deleteFile(ghost) : screen->_dereferenceFile(ghost);
        Q_UNUSED(asked)
        OrvaneAlertDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = shownDialog()) != nullptr);
        QTest::mouseClick(dialog->actionButtons().at(1), Qt::LeftButton);
        QVERIFY(changed.wait(10000));
        // Read straight after the signal, so the message must already be set when changeFinished
        // is sent.
        QCOMPARE(snackbar(), remove ? QStringLiteral("Delete failed") : QStringLiteral("Failed to release reference"));
    }
    // No reload after a refusal: the list stays as it was, and usable.
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/file/get_user_files")), loads);
    QCOMPARE(screen->rows().size(), 3);
    QVERIFY(screen->refreshButton()->isEnabled());
}

void TestStorageManagement::serverLimitIsCheckedBeforeReading()
{
    // 2 * 1048576 = 2,097,152 bytes, which the message below gives as 2 MB.
    m_f->server().info()["max_file_size"] = 2 * 1048576;
    // The client learns the limit from the server's information, so it must be fetched again after
    // the change and before any upload.
    QCoro::waitFor(OvApiClient::instance().server().fetchServerInfo());
    StorageManagementScreen* screen = openScreen();
    QVERIFY(screen);
    QTemporaryDir dir;
    QSignalSpy uploaded(screen, &StorageManagementScreen::uploadFinished);
    const int uploads = m_f->server().requestCount(QStringLiteral("/file/upload_file"));

    // One byte over the limit: refused by its size on disk, nothing is sent.
    answerOpenDialog(writeStorageFile(dir, QStringLiteral("big.bin"), 2 * 1048576 + 1));
    // Returns when the attempt is over, refused or not, so the message and the count can be read
    // at once.
    QCoro::waitFor(screen->_uploadFile());
    QCOMPARE(snackbar(), QStringLiteral("File too large, max 2 MB"));
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/file/upload_file")), uploads);
    QVERIFY(!screen->uploadProgress());

    // Exactly the limit goes ahead.
    answerOpenDialog(writeStorageFile(dir, QStringLiteral("fits.bin"), 2 * 1048576));
    // 2,097,152 bytes equal the limit, and only more than the limit is refused.
    QCoro::waitFor(screen->_uploadFile());
    QCOMPARE(snackbar(), QStringLiteral("Uploaded: fits.bin"));
    QTRY_VERIFY(rowNamed(screen, QStringLiteral("fits.bin")));

    // A path that is no readable file, and a cancelled dialog.
    OrvaneSnackbarService::instance().resetForTests();
    // The directory exists but the file was never made, so the failure comes from reading it.
    answerOpenDialog(dir.filePath(QStringLiteral("missing.bin")));
    QCoro::waitFor(screen->_uploadFile());
    QCOMPARE(snackbar(), QStringLiteral("Could not read file"));
    // Clears the last message; otherwise the empty one expected after cancelling could not be told
    // from an old one.
    OrvaneSnackbarService::instance().resetForTests();
    answerOpenDialog(std::nullopt);
    QCoro::waitFor(screen->_uploadFile());
    // Cancelling is no error, so nothing is reported.
    QCOMPARE(snackbar(), QString());
}

void TestStorageManagement::signedOutShowsNotLoggedIn()
{
    // Before the page opens, so that its very first load finds no account.
    AuthState::instance().resetForTests();
    const int loads = m_f->server().requestCount(QStringLiteral("/file/get_user_files"));
    StorageManagementScreen* screen = openScreen();
    QVERIFY(screen);
    QCOMPARE(screen->error(), std::optional(StorageManagementScreen::StorageError::notLoggedIn));
    // The cast gives both sides the same pointer type, which QCOMPARE needs.
    QCOMPARE(screen->currentBody(), static_cast<QWidget*>(screen->errorState()));
    QCOMPARE(screen->errorState()->titleLabel()->text(), QStringLiteral("Not logged in"));
    QCOMPARE(screen->errorState()->retryButton()->text(), QStringLiteral("Retry"));
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/file/get_user_files")), loads);
    // Upload does nothing without an account: the dialog is not even asked.
    answerOpenDialog(QStringLiteral("/nonexistent"));
    QCoro::waitFor(screen->_uploadFile());
    // Had the dialog been used, its missing path would have led to "Could not read file". No
    // message at all shows that the upload stopped before that.
    QCOMPARE(snackbar(), QString());
}

ORVANE_TEST_MAIN(TestStorageManagement)
#include "tst_features_files_storage.moc"
