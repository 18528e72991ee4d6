// The review watch: the number of forum requests waiting for an administrator,
// refreshed on the feed's review notifications (3 s after the last change) and
// polled every 300 s while the feed is not live, on a virtual clock.
#include "support/test_registry.h"

#include "api/ov_api_client.h"
#include "chat/chat_ws_service.h"
#include "chat/forum_pending_service.h"
#include "chat/notification_service.h"
#include "chat/session.h"
#include "notification_feed.h"
#include "route_families.h"
#include "session/auth_state.h"
#include "support/chat_data_fixture.h"
#include "support/session_test_fixture.h"
#include "support/signed_in_session.h"
#include "ws_server.h"

#include <QPointer>
#include <QTest>

using namespace std::chrono_literals;

namespace {

const QString kApprovingListPath = QStringLiteral("/forum/get_approving_forum_list");

} // namespace

class TestForumReviewWatch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qputenv("QT_LOGGING_RULES", "TestServer.debug=false"); }
    void cleanup();

    void nonAdministratorReadsZeroWithoutAsking();
    void liveFeedNeedsNoPolling();
    void pollingFollowsTheFeedChanges();
    void reviewNotificationsAreDebounced();
    void refusedListKeepsTheCount();
    void stopAndStartListenOnce();
    void lateReplyIsDropped();
    void endedSessionTakesNoReply();

private:
    void startAs(const QString& role);
    int calls() const { return f->server().requestCount(kApprovingListPath); }
    ForumPendingService& watch() { return *m_watch; }
    NotificationService& feed() { return *m_feed; }
    void holdReviewNotification()
    {
        ovtest::addNotification(f->server(), f->aliceUid, 1800000000,
                                {{"event", "forum.review.pending"},
                                 {"title", "t"},
                                 {"content", "c"},
                                 {"sender", "U2"},
                                 {"meta", OvJson::object()}});
        runTask(feed().inbox().fetchNotifications());
    }

    std::unique_ptr<SessionFixture> f;
    chatdata::SteadyConnectivity m_connectivity;
    std::unique_ptr<ChatWsService> m_ws;          // the session's connection
    std::unique_ptr<NotificationService> m_feed;  // the session's feed, started by the tests that need it
    std::unique_ptr<ForumPendingService> m_watch; // as the signed-in session holds it
};

void TestForumReviewWatch::startAs(const QString& role)
{
    f = std::make_unique<SessionFixture>();
    QVERIFY(f->start());
    QVERIFY(f->server().data().setUserStat(f->aliceUid, role));
    QCOMPARE(f->signIn(), std::nullopt);
    const SessionFoundation foundation = testSessionFoundation(f->clock, f->clock, 0, &m_connectivity);
    m_ws = std::make_unique<ChatWsService>(foundation);
    m_feed = std::make_unique<NotificationService>(*m_ws);
    m_watch = std::make_unique<ForumPendingService>(foundation, feed());
    QCOMPARE(AuthState::instance().isAdmin(), role == u"admin");
    ovtest::addForumRequest(f->server(), 1, f->aliceUid, QStringLiteral("Birds"), QString());
    ovtest::addForumRequest(f->server(), 2, f->aliceUid, QStringLiteral("Trains"), QString());
}

void TestForumReviewWatch::cleanup()
{
    m_watch.reset();
    m_feed.reset();
    m_ws.reset();
    f.reset();
}

void TestForumReviewWatch::nonAdministratorReadsZeroWithoutAsking()
{
    startAs(QStringLiteral("user"));
    watch().setPendingCount(5);
    holdReviewNotification();
    watch().startWatching();
    QCOMPARE(watch().pendingCount(), 0);
    QVERIFY(!watch().isFallbackTimerRunning());
    Q_EMIT feed().inbox().changed();
    f->clock.advance(ForumPendingService::kFallbackInterval);
    QCOMPARE(watch().pendingCount(), 0);
    QCOMPARE(calls(), 0);
}

void TestForumReviewWatch::liveFeedNeedsNoPolling()
{
    startAs(QStringLiteral("admin"));
    QVERIFY(QCoro::waitFor(m_ws->connect()));
    feed().live().startPolling();
    QVERIFY(feed().live().lastSocketAuthenticated());
    watch().startWatching();
    QTRY_COMPARE(watch().pendingCount(), 2);
    QVERIFY(!watch().isFallbackTimerRunning());
    f->clock.advance(ForumPendingService::kFallbackInterval * 2);
    QTest::qWait(50);
    QCOMPARE(calls(), 1);
}

void TestForumReviewWatch::pollingFollowsTheFeedChanges()
{
    startAs(QStringLiteral("admin"));
    QVERIFY(QCoro::waitFor(m_ws->connect()));
    feed().live().startPolling();
    watch().startWatching();
    QTRY_COMPARE(calls(), 1);
    QVERIFY(!watch().isFallbackTimerRunning());

    // The drop is noticed at the next change of the feed (the feed may
    // announce one itself while it catches up).
    f->server().ws().dropConnections(f->aliceUid);
    QTRY_VERIFY(!m_ws->isAuthenticated());
    Q_EMIT feed().inbox().changed();
    QVERIFY(watch().isFallbackTimerRunning());
    ovtest::addForumRequest(f->server(), 3, f->aliceUid, QStringLiteral("Ships"), QString());
    f->clock.advance(ForumPendingService::kFallbackInterval);
    QTRY_COMPARE(watch().pendingCount(), 3);
    QCOMPARE(calls(), 2);

    // Back online: the first feed change after the sign-in stops the polling.
    // Time moves on in small steps, so that the new socket's own time limits
    // run as they would and do not all expire at once.
    QTRY_VERIFY_WITH_TIMEOUT((f->clock.advance(100ms), m_ws->isAuthenticated()), 20000);
    QTRY_VERIFY(feed().live().lastSocketAuthenticated());
    Q_EMIT feed().inbox().changed();
    QVERIFY(!watch().isFallbackTimerRunning());
}

void TestForumReviewWatch::reviewNotificationsAreDebounced()
{
    startAs(QStringLiteral("admin"));
    watch().startWatching();
    QTRY_COMPARE(calls(), 1);
    holdReviewNotification(); // a feed change: the first push
    f->clock.advance(1s);
    Q_EMIT feed().inbox().changed();
    f->clock.advance(1s);
    Q_EMIT feed().inbox().changed(); // the third change
    f->clock.advance(2999ms);
    QTest::qWait(50);
    QCOMPARE(calls(), 1);
    f->clock.advance(1ms);
    QTRY_COMPARE(calls(), 2);
    f->clock.advance(10s);
    QTest::qWait(50);
    QCOMPARE(calls(), 2);
}

void TestForumReviewWatch::refusedListKeepsTheCount()
{
    startAs(QStringLiteral("admin"));
    runTask(watch().refresh());
    QCOMPARE(watch().pendingCount(), 2);
    QCOMPARE(watch().error(), std::nullopt);

    // The server no longer takes the account for an administrator and refuses.
    QVERIFY(f->server().data().setUserStat(f->aliceUid, QStringLiteral("user")));
    ovtest::addForumRequest(f->server(), 5, f->aliceUid, QStringLiteral("Ships"), QString());
    runTask(watch().refresh());
    QCOMPARE(watch().pendingCount(), 2);
    QCOMPARE(watch().error(), std::optional<QString>(QStringLiteral("loadFailed")));
    QVERIFY(!watch().isLoading());

    QVERIFY(f->server().data().setUserStat(f->aliceUid, QStringLiteral("admin")));
    runTask(watch().refresh()); // the next success clears the error
    QCOMPARE(watch().error(), std::nullopt);
    QCOMPARE(watch().pendingCount(), 3);
}

void TestForumReviewWatch::stopAndStartListenOnce()
{
    startAs(QStringLiteral("admin"));
    watch().startWatching();
    QVERIFY(watch().isListening());
    QVERIFY(watch().isFallbackTimerRunning());
    watch().stopWatching();
    QVERIFY(!watch().isListening());
    QVERIFY(!watch().isFallbackTimerRunning());
    QTRY_COMPARE(watch().pendingCount(), 2); // the count stays after the stop
    watch().startWatching();
    watch().startWatching();
    QVERIFY(watch().isListening());
    QTRY_COMPARE(calls(), 3);
    QVERIFY(QObject::disconnect(&feed().inbox(), &NotificationInbox::changed, &watch(), nullptr));
    // One handler was connected: after removing it no other is left to run.
    holdReviewNotification();
    f->clock.advance(ForumPendingService::kDebounce);
    QTest::qWait(50);
    QCOMPARE(calls(), 3);
}

void TestForumReviewWatch::lateReplyIsDropped()
{
    startAs(QStringLiteral("admin"));
    // The first answer is slow and fails; the second one is quick and succeeds.
    f->server().injectFault(kApprovingListPath, {400, 500});
    QCoro::Task<void> slow = watch().refresh();
    QTRY_COMPARE(calls(), 1);
    runTask(watch().refresh());
    QCOMPARE(watch().pendingCount(), 2);
    QVERIFY(watch().isLoading()); // the slow one is still out
    runTask(std::move(slow));
    QCOMPARE(watch().pendingCount(), 2);
    QCOMPARE(watch().error(), std::nullopt);
    QVERIFY(!watch().isLoading());
}

// Signing out destroys the service while its request is out: the late reply
// finds nothing to write to, and the next session starts from zero.
void TestForumReviewWatch::endedSessionTakesNoReply()
{
    startAs(QStringLiteral("admin"));
    f->server().injectFault(kApprovingListPath, {300, 0});
    QPointer<ForumPendingService> gone(m_watch.get());
    QCoro::Task<void> refreshing = watch().refresh();
    QTRY_COMPARE(calls(), 1);
    QVERIFY(watch().isLoading());
    m_watch.reset();
    QVERIFY(!gone);
    QTest::qWait(500); // the reply has come and gone
    QVERIFY(refreshing.isReady());

    m_watch = std::make_unique<ForumPendingService>(
        SessionFoundation{AuthState::instance(), OvApiClient::instance(), f->clock}, feed());
    QCOMPARE(watch().pendingCount(), 0);
    QVERIFY(!watch().isLoading());
}

ORVANE_TEST_MAIN(TestForumReviewWatch)
#include "tst_features_forum_review_watch.moc"
