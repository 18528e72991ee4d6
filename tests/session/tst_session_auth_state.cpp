// The session against the test server: password sign-in in both modes,
// restore, renewal, re-login, sign-out and what is stored where.
#include "support/session_test_fixture.h"
#include "support/test_registry.h"

#include "api/rsa_key_trust_service.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using ovtest::TestServer;

// Each test builds its own SessionFixture, drives the session singletons through instance(), and
// checks the outcome from several sides: the accessors of AuthState, the requests the test server
// recorded, and the contents of SettingsService and the secure store. Coroutines are run to their
// end with runTask. Effects that may land after a task has ended, such as the revocation request
// of a sign-out, are awaited with the QTRY_ macros. A f.restart() in the middle of a test plays
// the next start of the program on the same stored data.
class TestAuthState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qputenv("QT_LOGGING_RULES", "TestServer.debug=false"); }

    void passwordSignInTokenMode();
    void passwordSignInLegacyMode();
    void bareTrueToTokenRequestFallsBackToLegacy();
    void signInFailures_data();
    void signInFailures();
    void passwordRefusedOverUnverifiedHttpFallback();
    void restoreRenewsExpiredAccessTokenWithOneRefresh();
    void restoreWithRefreshTokenPastExpirySendsNothing();
    void restoreWithoutNetworkReportsNetwork_data();
    void restoreWithoutNetworkReportsNetwork();
    void restoreOvertakenBySignOutIsDropped();
    void concurrentExpiredRepliesCauseOneRefresh();
    void reloginUsesTypedPasswordWhenRefreshIsRejected();
    void failedReloginByRejectionExpiresTheSession();
    void failedReloginWithoutAnswerKeepsTheSession();
    void legacySessionNeverRelogsIn();
    void signOutRevokesTokenAndRemovesStoredKeys();
    void duplicateInstanceIsRefused();
    void plainCopiesMoveIntoSecureStorage();
    void secureValueWinsOverPlainCopy();
    void serverNoteNotifiesOnce();
};

// Follows one token-mode sign-in from the signals through the login request and the next API call
// to the stored keys, the local message scope and the renewal timer.
void TestAuthState::passwordSignInTokenMode()
{
    SessionFixture f;
    QVERIFY(f.start());
    auto& auth = AuthState::instance();
    // Both signals append to one list, so the comparison below checks their order as well as their
    // number: the session signal comes first, and each fires once per sign-in.
    QStringList events;
    QObject context; // the connections end with the test
    QObject::connect(&auth.sessionNotifier(), &AuthSessionNotifier::changed, &context, [&] { events << "session"; });
    QObject::connect(&auth, &AuthState::changed, &context, [&] { events << "state"; });

    // signIn() yields an optional error code, so nullopt is success and a string names the
    // failure.
    QCOMPARE(f.signIn(), std::nullopt);
    QCOMPARE(events, (QStringList{"session", "state"}));
    QVERIFY(auth.isSignedIn());
    QCOMPARE(auth.uid(), std::optional<qint64>(f.aliceUid));
    QCOMPARE(auth.authMode(), OvAuthMode::jwt);
    // The typed password stays in memory although it is not stored in this mode. The re-login
    // after a rejected refresh token depends on it.
    QCOMPARE(auth.password(), std::optional<QString>(QString::fromLatin1(SessionFixture::kAlicePassword)));
    // All four values must be present here, because the checks on the stored copies further down
    // dereference them.
    QVERIFY(auth.token() && auth.refreshToken() && auth.tokenExpiresAt() && auth.refreshExpiresAt());

    const QList<OvJson> logins = f.bodiesOf(QStringLiteral("/auth/login"));
    QCOMPARE(logins.size(), 1);
    // Comparing the whole list of keys catches a missing field, an extra one and a changed order
    // alike.
    QCOMPARE(keysOf(logins.first()),
             (QStringList{"jwt", "device_id", "device_name", "platform", "uid", "password", "detail_error"}));
    // 64 lowercase hex digits are the length of a SHA-256 digest, so a raw machine id of 32 digits
    // would fail here.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$"))
                .match(fromStd(logins.first()["device_id"].get<std::string>()))
                .hasMatch());

    // Requests now carry the token, never the password.
    QVERIFY(runTask(OvApiClient::instance().users().getSelfProfile(auth.uid(), auth.password())));
    // The last recorded query_self is the call made just above, whatever requests the sign-in
    // itself sent before it.
    const OvJson self = f.bodiesOf(QStringLiteral("/auth/query_self")).last();
    QVERIFY(self.contains("token"));
    QVERIFY(!self.contains("password"));

    // Stored: ids and expiry in the preferences, the two tokens in the secure store.
    auto& settings = SettingsService::instance();
    // The fallback values 0 and empty differ from the expected ones, so a key that was never
    // written fails the comparison instead of passing unnoticed.
    QCOMPARE(settings.getValue<qint64>(QStringLiteral("auth_uid"), 0), f.aliceUid);
    QCOMPARE(settings.getValue<QString>(QStringLiteral("auth_username"), {}), QStringLiteral("alice"));
    QCOMPARE(settings.getValue<qint64>(QStringLiteral("auth_token_expires_at"), 0), *auth.tokenExpiresAt());
    QCOMPARE(settings.getValue<qint64>(QStringLiteral("auth_refresh_expires_at"), 0), *auth.refreshExpiresAt());
    QCOMPARE(f.store().entries().value(QStringLiteral("auth_token")), *auth.token());
    QCOMPARE(f.store().entries().value(QStringLiteral("auth_refresh_token")), *auth.refreshToken());
    QVERIFY(!f.store().entries().contains(QStringLiteral("auth_password")));
    // None of the three secrets may appear in the preferences, which are a readable file. The
    // password is absent from the secure store too, as a token session can be restored without it.
    for (const QString& key : {"auth_token", "auth_refresh_token", "auth_password"})
        QVERIFY2(!settings.contains(key), qPrintable(key));

    const auto scope = LocalMessageStore::instance().currentScope();
    QVERIFY(scope);
    QCOMPARE(scope->uid, f.aliceUid);
    // Renewal is due 300 s before the token's hour runs out.
    QVERIFY(TokenRefreshManager::instance().scheduledDelay());
    // An hour is 3600 s, less 300 s gives 3300 s, and the delay counts in milliseconds, hence the
    // factor 1000. Any delay between 3295 s and 3305 s passes, which leaves room for the time the
    // test itself takes.
    QVERIFY(qAbs(TokenRefreshManager::instance().scheduledDelay()->count() - 3300 * 1000) < 5000);
}

// In legacy mode the password is the credential itself: it goes out with later requests and is
// what the secure store keeps, while nothing related to tokens may exist.
void TestAuthState::passwordSignInLegacyMode()
{
    SessionFixture f;
    QVERIFY(f.start());
    auto& auth = AuthState::instance();
    QCOMPARE(f.signIn(true), std::nullopt);
    QCOMPARE(auth.authMode(), OvAuthMode::legacy);
    // legacyFallback() stays false because the caller asked for this mode. It turns true when the
    // server's answer forces it, as the next test shows.
    QVERIFY(!auth.legacyFallback());
    QVERIFY(!auth.token());
    // Without a token request neither the jwt flag nor the device fields are sent.
    QCOMPARE(keysOf(f.bodiesOf(QStringLiteral("/auth/login")).first()),
             (QStringList{"uid", "password", "detail_error"}));

    QVERIFY(runTask(OvApiClient::instance().users().getSelfProfile(auth.uid(), auth.password())));
    const OvJson self = f.bodiesOf(QStringLiteral("/auth/query_self")).last();
    QVERIFY(!self.contains("token"));
    QCOMPARE(fromStd(self["password"].get<std::string>()), QString::fromLatin1(SessionFixture::kAlicePassword));

    QCOMPARE(f.store().entries().value(QStringLiteral("auth_password")),
             QString::fromLatin1(SessionFixture::kAlicePassword));
    QVERIFY(!f.store().entries().contains(QStringLiteral("auth_token")));
    QVERIFY(!SettingsService::instance().contains(QStringLiteral("auth_token_expires_at")));
    // With no token there is no expiry, so no renewal may be scheduled.
    QVERIFY(!TokenRefreshManager::instance().scheduledDelay());
}

// A server that answers a token request with a bare True has accepted the password but issued no
// token. The session must then continue in legacy mode and remember that it got there by fallback.
void TestAuthState::bareTrueToTokenRequestFallsBackToLegacy()
{
    SessionFixture f;
    QVERIFY(f.start());
    f.server().onEnvelope(
        QStringLiteral("/auth/login"),
        [](const TestServer::EnvelopeRequest&) { return TestServer::EnvelopeReply::bare("True"); }, false);
    QCOMPARE(f.signIn(), std::nullopt);
    QCOMPARE(AuthState::instance().authMode(), OvAuthMode::legacy);
    QVERIFY(AuthState::instance().legacyFallback());
    // The password has to be stored now, since no token exists from which the next start could
    // restore the session.
    QVERIFY(f.store().entries().contains(QStringLiteral("auth_password")));
}

// Rows with an empty serverError and no dropped connection get the test server's own verdict on
// the credentials. The others use valid credentials, so that the forced answer alone decides the
// expected code.
void TestAuthState::signInFailures_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("serverError"); // replaces the server's answer when set
    QTest::addColumn<bool>("dropConnection");
    QTest::addColumn<QString>("expected");
    const QString good = QString::fromLatin1(SessionFixture::kAlicePassword);
    QTest::newRow("wrong password") << "alice"
                                    << "nope" << QString() << false << "invalidCredentials";
    QTest::newRow("no such user") << "nobody" << good << QString() << false << "userNotFound";
    QTest::newRow("session limit") << "alice" << good << "AUTH_TOKEN_LIMIT_REACHED" << false << "sessionLimitReached";
    QTest::newRow("pending activation") << "alice" << good << "pending_activation" << false << "pendingActivation";
    QTest::newRow("banned") << "alice" << good << "account_banned" << false << "accountBanned";
    // A server error without a code of its own is reported as networkError, the same code as for
    // no answer at all.
    QTest::newRow("other server error") << "alice" << good << "RATE_LIMITED" << false << "networkError";
    QTest::newRow("no answer") << "alice" << good << QString() << true << "networkError";
}

// Runs once per data row with a new fixture, and checks that the failure maps to the expected code
// and leaves nothing behind.
void TestAuthState::signInFailures()
{
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QString, serverError);
    QFETCH(bool, dropConnection);
    QFETCH(QString, expected);

    SessionFixture f;
    QVERIFY(f.start());
    if (!serverError.isEmpty()) {
        // The handler runs later, when the request arrives, so it holds its own copy of
        // serverError.
        f.server().onEnvelope(
            QStringLiteral("/auth/login"),
            [serverError](const TestServer::EnvelopeRequest&) {
                return TestServer::EnvelopeReply::error(serverError, QStringLiteral("refused"));
            },
            false);
    }
    if (dropConnection) {
        TestServer::Fault fault;
        fault.dropConnection = true;
        fault.times = 100; // the HTTP client may resend once on a dropped connection
        f.server().injectFault(QStringLiteral("/auth/login"), fault);
    }
    const auto code = runTask(AuthState::instance().login(username, password));
    QCOMPARE(code, std::optional<QString>(expected));
    // Whatever the reason, a failed sign-in must not leave a uid in the preferences or a secret in
    // the secure store, or the next start would find a session to restore.
    QVERIFY(!AuthState::instance().isSignedIn());
    QVERIFY(!SettingsService::instance().contains(QStringLiteral("auth_uid")));
    QVERIFY(f.store().entries().isEmpty());
}

// The password must not leave the machine when an HTTPS entry has dropped to plain HTTP and the
// server's key is not pinned. The same sign-in passes once the key is saved.
void TestAuthState::passwordRefusedOverUnverifiedHttpFallback()
{
    SessionFixture f;
    QVERIFY(f.start());
    // An HTTPS entry whose port only speaks HTTP: the client falls back to HTTP.
    ServerInfo entry = f.env.httpEntry();
    // The entry keeps the address and port of the plain HTTP server but claims HTTPS, so the TLS
    // attempt fails and the fallback sets in.
    entry.useHttps = true;
    f.env.selectServer(entry);

    QCOMPARE(f.signIn(), std::optional<QString>(QStringLiteral("insecureTransport")));
    // A count of zero shows that the refusal happens before anything is sent. Checking the error
    // code alone would not prove that.
    QCOMPARE(f.server().requestCount(QStringLiteral("/auth/login")), 0);
    QVERIFY(OvApiClient::instance().transport().isInsecureFallback());

    // With the server's key pinned the password may go.
    runTask(RsaKeyTrustService::instance().saveKey(f.server().publicKeyPem()));
    QCOMPARE(f.signIn(), std::nullopt);
}

// A stored access token that the server no longer accepts must be replaced through the refresh
// token during the restore, with one validation, one refresh and no further round trips.
void TestAuthState::restoreRenewsExpiredAccessTokenWithOneRefresh()
{
    SessionFixture f;
    QVERIFY(f.start());
    QCOMPARE(f.signIn(), std::nullopt);
    const QString firstToken = *AuthState::instance().token();

    f.restart();
    auto& auth = AuthState::instance();
    // After a restart the stored token is loaded, but the session does not count as signed in
    // until restoreSavedSession() has succeeded.
    QVERIFY(!auth.isSignedIn());
    QVERIFY(auth.hasSavedSession());
    QCOMPARE(auth.token(), std::optional<QString>(firstToken));

    // The tokens expire on the server alone, so the client learns of it from the reply to its
    // validation request. Clearing the recorded requests afterwards keeps those of the first
    // sign-in out of the counts below.
    f.server().expireAllTokens();
    f.server().clearRequests();
    QSignalSpy edges(&auth.sessionNotifier(), &AuthSessionNotifier::changed);
    QVERIFY(runTask(auth.restoreSavedSession()));
    QCOMPARE(edges.count(), 2); // restore start and end
    QCOMPARE(auth.restoreStatus(), SavedSessionRestoreStatus::succeeded);
    QVERIFY(auth.isSignedIn());
    // One validate and one refresh: the rejected validation leads to the refresh, and the new
    // token is accepted without being validated again.
    QCOMPARE(f.server().requestCount(QStringLiteral("/auth/validate")), 1);
    QCOMPARE(f.server().requestCount(QStringLiteral("/auth/refresh")), 1);
    QVERIFY(auth.token() != std::optional<QString>(firstToken));
    // The renewed token must also reach the secure store, or the next start would load the expired
    // one.
    QCOMPARE(f.store().entries().value(QStringLiteral("auth_token")), *auth.token());
    // The optional holds an empty string here, which differs from nullopt, the value after a
    // sign-out.
    QCOMPARE(auth.password(), std::optional<QString>(QString())); // a restored token session holds no password
}

// When the client can tell from its own clock that the refresh token has run out, it must fail
// without asking the server. The virtual clock moves 744 hours, against a lifetime of 721 hours.
void TestAuthState::restoreWithRefreshTokenPastExpirySendsNothing()
{
    SessionFixture f;
    QVERIFY(f.start());
    QCOMPARE(f.signIn(), std::nullopt);
    f.restart();
    f.server().expireAllTokens();
    f.server().clearRequests();
    // Well past the refresh token's own expiry (30 days and an hour).
    f.clock.advance(std::chrono::hours(24 * 31));

    auto& auth = AuthState::instance();
    QVERIFY(!runTask(auth.restoreSavedSession()));
    // The reason is tokenExpired and not network, although the server was never asked to refresh.
    QCOMPARE(auth.restoreFailureReason(), RestoreFailureReason::tokenExpired);
    QCOMPARE(f.server().requestCount(QStringLiteral("/auth/refresh")), 0);
    QVERIFY(!auth.isSignedIn());
    // The stored session stays for a retry.
    QVERIFY(SettingsService::instance().contains(QStringLiteral("auth_uid")));
    QVERIFY(f.store().entries().contains(QStringLiteral("auth_token")));
}

// Both kinds of session take part, because they store different secrets and restore in different
// ways.
void TestAuthState::restoreWithoutNetworkReportsNetwork_data()
{
    QTest::addColumn<bool>("legacy");
    QTest::newRow("token session") << false;
    QTest::newRow("legacy session") << true;
}

// An unreachable server says nothing about the validity of the session, so the restore fails with
// the reason network and everything stored stays for another attempt.
void TestAuthState::restoreWithoutNetworkReportsNetwork()
{
    QFETCH(bool, legacy);
    SessionFixture f;
    QVERIFY(f.start());
    QCOMPARE(f.signIn(legacy), std::nullopt);
    f.restart();
    // The server stops after the sign-in and the restart, so the restore is the step that meets
    // the dead connection.
    f.server().stop();

    auto& auth = AuthState::instance();
    QVERIFY(!runTask(auth.restoreSavedSession()));
    QCOMPARE(auth.restoreStatus(), SavedSessionRestoreStatus::failed);
    QCOMPARE(auth.restoreFailureReason(), RestoreFailureReason::network);
    QVERIFY(!auth.isSignedIn());
    QVERIFY(auth.hasSavedSession());
    QVERIFY(SettingsService::instance().contains(QStringLiteral("auth_uid")));
    // A legacy session keeps one secret, the password. A token session keeps two, the access token
    // and the refresh token.
    QCOMPARE(f.store().entries().size(), legacy ? 1 : 2);
}

// A sign-out in the middle of a restore wins: the late reply must not bring the session back.
void TestAuthState::restoreOvertakenBySignOutIsDropped()
{
    SessionFixture f;
    QVERIFY(f.start());
    QCOMPARE(f.signIn(), std::nullopt);
    f.restart();
    TestServer::Fault slow;
    // The delay holds the validation reply for 200 ms, which gives the sign-out time to run while
    // the restore is still waiting.
    slow.delayMs = 200;
    f.server().injectFault(QStringLiteral("/auth/validate"), slow);

    auto& auth = AuthState::instance();
    // A QCoro task starts running when it is called, so the restore is under way while the test
    // goes on. The task object is kept in order to collect its result later.
    QCoro::Task<bool> restore = auth.restoreSavedSession();
    // Waiting until the server has seen the request makes sure that the sign-out falls inside the
    // restore and not before it.
    QTRY_COMPARE(f.server().requestCount(QStringLiteral("/auth/validate")), 1);
    runTask(auth.logout());
    QVERIFY(!runTask(std::move(restore)));
    QVERIFY(!auth.isSignedIn());
    // The status is idle and not failed, because the user ended the attempt and there is no error
    // to show.
    QCOMPARE(auth.restoreStatus(), SavedSessionRestoreStatus::idle);
    QVERIFY(!LocalMessageStore::instance().currentScope());
    QVERIFY(!SettingsService::instance().contains(QStringLiteral("auth_uid")));
}

// Two requests that both meet an expired token must share a single refresh, and both must then
// succeed.
void TestAuthState::concurrentExpiredRepliesCauseOneRefresh()
{
    SessionFixture f;
    QVERIFY(f.start());
    QCOMPARE(f.signIn(), std::nullopt);
    f.server().expireAllTokens();
    f.server().clearRequests();

    auto& client = OvApiClient::instance();
    auto both = [&]() -> QCoro::Task<int> {
        // Both calls are started before either is awaited, so two requests are in flight with the
        // same expired token. Awaiting the first before starting the second would let the second
        // use the renewed token and test nothing.
        auto first = client.users().getSelfProfile(f.aliceUid, QString());
        auto second = client.users().getSelfProfile(f.aliceUid, QString());
        const auto a = co_await std::move(first);
        const auto b = co_await std::move(second);
        // Each reply that holds a profile adds 1, so the expected 2 means that neither caller lost
        // its answer.
        co_return int(a.has_value()) + int(b.has_value());
    };
    QCOMPARE(runTask(both()), 2);
    QCOMPARE(f.server().requestCount(QStringLiteral("/auth/refresh")), 1);
    // No login request may appear: the refresh token was enough, and the typed password is the
    // next resort after it.
    QCOMPARE(f.server().requestCount(QStringLiteral("/auth/login")), 0);
    QVERIFY(AuthState::instance().isSignedIn());
}

// When the server rejects the refresh token, the password kept in memory since the sign-in is used
// to log in again, and the request that started it all still succeeds.
void TestAuthState::reloginUsesTypedPasswordWhenRefreshIsRejected()
{
    SessionFixture f;
    QVERIFY(f.start());
    QCOMPARE(f.signIn(), std::nullopt);
    f.server().onEnvelope(
        QStringLiteral("/auth/refresh"),
        [](const TestServer::EnvelopeRequest&) {
            return TestServer::EnvelopeReply::error(QStringLiteral("AUTH_REFRESH_INVALID"), QStringLiteral("no"));
        },
        false);
    f.server().expireAllTokens();
    f.server().clearRequests();

    // The password argument is empty, so the one used for the re-login must come from AuthState.
    // The chain is an expired reply, one rejected refresh, one login and then a successful answer
    // to the caller.
    QVERIFY(runTask(OvApiClient::instance().users().getSelfProfile(f.aliceUid, QString())));
    QCOMPARE(f.server().requestCount(QStringLiteral("/auth/refresh")), 1);
    const QList<OvJson> logins = f.bodiesOf(QStringLiteral("/auth/login"));
    QCOMPARE(logins.size(), 1);
    // The re-login asks for tokens again, so the session stays in token mode.
    QVERIFY(logins.first()["jwt"] == OvJson(true));
    QVERIFY(AuthState::instance().isSignedIn());
    QVERIFY(!AuthState::instance().sessionExpired());
}

// With the refresh token rejected and no password at hand, nothing is left to renew the session,
// so it ends, is marked as expired and loses its stored data.
void TestAuthState::failedReloginByRejectionExpiresTheSession()
{
    SessionFixture f;
    QVERIFY(f.start());
    QCOMPARE(f.signIn(), std::nullopt);
    f.restart(); // a restored session holds no password: only the refresh token can renew it
    // The restore has to succeed first, while the tokens are still valid. The rejecting handler
    // and the expiry come after it.
    QVERIFY(runTask(AuthState::instance().restoreSavedSession()));
    f.server().onEnvelope(
        QStringLiteral("/auth/refresh"),
        [](const TestServer::EnvelopeRequest&) {
            return TestServer::EnvelopeReply::error(QStringLiteral("AUTH_REFRESH_INVALID"), QStringLiteral("no"));
        },
        false);
    f.server().expireAllTokens();

    auto& auth = AuthState::instance();
    QVERIFY(!runTask(OvApiClient::instance().users().getSelfProfile(f.aliceUid, QString())));
    // The failed request may return before the session has been taken down, so the sign-out and
    // the removal of the stored keys are polled for.
    QTRY_VERIFY(!auth.isSignedIn());
    QVERIFY(auth.sessionExpired());
    QTRY_VERIFY(!SettingsService::instance().contains(QStringLiteral("auth_uid")));
    QTRY_VERIFY(f.store().entries().isEmpty());

    // The spy is created after the expiry has been handled, so the single signal it counts belongs
    // to clearing the notice.
    QSignalSpy edges(&auth.sessionNotifier(), &AuthSessionNotifier::changed);
    auth.clearSessionExpiredNotice();
    QVERIFY(!auth.sessionExpired());
    QCOMPARE(edges.count(), 1);
}

// The counterpart of the previous test: a dropped connection is no rejection, so the session and
// its stored tokens must survive even though renewal and re-login both failed.
void TestAuthState::failedReloginWithoutAnswerKeepsTheSession()
{
    SessionFixture f;
    QVERIFY(f.start());
    QCOMPARE(f.signIn(), std::nullopt);
    f.server().expireAllTokens();
    f.server().clearRequests();
    TestServer::Fault drop;
    drop.dropConnection = true;
    drop.times = 100; // the HTTP client may resend once on a dropped connection
    f.server().injectFault(QStringLiteral("/auth/refresh"), drop);
    f.server().injectFault(QStringLiteral("/auth/login"), drop);

    auto& auth = AuthState::instance();
    QVERIFY(!runTask(OvApiClient::instance().users().getSelfProfile(f.aliceUid, QString())));
    // At least one and not exactly one, since a resend by the HTTP client may add to the count.
    QVERIFY(f.server().requestCount(QStringLiteral("/auth/refresh")) >= 1);
    QVERIFY(f.server().requestCount(QStringLiteral("/auth/login")) >= 1);
    QVERIFY(auth.isSignedIn());
    QVERIFY(!auth.sessionExpired());
    QVERIFY(f.store().entries().contains(QStringLiteral("auth_token")));

    // Once the server answers again the next request renews the session.
    f.server().clearFaults();
    // The access token is still expired on the server, so this success proves that an earlier
    // failed renewal does not block a later one.
    QVERIFY(runTask(OvApiClient::instance().users().getSelfProfile(f.aliceUid, QString())));
    QVERIFY(auth.isSignedIn());
}

// A legacy session has no token to renew, so even an explicit token error from the server must not
// trigger a login or end the session.
void TestAuthState::legacySessionNeverRelogsIn()
{
    SessionFixture f;
    QVERIFY(f.start());
    QCOMPARE(f.signIn(true), std::nullopt);
    f.server().onEnvelope(QStringLiteral("/test/expired"), [](const TestServer::EnvelopeRequest&) {
        return TestServer::EnvelopeReply::error(QStringLiteral("AUTH_TOKEN_EXPIRED"), QStringLiteral("expired"));
    });
    f.server().clearRequests();
    // The call goes straight to the transport, so the credentials that a legacy request carries
    // are filled in by hand.
    OvSecretPostOptions options;
    options.uid = f.aliceUid;
    options.password = AuthState::instance().password();
    QVERIFY(runTask(
        OvApiClient::instance().transport().secretPost(QStringLiteral("/test/expired"), OvJson::object(), options)));
    // One request means that the call was not repeated after the error either.
    QCOMPARE(f.server().requestCount(QStringLiteral("/test/expired")), 1);
    QCOMPARE(f.server().requestCount(QStringLiteral("/auth/login")), 0);
    QVERIFY(AuthState::instance().isSignedIn());
}

// Checks the order of a sign-out, in which memory is cleared and listeners are told before the
// stored keys go, and then that the server has revoked the token.
void TestAuthState::signOutRevokesTokenAndRemovesStoredKeys()
{
    SessionFixture f;
    QVERIFY(f.start());
    QCOMPARE(f.signIn(), std::nullopt);
    auto& auth = AuthState::instance();
    // Token and epoch are read before the sign-out, because the accessor is empty afterwards and
    // the epoch has moved on by one.
    const QString token = *auth.token();
    const qint64 epoch = auth.sessionEpoch();

    bool storedWhenNotified = false;
    QObject context;
    // The lambda samples both facts at the moment of the signal: already signed out, yet the uid
    // still in the preferences. Checking after logout() has returned could not show this order.
    QObject::connect(&auth.sessionNotifier(), &AuthSessionNotifier::changed, &context, [&] {
        storedWhenNotified = !auth.isSignedIn() && SettingsService::instance().contains(QStringLiteral("auth_uid"));
    });
    runTask(auth.logout());
    QVERIFY(storedWhenNotified); // listeners see the signed-out state before the stored session goes
    QCOMPARE(auth.sessionEpoch(), epoch + 1);
    QVERIFY(!auth.isSignedIn());
    QVERIFY(!auth.password());
    QVERIFY(!OvApiClient::instance().transport().token());
    QVERIFY(!LocalMessageStore::instance().currentScope());

    // The revocation may reach the server after logout() has finished, so its arrival is polled
    // for.
    QTRY_COMPARE(f.bodiesOf(QStringLiteral("/auth/logout")).size(), 1);
    QCOMPARE(fromStd(f.bodiesOf(QStringLiteral("/auth/logout")).first()["token"].get<std::string>()), token);
    // The state is read from the server's own token store, which shows that the request took
    // effect and did not merely arrive.
    QCOMPARE(f.server().tokens().lookup(token).state, ovtest::TokenStore::State::Expired);
    for (const QString& key : {"auth_uid", "auth_username", "auth_token_expires_at", "auth_refresh_expires_at"})
        QVERIFY2(!SettingsService::instance().contains(key), qPrintable(key));
    QVERIFY(f.store().entries().isEmpty());
}

// One account may be held by one running instance. The test covers a refused sign-in, a sign-in
// after the other instance has let go, and a refused restore.
void TestAuthState::duplicateInstanceIsRefused()
{
    SessionFixture f;
    QVERIFY(f.start());
    // Even with this setting on, the second claim on the same account is refused.
    SettingsService::instance().setValue(QStringLiteral("allowMultipleInstances"), true);
    // The second guard uses the same registry path under another instance name, and so plays
    // another process on this machine.
    MultiInstanceGuard other(f.registryPath(), QStringLiteral("other-instance"));
    QVERIFY(runTask(other.acquire(f.aliceUid, QStringLiteral("alice"))));

    QCOMPARE(f.signIn(), std::optional<QString>(QStringLiteral("duplicateLogin")));
    QVERIFY(!AuthState::instance().isSignedIn());
    QVERIFY(f.store().entries().isEmpty());
    // The token the server had just issued is revoked.
    QTRY_COMPARE(f.server().requestCount(QStringLiteral("/auth/logout")), 1);

    // Once the other instance lets go, the sign-in goes through.
    runTask(other.release());
    QCOMPARE(f.signIn(), std::nullopt);
    QVERIFY(MultiInstanceGuard::instance().holdsClaim());

    // A restore while another instance holds the account fails with its own reason.
    runTask(MultiInstanceGuard::instance().release()); // this process ends: its claim goes
    f.restart();
    QVERIFY(runTask(other.acquire(f.aliceUid, QStringLiteral("alice"))));
    QVERIFY(!runTask(AuthState::instance().restoreSavedSession()));
    QCOMPARE(AuthState::instance().restoreFailureReason(), RestoreFailureReason::duplicateSession);
    // After the refused restore not even the uid remains in memory, unlike hasSavedSession() after
    // a network failure, which stays true.
    QVERIFY(!AuthState::instance().uid());
}

// A secret found in the preferences file is moved to secure storage at the next start, but not
// before the secure store works. Until then the plain copy must stay, or the credential would be
// lost.
void TestAuthState::plainCopiesMoveIntoSecureStorage()
{
    SessionFixture f;
    QVERIFY(f.start());
    // Legacy mode is used because it is the mode that stores a password.
    QCOMPARE(f.signIn(true), std::nullopt);
    // An older release left the password in the preferences file.
    runTask(SecureCredentials::instance().remove(QStringLiteral("auth_password")));
    SettingsService::instance().setValue(QStringLiteral("auth_password"), QStringLiteral("old-plain"));

    // The store fails before the restart, so the load of the saved session already meets the
    // failure.
    f.store().setFailing(true);
    f.restart();
    // Secure storage is down: the plain copy is used for now and stays.
    QCOMPARE(AuthState::instance().hasSavedSession(), true);
    QVERIFY(SettingsService::instance().contains(QStringLiteral("auth_password")));

    f.store().setFailing(false);
    SecureCredentials::instance().resetForTests(nullptr, &f.clock); // a new process: probe again
    auto store = std::make_unique<MemorySecureStore>();
    // Ownership of the store moves to SecureCredentials two lines below, so a plain pointer is
    // kept for inspecting it.
    MemorySecureStore* fresh = store.get();
    SecureCredentials::instance().resetForTests(std::move(store), &f.clock);
    f.restart();
    QVERIFY(!SettingsService::instance().contains(QStringLiteral("auth_password")));
    QCOMPARE(fresh->entries().value(QStringLiteral("auth_password")), QStringLiteral("old-plain"));
    // This reads the file itself, so the secret must be gone from disk and not just from the
    // settings held in memory.
    QVERIFY(!f.preferencesFileText().contains("old-plain"));
}

// When both places hold a token, the one in secure storage is used and the plain one is dropped,
// so a stale value cannot come back at a later start.
void TestAuthState::secureValueWinsOverPlainCopy()
{
    SessionFixture f;
    QVERIFY(f.start());
    QCOMPARE(f.signIn(), std::nullopt);
    const QString token = *AuthState::instance().token();
    SettingsService::instance().setValue(QStringLiteral("auth_token"), QStringLiteral("stale-plain-token"));
    f.restart();
    QCOMPARE(AuthState::instance().token(), std::optional<QString>(token));
    QVERIFY(!SettingsService::instance().contains(QStringLiteral("auth_token")));
}

// A note sent along by the server triggers the session signal when it first appears. A later text
// replaces the note without a second signal.
void TestAuthState::serverNoteNotifiesOnce()
{
    SessionFixture f;
    QVERIFY(f.start());
    QCOMPARE(f.signIn(), std::nullopt);
    int counter = 0;
    // The counter makes the two replies differ: the first carries maintenance 1 and the second
    // maintenance 2.
    f.server().onEnvelope(QStringLiteral("/test/noted"), [&counter](const TestServer::EnvelopeRequest&) {
        return TestServer::EnvelopeReply::ok({{"ok", true}, {"note", "maintenance " + std::to_string(++counter)}});
    });
    auto& auth = AuthState::instance();
    QSignalSpy edges(&auth.sessionNotifier(), &AuthSessionNotifier::changed);
    QVERIFY(runTask(OvApiClient::instance().transport().secretPost(QStringLiteral("/test/noted"), OvJson::object())));
    QVERIFY(runTask(OvApiClient::instance().transport().secretPost(QStringLiteral("/test/noted"), OvJson::object())));
    QCOMPARE(edges.count(), 1);
    // Paired with the single signal above, the second text shows that the stored note is still
    // updated when no signal is sent.
    QCOMPARE(auth.authNote(), std::optional<QString>(QStringLiteral("maintenance 2")));
}

ORVANE_TEST_GUILESS_MAIN(TestAuthState)
#include "tst_session_auth_state.moc"
