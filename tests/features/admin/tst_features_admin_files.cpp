// The administrators' file page against the test server: every stored file
// with its owner and counts, the filter by owner id (and its refusal of what is
// not a number), the summary, force delete through the confirmation dialog,
// rows the server sends without a hash or an owner, failed loads that keep the
// rows, late replies that are dropped, and the role checked before sending.
#include "support/test_registry.h"

#include "features/admin/admin_file_management_screen.h"
#include "features/messages/media/file_attachment_view.h"
#include "session/auth_state.h"
#include "support/screenshot.h"
#include "support/session_test_fixture.h"
#include "support/ui_probes.h"
#include "ui/admin_page_kit.h"
#include "ui/elided_label.h"
#include "ui/kit_button.h"
#include "ui/kit_navigation.h"
#include "ui/orvane_alert_dialog.h"
#include "ui/orvane_dialog_overlay.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/sheet_scaffold.h"
#include "ui/text_controller.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

// Both paths serve twice: as the target of injected faults and as the key for counting and reading
// the requests that the test server received. Sharing one constant keeps a fault and the check on
// it aimed at the same endpoint.
const QString kFileListPath = QStringLiteral("/file/admin_get_all_files");
const QString kFileDeletePath = QStringLiteral("/file/admin_force_delete_file");

using uiprobe::openDialog;

// A null placeholder or a missing title label gives an empty string, so a comparison with the
// expected title fails as a normal test failure and not as a crash.
QString titleOf(QWidget* placeholder)
{
    auto* title = placeholder ? placeholder->findChild<QLabel*>(QStringLiteral("emptyStateTitle")) : nullptr;
    return title ? title->text() : QString();
}

// The names are sorted so that the checks do not depend on the order in which the server lists
// files. A row without a file_name adds "-", so the result has as many entries as there are rows.
QStringList sortedFileNames(const QList<OvJson>& rows)
{
    QStringList names;
    for (const OvJson& row : rows)
        names << jsonString(row, "file_name").value_or(QStringLiteral("-"));
    names.sort();
    return names;
}

} // namespace

// Each test function, and each data row of a data-driven one, runs between its own init() and
// cleanup(), so it gets a new server, session and window. init() leaves alice signed in as an
// administrator beside a second account, bob. The tests then call openPage(), wait for the first
// load to end, and compare what the page shows with what the server received.
class TestAdminFiles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qputenv("QT_LOGGING_RULES", "TestServer.debug=false"); }
    void init();
    void cleanup();

    void listsEveryFileWithOwnerAndSummary();
    void filterShowsOneOwnersFilesWithoutAsking();
    void filterRefusesWhatIsNotANumber_data();
    void filterRefusesWhatIsNotANumber();
    void clearingTheFilterReloadsEverything();
    void forceDelete_data();
    void forceDelete();
    void rowsWithoutHashOrOwner();
    void failedLoadKeepsTheRows();
    void failedFirstLoadOffersRetry();
    void onlyTheNewestLoadIsApplied();
    void roleIsCheckedBeforeSending();

private:
    AdminFileManagementScreen* openPage();
    void filterBy(AdminFileManagementScreen* page, const QString& text, bool enter);

    // Declared before m_window, so implicit destruction, which runs in reverse order, would also
    // take the window down before the session, as cleanup() does.
    std::unique_ptr<SessionFixture> f;
    std::unique_ptr<QWidget> m_window;
    qint64 m_bob = 0;
    // Does not own the page. It turns null when the page is destroyed, whereas the raw pointer
    // returned by openPage() does not.
    QPointer<AdminFileManagementScreen> m_page;
};

void TestAdminFiles::init()
{
    KitNavigation::setRootOverlayLookupForTests({});
    f = std::make_unique<SessionFixture>();
    QVERIFY(f->start());
    m_bob = f->server().addUser(QStringLiteral("bob"), QStringLiteral("bob-password"));
    QVERIFY(m_bob > 0);
    // The role is granted on the server before signing in, so the session starts out as an
    // administrator's. Without that role the page shows its no-access notice and loads no files.
    QVERIFY(f->server().data().setUserStat(f->aliceUid, QStringLiteral("admin")));
    QCOMPARE(f->signIn(), std::nullopt);
    // The snackbar service is one shared instance that outlives the fixture. Without this reset, a
    // message left by an earlier test could satisfy a check here.
    OrvaneSnackbarService::instance().resetForTests();
}

void TestAdminFiles::cleanup()
{
    // The window goes first, so that its widgets are destroyed while the server and the session
    // they work with still exist.
    m_window.reset();
    f.reset();
}

// Returns null when the window is not exposed in time, so callers check the result first. The page
// starts its first load by itself on opening and this method does not wait for it: callers wait on
// isLoading(), and faults or handlers meant for that load must be set up before the call.
AdminFileManagementScreen* TestAdminFiles::openPage()
{
    m_window = std::make_unique<QWidget>();
    m_window->resize(1000, 720);
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get())) return nullptr;
    m_page = AdminFileManagementScreen::open(m_window.get());
    return m_page;
}

// Sets the filter through real key and mouse events. The enter flag picks which of the two ways of
// applying it is exercised: the Return key or the filter button.
void TestAdminFiles::filterBy(AdminFileManagementScreen* page, const QString& text, bool enter)
{
    QLineEdit* edit = page->filterField()->lineEdit();
    // Selecting the old text makes the typed text replace it. Without this, typing 42 after an
    // earlier id would append to that id.
    edit->selectAll();
    // An empty text has no keys to type, so keyClicks() would leave the old id in place. Backspace
    // deletes the selection instead.
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, text);
    if (enter)
        QTest::keyClick(edit, Qt::Key_Return);
    else
        QTest::mouseClick(page->filterButton(), Qt::LeftButton);
}

void TestAdminFiles::listsEveryFileWithOwnerAndSummary()
{
    AdminFileManagementScreen* page = openPage();
    QVERIFY(page);
    QTRY_VERIFY(!page->isLoading());
    // Two files of each account and the welcome guide that everybody holds.
    QCOMPARE(page->shownRows().size(), 5);
    // shownRows() holds the file data and rows() the row widgets, so the two counts together show
    // that each listed file got a widget.
    QCOMPARE(page->rows().size(), 5);
    QCOMPARE(page->summaryLabel()->text(), QStringLiteral("Files: 5 · Users: 2 · Total: 1.7 MB"));
    AdminFileRow* notes = page->rowFor(QStringLiteral("bob-notes.txt"));
    QVERIFY(notes);
    QCOMPARE(notes->metaLabel()->text(),
             QStringLiteral("Owner: bob (UID: %1) · 2.0 KB · Refs: 1 · Uploads: 1").arg(m_bob));
    QVERIFY(notes->forceDeleteButton()->isEnabled());
    // The guide is held by two accounts yet takes one row. That is how two files for each of two
    // accounts plus the guide make 5 rows and not 6.
    QVERIFY(page->rowFor(QStringLiteral("welcome-guide.pdf"))->metaLabel()->text().contains(u"Refs: 2"));
    QCOMPARE(page->refreshButton()->toolTip(), QStringLiteral("Refresh"));
    QVERIFY(page->refreshButton()->isEnabled());
    QCOMPARE(f->bodiesOf(kFileListPath).size(), 1);
    // An unfiltered load must leave the key out altogether; sending it with a zero or null value
    // would fail here.
    QVERIFY(!f->bodiesOf(kFileListPath).first().contains("target_uid"));
    ovtest::saveShot(*m_window, QStringLiteral("admin-files-list"));

    // A click on the row previews the file in a sheet named after it.
    QTest::mouseClick(notes, Qt::LeftButton, Qt::NoModifier, QPoint(40, notes->height() / 2));
    SheetScaffold* sheet = nullptr;
    // The lookup is inside the macro because QTRY_VERIFY evaluates its expression again until it
    // holds, so the pointer is refreshed on each attempt until the sheet exists.
    QTRY_VERIFY((sheet = m_window->findChild<SheetScaffold*>(QStringLiteral("adminFilePreviewSheet"))));
    QCOMPARE(sheet->title(), QStringLiteral("bob-notes.txt"));
    QVERIFY(sheet->findChild<FileAttachmentView*>());
    QCOMPARE(sheet->maxHeightFraction(), 0.8);
    sheet->dismiss();
}

void TestAdminFiles::filterShowsOneOwnersFilesWithoutAsking()
{
    AdminFileManagementScreen* page = openPage();
    QVERIFY(page);
    QTRY_VERIFY(!page->isLoading());

    filterBy(page, QString::number(m_bob), true);
    QCOMPARE(page->filterUid(), std::optional(m_bob));
    QCOMPARE(sortedFileNames(page->shownRows()), (QStringList{"bob-notes.txt", "holiday.jpg"}));
    // The summary follows the filtered rows, not all the loaded ones: 2.0 KB of notes and the
    // picture make 342.0 KB, against 1.7 MB for the full list.
    QCOMPARE(page->summaryLabel()->text(), QStringLiteral("Files: 2 · Users: 1 · Total: 342.0 KB"));
    QCOMPARE(f->server().requestCount(kFileListPath), 1); // filtered on the rows already loaded

    // An id nobody uploads with.
    filterBy(page, QStringLiteral("42"), false);
    // 42 is a valid number, so it becomes the active filter although no row matches. This differs
    // from malformed input, which leaves the previous filter in force.
    QCOMPARE(page->filterUid(), std::optional(qint64(42)));
    QVERIFY(page->shownRows().isEmpty());
    QCOMPARE(titleOf(page->placeholder()), QStringLiteral("No files found for UID 42"));
    QCOMPARE(page->summaryLabel()->text(), QStringLiteral("Files: 0 · Users: 0 · Total: 0 B"));
    ovtest::saveShot(*m_window, QStringLiteral("admin-files-filtered-empty"));

    // A reload while filtered asks the server for that user's files only.
    QSignalSpy loaded(page, &AdminFileManagementScreen::loadFinished);
    QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
    // The spy is created before the click, since it counts only signals emitted during its own
    // lifetime.
    QTRY_COMPARE(loaded.size(), 1);
    // The default of 0 makes a missing target_uid fail the comparison with 42.
    QCOMPARE(f->bodiesOf(kFileListPath).last().value("target_uid", qint64(0)), qint64(42));
}

// Three of these inputs begin with digits. A parser that stopped at the first bad character would
// accept them as 12, 4 and 1, so they check that the whole text must be a number.
void TestAdminFiles::filterRefusesWhatIsNotANumber_data()
{
    QTest::addColumn<QString>("input");
    QTest::newRow("letters") << "abc";
    QTest::newRow("digits then a letter") << "12a";
    QTest::newRow("a fraction") << "4.5";
    QTest::newRow("two numbers") << "1 2";
}

void TestAdminFiles::filterRefusesWhatIsNotANumber()
{
    QFETCH(QString, input);
    AdminFileManagementScreen* page = openPage();
    QVERIFY(page);
    QTRY_VERIFY(!page->isLoading());
    // A valid filter is set first so that there is something for the refused input to leave
    // untouched.
    filterBy(page, QString::number(m_bob), true);
    QCOMPARE(page->shownRows().size(), 2);

    filterBy(page, input, false);
    QCOMPARE(OrvaneSnackbarService::instance().message(),
             std::optional(QStringLiteral("A user ID is a whole number, such as 10001.")));
    // Nothing is dropped silently: the active filter and its rows stay.
    QCOMPARE(page->filterUid(), std::optional(m_bob));
    QCOMPARE(page->shownRows().size(), 2);
    // The field keeps the refused text, so at this point it differs from the active filter: it may
    // read "12a" while filterUid() is still bob's id.
    QCOMPARE(page->filterField()->lineEdit()->text(), input);
    QCOMPARE(f->server().requestCount(kFileListPath), 1);
}

void TestAdminFiles::clearingTheFilterReloadsEverything()
{
    AdminFileManagementScreen* page = openPage();
    QVERIFY(page);
    QTRY_VERIFY(!page->isLoading());
    // Emptying the field and pressing Return, and clicking the clear button, must have the same
    // effect. Each pass filters by bob again, because the previous one ended without a filter.
    for (const bool viaClearButton : {false, true}) {
        filterBy(page, QString::number(m_bob), true);
        QCOMPARE(page->shownRows().size(), 2);
        // Taken after filtering, which sends nothing, so the one extra request found below comes
        // from clearing. The count goes from 1 to 2 in the first pass and from 2 to 3 in the
        // second.
        const int before = f->server().requestCount(kFileListPath);
        QSignalSpy loaded(page, &AdminFileManagementScreen::loadFinished);
        if (viaClearButton)
            QTest::mouseClick(page->filterField()->clearButton(), Qt::LeftButton);
        else
            filterBy(page, QString(), true);
        // Checked without waiting: the filter is dropped during the click or key press itself,
        // before the reload has answered.
        QCOMPARE(page->filterUid(), std::nullopt);
        QCOMPARE(page->filterField()->lineEdit()->text(), QString());
        QTRY_COMPARE(loaded.size(), 1);
        QCOMPARE(f->server().requestCount(kFileListPath), before + 1);
        QVERIFY(!f->bodiesOf(kFileListPath).last().contains("target_uid"));
        QCOMPARE(page->shownRows().size(), 5);
    }
}

// rowsAfter starts from the 5 files of the test server, so a confirmed delete leaves 4 and the
// other two cases leave 5. The cancelled case returns before the message is compared, so its empty
// message is not used.
void TestAdminFiles::forceDelete_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<bool>("serverFails");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("rowsAfter");
    QTest::newRow("confirmed") << true << false << "Force deleted: bob-notes.txt" << 4;
    QTest::newRow("cancelled: nothing sent") << false << false << "" << 5;
    QTest::newRow("the server fails") << true << true << "Force delete failed" << 5;
}

void TestAdminFiles::forceDelete()
{
    QFETCH(bool, confirm);
    QFETCH(bool, serverFails);
    QFETCH(QString, message);
    QFETCH(int, rowsAfter);
    AdminFileManagementScreen* page = openPage();
    QVERIFY(page);
    QTRY_VERIFY(!page->isLoading());
    AdminFileRow* row = page->rowFor(QStringLiteral("bob-notes.txt"));
    QVERIFY(row);
    // The hash is read while the row is known to exist. After a successful delete the row is gone
    // from the page and its pointer must not be used.
    const QString hash = AdminFileManagementScreen::hashOf(row->file());
    if (serverFails) {
        ovtest::TestServer::Fault fault;
        fault.dropConnection = true;
        fault.times = 2;
        f->server().injectFault(kFileDeletePath, fault);
    }

    QSignalSpy finished(page, &AdminFileManagementScreen::forceDeleteFinished);
    QTest::mouseClick(row->forceDeleteButton(), Qt::LeftButton);
    OrvaneAlertDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = openDialog(m_window.get())));
    QCOMPARE(dialog->messageLabel()->text(),
             QStringLiteral("Permanently delete \"bob-notes.txt\" (owner: bob)?\n\n"
                            "This removes the file from disk and database regardless of references."));
    QCOMPARE(dialog->actionButtons().at(1)->text(), QStringLiteral("Force Delete"));
    ovtest::saveShot(*m_window, QStringLiteral("admin-files-confirm"));
    // Button 0 cancels and button 1 confirms. The label of button 1 was compared just above, so a
    // changed button order fails there before anything is clicked.
    QTest::mouseClick(dialog->actionButtons().at(confirm ? 1 : 0), Qt::LeftButton);
    if (!confirm) {
        QTRY_VERIFY(!openDialog(m_window.get()));
        // A closed dialog does not prove that nothing was sent. The pause gives a wrongly started
        // request time to reach the server before the count is compared with 0.
        QTest::qWait(100);
        QCOMPARE(f->server().requestCount(kFileDeletePath), 0);
        QCOMPARE(page->rows().size(), rowsAfter);
        return;
    }
    // Ten seconds instead of the default five leave room for the case whose connections are
    // dropped.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QCOMPARE(finished.first().first().toBool(), !serverFails);
    QCOMPARE(f->bodiesOf(kFileDeletePath).first().value("hash", std::string()), toStd(hash));
    QCOMPARE(OrvaneSnackbarService::instance().message(), std::optional(message));
    // forceDeleteFinished does not by itself mean that the list is settled, so the rows are
    // counted after any load still running has ended.
    QTRY_VERIFY(!page->isLoading());
    QCOMPARE(page->rows().size(), rowsAfter);
    // The row must be present exactly when the server failed: kept after a failure, gone after a
    // success.
    QCOMPARE(page->rowFor(QStringLiteral("bob-notes.txt")) != nullptr, serverFails);
}

void TestAdminFiles::rowsWithoutHashOrOwner()
{
    // A server that lists files with missing fields.
    f->server().onEnvelope(kFileListPath, [](const ovtest::TestServer::EnvelopeRequest&) {
        return ovtest::TestServer::EnvelopeReply::ok(OvJson::parse(R"([
            {"file_name": "orphan.bin", "username": "carol", "uid": 77, "size": 10},
            {"hash": "0a1b", "file_name": "nameless-owner.txt", "uid": 77, "size": 5, "ref_count": 3},
            {"hash": "ffee"},
            {"hash": "c0de", "file_name": "report.pdf", "username": "dan", "uid": 5, "size": 1,
             "upload_user_count": 2}
        ])"));
    });
    // The page is opened after the handler is installed, because opening it starts the first load.
    AdminFileManagementScreen* page = openPage();
    QVERIFY(page);
    QTRY_VERIFY(!page->isLoading());
    // A row is listed even when it carries nothing but a hash. The summary below counts uid 77
    // once for its two files, uid 5 once and the row without a uid once, which makes 3 users. A
    // missing size counts as 0, so the total is 10 + 5 + 0 + 1 = 16 bytes.
    QCOMPARE(page->rows().size(), 4);
    // Rows without a uid count together as one owner.
    QCOMPARE(page->summaryLabel()->text(), QStringLiteral("Files: 4 · Users: 3 · Total: 16 B"));

    AdminFileRow* orphan = page->rowFor(QStringLiteral("orphan.bin"));
    QVERIFY(!orphan->forceDeleteButton()->isEnabled());
    QCOMPARE(orphan->forceDeleteButton()->toolTip(),
             QStringLiteral("This file has no hash, so the server cannot delete it."));
    // The missing hash disables deletion alone; previewing stays available.
    QVERIFY(orphan->previewButton()->isEnabled());
    QCOMPARE(page->rowFor(QStringLiteral("nameless-owner.txt"))->metaLabel()->text(),
             QStringLiteral("Owner: Unknown (UID: 77) · 5 B · Refs: 3 · Uploads: 0"));
    // This row has no file_name to look it up by, so it is found through its hash.
    AdminFileRow* bare = nullptr;
    for (AdminFileRow* row : page->rows()) {
        if (AdminFileManagementScreen::hashOf(row->file()) == u"ffee") bare = row;
    }
    QVERIFY(bare);
    QCOMPARE(bare->nameLabel()->text(), QStringLiteral("Unknown"));
    QCOMPARE(bare->metaLabel()->text(), QStringLiteral("Owner: Unknown (UID: ?) · 0 B · Refs: 0 · Uploads: 0"));
    ovtest::saveShot(*m_window, QStringLiteral("admin-files-missing-fields"));

    // Even a forced call names nothing to the server for a row without a hash.
    runTask(page->forceDeleteFile(orphan->file()));
    // The call above goes around the disabled button, so it is the method itself that must stop,
    // before even asking for confirmation.
    QVERIFY(!openDialog(m_window.get()));
    QCOMPARE(f->server().requestCount(kFileDeletePath), 0);

    // Without a user name the confirmation names the owner by uid, else "Unknown".
    const QList<QPair<QString, QString>> owners = {{QStringLiteral("nameless-owner.txt"), QStringLiteral("77")}};
    QTest::mouseClick(page->rowFor(QStringLiteral("nameless-owner.txt"))->forceDeleteButton(), Qt::LeftButton);
    OrvaneAlertDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = openDialog(m_window.get())));
    QVERIFY(dialog->messageLabel()->text().startsWith(u"Permanently delete \"nameless-owner.txt\" (owner: 77)?"));
    QTest::mouseClick(dialog->actionButtons().at(0), Qt::LeftButton);
    // The first dialog must be gone before the next one is opened. Otherwise the next lookup could
    // return the old dialog and compare the wrong text.
    QTRY_VERIFY(!openDialog(m_window.get()));
    QTest::mouseClick(bare->forceDeleteButton(), Qt::LeftButton);
    QTRY_VERIFY((dialog = openDialog(m_window.get())));
    QVERIFY(dialog->messageLabel()->text().startsWith(u"Permanently delete \"Unknown\" (owner: Unknown)?"));
    QTest::mouseClick(dialog->actionButtons().at(0), Qt::LeftButton);
    QTRY_VERIFY(!openDialog(m_window.get()));
    QCOMPARE(f->server().requestCount(kFileDeletePath), 0);
}

void TestAdminFiles::failedLoadKeepsTheRows()
{
    AdminFileManagementScreen* page = openPage();
    QVERIFY(page);
    QTRY_VERIFY(!page->isLoading());
    QCOMPARE(page->rows().size(), 5);

    // No reply at all, then a refusal: the server no longer counts the account
    // as an administrator (the client has not heard of it yet).
    for (const bool refusal : {false, true}) {
        // Both passes expect the same message, so without this reset the second could pass on the
        // message left by the first.
        OrvaneSnackbarService::instance().resetForTests();
        // The refusal has to come second: it takes the role away on the server and nothing gives
        // it back, so a load after it would be refused as well.
        if (refusal) {
            QVERIFY(f->server().data().setUserStat(f->aliceUid, QStringLiteral("user")));
        } else {
            ovtest::TestServer::Fault dropped;
            dropped.dropConnection = true;
            dropped.times = 2;
            f->server().injectFault(kFileListPath, dropped);
        }
        QSignalSpy loaded(page, &AdminFileManagementScreen::loadFinished);
        QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 10000);
        // Both kinds of failure end in the same error code, so the page does not tell a lost
        // connection from a refusal.
        QCOMPARE(page->error(), std::optional(QStringLiteral("loadFailed")));
        QCOMPARE(page->rows().size(), 5);
        // The error placeholder is for a page with nothing to show. Here the old rows stay and the
        // snackbar alone reports the failure.
        QVERIFY(!page->placeholder());
        QCOMPARE(OrvaneSnackbarService::instance().message(), std::optional(QStringLiteral("Failed to load files")));
    }
}

void TestAdminFiles::failedFirstLoadOffersRetry()
{
    ovtest::TestServer::Fault dropped;
    dropped.dropConnection = true;
    // The failed first load has to use up both drops. If one were left over, the retry below would
    // meet it and the rows would not appear.
    dropped.times = 2;
    f->server().injectFault(kFileListPath, dropped);
    AdminFileManagementScreen* page = openPage();
    QVERIFY(page);
    QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 10000);
    QWidget* placeholder = page->placeholder();
    QVERIFY(placeholder);
    QCOMPARE(placeholder->objectName(), QStringLiteral("adminFilesError"));
    QCOMPARE(titleOf(placeholder), QStringLiteral("Failed to load files"));
    ovtest::saveShot(*m_window, QStringLiteral("admin-files-load-failed"));

    auto* retry = qobject_cast<AdminErrorState*>(placeholder)->retryButton();
    QTest::mouseClick(retry, Qt::LeftButton);
    QTRY_COMPARE(page->rows().size(), 5);
    // A successful load also clears the error left by the failed one.
    QCOMPARE(page->error(), std::nullopt);
}

void TestAdminFiles::onlyTheNewestLoadIsApplied()
{
    AdminFileManagementScreen* page = openPage();
    QVERIFY(page);
    QTRY_VERIFY(!page->isLoading());

    // A slow load of every file, then a quick one of bob's only.
    ovtest::TestServer::Fault slow;
    slow.delayMs = 800;
    f->server().injectFault(kFileListPath, slow);
    // A QCoro task starts running when it is called, not when it is awaited, so this load is
    // already under way, without a filter, before the next lines run.
    QCoro::Task<void> older = page->loadAllFiles();
    QVERIFY(!page->refreshButton()->isEnabled()); // no second load from the button while one runs
    // The filter is accepted while a load is running, so the second load asks for bob's files
    // alone and can finish well before the reply delayed by 800 ms.
    filterBy(page, QString::number(m_bob), true);
    QCoro::Task<void> newer = page->loadAllFiles();
    runTask(std::move(newer));
    // allRows() is compared, not shownRows(): with bob's filter active, the page would show the
    // same two files even if the older reply had wrongly replaced the loaded list with all five.
    QCOMPARE(sortedFileNames(page->allRows()), (QStringList{"bob-notes.txt", "holiday.jpg"}));
    runTask(std::move(older));
    QTRY_VERIFY(f->server().requests().last().replyStatus != -1);
    // Gives the event loop time to deliver the late reply, so that the checks below would notice
    // if it were applied.
    QTest::qWait(50);
    QCOMPARE(sortedFileNames(page->allRows()), (QStringList{"bob-notes.txt", "holiday.jpg"}));
    QCOMPARE(page->rows().size(), 2);
    QVERIFY(!page->isLoading());
}

void TestAdminFiles::roleIsCheckedBeforeSending()
{
    AdminFileManagementScreen* page = openPage();
    QVERIFY(page);
    QTRY_VERIFY(!page->isLoading());
    QTest::mouseClick(page->rowFor(QStringLiteral("bob-notes.txt"))->forceDeleteButton(), Qt::LeftButton);
    OrvaneAlertDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = openDialog(m_window.get())));

    // Demoted while the question is open: the page turns into the notice and
    // the confirmed delete is not sent.
    QVERIFY(f->server().data().setUserStat(f->aliceUid, QStringLiteral("user")));
    // The client does not learn of the changed role from the server by itself; refreshing the
    // profile brings it in, and the open page reacts to that.
    runTask(AuthState::instance().refreshProfile());
    QVERIFY(page->showsNoAccess());
    // The dialog was opened while the account was still an administrator, so the role must be
    // checked again after the answer. A check made only when the question was asked would let this
    // delete through.
    QTest::mouseClick(dialog->actionButtons().at(1), Qt::LeftButton);
    QTRY_VERIFY(!openDialog(m_window.get()));
    QTest::qWait(100);
    QCOMPARE(f->server().requestCount(kFileDeletePath), 0);
    ovtest::saveShot(*m_window, QStringLiteral("admin-files-no-access"));

    // Opened by a plain user, the page asks for nothing.
    const int lists = f->server().requestCount(kFileListPath);
    AdminFileManagementScreen* second = AdminFileManagementScreen::open(m_window.get());
    // Checked without waiting: the notice is there as soon as the page opens.
    QVERIFY(second->showsNoAccess());
    // The search starts at the second page and not at the window, because the first page in the
    // same window shows a notice too.
    auto* notice = second->findChild<QWidget*>(QStringLiteral("adminFilesNoAccess"));
    QCOMPARE(titleOf(notice), QStringLiteral("You do not have administrator access."));
    // Loading is called directly, so the request count shows that the method itself refuses and
    // not just that opening the page skips the load.
    runTask(second->loadAllFiles());
    QCOMPARE(f->server().requestCount(kFileListPath), lists);
}

// The moc file is included below because the class with Q_OBJECT is defined in this source file
// and not in a header; without it the class would have no meta-object code.
ORVANE_TEST_MAIN(TestAdminFiles)
#include "tst_features_admin_files.moc"
