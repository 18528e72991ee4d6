// Base address selection: the saved entry, the HTTPS probe and its fallback
// notice, the connection banner phases, and no password over a fallback.
#include "api/ov_api_client.h"
#include "api/rsa_key_trust_service.h"
#include "api/security_notice_service.h"
#include "api/server_connection_status_service.h"
#include "models/settings_service.h"
#include "support/api_test_environment.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QTest>

using Phase = ServerConnectionBannerPhase;

// Each test builds its own ApiTestEnvironment and then works on shared instances: the settings,
// the transport, the notices and the connection status. Tests that only look at which address is
// picked do not start the test server.
class TestBaseUrl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void noSavedServerUsesBuiltInHost();
    void selectedIndexIsClamped_data();
    void selectedIndexIsClamped();
    void malformedOnlyEntryFallsBackToTheBuiltInHost();
    void httpsEntryReachableOverTls();
    void httpsProbeFailureFallsBackWithNotice();
    void noPasswordOverFallbackWithoutPin();
    void bannerPhasesAfterConnectivityFailure();
    void failedProbeLeavesDisconnectedUntilRetry();
    void noticeDismissalsPersist();
};

// With nothing saved, the address is plain HTTP to the built-in host on port 7001, and a secure
// web socket is not to be tried for it.
void TestBaseUrl::noSavedServerUsesBuiltInHost()
{
    ApiTestEnvironment env;
    const QString base = ApiTestEnvironment::wait(OvApiClient::instance().transport().getBaseUrl());
    QCOMPARE(base, QStringLiteral("http://") + OvApiTransport::kOfficialHost + QStringLiteral(":7001"));
    QCOMPARE(OvApiClient::instance().transport().resolveServerHost(), OvApiTransport::kOfficialHost);
    QVERIFY(!OvApiClient::instance().transport().shouldTryWss());
}

void TestBaseUrl::selectedIndexIsClamped_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("expected");
    QTest::newRow("past the end selects the last") << 9 << "http://c.example:7003";
    QTest::newRow("negative selects the first") << -1 << "http://a.example:7001";
    QTest::newRow("in range") << 1 << "http://b.example:7002";
}

void TestBaseUrl::selectedIndexIsClamped()
{
    QFETCH(int, index);
    QFETCH(QString, expected);
    ApiTestEnvironment env;
    QStringList list;
    for (int i = 0; i < 3; ++i) {
        ServerInfo entry;
        // The sum is an int, which QChar turns back into a letter: i = 1 gives b.example, with
        // port 7002 below. Host and port both differ per entry, so a mix of two entries would
        // show.
        entry.address = QString(QChar(u'a' + i)) + QStringLiteral(".example");
        entry.apiPort = QString::number(7001 + i);
        list << dumpJson(entry.toJson());
    }
    SettingsService::instance().setStringList(QStringLiteral("serversV2"), list);
    // Written straight to the settings, so that an index outside the list is really stored and the
    // clamping has to happen on reading.
    SettingsService::instance().setValue(QStringLiteral("selectedServerIndex"), index);
    QCOMPARE(ApiTestEnvironment::wait(OvApiClient::instance().transport().getBaseUrl()), expected);
}

// An entry that cannot be read is skipped (the selector skips it too); with no
// readable entry the built-in server is used.
void TestBaseUrl::malformedOnlyEntryFallsBackToTheBuiltInHost()
{
    ApiTestEnvironment env;
    // This parses as JSON, but the address is a number, so the entry fails on the type of a field
    // and not on its syntax.
    SettingsService::instance().setStringList(QStringLiteral("serversV2"), {QStringLiteral("{\"address\": 5}")});
    const QString base = ApiTestEnvironment::wait(OvApiClient::instance().transport().getBaseUrl());
    QCOMPARE(base, QStringLiteral("http://") + OvApiTransport::kOfficialHost + QStringLiteral(":7001"));
}

void TestBaseUrl::httpsEntryReachableOverTls()
{
    ApiTestEnvironment env;
    QVERIFY(env.start());
    ServerInfo entry = env.httpEntry();
    // Replaces the numeric address of the plain entry with a host name, and the port with the TLS
    // one; the base URL has to repeat both.
    entry.address = QStringLiteral("localhost");
    entry.apiPort = QString::number(env.server().tlsPort());
    entry.useHttps = true;
    env.selectServer(entry);
    const QString base = ApiTestEnvironment::wait(OvApiClient::instance().transport().getBaseUrl());
    QCOMPARE(base, QStringLiteral("https://localhost:") + entry.apiPort);
    QVERIFY(!SecurityNoticeService::instance().httpsFallbackActive());
    QVERIFY(!OvApiClient::instance().transport().isInsecureFallback());
    // The first request the server saw came over TLS, so no plain HTTP attempt went ahead of the
    // probe.
    QVERIFY(env.server().requests().first().tls);
}

void TestBaseUrl::httpsProbeFailureFallsBackWithNotice()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    // The entry asks for HTTPS on a port that only speaks HTTP: the probe fails.
    ServerInfo entry = env.httpEntry();
    entry.useHttps = true;
    env.selectServer(entry);
    // Created after the server is selected, so that it counts only the change made by the
    // fallback.
    QSignalSpy notices(&SecurityNoticeService::instance(), &SecurityNoticeService::changed);
    // Has to be registered before the call that logs. Qt Test also fails the test if the message
    // never comes, so this checks the warning too.
    QTest::ignoreMessage(QtWarningMsg, "SecurityNotice: HTTPS was requested but unreachable, fell back to HTTP");
    const QString base = ApiTestEnvironment::wait(OvApiClient::instance().transport().getBaseUrl());
    // The fallback changes the scheme only; host and port stay those of the entry.
    QCOMPARE(base, QStringLiteral("http://127.0.0.1:") + entry.apiPort);
    QVERIFY(SecurityNoticeService::instance().httpsFallbackActive());
    QCOMPARE(notices.count(), 1);

    // Selecting a server again clears the notice until the fallback repeats.
    OvApiClient::instance().transport().invalidateCache();
    QVERIFY(!SecurityNoticeService::instance().httpsFallbackActive());
}

void TestBaseUrl::noPasswordOverFallbackWithoutPin()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.server().onEnvelope(
        QStringLiteral("/test/echo"), [](const auto&) { return ovtest::TestServer::EnvelopeReply::bare("True"); },
        false);
    ServerInfo entry = env.httpEntry();
    entry.useHttps = true;
    env.selectServer(entry);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("fell back to HTTP"));
    auto& client = OvApiClient::instance();
    client.transport().setAuthContext(true, std::nullopt); // legacy mode: the password travels
    // The same options serve both password requests below, so the pinned key is the only thing
    // that differs between the refused one and the accepted one.
    OvSecretPostOptions options;
    options.uid = 7;
    options.password = QStringLiteral("secret");

    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("secretPost /test/echo failed"));
    QVERIFY(!ApiTestEnvironment::wait(client.transport().secretPost(QStringLiteral("/test/echo"), {}, options)));
    // A count of zero shows that the request was stopped on the client's side, before the password
    // left it, and not turned down by the server.
    QCOMPARE(env.server().requestCount(QStringLiteral("/test/echo")), 0);

    // Requests without a password still go through the fallback.
    QVERIFY(ApiTestEnvironment::wait(client.transport().secretPost(QStringLiteral("/test/echo"), {})));

    // Once the key is pinned the password may travel: the envelope cannot be read in transit.
    ApiTestEnvironment::wait(RsaKeyTrustService::instance().saveKey(env.server().publicKeyPem()));
    QVERIFY(ApiTestEnvironment::wait(client.transport().secretPost(QStringLiteral("/test/echo"), {}, options)));
    // One request without a password and one after pinning; the refused one adds nothing.
    QCOMPARE(env.server().requestCount(QStringLiteral("/test/echo")), 2);
}

void TestBaseUrl::bannerPhasesAfterConnectivityFailure()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    auto& status = ServerConnectionStatusService::instance();
    QList<Phase> phases;
    QObject scope; // the connection ends with this test
    // Connected before the request fails, so that the first phase is not missed. The scope object
    // is declared after the list and so destroyed before it, which means the lambda cannot write
    // to a list that is gone.
    connect(&status, &ServerConnectionStatusService::changed, &scope, [&] { phases << status.phase(); });

    // (The HTTP client may retry a dropped request once on a new connection.)
    env.server().injectFault(QStringLiteral("/get_rsa_pub"), {.dropConnection = true, .times = 4});
    // Only this path drops connections. The request fails and sets off the probe, while "/info"
    // still answers it.
    QVERIFY(ApiTestEnvironment::throws<OvHttpError>(OvApiClient::instance().transport().getRequest(
        QUrl(env.server().httpBaseUrl() + QStringLiteral("/get_rsa_pub")))));
    // The probe of "/info" answers: connecting, then connected, then hidden.
    QTRY_COMPARE(status.phase(), Phase::hidden);
    // The whole sequence is compared, because a final hidden alone would not show that the banner
    // had appeared.
    QCOMPARE(phases, (QList<Phase>{Phase::connecting, Phase::connected, Phase::hidden}));
    QVERIFY(!status.probing());
}

void TestBaseUrl::failedProbeLeavesDisconnectedUntilRetry()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    auto& status = ServerConnectionStatusService::instance();
    // The request and the probe use the same path here, so both fail. The high count keeps the
    // fault from running out during retries.
    env.server().injectFault(QStringLiteral("/info"), {.dropConnection = true, .times = 100});
    QVERIFY(ApiTestEnvironment::throws<OvHttpError>(
        OvApiClient::instance().transport().getRequest(QUrl(env.server().httpBaseUrl() + QStringLiteral("/info")))));
    QTRY_COMPARE(status.phase(), Phase::disconnected);
    // Leaves time for a late change, since the phase has to stay disconnected until someone asks
    // for a retry.
    QTest::qWait(100);
    QCOMPARE(status.phase(), Phase::disconnected);
    // Needed before the retry, as many of the 100 drops may still be left.
    env.server().clearFaults();

    // The banner's retry probes again; now the server answers.
    ApiTestEnvironment::wait(status.retryConnection());
    // Checked as soon as the retry ends: connected lasts only a while, and the banner hides itself
    // as the event loop goes on.
    QCOMPARE(status.phase(), Phase::connected);
    QTRY_COMPARE(status.phase(), Phase::hidden);
}

void TestBaseUrl::noticeDismissalsPersist()
{
    ApiTestEnvironment env;
    auto& notices = SecurityNoticeService::instance();
    notices.init();
    QVERIFY(!notices.httpsFallbackDismissed());
    notices.dismissHttpsFallback();
    // The reset and the second init make the service load its state again, so the dismissal has to
    // come from what was saved and not from memory.
    notices.resetForTests();
    notices.init();
    QVERIFY(notices.httpsFallbackDismissed());
    // Each notice has its own flag: dismissing the fallback one must leave this one alone.
    QVERIFY(!notices.insecureContextDismissed());
}

ORVANE_TEST_GUILESS_MAIN(TestBaseUrl)
#include "tst_api_base_url.moc"
