// Address overrides: which hosts are overridden, which address and port are
// dialled, and that TLS still verifies and names the requested host.
#include "api/ip_override_service.h"
#include "api/ov_api_client.h"
#include "models/settings_service.h"
#include "support/api_test_environment.h"
#include "support/test_registry.h"

#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// Drives the address override service through its settings, entries, domains and mode, and checks
// the outcome at rising depth: plain matching and parsing, the dial rule held by OvHttpClient,
// then real requests to a local server that records the host and TLS name it saw. The service, the
// settings and the API client are singletons, so a test that touches them builds an
// ApiTestEnvironment first. Network tests start the server, set the overrides and the selected
// server, and only then send a request. Names that do not resolve prove that the override was
// used.
class TestIpOverride : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with its _data slot by name and runs it once per row, so the two names
    // must stay in step.
    void matchesDomain_data();
    void matchesDomain();
    void entriesAreReadLeniently();
    void invalidAddressesAreRefused_data();
    void invalidAddressesAreRefused();
    void offModeInstallsNothing();
    void ensureDefaultDomain();
    void refreshRebuildsTheApiClient();
    void tlsOverrideKeepsHostForSniAndVerification();
    void mixedModeLeavesOtherHostsAlone();
    void streamedRequestsDialThroughTheOverride();
};

void TestIpOverride::matchesDomain_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<bool>("matches");
    QTest::newRow("subdomain") << "a.b.c"
                               << ".b.c" << true;
    QTest::newRow("the domain itself") << "b.c"
                                       << ".b.c" << true;
    // "xb.c" ends in "b.c" but not in ".b.c": a match has to begin at a label boundary.
    QTest::newRow("suffix without dot") << "xb.c"
                                        << ".b.c" << false;
    // Both sides are trimmed and compared without case, and the leading dot is optional: "a.b.c"
    // still falls under "b.c".
    QTest::newRow("case and blanks") << " A.B.C "
                                     << " b.C" << true;
    // A lone dot leaves no name to compare. It must match nothing, because every host ends with
    // the empty string.
    QTest::newRow("empty domain") << "b.c"
                                  << "." << false;
}

void TestIpOverride::matchesDomain()
{
    QFETCH(QString, host);
    QFETCH(QString, domain);
    QFETCH(bool, matches);
    QCOMPARE(IpOverrideService::matchesDomain(host, domain), matches);
}

void TestIpOverride::entriesAreReadLeniently()
{
    ApiTestEnvironment env;
    // The entry with an empty address and the bare 5 are dropped, so four of the six elements
    // remain and the indexes below are shifted by one: entries[0] is 10.0.0.2.
    SettingsService::instance().setJsonValue(QStringLiteral("ipOverrideEntries"),
                                             OvJson{{"entries",
                                                     {{{"ip", ""}, {"port", 1}},
                                                      {{"ip", "10.0.0.2"}, {"port", "443"}},
                                                      {{"ip", "10.0.0.3"}, {"port", 8443.7}},
                                                      {{"ip", "10.0.0.4"}, {"port", 1e20}},
                                                      {{"ip", "10.0.0.5"}, {"port", 5000000000}},
                                                      5}}});
    const auto entries = IpOverrideService::instance().entries();
    QCOMPARE(entries.size(), 4);
    QCOMPARE(entries[0].ip, QStringLiteral("10.0.0.2"));
    QVERIFY(!entries[0].port); // a port given as text is ignored
    // The fraction is cut off, not rounded: 8443.7 gives 8443.
    QCOMPARE(entries[1].port, std::optional<int>(8443));
    // A number no int can hold is no port; the address is still dialled.
    QCOMPARE(entries[2].ip, QStringLiteral("10.0.0.4"));
    QVERIFY(!entries[2].port);
    // 5000000000 fits 64 bits but not an int. Plain narrowing to 32 bits would turn it into
    // 705032704, so the range has to be checked before the conversion.
    QVERIFY(!entries[3].port);
    // A blank string in place of a list gives no domains, not a list holding one blank domain.
    SettingsService::instance().setJsonValue(QStringLiteral("ipOverrideDomains"), OvJson{{"domains", " "}});
    QVERIFY(IpOverrideService::instance().domains().isEmpty());
}

void TestIpOverride::invalidAddressesAreRefused_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<bool>("valid");
    QTest::newRow("IPv4") << "192.0.2.1" << true;
    // IPv6 is accepted only in brackets, the form a URL needs to tell the address's colons from
    // the one before a port.
    QTest::newRow("bracketed IPv6") << "[2001:db8::1]" << true;
    QTest::newRow("bare IPv6") << "2001:db8::1" << false;
    QTest::newRow("host name") << "evil.example" << false;
    QTest::newRow("short IPv4 form") << "1.2" << false;
    QTest::newRow("with a path") << "192.0.2.1/x" << false;
}

void TestIpOverride::invalidAddressesAreRefused()
{
    QFETCH(QString, ip);
    QFETCH(bool, valid);
    ApiTestEnvironment env;
    QCOMPARE(IpOverrideEntry::isValidIp(ip), valid);
    // The return value reports acceptance, and the size check below shows that a refused address
    // is not stored.
    QCOMPARE(IpOverrideService::instance().setEntries({{ip, std::nullopt}}), valid);
    QCOMPARE(IpOverrideService::instance().entries().size(), valid ? 1 : 0);
}

void TestIpOverride::offModeInstallsNothing()
{
    ApiTestEnvironment env;
    auto& service = IpOverrideService::instance();
    service.setDomains({QStringLiteral("b.c")});
    service.setEntries({{QStringLiteral("192.0.2.1"), 443}});
    // Entries and domains are already set here, so the mode alone keeps the overrides from being
    // built.
    QCOMPARE(service.mode(), IpOverrideMode::off);
    QVERIFY(!service.buildOverrides());
    service.setMode(IpOverrideMode::complete);
    QVERIFY(service.buildOverrides());
    QCOMPARE(OvHttpClient::globalDialRule()->ip, QStringLiteral("192.0.2.1"));
    // No buildOverrides call follows: setMode itself has to remove the global rule.
    service.setMode(IpOverrideMode::off);
    QVERIFY(!OvHttpClient::globalDialRule());
}

void TestIpOverride::ensureDefaultDomain()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    auto& service = IpOverrideService::instance();
    service.ensureDefaultDomain();
    // The default is taken from the selected server, hence selectServer first, and holds the host
    // without its port.
    QCOMPARE(service.domains(), QStringList{"127.0.0.1"});
    service.setDomains({QStringLiteral("kept.example")});
    // A list that already has a domain is neither replaced nor extended.
    service.ensureDefaultDomain();
    QCOMPARE(service.domains(), QStringList{"kept.example"});
}

// The API client hands itself to the overrides when it is built: a refresh
// gives it a new HTTP client and forgets the base address it resolved.
void TestIpOverride::refreshRebuildsTheApiClient()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    OvApiTransport& transport = OvApiClient::instance().transport();
    // Fills the cached base address; without this the last check would pass even if the refresh
    // cleared nothing.
    QVERIFY(!ApiTestEnvironment::wait(transport.getBaseUrl()).isEmpty());
    QVERIFY(transport.cachedBaseUrl());
    // Kept only to compare addresses. The refresh replaces this client, so the pointer must not be
    // dereferenced afterwards.
    const OvHttpClient* before = transport.httpClient();
    IpOverrideService::instance().refreshGlobal();
    QVERIFY(transport.httpClient() != before);
    QVERIFY(!transport.cachedBaseUrl());
}

void TestIpOverride::tlsOverrideKeepsHostForSniAndVerification()
{
    ApiTestEnvironment env;
    QVERIFY(env.start());
    // "orvane.test" resolves nowhere: only the override can reach the server,
    // and the certificate names only the host names, not the address.
    auto& service = IpOverrideService::instance();
    // With no port in the entry, only the address is replaced and the port of the URL is dialled.
    service.setEntries({{QStringLiteral("127.0.0.1"), std::nullopt}});
    service.setMode(IpOverrideMode::complete);
    ServerInfo entry = env.httpEntry();
    entry.address = QStringLiteral("orvane.test");
    entry.apiPort = QString::number(env.server().tlsPort());
    entry.useHttps = true;
    env.selectServer(entry);

    const auto config = ApiTestEnvironment::wait(OvApiClient::instance().server().fetchServerInfo());
    QVERIFY(config);
    QCOMPARE(*OvApiClient::instance().transport().cachedBaseUrl(),
             QStringLiteral("https://orvane.test:") + entry.apiPort);
    QCOMPARE(env.server().lastTlsServerName(), QStringLiteral("orvane.test"));
    const auto request = env.server().requests().last();
    QVERIFY(request.tls);
    QCOMPARE(request.headers.value("host"), QByteArray("orvane.test:") + entry.apiPort.toUtf8());
}

void TestIpOverride::mixedModeLeavesOtherHostsAlone()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    auto& service = IpOverrideService::instance();
    service.setEntries({{QStringLiteral("127.0.0.1"), env.server().httpPort()}});
    service.setDomains({QStringLiteral(".orvane.test")});
    service.setMode(IpOverrideMode::mixed);
    // A listed domain on another port: the entry's port is dialled.
    ServerInfo entry = env.httpEntry();
    entry.address = QStringLiteral("chat.orvane.test");
    // The request names port 9 while the entry carries the server's real port, so an answer shows
    // that the entry's port won. The Host header still says 9.
    entry.apiPort = QStringLiteral("9");
    env.selectServer(entry);
    QVERIFY(ApiTestEnvironment::wait(OvApiClient::instance().server().fetchServerInfo()));
    QCOMPARE(env.server().requests().last().headers.value("host"), QByteArray("chat.orvane.test:9"));
    // A host outside the list is dialled as it is (and does not resolve).
    entry.address = QStringLiteral("elsewhere.invalid");
    env.selectServer(entry);
    // Must be registered before the call that logs it; Qt Test also fails the test if the message
    // never comes.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("fetchServerInfo failed"));
    QVERIFY(!ApiTestEnvironment::wait(OvApiClient::instance().server().fetchServerInfo()));
}

void TestIpOverride::streamedRequestsDialThroughTheOverride()
{
    // The streamed requests of downloads, the media proxy and chunk uploads
    // leave through the same door: dialled address, Host header and TLS name.
    ApiTestEnvironment env;
    QVERIFY(env.start());
    auto& service = IpOverrideService::instance();
    service.setEntries({{QStringLiteral("127.0.0.1"), std::nullopt}});
    service.setMode(IpOverrideMode::complete);
    const QString port = QString::number(env.server().tlsPort());
    // The caller owns the created client, hence the unique_ptr.
    std::unique_ptr<OvHttpClient> client(OvHttpClient::createHttpClient());

    QNetworkReply* reply = client->start("GET", QUrl(QStringLiteral("https://orvane.test:") + port + u"/info"));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // The reply may have finished before the spy was connected, in which case the signal would
    // never arrive; isFinished covers that. Otherwise the wait runs the event loop for up to ten
    // seconds.
    QVERIFY(reply->isFinished() || finished.wait(10000));
    // Without an HTTP answer the attribute is invalid and converts to 0, so a failed connection
    // fails here.
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QVERIFY(!reply->readAll().isEmpty());
    reply->deleteLater();
    QCOMPARE(env.server().lastTlsServerName(), QStringLiteral("orvane.test"));
    QCOMPARE(env.server().requests().last().headers.value("host"), QByteArray("orvane.test:") + port.toUtf8());

    // A closed client starts nothing.
    client->close();
    // The refusal is an exception rather than a failed reply, so there is no reply to wait for or
    // delete.
    QVERIFY_THROWS_EXCEPTION(OvHttpError, client->start("GET", QUrl(QStringLiteral("https://orvane.test/info"))));
}

// Q_OBJECT is used in a source file, so the generated moc code has to be included after the class
// definition.
ORVANE_TEST_GUILESS_MAIN(TestIpOverride)
#include "tst_api_ip_override.moc"
