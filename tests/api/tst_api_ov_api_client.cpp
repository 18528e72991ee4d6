// The transport against the local test server: the envelope's inner body,
// re-login and retry, error statuses, reply conventions and the server key.
#include "api/ov_api_client.h"
#include "api/ov_crypto.h"
#include "api/rsa_key_trust_service.h"
#include "models/settings_service.h"
#include "support/api_test_environment.h"
#include "support/test_registry.h"

#include <QUrlQuery>

#include <QCoroTimer>

#include <QSignalSpy>
#include <QTest>

using ovtest::TestServer;

namespace {
// The keys come back in the object's own iteration order. The order checks depend on that: a
// container that sorted its keys would put detail_error before token and fail the token rows.
std::vector<std::string> keysOf(const OvJson& object)
{
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    return keys;
}

// The same list as Qt strings, so that QCOMPARE can print both sides. The comparison of two
// QStringList is by position, so a moved key fails as surely as a missing one.
QStringList keysInOrder(const OvJson& object)
{
    QStringList keys;
    for (const auto& key : keysOf(object))
        keys << fromStd(key);
    return keys;
}

// Despite the name, the handler sends nothing back from the request; it answers {"ok":true} to
// whatever arrives. Tests that care about what was sent read it from the server's recorded
// requests. The re-login tests pass requiresAuth as true, so that an expired token is refused
// instead of answered.
void addEcho(TestServer& server, bool requiresAuth = false)
{
    server.onEnvelope(
        QStringLiteral("/test/echo"),
        [](const TestServer::EnvelopeRequest& request) {
            return TestServer::EnvelopeReply::ok({{"ok", true}});
        },
        requiresAuth);
}

// The messages of the API's logging category while it lives.
class ApiLogCapture
{
public:
    // The list is static and outlives each capture, so it is emptied here; otherwise a data row
    // would count the messages of the row before it.
    ApiLogCapture()
    {
        s_messages.clear();
        m_previous = qInstallMessageHandler(&ApiLogCapture::handle);
    }
    // Puts back the handler found at construction. Captures therefore have to end in the reverse
    // order of their start, which a local in the test function gives.
    ~ApiLogCapture() { qInstallMessageHandler(m_previous); }
    static QList<QPair<QtMsgType, QString>>& messages() { return s_messages; }

private:
    // Qt takes a plain function pointer without user data, hence a static function and a static
    // list. Messages of other categories are dropped while the capture lives, as nothing is passed
    // on to m_previous.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        // The category is wrapped in a QByteArray to compare its text; a bare == between two C
        // strings would compare addresses.
        if (QByteArray(context.category) == "OvApiClient") s_messages.append({type, text});
    }
    static inline QList<QPair<QtMsgType, QString>> s_messages;
    QtMessageHandler m_previous = nullptr;
};

// Borrows the key of a second server that is gone when the function returns. The PEM is well
// formed, but the server under test has no private half for it, so an envelope sealed with it
// cannot be opened there.
QString anotherPublicKeyPem()
{
    TestServer other;
    other.start({0, 0, false});
    return other.publicKeyPem();
}
} // namespace

// Runs the client against a local server. A typical test starts an ApiTestEnvironment, selects its
// HTTP entry, registers handlers or faults, calls through OvApiClient::instance() and then checks
// both the result and the requests the server recorded. The client is one shared instance, so auth
// context, hooks and cached values are set up by the test that needs them. Path, query, reply
// parsing and the call helper are checked through static functions of OvApiTransport and need no
// server.
class TestOvApiClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls a slot ending in _data once to fill the table, then runs the slot of the same
    // name without the suffix once per row. The two names have to stay in step.
    void innerBodyKeyOrder_data();
    void innerBodyKeyOrder();
    void expiredTokenReloginAndOneRetry_data();
    void expiredTokenReloginAndOneRetry();
    void concurrentExpiredRequestsShareOneRelogin();
    void errorStatusWithEncryptedBodyIsRead_data();
    void errorStatusWithEncryptedBodyIsRead();
    void unencryptedReplyFailsTheCall();
    void authNoteReachesTheHook();
    void normalizeApiPath_data();
    void normalizeApiPath();
    void queryValues();
    void replyConventions_data();
    void replyConventions();
    void userAgent();
    void pinnedKeyBeatsLiveKey();
    void unreadablePinFailsTheRequest();
    void liveKeyIsFetchedOncePerBase();
    void sameQuestionsAtOnceShareOneRequest();
    void callHelperLogsOnceAndFallsBack_data();
    void callHelperLogsOnceAndFallsBack();
    void familiesStandOnTheirOwnTransport();
};

// The rows fix which login form wins: skipToken beats tokenOverride, and tokenOverride beats
// legacy mode. The caller's own fields come first and detail_error last.
void TestOvApiClient::innerBodyKeyOrder_data()
{
    QTest::addColumn<bool>("legacy");
    QTest::addColumn<bool>("skipToken");
    QTest::addColumn<QString>("tokenOverride");
    QTest::addColumn<bool>("withCredentials");
    QTest::addColumn<QStringList>("expected");

    // The password is missing here although the row passes credentials: once a token is sent, only
    // the uid goes with it.
    const QStringList tokenForm{"a", "token", "uid", "detail_error"};
    QTest::newRow("token form, no password") << false << false << QString() << true << tokenForm;
    QTest::newRow("legacy credential form")
        << true << false << QString() << true << QStringList{"a", "uid", "password", "detail_error"};
    // With the token suppressed and no credentials to put in its place, only the caller's field
    // and detail_error remain.
    QTest::newRow("skipToken without credentials")
        << false << true << QString() << false << QStringList{"a", "detail_error"};
    // Legacy mode alone would send uid and password, as in the second row. The explicit token
    // switches this one request back to the token form.
    QTest::newRow("override sent in legacy mode") << true << false << "override-token" << true << tokenForm;
    QTest::newRow("skipToken beats override")
        << false << true << "override-token" << true << QStringList{"a", "uid", "password", "detail_error"};
}

void TestOvApiClient::innerBodyKeyOrder()
{
    QFETCH(bool, legacy);
    QFETCH(bool, skipToken);
    QFETCH(QString, tokenOverride);
    QFETCH(bool, withCredentials);
    QFETCH(QStringList, expected);

    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    addEcho(env.server());
    auto& client = OvApiClient::instance();
    // The session token is set in every row, so a body without a token shows the effect of legacy
    // or skipToken and not of a token that was never there.
    client.transport().setAuthContext(legacy, QStringLiteral("session-token"));

    OvSecretPostOptions options;
    if (withCredentials) {
        options.uid = 7;
        options.password = QString(); // an empty password still counts as passed
    }
    options.skipToken = skipToken;
    // An empty column means that no override was given. Assigning it anyway would test an empty
    // override, which is a different case.
    if (!tokenOverride.isEmpty()) options.tokenOverride = tokenOverride;
    const QString reply = ApiTestEnvironment::wait(
        client.transport()._secretPostInternal(QStringLiteral("/test/echo"), OvJson{{"a", 1}}, options));
    QCOMPARE(reply, QStringLiteral("{\"ok\":true}"));

    const auto requests = env.server().requests();
    QCOMPARE(requests.size(), 2); // the key, then the envelope
    // The last request is the envelope, and inner is its body as the server read it, so the order
    // checked is the one that really went over the wire.
    const OvJson inner = requests.last().inner;
    QCOMPARE(keysInOrder(inner), expected);
    // Only the token rows get here. The override row must show override-token even though
    // session-token is set on the transport.
    if (inner.contains("token"))
        QCOMPARE(fromStd(inner["token"].get<std::string>()),
                 tokenOverride.isEmpty() ? QStringLiteral("session-token") : tokenOverride);
    QVERIFY(inner["detail_error"] == OvJson(true));
    QCOMPARE(requests.last().headers.value("content-type"), QByteArray("application/json"));
}

void TestOvApiClient::expiredTokenReloginAndOneRetry_data()
{
    // Two posts are the refused one and its retry; one post means that the failed re-login ended
    // the matter.
    QTest::addColumn<bool>("reloginSucceeds");
    QTest::addColumn<int>("expectedPosts");
    QTest::newRow("re-login succeeds: one retry") << true << 2;
    QTest::newRow("re-login fails: first reply returned") << false << 1;
}

void TestOvApiClient::expiredTokenReloginAndOneRetry()
{
    QFETCH(bool, reloginSucceeds);
    QFETCH(int, expectedPosts);

    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    addEcho(env.server(), true);
    const qint64 uid = env.server().addUser(QStringLiteral("alice"), QStringLiteral("pw"));
    const QString oldToken = env.server().issueToken(uid);
    // The token is issued first and then expired, so the server knows it and answers
    // AUTH_TOKEN_EXPIRED, the error this test turns on.
    env.server().expireToken(oldToken);

    auto& client = OvApiClient::instance();
    client.transport().setAuthContext(false, oldToken);
    int relogins = 0;
    // The hook reports whether a new login worked. It captures locals by reference, which holds
    // because the wait below finishes the call before they go out of scope.
    client.transport().setOnRelogin([&]() -> QCoro::Task<bool> {
        ++relogins;
        if (!reloginSucceeds) co_return false;
        // The new token has to be on the transport before the hook returns true, since the retry
        // that follows is sent with it. Left out, the retry would carry the expired token again.
        OvApiClient::instance().transport().setAuthContext(false, env.server().issueToken(uid));
        co_return true;
    });

    OvSecretPostOptions options;
    options.uid = uid;
    options.password = QString();
    const auto reply = ApiTestEnvironment::wait(
        client.transport().secretPost(QStringLiteral("/test/echo"), OvJson{{"a", 1}}, options));
    QVERIFY(reply.has_value());
    // One in both rows: a failed re-login is not attempted a second time for the same request.
    QCOMPARE(relogins, 1);
    QCOMPARE(env.server().requestCount(QStringLiteral("/test/echo")), expectedPosts);
    const auto parsed = OvApiTransport::parseJsonMap(reply);
    if (reloginSucceeds)
        QVERIFY(*parsed == (OvJson{{"ok", true}}));
    else
        QCOMPARE(fromStd((*parsed)["error"].get<std::string>()), QStringLiteral("AUTH_TOKEN_EXPIRED"));
}

// Two requests leave with the same expired token. The later refusal must notice that the token has
// been renewed in the meantime and retry with it, without calling the hook again.
void TestOvApiClient::concurrentExpiredRequestsShareOneRelogin()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    addEcho(env.server(), true);
    const qint64 uid = env.server().addUser(QStringLiteral("bob"), QStringLiteral("pw"));
    const QString oldToken = env.server().issueToken(uid);
    env.server().expireToken(oldToken);
    // The second request's reply arrives after the first one already renewed the token.
    env.server().injectFault(QStringLiteral("/test/echo"), {.delayMs = 300, .times = 1});

    auto& client = OvApiClient::instance();
    client.transport().setAuthContext(false, oldToken);
    int relogins = 0;
    client.transport().setOnRelogin([&]() -> QCoro::Task<bool> {
        ++relogins;
        OvApiClient::instance().transport().setAuthContext(false, env.server().issueToken(uid));
        co_return true;
    });

    std::optional<QString> first, second;
    int done = 0;
    // A coroutine lambda reaches its captures through the lambda object, not through a copy in its
    // frame. run is a named local so that it outlives both calls; a temporary would be gone after
    // the first suspension.
    auto run = [&](std::optional<QString>& out) -> QCoro::Task<void> {
        OvJson body{{"n", 1}};
        out = co_await OvApiClient::instance().transport().secretPost(QStringLiteral("/test/echo"), body);
        ++done;
    };
    auto slow = run(first);
    // Waits until the server has the first request before starting the second. Without this the
    // two could arrive in either order and the delay could fall on the wrong one.
    QTRY_VERIFY(env.server().requestCount(QStringLiteral("/test/echo")) == 1);
    auto fast = run(second);
    // The macro keeps the event loop turning, which both coroutines need to make progress, and
    // gives up after five seconds.
    QTRY_COMPARE_WITH_TIMEOUT(done, 2, 5000);
    QCOMPARE(relogins, 1);
    QVERIFY(*OvApiTransport::parseJsonMap(first) == (OvJson{{"ok", true}}));
    QVERIFY(*OvApiTransport::parseJsonMap(second) == (OvJson{{"ok", true}}));
    // Each request is posted twice, once refused and once retried: 2 + 2 = 4. A third attempt by
    // either would show up here even if the answers were right.
    QCOMPARE(env.server().requestCount(QStringLiteral("/test/echo")), 4);
}

void TestOvApiClient::errorStatusWithEncryptedBodyIsRead_data()
{
    QTest::addColumn<bool>("errorBody");
    QTest::addColumn<QString>("reply");
    // The status is handed to onStatus and judged nowhere else: the encrypted body
    // decides, whether it carries an error or a normal result.
    QTest::newRow("error body")
        << true
        << R"({"error":"SERVER_ERROR","error_message":"Internal server error","error_detail":"Internal server error"})";
    QTest::newRow("normal body") << false << R"({"ok":true})";
}

// The two rows reach status 500 by different ways. The error row's handler sets it along with the
// error, while the normal row keeps the plain handler and has the injected fault change the status
// around its result.
void TestOvApiClient::errorStatusWithEncryptedBodyIsRead()
{
    QFETCH(bool, errorBody);
    QFETCH(QString, reply);
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    const QString path = QStringLiteral("/test/echo");
    if (errorBody) {
        env.server().onEnvelope(
            path,
            [](const auto&) {
                return TestServer::EnvelopeReply::error(QStringLiteral("SERVER_ERROR"),
                                                        QStringLiteral("Internal server error"), 500);
            },
            false);
    } else {
        addEcho(env.server());
        env.server().injectFault(path, {.status = 500});
    }
    int status = 0;
    OvSecretPostOptions options;
    // Starting from 0, the variable also shows whether the callback ran at all.
    options.onStatus = [&](int code) { status = code; };
    const auto text = ApiTestEnvironment::wait(OvApiClient::instance().transport().secretPost(path, {}, options));
    QCOMPARE(status, 500);
    QVERIFY(text);
    const std::optional<OvJson> read = OvApiTransport::parseJsonMap(text);
    QVERIFY(read);
    // Both sides are compared as parsed JSON, so spacing in the text does not matter. The body
    // received is printed on failure.
    QVERIFY2(*read == OvJson::parse(reply.toStdString()), read->dump().c_str());
}

void TestOvApiClient::unencryptedReplyFailsTheCall()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    addEcho(env.server());
    // The body is valid JSON with an error field, yet it was not encrypted like a real reply. It
    // must not reach the caller as if the server had said it, so the call yields no value.
    env.server().injectFault(QStringLiteral("/test/echo"), {.rawBody = QByteArray("{\"error\":\"proxy\"}")});
    // The expected message has to be announced before the call. QtTest also fails the test if it
    // never comes, so this line checks the critical log entry too.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("secretPost /test/echo failed"));
    const auto reply =
        ApiTestEnvironment::wait(OvApiClient::instance().transport().secretPost(QStringLiteral("/test/echo"), {}));
    QVERIFY(!reply);
}

void TestOvApiClient::authNoteReachesTheHook()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    env.server().onEnvelope(
        QStringLiteral("/test/note"),
        [](const auto&) {
            return TestServer::EnvelopeReply::ok({{"note", "Maintenance tonight"}});
        },
        false);
    QStringList notes;
    // The hook is set before the request because it runs while the reply is handled. Comparing the
    // whole list below also proves that it ran exactly once.
    OvApiClient::instance().transport().setOnAuthNote([&](const QString& note) { notes << note; });
    ApiTestEnvironment::wait(OvApiClient::instance().transport().secretPost(QStringLiteral("/test/note"), {}));
    QCOMPARE(notes, QStringList{"Maintenance tonight"});
}

// Blanks are trimmed before the slash is added, so " info " becomes "/info" and not "/ info ". An
// empty path turns into the root, and a path that already has its slash gets no second one.
void TestOvApiClient::normalizeApiPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("blanks around") << " info "
                                   << "/info";
    QTest::newRow("empty") << ""
                           << "/";
    QTest::newRow("already absolute") << "/user/login"
                                      << "/user/login";
    QTest::newRow("no leading slash") << "group/query_essence"
                                      << "/group/query_essence";
}

void TestOvApiClient::normalizeApiPath()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(OvApiTransport::normalizeApiPath(path), expected);
}

// The path brings a query of its own, s=old and keep=1. Values from the object replace entries of
// the same name, and the others stay: s ends as "a b" while keep is still 1.
void TestOvApiClient::queryValues()
{
    const OvJson query = {{"flag", true}, {"none", nullptr}, {"list", {1, 2}}, {"n", 5}, {"s", "a b"}};
    const QUrl url =
        OvApiTransport::buildRequestUri(QStringLiteral("http://h:7001"), QStringLiteral("x?s=old&keep=1"), query);
    const QUrlQuery q(url);
    QCOMPARE(q.queryItemValue("flag"), QStringLiteral("true"));
    // queryItemValue returns an empty string for a missing key as well as for an empty value. Only
    // this check shows that null keeps the key in the URL.
    QVERIFY(q.hasQueryItem("none"));
    QCOMPARE(q.queryItemValue("none"), QString());
    // A list goes out as one compact JSON text, here [1,2], rather than as repeated keys. Full
    // decoding undoes any percent-encoding before the comparison.
    QCOMPARE(q.queryItemValue("list", QUrl::FullyDecoded), QStringLiteral("[1,2]"));
    QCOMPARE(q.queryItemValue("n"), QStringLiteral("5"));
    QCOMPARE(q.queryItemValue("s", QUrl::FullyDecoded), QStringLiteral("a b"));
    QCOMPARE(q.queryItemValue("keep"), QStringLiteral("1"));
    QCOMPARE(url.path(), QStringLiteral("/x"));
}

// Truth is read from the end of the text: "Result: True" counts, while "\"True\"" ends in a quote
// and does not. Only the muted row names a restriction; AUTH_FAILED is an error but not one of
// these.
void TestOvApiClient::replyConventions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isTrue");
    QTest::addColumn<QString>("restriction");
    QTest::newRow("bare True") << "True" << true << "";
    QTest::newRow("ends in True") << "Result: True" << true << "";
    QTest::newRow("quoted True") << "\"True\"" << false << "";
    QTest::newRow("False") << "False" << false << "";
    QTest::newRow("muted") << " {\"error\":\"account_muted\"}" << false << "account_muted";
    QTest::newRow("other error") << "{\"error\":\"AUTH_FAILED\"}" << false << "";
    QTest::newRow("broken JSON") << "{oops" << false << "";
}

void TestOvApiClient::replyConventions()
{
    QFETCH(QString, text);
    QFETCH(bool, isTrue);
    QFETCH(QString, restriction);
    QCOMPARE(OvApiTransport::parseBool(text), isTrue);
    // An empty expected column stands for no restriction. The broken JSON row also needs this
    // function to return quietly instead of throwing, unlike parseJsonMap below.
    QCOMPARE(OvApiTransport::readRestrictionError(text).value_or(QString()), restriction);
    // A call that failed has no text and must read as false.
    QVERIFY(!OvApiTransport::parseBool(std::nullopt));
    if (text.startsWith(u'{'))
        QVERIFY_THROWS_EXCEPTION(std::exception, OvApiTransport::parseJsonMap(QStringLiteral("{oops")));
}

void TestOvApiClient::userAgent()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    // The version is set before the client is reset and used, so that both headers checked below
    // carry 1.2.3.
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.3"));
    OvApiClient::instance().resetForTests();
    ApiTestEnvironment::wait(OvApiClient::instance().server().fetchServerInfo());
    const auto requests = env.server().requests();
    QVERIFY(!requests.isEmpty());
    QCOMPARE(requests.first().headers.value("user-agent"), QByteArray("Orvane-Client/1.2.3 (official, qt6, linux)"));
    // The request console names itself apart.
    ApiTestEnvironment::wait(OvApiClient::instance().files().debugRequest(OvDebugRequestMethod::get,
                                                                          QStringLiteral("/info"), OvJson::object(),
                                                                          false, std::nullopt, std::nullopt, false));
    QCOMPARE(env.server().requests().last().headers.value("user-agent"), QByteArray("Orvane-Client-API-Debug/1.2.3"));
}

void TestOvApiClient::pinnedKeyBeatsLiveKey()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    addEcho(env.server());
    // Pins are filed under host and port without a scheme. If this text differed from what the
    // transport looks up, the pin would be missed and the live key fetched, which the zero counts
    // below would show.
    const QString authority = QStringLiteral("127.0.0.1:") + QString::number(env.server().httpPort());

    // The live key is garbage, the pin is the real key: requests still work.
    env.server().setServedPublicKeyPem(QByteArray("not a key"));
    ApiTestEnvironment::wait(RsaKeyTrustService::instance().saveKey(env.server().publicKeyPem(), authority));
    QVERIFY(ApiTestEnvironment::wait(OvApiClient::instance().transport().secretPost(QStringLiteral("/test/echo"), {})));
    QCOMPARE(env.server().requestCount(QStringLiteral("/get_rsa_pub")), 0);

    // A pin of another key wins over the real live key: the server cannot read the envelope.
    env.server().setServedPublicKeyPem(std::nullopt);
    // Saving under the same authority replaces the first pin. The live key is good again by now,
    // so the failure below can come only from the pin being used.
    ApiTestEnvironment::wait(RsaKeyTrustService::instance().saveKey(anotherPublicKeyPem(), authority));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("secretPost /test/echo failed"));
    QVERIFY(
        !ApiTestEnvironment::wait(OvApiClient::instance().transport().secretPost(QStringLiteral("/test/echo"), {})));
    QCOMPARE(env.server().requestCount(QStringLiteral("/get_rsa_pub")), 0);
}

void TestOvApiClient::unreadablePinFailsTheRequest()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    addEcho(env.server());
    const QString authority = QStringLiteral("127.0.0.1:") + QString::number(env.server().httpPort());
    // A pin that does not parse must not silently fall back to the live key.
    SettingsService::instance().setJsonValue(QStringLiteral("savedRsaKeysV1"),
                                             OvJson{{toStd(authority), "-----BEGIN PUBLIC KEY-----\nAAAA\n"}});
    RsaKeyTrustService::instance().resetForTests();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Failed to parse saved RSA public key"));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("secretPost /test/echo failed"));
    QVERIFY(
        !ApiTestEnvironment::wait(OvApiClient::instance().transport().secretPost(QStringLiteral("/test/echo"), {})));
    // The request fails before anything is sent: neither an envelope nor a question for the live
    // key reaches the server.
    QCOMPARE(env.server().requestCount(QStringLiteral("/test/echo")), 0);
    QCOMPARE(env.server().requestCount(QStringLiteral("/get_rsa_pub")), 0);
}

void TestOvApiClient::liveKeyIsFetchedOncePerBase()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    addEcho(env.server());
    for (int i = 0; i < 3; ++i)
        QVERIFY(
            ApiTestEnvironment::wait(OvApiClient::instance().transport().secretPost(QStringLiteral("/test/echo"), {})));
    // Three posts need one key fetch. Dropping the cache makes the fourth post fetch again, which
    // brings the count to 2.
    QCOMPARE(env.server().requestCount(QStringLiteral("/get_rsa_pub")), 1);
    OvApiClient::instance().transport().invalidateCache();
    QVERIFY(ApiTestEnvironment::wait(OvApiClient::instance().transport().secretPost(QStringLiteral("/test/echo"), {})));
    QCOMPARE(env.server().requestCount(QStringLiteral("/get_rsa_pub")), 2);
}

// Callers that ask the same thing while it is being asked share the request
// and its answer; once answered, the next caller asks again.
void TestOvApiClient::sameQuestionsAtOnceShareOneRequest()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    TestServer& server = env.server();
    const qint64 uid = server.addUser(QStringLiteral("bob"), QStringLiteral("pw"));
    OvApiClient::instance().transport().setAuthContext(false, server.issueToken(uid));
    // Slow answers keep the first requests in flight while the others ask.
    for (const QString& path : {QStringLiteral("/info"), QStringLiteral("/get_rsa_pub"), QStringLiteral("/chat/list")})
        server.injectFault(path, {.delayMs = 200, .times = 1});

    int done = 0;
    std::optional<OvServerConfig> firstInfo, secondInfo;
    std::optional<QList<OvChatListItem>> firstList, secondList;
    auto askInfo = [&](std::optional<OvServerConfig>& out) -> QCoro::Task<void> {
        out = co_await OvApiClient::instance().server().fetchServerInfo();
        ++done;
    };
    auto askList = [&](std::optional<QList<OvChatListItem>>& out) -> QCoro::Task<void> {
        out = co_await OvApiClient::instance().messages().queryChatList(uid, QStringLiteral("pw"));
        ++done;
    };
    // Each task runs on its own up to its first wait, and the event loop does not turn between
    // these four lines. All four questions are thus asked before any answer can arrive.
    auto infoA = askInfo(firstInfo);
    auto infoB = askInfo(secondInfo);
    auto listA = askList(firstList);
    auto listB = askList(secondList);
    QTRY_COMPARE_WITH_TIMEOUT(done, 4, 10000);
    QVERIFY(firstInfo && secondInfo);
    QCOMPARE(secondInfo->portTcp, firstInfo->portTcp);
    QVERIFY(firstList && secondList);
    QCOMPARE(server.requestCount(QStringLiteral("/info")), 1);
    QCOMPARE(server.requestCount(QStringLiteral("/get_rsa_pub")), 1);
    QCOMPARE(server.requestCount(QStringLiteral("/chat/list")), 1);

    // Sharing ends with the answer and the list is not cached: the same question asked now makes a
    // second request.
    QVERIFY(ApiTestEnvironment::wait(OvApiClient::instance().messages().queryChatList(uid, QStringLiteral("pw"))));
    QCOMPARE(server.requestCount(QStringLiteral("/chat/list")), 2);
}

void TestOvApiClient::callHelperLogsOnceAndFallsBack_data()
{
    QTest::addColumn<bool>("synchronous");
    QTest::addColumn<QString>("failure"); // none, before a wait, after a wait
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("expected");

    // Three cases for each of the two shapes make six rows. The case that fails after a wait is
    // added once below, since a synchronous call has nothing to wait for.
    for (const bool synchronous : {false, true}) {
        const QByteArray shape = synchronous ? "now, " : "task, ";
        QTest::newRow(QByteArray(shape + "result passes through").constData())
            << synchronous << QStringLiteral("none") << int(QtCriticalMsg) << 7;
        QTest::newRow(QByteArray(shape + "throws at once").constData())
            << synchronous << QStringLiteral("before") << int(QtCriticalMsg) << -1;
        QTest::newRow(QByteArray(shape + "logged as a warning").constData())
            << synchronous << QStringLiteral("before") << int(QtWarningMsg) << -1;
    }
    QTest::newRow("task, throws after a wait") << false << QStringLiteral("after") << int(QtCriticalMsg) << -1;
}

void TestOvApiClient::callHelperLogsOnceAndFallsBack()
{
    QFETCH(bool, synchronous);
    QFETCH(QString, failure);
    QFETCH(int, level);
    QFETCH(int, expected);

    // Has to be in place before the helper runs. The messages are read while it is still alive,
    // and its end restores QtTest's handler on every way out, the early return included.
    ApiLogCapture capture;
    const auto type = QtMsgType(level);
    int result = 0;
    if (synchronous) {
        // The helper takes a label for the log, the fallback, the work and the log level. A throw
        // inside the work must come out as -1 and not as an exception.
        result = OvApiTransport::attemptNow<int>(
            QStringLiteral("probe parse"), -1,
            [&]() -> int {
                if (failure != u"none") throw std::runtime_error("boom");
                return 7;
            },
            type);
    } else {
        result = ApiTestEnvironment::wait(OvApiTransport::attempt<int>(
            QStringLiteral("probe"), -1,
            [failure]() -> QCoro::Task<int> {
                if (failure == u"before") throw std::runtime_error("boom");
                // A real suspension, so that the throw below happens after the helper itself has
                // been suspended. The lambda reads its captured failure after this point, so the
                // helper has to keep the callable alive across the wait.
                co_await QCoro::sleepFor(std::chrono::milliseconds(1));
                if (failure == u"after") throw std::runtime_error("boom");
                co_return 7;
            },
            type));
    }
    QCOMPARE(result, expected);
    const auto& logged = ApiLogCapture::messages();
    // A result that passes through must leave no log entry, whatever level was handed in.
    if (expected == 7) {
        QVERIFY(logged.isEmpty());
        return;
    }
    QCOMPARE(logged.size(), 1);
    QCOMPARE(logged.first().first, type);
    // The text is the label, the word failed and the exception's message, so "probe" and "boom"
    // give "probe failed boom".
    QCOMPARE(logged.first().second,
             synchronous ? QStringLiteral("probe parse failed boom") : QStringLiteral("probe failed boom"));
}

void TestOvApiClient::familiesStandOnTheirOwnTransport()
{
    // An endpoint family is a class of its own: on a transport of its own it
    // resolves its own base address and caches its own server document.
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    // Built in order of need: the server family works on the transport, and the file family on
    // both.
    OvApiTransport transport;
    OvServerEndpoints server(transport);
    OvFileEndpoints files(transport, server);
    // The size limit comes from the server document, so this one call makes the transport resolve
    // its address and fetch /info.
    ApiTestEnvironment::wait(files.getMaxFileSize());
    QVERIFY(transport.cachedServerConfig());
    QCOMPARE(*transport.cachedBaseUrl(), env.server().httpBaseUrl());
    // The shared client must be untouched by the work done on the local transport. This also needs
    // it to start without a cached address, whatever ran before.
    QVERIFY(!OvApiClient::instance().transport().cachedBaseUrl());
    QVERIFY(!OvApiClient::instance().server().cachedServerConfig());
    QCOMPARE(env.server().requestCount(QStringLiteral("/info")), 1);
}

ORVANE_TEST_GUILESS_MAIN(TestOvApiClient)
#include "tst_api_ov_api_client.moc"
