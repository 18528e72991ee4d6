// External sign-in against the test server playing the identity service:
// configuration, addresses, the loopback listener and the whole round trip.
#include "support/session_test_fixture.h"
#include "support/test_registry.h"

#include "api/rsa_key_trust_service.h"
#include "session/external_auth_loopback.h"
#include "session/external_auth_pkce.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QUrlQuery>

#include <QCoroNetworkReply>

using ovtest::TestServer;

namespace {

// What a browser would end up with after all redirects. A status of 0 means that no HTTP answer
// came, since a missing status attribute converts to 0.
struct Page {
    int status = 0;
    QByteArray body;
    QUrl finalUrl;
};

// A browser's request: GET, following redirects.
QCoro::Task<Page> browse(QNetworkAccessManager& network, QUrl url)
{
    QNetworkRequest request(url);
    // This policy follows redirects from HTTP to HTTP or HTTPS but refuses a step down from HTTPS
    // to HTTP. The sign-in round trip needs it to get from the identity service to the loopback
    // address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Awaiting the reply resumes when it has finished and hands back the same pointer. The caller
    // has to delete it, hence the unique_ptr.
    std::unique_ptr<QNetworkReply> reply(co_await network.get(request));
    Page page;
    page.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    page.body = reply->readAll();
    page.finalUrl = reply->url();
    co_return page;
}

// Runs the request to its end, so the network manager passed by reference outlives the coroutine.
// The loopback listener can answer in the meantime.
Page get(QNetworkAccessManager& network, const QUrl& url)
{
    return runTask(browse(network, url));
}

QString identityBase(SessionFixture& f)
{
    return f.server().httpBaseUrl() + QStringLiteral("/idp");
}

// The service takes its address from the server's info, so this has to run before load().
void configureIdentityService(SessionFixture& f, const QString& base)
{
    f.server().info()["external_auth_url"] = toStd(base);
}

// A ticket in bridge mode, as the embedded web view or the manual entry get it.
QString bridgeTicket(SessionFixture& f, QNetworkAccessManager& network)
{
    // With neither a target nor a redirect address the authorize address asks for bridge mode,
    // where the ticket comes back as JSON in the page body. A configuration must be loaded first,
    // as the result is dereferenced without a check.
    const auto url = ExternalAuthService::instance().buildAuthorizeUri(QStringLiteral("st"), QString());
    const Page page = get(network, *url);
    return jsonString(*parseJson(page.body), "ticket").value_or(QString());
}

// An external token from a signed-in identity service, through a bridge ticket.
std::optional<QString> externalTokenFor(SessionFixture& f, QNetworkAccessManager& network)
{
    configureIdentityService(f, identityBase(f));
    auto& service = ExternalAuthService::instance();
    // The load is forced, because the service is a singleton and an unforced load may be satisfied
    // by a configuration it already holds.
    if (!runTask(service.load(true))) return std::nullopt;
    // No verifier is passed, since the ticket was requested without a challenge.
    return runTask(service.exchangeTicket(bridgeTicket(f, network)));
}

} // namespace

// The test server plays both the chat server and, under /idp, the identity service. The early
// tests cover the parts one at a time: configuration, authorize and provider addresses, PKCE
// values and the loopback listener. The later ones join them: an authorize address leads the
// browser to a ticket, the ticket is exchanged for an external token, and AuthState signs in with
// that. The loopback tests use real local ports, so they depend on those being free.
class TestExternalAuth : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qputenv("QT_LOGGING_RULES", "TestServer.debug=false"); }

    void configurationIsLoadedOnceUnlessForced();
    void withoutServiceAddressNothingIsConfigured();
    void authorizeAddressKeepsForeignParameters();
    void providerStartAddress();
    void pkceValues();
    void loopbackTakesTheNextFreePort();
    void loopbackAnswersOnlyTheExpectedCallback();
    void loopbackCallbackWithoutTicket();
    void loopbackGivesUpAfterThreeMinutes();
    void fullRoundTripSignsIn();
    void verifierMustMatchTheChallenge();
    void failureAfterTheTokenRollsBack();
    void externalTokenRefusedOverUnverifiedHttpFallback();
};

void TestExternalAuth::configurationIsLoadedOnceUnlessForced()
{
    SessionFixture f;
    QVERIFY(f.start());
    // The extra slash at the end must not lead to a double slash in the configuration path that is
    // counted below.
    configureIdentityService(f, identityBase(f) + QStringLiteral("/"));
    auto& service = ExternalAuthService::instance();
    QSignalSpy changed(&service, &ExternalAuthService::changed);

    QVERIFY(runTask(service.load()));
    QVERIFY(service.isConfigured());
    QVERIFY(service.isAvailable());
    QVERIFY(service.supportsLoopback());
    QCOMPARE(service.allowedHostsFor(QStringLiteral("github")), (QStringList{"github.com", "login.github.com"}));
    QVERIFY(service.allowedHostsFor(QStringLiteral("nope")).isEmpty());
    const QString configPath = QStringLiteral("/idp/.well-known/auth-config");
    QCOMPARE(f.server().requestCount(configPath), 1);

    // A second plain load is answered from memory, so the request count stays at 1 until the load
    // is forced.
    QVERIFY(runTask(service.load()));
    QCOMPARE(f.server().requestCount(configPath), 1);
    QVERIFY(runTask(service.load(true)));
    QCOMPARE(f.server().requestCount(configPath), 2);
    // Three loads but two signals: the one answered from memory changes nothing and stays silent.
    QCOMPARE(changed.count(), 2);

    // A configuration that cannot be fetched leaves none.
    f.server().onPlain("GET", configPath,
                       [](const ovtest::HttpRequest&) { return ovtest::HttpResponse::text(500, "down\n"); });
    // After the failed fetch the old configuration is gone. The service still counts as
    // configured, because its address is known, but not as available.
    QVERIFY(!runTask(service.load(true)));
    QVERIFY(!service.config());
    QVERIFY(service.isConfigured());
    QVERIFY(!service.isAvailable());
}

// The server's info names no identity service here, so load() fails without a request and no
// authorize address can be built.
void TestExternalAuth::withoutServiceAddressNothingIsConfigured()
{
    SessionFixture f;
    QVERIFY(f.start());
    auto& service = ExternalAuthService::instance();
    QVERIFY(!runTask(service.load(true)));
    QVERIFY(!service.isConfigured());
    QVERIFY(!service.buildAuthorizeUri(QStringLiteral("s"), QStringLiteral("t")));
    QCOMPARE(f.server().requestCount(QStringLiteral("/idp/.well-known/auth-config")), 0);
}

void TestExternalAuth::authorizeAddressKeepsForeignParameters()
{
    SessionFixture f;
    QVERIFY(f.start());
    configureIdentityService(f, identityBase(f));
    // The authorize endpoint already carries a query: a client_id that must be replaced, and a
    // foreign parameter whose value contains an escaped ampersand.
    f.server().onPlain("GET", QStringLiteral("/idp/.well-known/auth-config"), [](const ovtest::HttpRequest&) {
        const OvJson config = {{"issuer", "x"},
                               {"authorization_endpoint", "https://id.example/authorize?client_id=old&keep=a%26b"},
                               {"ticket_endpoint", "https://id.example/ticket"},
                               {"methods", OvJson::array({{{"id", "pw"}, {"kind", "password"}}})}};
        return ovtest::HttpResponse::json(200, dumpJsonBytes(config));
    });
    auto& service = ExternalAuthService::instance();
    QVERIFY(runTask(service.load(true)));

    const auto bridge = service.buildAuthorizeUri(QStringLiteral("s1"), QString());
    QVERIFY(bridge);
    // client_id is replaced at its old position and keep retains its escape. If %26 were decoded
    // on the way, the value a&b would fall apart into keep=a and a separate parameter b.
    QCOMPARE(bridge->query(QUrl::FullyEncoded),
             QStringLiteral("client_id=orvane&keep=a%26b&state=s1&response_mode=bridge"));

    // Passing a redirect address and a challenge switches the response mode from bridge to
    // loopback and adds the target and PKCE parameters.
    const auto loopback =
        service.buildAuthorizeUri(QStringLiteral("s2"), QStringLiteral("http://chat:7001"),
                                  QStringLiteral("http://127.0.0.1:53683/auth/callback"), QStringLiteral("abc"));
    const QUrlQuery query(*loopback);
    QCOMPARE(query.queryItemValue(QStringLiteral("keep"), QUrl::FullyDecoded), QStringLiteral("a&b"));
    QCOMPARE(query.queryItemValue(QStringLiteral("response_mode")), QStringLiteral("loopback"));
    QCOMPARE(query.queryItemValue(QStringLiteral("target"), QUrl::FullyDecoded), QStringLiteral("http://chat:7001"));
    QCOMPARE(query.queryItemValue(QStringLiteral("redirect"), QUrl::FullyDecoded),
             QStringLiteral("http://127.0.0.1:53683/auth/callback"));
    QCOMPARE(query.queryItemValue(QStringLiteral("code_challenge")), QStringLiteral("abc"));
    QCOMPARE(query.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
    // The names are collected in order, so a parameter that appears twice, such as a second
    // client_id, would fail the comparison.
    QStringList names;
    for (const auto& [name, value] : query.queryItems())
        names << name;
    QCOMPARE(names, (QStringList{"client_id", "keep", "state", "response_mode", "target", "redirect", "code_challenge",
                                 "code_challenge_method"}));
}

// The provider's start address is built on the service address, here given with two slashes at the
// end that must both go. The way on to the authorize page travels inside it as the redirect
// parameter.
void TestExternalAuth::providerStartAddress()
{
    SessionFixture f;
    QVERIFY(f.start());
    configureIdentityService(f, identityBase(f) + QStringLiteral("//"));
    auto& service = ExternalAuthService::instance();
    QVERIFY(runTask(service.load(true)));

    const auto start = service.buildProviderStartUri(QStringLiteral("github"), QStringLiteral("st"), QString());
    QVERIFY(start);
    QCOMPARE(start->toString(QUrl::RemoveQuery), identityBase(f) + QStringLiteral("/api/auth/oauth/github/start"));
    const QString redirect = QUrlQuery(*start).queryItemValue(QStringLiteral("redirect"), QUrl::FullyDecoded);
    // The redirect is a path without scheme or host, and its own query has to be escaped as a
    // whole. Otherwise state and response_mode would be read as parameters of the start address.
    QCOMPARE(redirect, QStringLiteral("/idp/authorize?client_id=orvane&state=st&response_mode=bridge"));
}

void TestExternalAuth::pkceValues()
{
    const ExternalAuthPkce pkce = ExternalAuthPkce::generate();
    QCOMPARE(pkce.verifier.size(), 64);
    // A SHA-256 digest has 32 bytes, or 256 bits. At 6 bits per Base64 character that takes 43
    // characters without padding.
    QCOMPARE(pkce.challenge.size(), 43);
    QCOMPARE(pkce.state.size(), 32);
    const QRegularExpression urlSafe(QStringLiteral("^[A-Za-z0-9_-]+$"));
    QVERIFY(urlSafe.match(pkce.verifier).hasMatch() && urlSafe.match(pkce.state).hasMatch());
    // Two generated states must differ, since the state is what ties a callback to the sign-in
    // that is waiting for it.
    QVERIFY(ExternalAuthPkce::generate().state != pkce.state);
    // RFC 7636, appendix B.
    QCOMPARE(ExternalAuthPkce::challengeFor(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
             QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

// The listener tries the ports 53683 to 53687 in turn and gives up when all five are taken.
void TestExternalAuth::loopbackTakesTheNextFreePort()
{
    QList<std::shared_ptr<QTcpServer>> taken;
    // A server is added to the list if it could listen, so the length of the list tells how many
    // ports the test really holds. Keeping the servers there keeps the ports occupied.
    auto occupy = [&](quint16 port) {
        auto server = std::make_shared<QTcpServer>();
        if (server->listen(QHostAddress::LocalHost, port)) taken << server;
    };
    occupy(53683);
    if (taken.isEmpty()) QSKIP("port 53683 is in use by another program");
    {
        // The inner block ends the life of this listener and frees port 53684, which the loop
        // below then occupies itself.
        auto loopback = ExternalAuthLoopback::start();
        QVERIFY(loopback);
        QCOMPARE(loopback->port(), quint16(53684));
        QCOMPARE(loopback->redirectUri(), QStringLiteral("http://127.0.0.1:53684/auth/callback"));
    }
    for (quint16 port = 53684; port <= 53687; ++port)
        occupy(port);
    // Ports 53683 to 53687 make five. A shorter list means that another program holds one, and the
    // rest of the test would depend on that program.
    if (taken.size() != 5) QSKIP("a loopback port is in use by another program");
    QVERIFY(!ExternalAuthLoopback::start());
}

// While a wait is pending, unrelated requests and callbacks with a wrong or missing state get an
// answer but do not end it. The matching callback does, and it closes the listener.
void TestExternalAuth::loopbackAnswersOnlyTheExpectedCallback()
{
    auto loopback = ExternalAuthLoopback::start();
    QVERIFY(loopback);
    QNetworkAccessManager network;
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(loopback->port());
    // The wait starts before the first request and stays pending through all of them until the
    // matching callback arrives.
    QCoro::Task<std::optional<QString>> wait = loopback->waitForTicket(QStringLiteral("expected"));

    const Page icon = get(network, QUrl(base + QStringLiteral("/favicon.ico")));
    QCOMPARE(icon.status, 404);
    QVERIFY(icon.body.contains("Not Found"));

    // The ticket t1 comes with a foreign state, so the page tells the user that it does not belong
    // here and the ticket is not passed on.
    const Page foreign = get(network, QUrl(base + QStringLiteral("/auth/callback?state=other&ticket=t1")));
    QCOMPARE(foreign.status, 200);
    QVERIFY(QString::fromUtf8(foreign.body).contains(QStringLiteral("该响应不对应，请回到客户端重试！")));
    const Page noState = get(network, QUrl(base + QStringLiteral("/auth/callback?ticket=t1")));
    QCOMPARE(noState.status, 200);

    // The ticket is sent as T%2B1 and must come out as T+1, that is, decoded exactly once.
    const Page done = get(network, QUrl(base + QStringLiteral("/auth/callback?state=expected&ticket=T%2B1")));
    QCOMPARE(done.status, 200);
    const QString page = QString::fromUtf8(done.body);
    QVERIFY(page.contains(QStringLiteral("已完成授权，可以关闭本页面并返回 Orvane Client 客户端")));
    QVERIFY(page.startsWith(QStringLiteral("<!doctype html>")));
    QVERIFY(page.contains(QStringLiteral("lang=\"zh-CN\"")));
    QCOMPARE(runTask(std::move(wait)), std::optional<QString>(QStringLiteral("T+1")));

    // Used up: nothing more is served.
    QVERIFY(!loopback->isListening());
    const Page late = get(network, QUrl(base + QStringLiteral("/auth/callback?state=expected&ticket=T2")));
    // The connection is refused, so there is no HTTP status and get() reports 0.
    QCOMPARE(late.status, 0);
}

// A callback with the right state but an empty ticket ends the wait too, with no value, and the
// browser sees an error page with status 400.
void TestExternalAuth::loopbackCallbackWithoutTicket()
{
    auto loopback = ExternalAuthLoopback::start();
    QVERIFY(loopback);
    QNetworkAccessManager network;
    QCoro::Task<std::optional<QString>> wait = loopback->waitForTicket(QStringLiteral("s"));
    const Page page =
        get(network, QUrl(QStringLiteral("http://127.0.0.1:%1/auth/callback?state=s&ticket=").arg(loopback->port())));
    QCOMPARE(page.status, 400);
    QVERIFY(QString::fromUtf8(page.body).contains(QStringLiteral("授权未返回票据，请重新登录！")));
    QCOMPARE(runTask(std::move(wait)), std::nullopt);
}

// The virtual clock replaces the real wait: after 179 s the listener is still open, and one more
// second makes 180 s, which ends the wait without a ticket and closes it.
void TestExternalAuth::loopbackGivesUpAfterThreeMinutes()
{
    VirtualSessionClock clock;
    auto loopback = ExternalAuthLoopback::start(&clock);
    QVERIFY(loopback);
    QCoro::Task<std::optional<QString>> wait = loopback->waitForTicket(QStringLiteral("s"));
    clock.advance(std::chrono::seconds(179));
    QVERIFY(loopback->isListening());
    clock.advance(std::chrono::seconds(1));
    QCOMPARE(runTask(std::move(wait)), std::nullopt);
    QVERIFY(!loopback->isListening());
}

// Goes the whole way once: load the configuration, start the listener, open the authorize address,
// receive the ticket, exchange it together with the verifier, and sign in with the external token.
void TestExternalAuth::fullRoundTripSignsIn()
{
    SessionFixture f;
    QVERIFY(f.start());
    configureIdentityService(f, identityBase(f));
    auto& service = ExternalAuthService::instance();
    QVERIFY(runTask(service.load(true)));

    auto loopback = ExternalAuthLoopback::start();
    QVERIFY(loopback);
    const ExternalAuthPkce pkce = ExternalAuthPkce::generate();
    const QString target = runTask(OvApiClient::instance().transport().getBaseUrl());
    // The state and the challenge leave with this address, while the verifier stays here until the
    // ticket is exchanged.
    const auto authorize = service.buildAuthorizeUri(pkce.state, target, loopback->redirectUri(), pkce.challenge);
    QVERIFY(authorize);

    // The browser signs in and is sent back to the loopback listener.
    QCoro::Task<std::optional<QString>> wait = loopback->waitForTicket(pkce.state);
    QNetworkAccessManager network;
    const Page page = get(network, *authorize);
    QCOMPARE(page.status, 200);
    // The final address has the listener's port, so the redirect really ended at the loopback
    // listener and not on a page of the identity service.
    QCOMPARE(page.finalUrl.port(), int(loopback->port()));
    const std::optional<QString> ticket = runTask(std::move(wait));
    QVERIFY(ticket);
    loopback->close();

    const auto externalToken = runTask(service.exchangeTicket(*ticket, pkce.verifier));
    QVERIFY(externalToken);
    // The exchange is the latest request the server has seen, so last() picks it. This must be
    // read before the sign-in sends more.
    const auto exchange = f.server().requests().last();
    QCOMPARE(keysOf(*parseJson(exchange.rawBody)), (QStringList{"ticket", "client_id", "code_verifier"}));

    auto& auth = AuthState::instance();
    QCOMPARE(runTask(auth.loginWithExternalSession(*externalToken)), std::nullopt);
    QVERIFY(auth.isSignedIn());
    QCOMPARE(auth.uid(), std::optional<qint64>(f.aliceUid));
    QCOMPARE(auth.authMode(), OvAuthMode::jwt);
    // No password was typed, so the session holds an empty one, as a restored token session does.
    QCOMPARE(auth.password(), std::optional<QString>(QString()));
    QCOMPARE(keysOf(f.bodiesOf(QStringLiteral("/auth/external/login")).first()),
             (QStringList{"external_token", "device_id", "device_name", "platform", "detail_error"}));
    QVERIFY(f.store().entries().contains(QStringLiteral("auth_token")));
    QVERIFY(!f.store().entries().contains(QStringLiteral("auth_password")));

    // An external token works once.
    QCOMPARE(runTask(auth.loginWithExternalSession(*externalToken)),
             std::optional<QString>(QStringLiteral("externalTokenInvalid")));
}

// A ticket requested with a challenge can be exchanged with the verifier behind that challenge and
// with no other.
void TestExternalAuth::verifierMustMatchTheChallenge()
{
    SessionFixture f;
    QVERIFY(f.start());
    configureIdentityService(f, identityBase(f));
    auto& service = ExternalAuthService::instance();
    QVERIFY(runTask(service.load(true)));
    auto loopback = ExternalAuthLoopback::start();
    QVERIFY(loopback);
    const ExternalAuthPkce pkce = ExternalAuthPkce::generate();
    QCoro::Task<std::optional<QString>> wait = loopback->waitForTicket(pkce.state);
    QNetworkAccessManager network;
    get(network, *service.buildAuthorizeUri(pkce.state, QString(), loopback->redirectUri(), pkce.challenge));
    const auto ticket = runTask(std::move(wait));
    QVERIFY(ticket);
    // A freshly generated verifier does not hash to the challenge sent earlier. The failed attempt
    // also uses up the ticket, so the right verifier comes too late on the next line.
    QCOMPARE(runTask(service.exchangeTicket(*ticket, ExternalAuthPkce::generate().verifier)), std::nullopt);
    QCOMPARE(runTask(service.exchangeTicket(*ticket, pkce.verifier)), std::nullopt); // tickets are single-use
}

// The sign-in fails after the server has already issued a token. The session must then return to
// its earlier state and revoke that token.
void TestExternalAuth::failureAfterTheTokenRollsBack()
{
    SessionFixture f;
    QVERIFY(f.start());
    QNetworkAccessManager network;
    const auto externalToken = externalTokenFor(f, network);
    QVERIFY(externalToken);

    // The profile request succeeds but returns an empty object, so the sign-in breaks at the step
    // that follows the token.
    f.server().onEnvelope(QStringLiteral("/auth/query_self"), [](const TestServer::EnvelopeRequest&) {
        return TestServer::EnvelopeReply::ok(OvJson::object());
    });
    // Legacy mode without a token is set beforehand, so the checks below can tell a restored
    // context from one left in token mode.
    OvApiClient::instance().transport().setAuthContext(true, std::nullopt);
    auto& auth = AuthState::instance();
    QCOMPARE(runTask(auth.loginWithExternalSession(*externalToken)),
             std::optional<QString>(QStringLiteral("serverError")));
    QVERIFY(!auth.isSignedIn());
    QVERIFY(!auth.token());
    QVERIFY(!OvApiClient::instance().transport().token());
    QVERIFY(OvApiClient::instance().transport().legacyMode());
    // The token the server issued for this attempt is revoked.
    QTRY_COMPARE(f.bodiesOf(QStringLiteral("/auth/logout")).size(), 1);
    // The failed sign-in exposes no token to the test, so the issued one is taken from the profile
    // request that carried it.
    const QString issued = fromStd(f.bodiesOf(QStringLiteral("/auth/query_self")).first()["token"].get<std::string>());
    QCOMPARE(fromStd(f.bodiesOf(QStringLiteral("/auth/logout")).first()["token"].get<std::string>()), issued);
    QVERIFY(f.store().entries().isEmpty());
}

// Like a password, an external token does not go out over a plain-HTTP
// fallback of an HTTPS server whose key is not pinned.
void TestExternalAuth::externalTokenRefusedOverUnverifiedHttpFallback()
{
    SessionFixture f;
    QVERIFY(f.start());
    QNetworkAccessManager network;
    const auto externalToken = externalTokenFor(f, network);
    QVERIFY(externalToken);
    // An HTTPS entry whose port only speaks HTTP: the client falls back to HTTP.
    ServerInfo entry = f.env.httpEntry();
    entry.useHttps = true;
    f.env.selectServer(entry);

    auto& auth = AuthState::instance();
    QCOMPARE(runTask(auth.loginWithExternalSession(*externalToken)),
             std::optional<QString>(QStringLiteral("insecureTransport")));
    QVERIFY(OvApiClient::instance().transport().isInsecureFallback());
    // The refusal comes before anything is sent, so the login path has seen no request.
    QCOMPARE(f.server().requestCount(QStringLiteral("/auth/external/login")), 0);
    QVERIFY(!auth.isSignedIn());
    QVERIFY(f.store().entries().isEmpty());
    // The transport refuses it as well, should a caller go around the session.
    QCOMPARE(runTask(OvApiClient::instance().accounts().loginWithExternalToken(*externalToken)).error,
             std::optional<QString>(QStringLiteral("insecureTransport")));
    QCOMPARE(f.server().requestCount(QStringLiteral("/auth/external/login")), 0);

    // With the server's key pinned the token may go.
    runTask(RsaKeyTrustService::instance().saveKey(f.server().publicKeyPem()));
    // The same external token still works although it is single-use, because the two refused
    // attempts never reached the server.
    QCOMPARE(runTask(auth.loginWithExternalSession(*externalToken)), std::nullopt);
    QVERIFY(auth.isSignedIn());
}

ORVANE_TEST_GUILESS_MAIN(TestExternalAuth)
#include "tst_session_external_auth.moc"
