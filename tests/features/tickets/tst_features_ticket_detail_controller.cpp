// A ticket thread's controller against the test server, without a page: what
// it reports for each outcome, when its timers and counters refresh, how the
// administrator right gates the staff's changes, and that a closed thread
// takes no answer that arrives after it.
#include "support/test_registry.h"

#include "api/ov_api_client.h"
#include "chat/chat_ws_service.h"
#include "chat/ticket_inbox_service.h"
#include "features/tickets/ticket_detail_controller.h"
#include "session/auth_state.h"
#include "support/session_test_fixture.h"
#include "support/signed_in_session.h"

#include <QFile>
#include <QMetaEnum>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using ovtest::TestServer;

namespace {

// The paths serve two purposes: counting the requests that reached the server, and replacing its
// answer for one endpoint. A count that stays the same proves that nothing was sent.
const QString kControllerDetailPath = QStringLiteral("/ticket/detail");
const QString kControllerSendPath = QStringLiteral("/ticket/message/send");
const QString kControllerHandlePath = QStringLiteral("/ticket/handle");
// Kept as a constant because it is needed twice: when init adds the staff user, and when a test
// sends a message as that user.
const QString kControllerStaffPassword = QStringLiteral("staff-password");

// A notice as "name" or "name:argument".
QString noticeText(TicketDetailController::Notice notice, const QString& argument)
{
    // valueToKey looks the name up in the enum's meta data, so the expected texts in the tests are
    // the enumerators' own names. A notice fileTooLarge with the argument 1 reads fileTooLarge:1,
    // and one without an argument is the bare name.
    const QString name =
        QString::fromLatin1(QMetaEnum::fromType<TicketDetailController::Notice>().valueToKey(int(notice)));
    return argument.isEmpty() ? name : name + u':' + argument;
}

} // namespace

// Each test runs against a fresh server and session made by init. It signs alice in, files a
// ticket through the API client, opens a controller on it and then checks three things: the
// controller's state, the notices collected in m_notices, and the requests counted by the server.
class TestTicketDetailController : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qputenv("QT_LOGGING_RULES", "TestServer.debug=false"); }
    void init();
    void cleanup();

    void refreshLoadsTheTicketAndItsPeople();
    void failuresAreReportedWithTheirCode_data();
    void failuresAreReportedWithTheirCode();
    void timerWaitsForTheDraftButCountersDoNot();
    void staffChangesNeedTheAdminRight();
    void closedThreadDropsLateAnswers();
    void filesOverTheLimitAreReportedAndLeftOut();

private:
    std::unique_ptr<TicketDetailController> openController(qint64 ticketId, bool staff);
    qint64 aliceFiles(const QString& title);
    void collectNotices(TicketDetailController& controller);

    // The services below refer to one another, so the order of these members matters: each is
    // built on the one above it and, being destroyed in reverse, never outlives it.
    std::unique_ptr<SessionFixture> f;
    std::unique_ptr<ChatWsService> m_ws;         // the session's connection, never connected here
    std::unique_ptr<NotificationService> m_feed; // the session's feed, idle
    std::unique_ptr<TicketInboxService> m_inbox; // the session's ticket counters, not watching
    qint64 m_staff = 0;
    QStringList m_notices;
};

void TestTicketDetailController::init()
{
    f = std::make_unique<SessionFixture>();
    QVERIFY(f->start());
    // The feed takes the connection and the inbox takes the feed, both by reference, so they have
    // to be made in this order.
    m_ws = std::make_unique<ChatWsService>(testSessionFoundation(f->clock));
    m_feed = std::make_unique<NotificationService>(*m_ws);
    m_inbox = std::make_unique<TicketInboxService>(testSessionFoundation(f->clock), *m_feed);
    m_staff = f->server().addUser(QStringLiteral("staff"), kControllerStaffPassword, QStringLiteral("admin"));
    QVERIFY(m_staff > 0);
    // The same test object serves all tests and rows, so notices of the previous one would
    // otherwise be counted in the next.
    m_notices.clear();
}

void TestTicketDetailController::cleanup()
{
    // Reverse order of init: the inbox goes before the feed it uses, the feed before the
    // connection, and the fixture with its server and clock last.
    m_inbox.reset();
    m_feed.reset();
    m_ws.reset();
    f.reset();
}

std::unique_ptr<TicketDetailController> TestTicketDetailController::openController(qint64 ticketId, bool staff)
{
    // The controller starts from a ticket that has only its id. Its title is empty until a refresh
    // has been applied, which lets a test see whether an answer was taken.
    SupportTicket shown;
    shown.id = ticketId;
    const TicketDetailServices services{AuthState::instance(), OvApiClient::instance(), m_inbox.get()};
    auto controller = std::make_unique<TicketDetailController>(services, ticketId, shown, staff);
    collectNotices(*controller);
    return controller;
}

void TestTicketDetailController::collectNotices(TicketDetailController& controller)
{
    // Using this as the context ties the connection to both objects, so it ends with the
    // controller. Notices are collected from here on, after construction.
    connect(&controller, &TicketDetailController::noticeRaised, this,
            [this](TicketDetailController::Notice notice, const QString& argument) {
                m_notices << noticeText(notice, argument);
            });
}

qint64 TestTicketDetailController::aliceFiles(const QString& title)
{
    // The ticket is filed through the API client and not through a controller, so it raises no
    // notice. A failed call gives -1, which callers can tell from a real id because those are
    // above 0.
    const auto id = runTask(OvApiClient::instance().tickets().createTicket(
        f->aliceUid, QString::fromLatin1(SessionFixture::kAlicePassword), TicketType::consult, title,
        QStringLiteral("Please help"), TicketPriority::normal, std::nullopt, std::nullopt, {}));
    return id.value_or(-1);
}

void TestTicketDetailController::refreshLoadsTheTicketAndItsPeople()
{
    QCOMPARE(f->signIn(true), std::nullopt);
    const qint64 id = aliceFiles(QStringLiteral("Lost parcel"));
    QVERIFY(id > 0);
    QCOMPARE(runTask(OvApiClient::instance().tickets().sendTicketMessage(m_staff, kControllerStaffPassword, id,
                                                                         QStringLiteral("Looking into it"), {})),
             std::nullopt);
    // Opened after the staff member's answer was stored, so the first refresh finds exactly one
    // message and counts as growth from none.
    auto controller = openController(id, false);
    QSignalSpy grew(controller.get(), &TicketDetailController::threadGrew);
    runTask(controller->refresh());
    QCOMPARE(controller->ticket().title, QStringLiteral("Lost parcel"));
    QCOMPARE(controller->ticket().messages.size(), 1);
    QCOMPARE(grew.size(), 1);
    // The names of the creator and the staff member who answered are looked up once.
    QTRY_COMPARE(controller->knownName(m_staff), QStringLiteral("staff"));
    // No retry is needed for this name after the wait for the staff member's name above.
    QCOMPARE(controller->knownName(f->aliceUid), QStringLiteral("alice"));

    // The same thread again: nothing grew, nothing scrolls.
    runTask(controller->refresh());
    QCOMPARE(grew.size(), 1);

    // A reply goes out with the draft trimmed; the draft empties and the thread grows.
    QSignalSpy sent(controller.get(), &TicketDetailController::replySent);
    controller->setDraft(QStringLiteral("  Thanks!  "));
    runTask(controller->sendReply());
    QCOMPARE(sent.size(), 1);
    // Reading the field with an empty default turns a missing content into a plain mismatch. The
    // last request body is the one sent by sendReply, with the two spaces on either side of the
    // draft gone.
    QVERIFY(f->bodiesOf(kControllerSendPath).constLast().value("content", std::string()) == "Thanks!");
    QVERIFY(controller->draft().isEmpty());
    // One answer from the staff plus this reply makes two messages.
    QCOMPARE(controller->ticket().messages.size(), 2);
    QVERIFY(grew.size() >= 2);
    QVERIFY(m_notices.isEmpty());
}

void TestTicketDetailController::failuresAreReportedWithTheirCode_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QStringList>("notices");

    // A refused reply reports the server's code, a visible refresh reports only that it failed,
    // and a silent one reports nothing.
    QTest::newRow("reply refused") << kControllerSendPath << false << QStringList{"submitFailed:account_muted"};
    QTest::newRow("visible refresh") << kControllerDetailPath << false << QStringList{"refreshFailed"};
    QTest::newRow("silent refresh") << kControllerDetailPath << true << QStringList();
}

void TestTicketDetailController::failuresAreReportedWithTheirCode()
{
    QFETCH(QString, path);
    QFETCH(bool, silent);
    QFETCH(QStringList, notices);
    QCOMPARE(f->signIn(true), std::nullopt);
    const qint64 id = aliceFiles(QStringLiteral("Refused"));
    auto controller = openController(id, false);
    // The ticket is loaded once before the server is told to refuse, so that there is real content
    // which a failed refresh could wrongly wipe.
    runTask(controller->refresh(true));
    const SupportTicket before = controller->ticket();
    // The envelope itself succeeds and the refusal sits in its body as success false with a code.
    // This tests the handling of a server's no, not of a broken connection.
    f->server().onEnvelope(path, [](const TestServer::EnvelopeRequest&) {
        return TestServer::EnvelopeReply::ok({{"success", false}, {"error", "account_muted"}});
    });
    QSignalSpy sent(controller.get(), &TicketDetailController::replySent);
    if (path == kControllerSendPath) {
        controller->setDraft(QStringLiteral("Please lift it"));
        runTask(controller->sendReply());
        // The words stay for another try.
        QCOMPARE(controller->draft(), QStringLiteral("Please lift it"));
        QCOMPARE(sent.size(), 0);
    } else {
        runTask(controller->refresh(silent));
    }
    QCOMPARE(m_notices, notices);
    QCOMPARE(controller->ticket().title, before.title);
    // The busy state has to end after a failure too, or the page would stay locked.
    QVERIFY(!controller->isBusy());
}

void TestTicketDetailController::timerWaitsForTheDraftButCountersDoNot()
{
    QCOMPARE(f->signIn(true), std::nullopt);
    const qint64 id = aliceFiles(QStringLiteral("Quiet"));
    auto controller = openController(id, false);
    QVERIFY(controller->refreshTimer().isActive());
    QCOMPARE(controller->refreshTimer().interval(), int(TicketDetailController::kRefreshInterval.count()));
    QSignalSpy refreshed(controller.get(), &TicketDetailController::refreshFinished);

    controller->setDraft(QStringLiteral("half a sen"));
    // The tick is called directly, so the test need not wait for the real interval.
    controller->refreshTick();
    // The short wait gives a wrongly started request time to arrive; checking the count at once
    // would prove nothing. The count of 0 also shows that opening the controller sent none.
    QTest::qWait(50);
    QCOMPARE(f->server().requestCount(kControllerDetailPath), 0);
    // A change of the ticket counters brings news even while the user writes.
    Q_EMIT m_inbox->changed();
    QTRY_COMPARE(refreshed.size(), 1);
    QCOMPARE(f->server().requestCount(kControllerDetailPath), 1);

    // A draft of blanks counts as no draft, so the tick refreshes again.
    controller->setDraft(QStringLiteral("   "));
    controller->refreshTick();
    QTRY_COMPARE(refreshed.size(), 2);
}

void TestTicketDetailController::staffChangesNeedTheAdminRight()
{
    // The right is set before signing in, so the session starts out with it.
    QVERIFY(f->server().data().setUserStat(f->aliceUid, QStringLiteral("admin")));
    QCOMPARE(f->signIn(true), std::nullopt);
    const qint64 id = aliceFiles(QStringLiteral("Rights"));
    auto controller = openController(id, true);
    QVERIFY(controller->staffActionsAllowed());
    // Outside staff mode the same user is offered nothing.
    QVERIFY(!openController(id, false)->staffActionsAllowed());

    runTask(controller->assignToMe());
    QCOMPARE(controller->ticket().assigneeUid, std::optional(f->aliceUid));
    runTask(controller->changeStatus(TicketStatus::processing));
    QCOMPARE(controller->ticket().status, TicketStatus::processing);
    // Two changes went through, yet a single notice is expected for the pair.
    QCOMPARE(m_notices, QStringList{"updated"});

    // Demoted: the controls are withdrawn and a change is refused here, unsent.
    QSignalSpy rights(controller.get(), &TicketDetailController::staffActionsChanged);
    QVERIFY(f->server().data().setUserStat(f->aliceUid, QStringLiteral("user")));
    // The demotion happens on the server only; the client learns of it when the profile is read
    // again, and that raises the signal once.
    runTask(AuthState::instance().refreshProfile());
    QCOMPARE(rights.size(), 1);
    QVERIFY(!controller->staffActionsAllowed());
    m_notices.clear();
    // The count is taken before the refused calls. It is still the same after them, which shows
    // that the check happens in the controller before anything is sent.
    const int handles = f->server().requestCount(kControllerHandlePath);
    runTask(controller->changeStatus(TicketStatus::resolved));
    runTask(controller->updateMeta(std::nullopt, false, TicketPriority::urgent));
    QCOMPARE(m_notices, (QStringList{"noAdminRight", "noAdminRight"}));
    QCOMPARE(f->server().requestCount(kControllerHandlePath), handles);
    QCOMPARE(controller->ticket().status, TicketStatus::processing);
}

void TestTicketDetailController::closedThreadDropsLateAnswers()
{
    QCOMPARE(f->signIn(true), std::nullopt);
    const qint64 id = aliceFiles(QStringLiteral("Gone"));
    auto controller = openController(id, false);
    QSignalSpy refreshed(controller.get(), &TicketDetailController::refreshFinished);
    QSignalSpy changed(controller.get(), &TicketDetailController::ticketChanged);
    // A QCoro task starts running at once, without being awaited, so the refresh is already under
    // way when close is called. Keeping the task in a variable leaves it pending while the test
    // goes on.
    QCoro::Task<void> refreshing = controller->refresh();
    controller->close();
    QVERIFY(!controller->refreshTimer().isActive());
    // The request still reaches the server, so the answer really does come after the close. The
    // wait that follows gives it time to arrive and be dropped, and the empty title shows it was
    // not applied.
    QTRY_COMPARE(f->server().requestCount(kControllerDetailPath), 1);
    QTest::qWait(100);
    QCOMPARE(refreshed.size(), 0);
    QCOMPARE(changed.size(), 0);
    QVERIFY(controller->ticket().title.isEmpty());
    // Neither the timer nor the counters start another.
    controller->refreshTick();
    controller->counterTick();
    QTest::qWait(50);
    QCOMPARE(f->server().requestCount(kControllerDetailPath), 1);
}

void TestTicketDetailController::filesOverTheLimitAreReportedAndLeftOut()
{
    // The limit is 1 MiB and has to be in place before the server is selected again, as the client
    // reads it then.
    f->server().info()["max_file_size"] = 1048576;
    f->env.selectServer(f->env.httpEntry()); // the client reads the limit afresh
    QCOMPARE(f->signIn(true), std::nullopt);
    const qint64 id = aliceFiles(QStringLiteral("Files"));
    auto controller = openController(id, false);
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.bin"));
    const QString small = dir.filePath(QStringLiteral("small.txt"));
    const QString missing = dir.filePath(QStringLiteral("missing.txt"));
    {
        QFile file(big);
        // Resizing makes a file of 2 MiB, twice the limit, without writing its content. The inner
        // block closes the file before it is used.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(2 * 1048576));
    }
    {
        QFile file(small);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("notes") == 5);
    }
    QSignalSpy uploads(controller.get(), &TicketDetailController::uploadsFinished);
    // The good file comes last on purpose: it is still attached after one that is too large and
    // one that does not exist.
    runTask(controller->addFiles({big, missing, small}));
    QCOMPARE(uploads.size(), 1);
    // Only the large file is reported; the missing one is left out without a notice.
    QCOMPARE(m_notices, QStringList{"fileTooLarge:1"});
    QCOMPARE(controller->pendingAttachments().size(), 1);
    QCOMPARE(controller->pendingAttachments().first().fileName, QStringLiteral("small.txt"));
    QVERIFY(!controller->isUploading());

    // Taken off again; an index out of range changes nothing.
    controller->removePending(3);
    // With one attachment the only valid index is 0, so 3 must leave the list as it is.
    QCOMPARE(controller->pendingAttachments().size(), 1);
    controller->removePending(0);
    QVERIFY(controller->pendingAttachments().isEmpty());
}

ORVANE_TEST_MAIN(TestTicketDetailController)
#include "tst_features_ticket_detail_controller.moc"
