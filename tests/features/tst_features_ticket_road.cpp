// Support tickets in the composed program: a user files a ticket with a file
// from the account page's help entry, staff open it from the ticket queue,
// take it, answer and resolve it, and the user finds the answer and the new
// status in their list and thread. With ORVANE_SHOT_DIR set the frames are
// saved there.
#include "support/conversation_test_fixture.h"
#include "support/prepared_file_dialogs.h"
#include "support/scenario_app.h"
#include "support/screenshot.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/account/account_screen.h"
#include "features/app_composition.h"
#include "features/main/main_screen.h"
#include "features/support/ticket_compose_view.h"
#include "features/tickets/ticket_detail_screen.h"
#include "features/tickets/ticket_list_tile.h"
#include "features/tickets/tickets_screen.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "storage/file_dialogs.h"
#include "ui/kit_button.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/setting_nav_tile.h"

#include <QFile>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

// One slot plays three sessions in one process: alice files, admin answers, alice reads. Each
// session has its own app, so screen and tile pointers from one must not be used in the next; what
// crosses over is the copied ticket.
class TestTicketRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void userFilesStaffAnswersAndResolves();

private:
    // Ends on the user's own list once it has loaded; null if the help row or the list never
    // showed up.
    TicketsScreen* openOwnTicketsFromAccount();
    bool fileTicketThroughTheSheet(TicketsScreen* list);
    TicketDetailScreen* openThread(TicketsScreen* list, qint64 ticketId);

    // Declared before m_app, so the app would also be destroyed first by default.
    std::unique_ptr<convtest::Fixture> m_f;
    std::unique_ptr<OrvaneApp> m_app;
    // Holds the receipt for the whole run; the folder is removed with the test object.
    QTemporaryDir m_dir;
    QString m_receipt;
};

void TestTicketRoad::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    const QString locale = qEnvironmentVariable("ORVANE_SHOT_LOCALE");
    AppLocalizations::setCurrent(
        &AppLocalizations::forKind(locale == u"zh" ? AppLocalizations::Kind::Zh : AppLocalizations::Kind::En));
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    // The staff account has to exist on the server before signInAgainAs can use it; a positive
    // return value means it was added.
    QVERIFY(m_f->server().addUser(QStringLiteral("admin"), QStringLiteral("admin-password"), QStringLiteral("admin")) >
            0);
    m_receipt = m_dir.filePath(QStringLiteral("receipt.txt"));
    QFile file(m_receipt);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Order 4711, paid twice on 2026-12-01");
    // Closed here so that the content is on disk before the upload reads it.
    file.close();
    scenario::quietFirstRunPrompts();
    composeApplication();
    // After the composition root, which installs the desktop's own dialogs.
    PreparedFileDialogs::install(m_receipt);
}

void TestTicketRoad::cleanupTestCase()
{
    // The app is taken down while the file dialogs and the server it uses are still in place.
    m_app.reset();
    FileDialogs::install(nullptr);
    m_f.reset();
}

TicketsScreen* TestTicketRoad::openOwnTicketsFromAccount()
{
    m_app->router()->go(QStringLiteral("/account"));
    SettingNavTile* help = nullptr;
    // The screen and its row are looked up anew on each poll, so a menu built again in the
    // meantime leaves no stale pointer behind.
    const bool shown = QTest::qWaitFor(
        [&] {
            AccountScreen* account = scenario::shownIn<AccountScreen>(*m_app);
            help = account ? account->menuRow(QStringLiteral("accountMenuHelp")) : nullptr;
            return help && help->isVisible();
        },
        10000);
    if (!shown) return nullptr;
    QTest::mouseClick(help, Qt::LeftButton);
    TicketsScreen* list = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            list = scenario::shownIn<TicketsScreen>(*m_app);
            // The same screen class serves the user's list and the staff queue; queueMode tells
            // them apart. Waiting for the load to end lets callers check the empty state right
            // away.
            return list && !list->queueMode() && !list->isLoading();
        },
        10000);
    return list;
}

TicketDetailScreen* TestTicketRoad::openThread(TicketsScreen* list, qint64 ticketId)
{
    TicketListTile* tile = nullptr;
    // The assignment inside the condition keeps the tile found by the last poll. Null is returned
    // if the ticket never appears in the list.
    if (!QTest::qWaitFor([&] { return (tile = list->tileFor(ticketId)) != nullptr; }, 10000)) return nullptr;
    QTest::mouseClick(tile, Qt::LeftButton);
    TicketDetailScreen* thread = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            thread = list->openThread();
            // A visible thread is not enough: the controller must hold this very ticket with its
            // title filled in, so that callers can read its fields at once.
            return thread && thread->isVisible() && thread->controller().ticket().id == ticketId &&
                   !thread->controller().ticket().title.isEmpty();
        },
        10000);
    return thread;
}

void TestTicketRoad::userFilesStaffAnswersAndResolves()
{
    // The user: the account page's help entry opens their (empty) ticket list.
    m_app = scenario::openSignedInApp(QSize(1100, 760));
    QVERIFY(m_app);
    // The main screen has to be up before the router is sent to another page.
    QTRY_VERIFY_WITH_TIMEOUT(scenario::shownIn<MainScreen>(*m_app), 10000);
    TicketsScreen* list = openOwnTicketsFromAccount();
    QVERIFY(list);
    QVERIFY(list->showsEmptyState());

    // ... files a ticket with a file through the compose sheet.
    QVERIFY(fileTicketThroughTheSheet(list));
    QTRY_COMPARE_WITH_TIMEOUT(list->tiles().size(), 1, 10000);
    // A copy, not a reference: its id is needed in the later sessions, after the tile and the
    // whole app are gone.
    const SupportTicket filed = list->tiles().first()->ticket();
    QCOMPARE(filed.title, QStringLiteral("Charged twice"));
    QCOMPARE(filed.attachments.size(), 1);
    QVERIFY(list->tiles().first()->showsAttachmentMark());
    QTest::qWait(300);
    ovtest::saveShot(*m_app, QStringLiteral("ticket-road-1-filed"));

    // Staff: the queue shows the ticket with its creator.
    m_app.reset();
    QVERIFY(m_f->signInAgainAs(QStringLiteral("admin"), QStringLiteral("admin-password")));
    m_app = scenario::openSignedInApp(QSize(1100, 760));
    QVERIFY(m_app);
    QTRY_VERIFY_WITH_TIMEOUT(scenario::shownIn<MainScreen>(*m_app), 10000);
    m_app->router()->push(QStringLiteral("/admin/tickets"));
    TicketsScreen* queue = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (queue = scenario::shownIn<TicketsScreen>(*m_app)) && queue->queueMode() && !queue->isLoading(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(queue->tileFor(filed.id), 10000);
    // In the queue the meta line ends with the creator's name, here the user who filed the ticket
    // in the first session.
    QVERIFY(queue->tileFor(filed.id)->metaText().endsWith(QStringLiteral(" · alice")));
    QTest::qWait(400); // the page transition
    ovtest::saveShot(*m_app, QStringLiteral("ticket-road-2-queue"));

    // ... takes it, answers and resolves it.
    TicketDetailScreen* thread = openThread(queue, filed.id);
    QVERIFY(thread);
    QVERIFY(thread->controller().staffMode());
    QSignalSpy refreshed(&thread->controller(), &TicketDetailController::refreshFinished);
    QTest::mouseClick(thread->assignToMeButton(), Qt::LeftButton);
    // The assignee is optional and empty until the ticket has been taken.
    QTRY_VERIFY_WITH_TIMEOUT(thread->controller().ticket().assigneeUid.has_value(), 10000);
    thread->replyField()->setFocus();
    QTest::keyClicks(thread->replyField(), QStringLiteral("Refunded the second charge."));
    QTest::mouseClick(thread->sendButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(thread->replyCards().size(), 1, 10000);
    QTRY_COMPARE(thread->controller().ticket().status, TicketStatus::processing); // an answer starts the work
    // With the ticket in processing, two moves are left to staff. "Resolved" comes first, and the
    // click on the first status button below relies on that order.
    QCOMPARE(thread->statusMenuLabels(), (QStringList{"Resolved", "Rejected"}));
    QTest::mouseClick(thread->statusButtons().first(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(thread->controller().ticket().status, TicketStatus::resolved, 10000);
    QCOMPARE(OrvaneSnackbarService::instance().message(), std::optional(QStringLiteral("Updated")));
    // A resolved ticket offers staff no further status, so the menu button is gone altogether.
    QVERIFY(!thread->statusMenuButton());
    QTest::qWait(400);
    ovtest::saveShot(*m_app, QStringLiteral("ticket-road-3-thread-staff"));

    // Back: the queue reloads and the resolved ticket has left it.
    QTest::mouseClick(thread->backButton(), Qt::LeftButton);
    // Waits for the tile to vanish, as the queue may still show its old content just after the
    // thread closes.
    QTRY_VERIFY_WITH_TIMEOUT(!queue->tileFor(filed.id), 10000);
    QTRY_VERIFY(queue->showsEmptyState());

    // The user: the list shows the new status and the unread replies; the thread the answer.
    m_app.reset();
    QVERIFY(m_f->signInAgainAs(QStringLiteral("alice"), QString::fromLatin1(SessionFixture::kAlicePassword)));
    m_app = scenario::openSignedInApp(QSize(1100, 760));
    QVERIFY(m_app);
    QTRY_VERIFY_WITH_TIMEOUT(scenario::shownIn<MainScreen>(*m_app), 10000);
    // The earlier list pointer belonged to the first app, so the page is opened again from the
    // account menu.
    list = openOwnTicketsFromAccount();
    QVERIFY(list);
    QTRY_VERIFY_WITH_TIMEOUT(list->tileFor(filed.id), 10000);
    TicketListTile* tile = list->tileFor(filed.id);
    QVERIFY(tile->tagLabels().contains(QStringLiteral("Resolved")));
    QCOMPARE(tile->badgeText(), QStringLiteral("2")); // the answer and the status change
    ovtest::saveShot(*m_app, QStringLiteral("ticket-road-4-list-user"));

    thread = openThread(list, filed.id);
    QVERIFY(thread);
    QVERIFY(!thread->controller().staffMode());
    QTRY_COMPARE_WITH_TIMEOUT(thread->replyCards().size(), 1, 10000);
    // The reply card carries a child with this object name when the answer came from staff; the
    // user must be able to see that.
    QVERIFY(thread->replyCards().first()->findChild<QWidget*>(QStringLiteral("ticketReplyStaff")));
    QVERIFY(thread->metaChipLabels().contains(QStringLiteral("Resolved")));
    QCOMPARE(thread->replyHint(), QStringLiteral("Replying to a closed ticket will reopen it"));
    QTest::qWait(400);
    ovtest::saveShot(*m_app, QStringLiteral("ticket-road-5-thread-user"));

    // Esc leaves the thread; the list, reloaded, has no unread replies left.
    QTest::keyClick(thread->replyField(), Qt::Key_Escape);
    QTRY_VERIFY(!list->openThread());
    // While the list reloads the tile may be missing. The "?" keeps that apart from a tile with an
    // empty badge, so the wait ends only when the tile is there and its "2" has gone.
    QTRY_COMPARE_WITH_TIMEOUT(list->tileFor(filed.id) ? list->tileFor(filed.id)->badgeText() : QStringLiteral("?"),
                              QString(), 10000);
}

// Reports failure by its return value, because the QVERIFY macros return without a value and do
// not fit a bool function.
bool TestTicketRoad::fileTicketThroughTheSheet(TicketsScreen* list)
{
    QTest::mouseClick(list->composeButton(), Qt::LeftButton);
    TicketComposeView* compose = nullptr;
    if (!QTest::qWaitFor([&] { return (compose = scenario::shownIn<TicketComposeView>(*m_app)) != nullptr; }, 5000))
        return false;
    compose->titleField()->setText(QStringLiteral("Charged twice"));
    compose->contentField()->setPlainText(QStringLiteral("My order was paid twice; the receipt is attached."));
    // The spy is attached before the click, so it is already listening when the upload starts. The
    // add button's file dialog is answered by the prepared one with the receipt's path.
    QSignalSpy uploaded(compose, &TicketComposeView::uploadBatchEnded);
    QTest::mouseClick(compose->addButton(), Qt::LeftButton);
    // The batch must end within ten seconds and leave exactly one attachment; an ended batch alone
    // does not prove that the file was accepted.
    if (!uploaded.wait(10000) || compose->attachments().size() != 1) return false;
    QTest::qWait(200);
    ovtest::saveShot(*m_app, QStringLiteral("ticket-road-0-compose"));
    // The sheet may be hidden or deleted once the ticket is sent. The guarded pointer turns null
    // on deletion, so both count as closed and a dead sheet is never asked for its visibility.
    QPointer<TicketComposeView> guarded(compose);
    QTest::mouseClick(compose->submitButton(), Qt::LeftButton);
    return QTest::qWaitFor([&] { return !guarded || !guarded->isVisible(); }, 10000);
}

ORVANE_TEST_MAIN(TestTicketRoad)
#include "tst_features_ticket_road.moc"
