// The signed-in session: what begins with it, what its end takes away, and a
// request still out when it ends.
#include "api/ov_api_client.h"
#include "chat/chat_ws_service.h"
#include "chat/forum_pending_service.h"
#include "chat/message_sync_service.h"
#include "chat/notification_service.h"
#include "chat/presence_service.h"
#include "chat/session.h"
#include "chat/ticket_inbox_service.h"
#include "notification_feed.h"
#include "route_families.h"
#include "session/auth_state.h"
#include "storage/notification_local_store.h"
#include "support/recording_notification_presenter.h"
#include "support/session_test_fixture.h"
#include "support/signed_in_session.h"
#include "support/test_registry.h"
#include "ws_server.h"

#include <QPointer>
#include <QSignalSpy>
#include <QWebSocketProtocol>
#include <QtTest>

namespace {
const QString kApprovingListPath = QStringLiteral("/forum/get_approving_forum_list");
const QString kPresencePath = QStringLiteral("/friend/presence");

// A packet as the session's connection hands it over.
void sendPresence(const SessionHolder& sessions, qint64 uid, const char* status)
{
    OvJson data = OvJson::object();
    data["uid"] = uid;
    data["status"] = status;
    Q_EMIT sessions.ws()->eventReceived(ChatWsEvent{QStringLiteral("presence.update"), data});
}
} // namespace

class TestChatSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qputenv("QT_LOGGING_RULES", "TestServer.debug=false"); }
    void init();
    void cleanup();

    void beginStartsTheServicesAndEndDestroysThem();
    void socketLivesWithTheSession();
    void nextSessionStartsFromNothing();
    void endWhileARequestIsOut();
    void presenceLivesWithTheSession();
    void presenceAnswerAfterTheEndReachesNothing();
    void notificationsStartEmptyInEachSession();
    void messageSyncLivesWithTheSession();

private:
    std::unique_ptr<SessionFixture> f;
    SessionHolder m_sessions;
};

void TestChatSession::init()
{
    f = std::make_unique<SessionFixture>();
    QVERIFY(f->start());
    QVERIFY(f->server().data().setUserStat(f->aliceUid, QStringLiteral("admin")));
    QCOMPARE(f->signIn(), std::nullopt);
    QVERIFY(ovtest::addForumRequest(f->server(), 1, f->aliceUid, QStringLiteral("Birds"), QString()));
    QVERIFY(ovtest::addForumRequest(f->server(), 2, f->aliceUid, QStringLiteral("Trains"), QString()));
}

void TestChatSession::cleanup()
{
    m_sessions.end();
    // What the ended session left waiting for the next turn ends there.
    QCoreApplication::processEvents();
    f.reset();
}

void TestChatSession::beginStartsTheServicesAndEndDestroysThem()
{
    QCOMPARE(m_sessions.current(), nullptr);
    QCOMPARE(m_sessions.forumPending(), nullptr);
    QCOMPARE(m_sessions.ticketInbox(), nullptr);

    QSignalSpy changed(&m_sessions, &SessionHolder::changed);
    QSignalSpy forums(&m_sessions, &SessionHolder::forumPendingChanged);
    m_sessions.begin(testSessionFoundation(f->clock));
    QCOMPARE(changed.size(), 1);
    QVERIFY(m_sessions.current());
    QVERIFY(m_sessions.forumPending()->isListening());
    QTRY_COMPARE(m_sessions.forumPending()->pendingCount(), 2);
    QVERIFY(forums.size() >= 2); // the begin, then the first count

    const QPointer<ForumPendingService> pending(m_sessions.forumPending());
    const QPointer<TicketInboxService> tickets(m_sessions.ticketInbox());
    forums.clear();
    m_sessions.end();
    QCOMPARE(changed.size(), 2);
    QCOMPARE(forums.size(), 1); // the views read again and find nothing
    QVERIFY(!pending);
    QVERIFY(!tickets);
    QCOMPARE(m_sessions.current(), nullptr);
    m_sessions.end(); // nothing left to end
    QCOMPARE(changed.size(), 2);
}

// Nothing of one session is left for the next: a count set in the first is
// not seen in the second before the second has asked the server itself.
// The connection is made with the session and connected by its owner; the
// end says goodbye to the server, and the gone connection never reconnects.
// The next session's connection starts from nothing.
void TestChatSession::socketLivesWithTheSession()
{
    QCOMPARE(m_sessions.ws(), nullptr);
    m_sessions.begin(testSessionFoundation(f->clock));
    ChatWsService* ws = m_sessions.ws();
    QVERIFY(ws);
    QCOMPARE(ws->state(), ChatWsState::disconnected); // not connected by the session itself
    QSignalSpy wsChanged(&m_sessions, &SessionHolder::wsChanged);
    QSignalSpy events(&m_sessions, &SessionHolder::wsEventReceived);
    QVERIFY(QCoro::waitFor(ws->connect()));
    QVERIFY(!wsChanged.isEmpty());
    OvJson packet = OvJson::object();
    packet["type"] = "presence.update";
    packet["uid"] = 9;
    packet["status"] = "online";
    f->server().ws().pushToUid(f->aliceUid, packet);
    QTRY_COMPARE(events.size(), 1); // the holder passes on the current connection's packets

    const QPointer<ChatWsService> ended(ws);
    const int changesBefore = int(wsChanged.size());
    m_sessions.end();
    QVERIFY(!ended);
    QCOMPARE(m_sessions.ws(), nullptr);
    QVERIFY(wsChanged.size() > changesBefore); // the strips are drawn again, without a connection
    QTRY_COMPARE(f->server().ws().closeCodes(), QList<int>{int(QWebSocketProtocol::CloseCodeNormal)});
    const int accepted = f->server().ws().acceptedConnections();
    f->clock.advance(ChatWsService::kReconnectPause);
    QTest::qWait(100);
    QCOMPARE(f->server().ws().acceptedConnections(), accepted);
    QCOMPARE(f->server().ws().signedInConnections(f->aliceUid), 0);

    m_sessions.begin(testSessionFoundation(f->clock));
    QCOMPARE(m_sessions.ws()->state(), ChatWsState::disconnected);
    QCOMPARE(m_sessions.ws()->reconnectAttempts(), 0);
}

void TestChatSession::nextSessionStartsFromNothing()
{
    m_sessions.begin(testSessionFoundation(f->clock));
    QTRY_COMPARE(m_sessions.forumPending()->pendingCount(), 2);
    m_sessions.forumPending()->setPendingCount(40);
    m_sessions.end();

    QVERIFY(f->server().data().setUserStat(f->aliceUid, QStringLiteral("user")));
    QCOMPARE(f->signIn(), std::nullopt);
    m_sessions.begin(testSessionFoundation(f->clock));
    QCOMPARE(m_sessions.forumPending()->pendingCount(), 0);
    QVERIFY(!m_sessions.forumPending()->isLoading()); // nobody else's queue is asked for
    QCOMPARE(f->server().requestCount(kApprovingListPath), 1);
}

// Signing out while the count is being fetched: the reply arrives after the
// services are gone and reaches nothing; the holder is already empty.
void TestChatSession::endWhileARequestIsOut()
{
    f->server().injectFault(kApprovingListPath, {300, 0});
    m_sessions.begin(testSessionFoundation(f->clock));
    QTRY_COMPARE(f->server().requestCount(kApprovingListPath), 1);
    QVERIFY(m_sessions.forumPending()->isLoading());
    const QPointer<ForumPendingService> pending(m_sessions.forumPending());
    m_sessions.end();
    QVERIFY(!pending);
    QTest::qWait(500); // the late reply came and went
    QCOMPARE(m_sessions.current(), nullptr);

    m_sessions.begin(testSessionFoundation(f->clock));
    QTRY_COMPARE(m_sessions.forumPending()->pendingCount(), 2);
    QVERIFY(!m_sessions.forumPending()->isLoading());
}

// Who is online is known only to the session that heard it: each session
// begins knowing nobody, and a packet after the end changes nothing.
void TestChatSession::presenceLivesWithTheSession()
{
    QCOMPARE(m_sessions.presence(), nullptr);
    m_sessions.begin(testSessionFoundation(f->clock));
    QSignalSpy presenceChanged(&m_sessions, &SessionHolder::presenceChanged);
    sendPresence(m_sessions, 5, "online");
    QVERIFY(m_sessions.presence()->isOnline(5));
    QCOMPARE(presenceChanged.size(), 1);

    const QPointer<PresenceService> presence(m_sessions.presence());
    m_sessions.end();
    QVERIFY(!presence);
    QCOMPARE(m_sessions.presence(), nullptr);
    QCOMPARE(presenceChanged.size(), 2); // the dots are drawn again, without presence

    m_sessions.begin(testSessionFoundation(f->clock));
    QVERIFY(!m_sessions.presence()->isKnown(5));
    sendPresence(m_sessions, 6, "online");
    QVERIFY(m_sessions.presence()->isOnline(6));
}

// Signing out while the friends' presence is asked for: the answer arrives
// after the service is gone and is not applied to the next session.
void TestChatSession::presenceAnswerAfterTheEndReachesNothing()
{
    f->server().onEnvelope(kPresencePath, [](const ovtest::TestServer::EnvelopeRequest&) {
        OvJson presence = OvJson::object();
        presence["7"] = "online";
        return ovtest::TestServer::EnvelopeReply::ok(OvJson{{"success", true}, {"presence", presence}});
    });
    f->server().injectFault(kPresencePath, {300, 0});
    m_sessions.begin(testSessionFoundation(f->clock));
    QCoro::Task<> asking = m_sessions.presence()->refreshFriends();
    QTRY_COMPARE(f->server().requestCount(kPresencePath), 1);
    const QPointer<PresenceService> presence(m_sessions.presence());
    m_sessions.end();
    QVERIFY(!presence);
    QTest::qWait(500); // the late answer came and went
    QVERIFY(asking.isReady());

    m_sessions.begin(testSessionFoundation(f->clock));
    QVERIFY(!m_sessions.presence()->isKnown(7));
    runTask(m_sessions.presence()->refreshFriends()); // a session of its own learns it
    QVERIFY(m_sessions.presence()->isOnline(7));
}

// The notification feed is the session's: the next session starts with an
// empty inbox, and what only the previous one held (a pushed notification the
// server no longer lists) does not come back with the next one's first load.
void TestChatSession::notificationsStartEmptyInEachSession()
{
    QCOMPARE(m_sessions.notifications(), nullptr);
    RecordingNotificationPresenter presenter;
    m_sessions.begin(testSessionFoundation(f->clock, &presenter));
    NotificationInbox& first = m_sessions.notifications()->inbox();
    QVERIFY(m_sessions.notifications()->live().hasWsSubscription()); // live from the start
    QTRY_VERIFY(firstFeedLoadDone(m_sessions) && !first.notifications().isEmpty());
    const QString baseUrl = runTask(OvApiClient::instance().transport().getBaseUrl());
    const qsizetype fetched = first.notifications().size();
    QTRY_COMPARE(runTask(NotificationLocalStore().load(baseUrl, f->aliceUid)).size(), fetched);

    // A pushed notification the server does not list (its id and time are its own).
    const qint64 id = ovtest::addNotification(f->server(), f->aliceUid, 1800000000,
                                              {{"event", "forum.post.replied"}, {"title", "t"}, {"content", "c"}});
    OvJson pushed = ovtest::notificationItem(f->server(), f->aliceUid, id);
    pushed["id"] = id + 1000;
    pushed["time_stamp"] = 1800000001.0;
    QSignalSpy changed(&m_sessions, &SessionHolder::notificationsChanged);
    Q_EMIT m_sessions.ws()->eventReceived(ChatWsEvent{QStringLiteral("NOTIFICATION.NEW"), pushed});
    QCOMPARE(first.notifications().size(), fetched + 1);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(presenter.presented.size(), 1); // shown by the presenter the session was built with
    const int unreadBefore = first.unreadCount();
    QVERIFY(unreadBefore > 0);

    const QPointer<NotificationInbox> ended(&first);
    m_sessions.end();
    QVERIFY(!ended);
    QCOMPARE(m_sessions.notifications(), nullptr);
    QCOMPARE(changed.size(), 2); // the badges are drawn again, without a feed

    m_sessions.begin(testSessionFoundation(f->clock, &presenter));
    const NotificationInbox& next = m_sessions.notifications()->inbox();
    QVERIFY(next.notifications().isEmpty());
    QCOMPARE(next.unreadCount(), 0);
    QVERIFY(next.awaitsFullLoad());
    QTRY_VERIFY(firstFeedLoadDone(m_sessions) && next.notifications().size() == fetched + 1); // with the one added
    for (const NotificationInfo& n : next.notifications())
        QVERIFY(n.id != id + 1000);
    m_sessions.end(); // before the presenter goes
}

// The rooms' sequences are known only to the session that learnt them; the
// holder passes on the sync's progress and forgets the service at the end.
void TestChatSession::messageSyncLivesWithTheSession()
{
    QCOMPARE(m_sessions.messageSync(), nullptr);
    m_sessions.begin(testSessionFoundation(f->clock));
    QVERIFY(m_sessions.messageSync());
    QSignalSpy syncChanged(&m_sessions, &SessionHolder::messageSyncChanged);
    m_sessions.messageSync()->registerRoomSeq(QStringLiteral("G1"), 4);
    runTask(m_sessions.messageSync()->establishBaseline(QStringLiteral("G2")));
    QCOMPARE(syncChanged.size(), 2); // the baseline's sync began and ended

    const QPointer<MessageSyncService> sync(m_sessions.messageSync());
    m_sessions.end();
    QVERIFY(!sync);
    QCOMPARE(m_sessions.messageSync(), nullptr);
    QCOMPARE(syncChanged.size(), 3);

    m_sessions.begin(testSessionFoundation(f->clock));
    QCOMPARE(m_sessions.messageSync()->lastSeqOf(QStringLiteral("G1")), std::nullopt);
}

ORVANE_TEST_MAIN(TestChatSession)
#include "tst_chat_session.moc"
