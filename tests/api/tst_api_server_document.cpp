// The server document over HTTP: defaults, strict fields, the feature-flag hook,
// the real-time port and the server's branding.
#include "api/ov_api_client.h"
#include "api/server_branding_service.h"
#include "support/api_test_environment.h"
#include "support/test_registry.h"

#include <QTest>
#include <QUrlQuery>

// Runs the client against a local server whose /info document is edited or made to fail before a
// fetch. A fetched document passes through defaults and type checks, then feeds the feature-flag
// hook, the size limit, the real-time port and the branding. The tests follow one order: start the
// environment, select its HTTP entry, set up the document, then call the client. The client and
// the branding service are singletons, so each test builds its own environment first.
class TestServerDocument : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyDocumentGivesDefaults();
    void strictFieldFailsTheWholeDocument();
    void non200KeepsTheCachedDocument();
    void resolveTcpPort_data();
    void resolveTcpPort();
    void brandingReadsNameAndLogo();
    void overlappingRefreshesKeepTheLatest();
};

void TestServerDocument::emptyDocumentGivesDefaults()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    // An empty object replaces the server's document, so the values compared below can come only
    // from the client's defaults.
    env.server().info() = OvJson::object();
    std::optional<OvFeatureFlags> received;
    // The hook is set before the fetch because the fetch is what calls it; received stays empty if
    // it never runs.
    OvApiClient::instance().server().setOnFeatureFlags([&](const OvFeatureFlags& flags) { received = flags; });

    const auto config = ApiTestEnvironment::wait(OvApiClient::instance().server().fetchServerInfo());
    QVERIFY(config);
    QCOMPARE(config->portApi, 7001);
    QCOMPARE(config->portTcp, 21474);
    QCOMPARE(config->serverName, QStringLiteral("Orvane"));
    QCOMPARE(config->captchaProvider, QStringLiteral("image"));
    QVERIFY(config->allowRegister);
    QVERIFY(config->mediaFeatures);
    QVERIFY(received);
    QVERIFY(received->groupChat && received->forum && received->presence);
    // A successful fetch also leaves the document in the cache.
    QVERIFY(OvApiClient::instance().server().cachedServerConfig());
}

void TestServerDocument::strictFieldFailsTheWholeDocument()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    // The second document below shows that text is accepted for allow_register, which leaves the
    // text in captcha as the cause of the failure. One bad field yields no config at all, not a
    // config with that field defaulted.
    env.server().info() = OvJson{{"captcha", "true"}, {"allow_register", "true"}};
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("fetchServerInfo failed"));
    QVERIFY(!ApiTestEnvironment::wait(OvApiClient::instance().server().fetchServerInfo()));

    // "No " has a capital and a trailing space and still reads as false. Switching off group_chat
    // alone leaves private chat at its default of true.
    env.server().info() = OvJson{{"allow_register", "No "}, {"features", {{"chat", {{"group_chat", false}}}}}};
    const auto config = ApiTestEnvironment::wait(OvApiClient::instance().server().fetchServerInfo());
    QVERIFY(config);
    QVERIFY(!config->allowRegister);
    QVERIFY(!config->features.groupChat);
    QVERIFY(config->features.privateChat);
}

// The first fetch caches a limit of 10485760 bytes (10 * 1024 * 1024). The refresh then meets a
// 404 and returns nothing, but getMaxFileSize still gives the earlier number, so a failed refresh
// must not clear the cache.
void TestServerDocument::non200KeepsTheCachedDocument()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    env.server().info()["max_file_size"] = 10485760;
    QVERIFY(ApiTestEnvironment::wait(OvApiClient::instance().server().fetchServerInfo()));
    env.server().setInfoStatus(404);
    QVERIFY(!ApiTestEnvironment::wait(OvApiClient::instance().server().refreshServerInfo()));
    QCOMPARE(ApiTestEnvironment::wait(OvApiClient::instance().files().getMaxFileSize()),
             std::optional<qint64>(10485760));
}

// The entry's own port is used when detection is off or the document cannot be had. If that text
// is no number either, the result is 21474, the same default an empty document gives for port_tcp.
void TestServerDocument::resolveTcpPort_data()
{
    QTest::addColumn<bool>("autoDetect");
    QTest::addColumn<QString>("tcpPort");
    QTest::addColumn<bool>("infoAnswers");
    QTest::addColumn<int>("expected");
    QTest::newRow("detected from the document") << true << "1234" << true << 30000;
    QTest::newRow("document unreachable: the entry's port") << true << "1234" << false << 1234;
    QTest::newRow("detection off: the entry's port") << false << "4321" << true << 4321;
    QTest::newRow("detection off, not a number") << false << "abc" << true << 21474;
}

void TestServerDocument::resolveTcpPort()
{
    QFETCH(bool, autoDetect);
    QFETCH(QString, tcpPort);
    QFETCH(bool, infoAnswers);
    QFETCH(int, expected);
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    ServerInfo entry = env.httpEntry();
    entry.autoDetectTcpPort = autoDetect;
    entry.tcpPort = tcpPort;
    env.selectServer(entry);
    // 30000 differs from the ports in the entries and from the default, so the result tells which
    // source was used.
    env.server().info()["port_tcp"] = 30000;
    if (!infoAnswers) env.server().setInfoStatus(503);
    QCOMPARE(ApiTestEnvironment::wait(OvApiClient::instance().server().resolveTcpPort()), expected);
}

// The name loses its surrounding spaces. The logo path, given without a host, is resolved against
// the selected server; its own x=1 is kept and a positive number is added as v.
void TestServerDocument::brandingReadsNameAndLogo()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    env.server().info()["server_name"] = "  Harbour  ";
    env.server().info()["default_asset_urls"] = {{"logo", "/static/logo.png?x=1"}};
    auto& branding = ServerBrandingService::instance();
    ApiTestEnvironment::wait(branding.refresh());
    QCOMPARE(branding.displayName(), std::optional<QString>(QStringLiteral("Harbour")));
    const QUrl logo(*branding.logoUrl());
    QCOMPARE(logo.path(), QStringLiteral("/static/logo.png"));
    QCOMPARE(logo.host(), QStringLiteral("127.0.0.1"));
    const QUrlQuery query(logo);
    QCOMPARE(query.queryItemValue("x"), QStringLiteral("1"));
    QVERIFY(query.queryItemValue("v").toLongLong() > 0);
}

void TestServerDocument::overlappingRefreshesKeepTheLatest()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    ApiTestEnvironment::wait(OvApiClient::instance().transport().getBaseUrl());
    auto& branding = ServerBrandingService::instance();
    env.server().info()["server_name"] = "First";
    // Holds back the reply to the first refresh for 300 ms, so that the second one can overtake
    // it.
    env.server().injectFault(QStringLiteral("/info"), {.delayMs = 300});
    auto first = branding.refresh();
    // Waits until the first request has reached the server. Renaming earlier could let both
    // refreshes see "Second", and the overlap would prove nothing.
    QTRY_COMPARE(env.server().requestCount(QStringLiteral("/info")), 1);
    env.server().info()["server_name"] = "Second";
    ApiTestEnvironment::wait(branding.refresh());
    QCOMPARE(branding.displayName(), std::optional<QString>(QStringLiteral("Second")));
    // The task can only be moved, not copied, and it has to be awaited so that the late reply is
    // handled before the last check.
    QCoro::waitFor(std::move(first)); // the older refresh finishes later and changes nothing
    QCOMPARE(branding.displayName(), std::optional<QString>(QStringLiteral("Second")));
}

ORVANE_TEST_GUILESS_MAIN(TestServerDocument)
#include "tst_api_server_document.moc"
