// The token refresh schedule and its back-off, on a virtual clock; the
// sign-out after ten rejections against the test server.
#include "support/session_test_fixture.h"
#include "support/test_registry.h"

#include "route_families.h"

#include <QSignalSpy>
#include <QTest>

using ovtest::TestServer;
using namespace std::chrono_literals;

namespace {
// Answers each refresh request with an error envelope. The manager therefore gets a real reply and
// counts a rejection, which is a separate count from attempts that get no reply at all.
void rejectRefresh(TestServer& server)
{
    server.onEnvelope(
        QStringLiteral("/auth/refresh"),
        [](const TestServer::EnvelopeRequest&) {
            return TestServer::EnvelopeReply::error(QStringLiteral("AUTH_REFRESH_INVALID"), QStringLiteral("no"));
        },
        false);
}
} // namespace

// The manager is a singleton, so each test starts by putting it into a known state: the two table
// tests call resetForTests, the others build a SessionFixture and sign in. Timers fire when a test
// advances the virtual clock, while server answers arrive through the real event loop. That is why
// results of a request are polled with QTRY macros.
class TestTokenRefreshManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qputenv("QT_LOGGING_RULES", "TestServer.debug=false"); }

    void schedule_data();
    void schedule();
    void backoffTable_data();
    void backoffTable();
    void tenRejectionsSignOutWithoutExpiryNotice();
    void successResetsTheCount();
    void failuresWithoutAnswerNeverSignOut();
    void stopDuringAnAttempt();
};

// The delay is the remaining lifetime less a lead of 300 s. With 3600 s left that gives 3300 s, or
// 3300000 ms, the 55 minutes in the log line. With 200 s left the token is already inside the
// lead, so the delay is 0 instead of negative.
void TestTokenRefreshManager::schedule_data()
{
    QTest::addColumn<bool>("hasExpiry");
    QTest::addColumn<qint64>("expiresIn");
    QTest::addColumn<qint64>("expectedDelayMs"); // -1: nothing scheduled
    QTest::addColumn<QString>("logLine");
    QTest::newRow("an hour ahead") << true << qint64(3600) << qint64(3300000)
                                   << "TokenRefreshManager: scheduled refresh in 55 minutes";
    QTest::newRow("within the lead time")
        << true << qint64(200) << qint64(0) << "TokenRefreshManager: token expires soon, refreshing immediately";
    // An expired token gets no timer at all, unlike one about to expire, which gets a timer with
    // zero delay.
    QTest::newRow("already expired") << true << qint64(-5) << qint64(-1)
                                     << "TokenRefreshManager: token already expired";
    QTest::newRow("no expiry") << false << qint64(0) << qint64(-1)
                               << "TokenRefreshManager: no expires_at, auto-refresh disabled";
}

void TestTokenRefreshManager::schedule()
{
    QFETCH(bool, hasExpiry);
    QFETCH(qint64, expiresIn);
    QFETCH(qint64, expectedDelayMs);
    QFETCH(QString, logLine);

    VirtualSessionClock clock;
    auto& manager = TokenRefreshManager::instance();
    manager.resetForTests(&clock);
    // Both rows without a timer expect -1, but only the expired token is logged as a warning; a
    // missing expiry is plain information. The message must be announced before the call, and the
    // test fails if it never comes.
    QTest::ignoreMessage(expectedDelayMs < 0 && hasExpiry ? QtWarningMsg : QtInfoMsg, qPrintable(logLine));
    // The manager takes an absolute time in seconds. Building it from the virtual clock makes the
    // delay exact, however slowly the test runs.
    manager.startAutoRefresh(hasExpiry ? std::optional<qint64>(clock.nowSeconds() + expiresIn) : std::nullopt);
    if (expectedDelayMs < 0) {
        QVERIFY(!manager.scheduledDelay());
        QCOMPARE(clock.liveTimers(), 0);
    } else {
        QCOMPARE(manager.scheduledDelay(), std::optional<std::chrono::milliseconds>(expectedDelayMs));
        QCOMPARE(clock.nextTimerIn(), std::optional<std::chrono::milliseconds>(expectedDelayMs));
    }
    // The manager outlives this function but was given the address of a local clock, so it is
    // reset before that clock goes out of scope.
    manager.resetForTests();
}

void TestTokenRefreshManager::backoffTable_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<double>("random");
    QTest::addColumn<int>("expected");
    // 30 s doubled per failure, times 0.8 .. 1.2, within 30 .. 600 s, whole seconds.
    QTest::newRow("1, lowest jitter") << 1 << 0.0 << 30;
    // 30 × (0.8 + 0.4 × 0.999999) is 35.99998, and 35 is expected: fractions of a second are cut
    // off, not rounded. In the row above, 30 × 0.8 = 24 is raised to the minimum of 30.
    QTest::newRow("1, highest jitter") << 1 << 0.999999 << 35;
    QTest::newRow("2, lowest") << 2 << 0.0 << 48;
    QTest::newRow("2, highest") << 2 << 0.999999 << 71;
    QTest::newRow("3, lowest") << 3 << 0.0 << 96;
    QTest::newRow("3, highest") << 3 << 0.999999 << 143;
    QTest::newRow("4, lowest") << 4 << 0.0 << 192;
    QTest::newRow("4, highest") << 4 << 0.999999 << 287;
    QTest::newRow("5, lowest") << 5 << 0.0 << 384;
    QTest::newRow("5, highest") << 5 << 0.999999 << 575;
    // 30 × 32 = 960, times 0.8 is 768, limited to 600. The limit applies after the jitter;
    // limiting first would give 600 × 0.8 = 480.
    QTest::newRow("6, lowest") << 6 << 0.0 << 600;
    QTest::newRow("9, middle") << 9 << 0.5 << 600;
    // Doubling 39 times gives a number far beyond a 32-bit int, so the limit must take effect
    // before the value is narrowed to one.
    QTest::newRow("40, no overflow") << 40 << 0.5 << 600;
}

void TestTokenRefreshManager::backoffTable()
{
    QFETCH(int, failures);
    QFETCH(double, random);
    QFETCH(int, expected);
    auto& manager = TokenRefreshManager::instance();
    // A fixed random source makes the jitter repeatable. No clock is passed, since only the
    // calculation is called and nothing is scheduled.
    manager.resetForTests(nullptr, [random] { return random; });
    QCOMPARE(manager._calculateBackoffDelay(failures).count(), expected);
    manager.resetForTests();
}

void TestTokenRefreshManager::tenRejectionsSignOutWithoutExpiryNotice()
{
    SessionFixture f;
    QVERIFY(f.start());
    QCOMPARE(f.signIn(), std::nullopt);
    rejectRefresh(f.server());
    auto& manager = TokenRefreshManager::instance();
    auto& auth = AuthState::instance();

    // With the jitter in the middle: 30, 60, 120, 240, 480 and then 600 s.
    const QList<int> retries{30, 60, 120, 240, 480, 600, 600, 600, 600};
    // Signing in has already scheduled the first refresh, so the optional holds a value here.
    std::chrono::milliseconds next = *manager.scheduledDelay();
    // The list has nine entries because the tenth rejection signs out instead of scheduling a
    // retry. Attempt 1 is followed by retries.at(0), 30 s, and attempt 9 by retries.at(8), 600 s.
    for (int attempt = 1; attempt <= 9; ++attempt) {
        f.clock.advance(next);
        QTRY_COMPARE(manager.consecutiveRejections(), attempt);
        QTRY_VERIFY(manager.scheduledDelay());
        QCOMPARE(manager.scheduledDelay(), std::optional<std::chrono::milliseconds>(retries.at(attempt - 1) * 1000));
        next = *manager.scheduledDelay();
        QVERIFY(auth.isSignedIn());
    }
    f.clock.advance(next);
    QTRY_VERIFY(!auth.isSignedIn());
    QVERIFY(!auth.sessionExpired());
    QCOMPARE(f.server().requestCount(QStringLiteral("/auth/refresh")), 10);
    // The local state changes without waiting for the logout request to reach the server, so this
    // count is polled.
    QTRY_COMPARE(f.server().requestCount(QStringLiteral("/auth/logout")), 1);
    QVERIFY(!manager.scheduledDelay());
}

void TestTokenRefreshManager::successResetsTheCount()
{
    SessionFixture f;
    QVERIFY(f.start());
    QCOMPARE(f.signIn(), std::nullopt);
    auto& manager = TokenRefreshManager::instance();
    f.server().onEnvelope(
        QStringLiteral("/auth/refresh"),
        [](const TestServer::EnvelopeRequest&) {
            return TestServer::EnvelopeReply::error(QStringLiteral("AUTH_REFRESH_INVALID"), QStringLiteral("no"));
        },
        false);
    f.clock.advance(*manager.scheduledDelay());
    QTRY_COMPARE(manager.consecutiveRejections(), 1);

    // The server accepts the refresh token again: the next attempt renews and
    // starts counting from zero against the new expiry.
    ovtest::registerAccountRoutes(f.server());
    const QString before = *AuthState::instance().token();
    QVERIFY(!runTask(manager._performRefresh())); // within 10 s of the last attempt: rate limited
    f.clock.advance(*manager.scheduledDelay());
    QTRY_VERIFY(AuthState::instance().token() != std::optional<QString>(before));
    QTRY_COMPARE(manager.consecutiveRejections(), 0);
    // Read without polling: once the rejection count is back at zero, the failure count has to be
    // zero as well.
    QCOMPARE(manager.consecutiveFailures(), 0);
    QTRY_VERIFY(manager.scheduledDelay());
}

// A dropped connection raises the failure count but not the rejection count. Twelve attempts go
// past the ten that would sign out if they were rejections, and the back-off stays at its 600 s
// limit.
void TestTokenRefreshManager::failuresWithoutAnswerNeverSignOut()
{
    SessionFixture f;
    QVERIFY(f.start());
    QCOMPARE(f.signIn(), std::nullopt);
    TestServer::Fault drop;
    drop.dropConnection = true;
    drop.times = 1000; // the HTTP client may resend a request once on a dropped connection
    f.server().injectFault(QStringLiteral("/auth/refresh"), drop);
    auto& manager = TokenRefreshManager::instance();
    for (int attempt = 1; attempt <= 12; ++attempt) {
        f.clock.advance(*manager.scheduledDelay());
        QTRY_COMPARE(manager.consecutiveFailures(), attempt);
        QTRY_VERIFY(manager.scheduledDelay());
    }
    QCOMPARE(manager.consecutiveRejections(), 0);
    QCOMPARE(manager.scheduledDelay(), std::optional<std::chrono::milliseconds>(600s));
    QVERIFY(AuthState::instance().isSignedIn());
}

void TestTokenRefreshManager::stopDuringAnAttempt()
{
    SessionFixture f;
    QVERIFY(f.start());
    QCOMPARE(f.signIn(), std::nullopt);
    TestServer::Fault slow;
    slow.delayMs = 200;
    f.server().injectFault(QStringLiteral("/auth/refresh"), slow);
    auto& manager = TokenRefreshManager::instance();

    const QString before = *AuthState::instance().token();
    // A QCoro task starts running when it is called and continues to its first suspension, so the
    // attempt is in flight before anything awaits it. The 200 ms server delay keeps it there while
    // the second call and stop() happen.
    QCoro::Task<bool> first = manager._performRefresh();
    QVERIFY(manager.isInFlight());
    QCoro::Task<bool> second = manager._performRefresh(); // shares the attempt
    manager.stop();
    QVERIFY(!runTask(std::move(second))); // the waiting caller is answered false at once
    QVERIFY(runTask(std::move(first)));   // the attempt itself reports its renewal
    // The attempt still finishes (the renewal itself is kept) but schedules nothing.
    QTRY_VERIFY(AuthState::instance().token() != std::optional<QString>(before));
    // One request for two calls proves that the second caller joined the running attempt.
    QCOMPARE(f.server().requestCount(QStringLiteral("/auth/refresh")), 1);
    QVERIFY(!manager.scheduledDelay());
    QCOMPARE(f.clock.liveTimers(), 0);
    QTest::ignoreMessage(QtInfoMsg, "TokenRefreshManager: skipped, manager stopped");
    QVERIFY(!runTask(manager._performRefresh()));
}

ORVANE_TEST_GUILESS_MAIN(TestTokenRefreshManager)
#include "tst_session_token_refresh_manager.moc"
