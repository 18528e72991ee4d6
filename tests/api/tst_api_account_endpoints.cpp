// The account endpoints: request keys in order, the sign-in decision tree,
// token replies, registration, the captcha, sessions and devices.
#include "api/ov_api_client.h"
#include "api/ov_device_fields_source.h"
#include "route_families.h"
#include "support/api_test_environment.h"
#include "support/test_registry.h"

#include <QImage>
#include <QRegularExpression>
#include <QTest>

using ovtest::TestServer;

namespace {

// The device every token sign-in of these tests speaks for.
class FixedDevice : public OvDeviceFieldsSource
{
public:
    // These values come back in the assertions: "d3v1ce" and 3 in the sign-in body and the session
    // list, "desk" as the device's first display name.
    OvDeviceFields deviceFields() override { return {QStringLiteral("d3v1ce"), QStringLiteral("desk"), 3}; }
};

template <typename T>
T run(QCoro::Task<T>&& task)
{
    return ApiTestEnvironment::wait(std::move(task));
}

// The server answers path with exactly this decrypted text.
void answer(TestServer& server, const QString& path, const QByteArray& text, bool requiresAuth = false)
{
    // The handler runs after this function has returned, so it holds its own copy of text.
    server.onEnvelope(
        path, [text](const TestServer::EnvelopeRequest&) { return TestServer::EnvelopeReply::bare(text); },
        requiresAuth);
}

// Keeps the order in which the object lists its keys. The tests compare whole lists, so a key that
// moves, appears or disappears fails them.
QStringList keyNames(const OvJson& object)
{
    QStringList keys;
    for (const auto& [key, value] : object.items())
        keys << fromStd(key);
    return keys;
}

OvJson lastBody(TestServer& server, const QString& path)
{
    // Searches from the newest request back, so a test that calls one path several times reads the
    // body it sent last. A path that was not requested gives a default OvJson, and the key
    // comparison then fails.
    const auto requests = server.requests();
    for (auto it = requests.crbegin(); it != requests.crend(); ++it) {
        if (it->path == path) return it->inner;
    }
    return {};
}

// The marker keeps an absent value apart from an empty text, which would otherwise print the same.
QString optionalText(const std::optional<QString>& value)
{
    return value ? *value : QStringLiteral("<none>");
}

QString optionalNumber(const std::optional<qint64>& value)
{
    return value ? QString::number(*value) : QStringLiteral("<none>");
}

} // namespace

class TestAccountEndpoints : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("QT_LOGGING_RULES", "TestServer.debug=false");
        // The endpoints are given a pointer to the device, so it has to outlive this function;
        // static storage keeps it for the whole run.
        static FixedDevice device;
        OvAccountEndpoints::setDeviceFieldsSource(&device);
    }

    void signInDecisionTree_data();
    void signInDecisionTree();
    void signInRequestBodies();
    void externalSignIn_data();
    void externalSignIn();
    void renewalAndValidation_data();
    void renewalAndValidation();
    void registrationKeysAndCaptcha();
    void captchaReplies_data();
    void captchaReplies();
    void sessionsAndDevicesAgainstTheServer();
    void listReading_data();
    void listReading();
    void actionReplies_data();
    void actionReplies();
    void deviceDisplayName();
};

void TestAccountEndpoints::signInDecisionTree_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("legacy");
    QTest::addColumn<QString>("expected"); // mode|error|fallback|token|expiresAt|refresh|refreshExpiresAt

    // The refresh expiry is counted from expires_at: 1000 + 500 = 1500.
    QTest::newRow("token reply")
        << QByteArray(R"({"token":"t","expires_at":1000,"refresh_token":"r","refresh_expires_in":500})") << false
        << "jwt|<none>|0|t|1000|r|1500";
    QTest::newRow("no refresh expiry") << QByteArray(R"({"token":"t","expires_at":1000,"refresh_token":"r"})") << false
                                       << "jwt|<none>|0|t|1000|r|<none>";
    // An empty refresh token has to read as absent, not as an empty text.
    QTest::newRow("empty refresh token") << QByteArray(R"({"token":"t","expires_at":1000,"refresh_token":""})") << false
                                         << "jwt|<none>|0|t|1000|<none>|<none>";
    // Both numbers lose their fraction before they are added: 1000 + 10 = 1010, where adding first
    // would give 1011.
    QTest::newRow("fractional expiry") << QByteArray(R"({"token":"t","expires_at":1000.9,"refresh_expires_in":10.5})")
                                       << false << "jwt|<none>|0|t|1000|<none>|1010";
    // A token alone is enough for a jwt result; both expiry times stay unset.
    QTest::newRow("no expiry at all") << QByteArray(R"({"token":"t"})") << false
                                      << "jwt|<none>|0|t|<none>|<none>|<none>";
    // A null error does not count as an error, so the token beside it is accepted.
    QTest::newRow("null error with token")
        << QByteArray(R"({"error":null,"token":"t"})") << false << "jwt|<none>|0|t|<none>|<none>|<none>";
    // A field of the wrong kind fails the whole reply as networkError. The token is not handed out
    // with the bad expiry left off.
    QTest::newRow("expiry as text") << QByteArray(R"({"token":"t","expires_at":"1000"})") << false
                                    << "legacy|networkError|0|<none>|<none>|<none>|<none>";
    QTest::newRow("expiry out of range") << QByteArray(R"({"token":"t","expires_at":1e300})") << false
                                         << "legacy|networkError|0|<none>|<none>|<none>|<none>";
    // Each number fits a signed 64-bit integer, whose limit is about 9.22e18, but their sum of
    // 1.8e19 does not. The overflow has to be noticed and reported as a failed reply.
    QTest::newRow("refresh time past the 64-bit range")
        << QByteArray(R"({"token":"t","expires_at":9000000000000000000,"refresh_expires_in":9000000000000000000})")
        << false << "legacy|networkError|0|<none>|<none>|<none>|<none>";
    // The bare word True carries no token. For a token request it sets the fallback flag; the next
    // row sends the same reply to a legacy request, where it is a plain success without the flag.
    QTest::newRow("True to a token request")
        << QByteArray("True") << false << "legacy|<none>|1|<none>|<none>|<none>|<none>";
    QTest::newRow("True to a legacy request")
        << QByteArray("True") << true << "legacy|<none>|0|<none>|<none>|<none>|<none>";
    QTest::newRow("False") << QByteArray("False") << false << "legacy|authFailed|0|<none>|<none>|<none>|<none>";
    // With quotes this is a JSON string and not the bare word, so it is refused like False.
    QTest::newRow("quoted true") << QByteArray(R"("True")") << false
                                 << "legacy|authFailed|0|<none>|<none>|<none>|<none>";
    // This code and the next row's auth_failed both come out as authFailed.
    QTest::newRow("invalid password") << QByteArray(R"({"error":"AUTH_INVALID_PASSWORD"})") << false
                                      << "legacy|authFailed|0|<none>|<none>|<none>|<none>";
    QTest::newRow("auth_failed") << QByteArray(R"({"error":"auth_failed"})") << false
                                 << "legacy|authFailed|0|<none>|<none>|<none>|<none>";
    QTest::newRow("token limit") << QByteArray(R"({"error":"token_limit_reached"})") << false
                                 << "legacy|tokenLimitReached|0|<none>|<none>|<none>|<none>";
    QTest::newRow("pending activation") << QByteArray(R"({"error":"pending_activation"})") << false
                                        << "legacy|pendingActivation|0|<none>|<none>|<none>|<none>";
    QTest::newRow("banned") << QByteArray(R"({"error":"account_banned"})") << false
                            << "legacy|accountBanned|0|<none>|<none>|<none>|<none>";
    // The banned code counts in lower case only; in capitals it falls to serverError like an
    // unknown code.
    QTest::newRow("banned in capitals") << QByteArray(R"({"error":"ACCOUNT_BANNED"})") << false
                                        << "legacy|serverError|0|<none>|<none>|<none>|<none>";
    QTest::newRow("rate limited") << QByteArray(R"({"error":"RATE_LIMITED"})") << false
                                  << "legacy|serverError|0|<none>|<none>|<none>|<none>";
    // An error that is present but not a text still counts as an error, without a more precise
    // name.
    QTest::newRow("error not a text") << QByteArray(R"({"error":5})") << false
                                      << "legacy|serverError|0|<none>|<none>|<none>|<none>";
    // A readable object with neither token nor error is a serverError, while the next row's
    // unreadable text is a networkError.
    QTest::newRow("object without token")
        << QByteArray(R"({"ok":true})") << false << "legacy|serverError|0|<none>|<none>|<none>|<none>";
    QTest::newRow("broken JSON") << QByteArray("{not json") << false
                                 << "legacy|networkError|0|<none>|<none>|<none>|<none>";
}

void TestAccountEndpoints::signInDecisionTree()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, legacy);
    QFETCH(QString, expected);
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    answer(env.server(), QStringLiteral("/auth/login"), reply);

    // Neither uid 7 nor the password needs to exist on the server, because the fixed answer
    // replaces the login handling for this path.
    const OvLoginResult r = run(OvApiClient::instance().accounts().login(7, QStringLiteral("pw"), legacy));
    // Joining the seven fields into one text lets a failing row show the complete result at once,
    // in the order given beside the expected column.
    const QString actual = QStringList{r.mode == OvAuthMode::jwt ? "jwt" : "legacy",
                                       optionalText(r.error),
                                       r.legacyFallback ? "1" : "0",
                                       optionalText(r.token),
                                       optionalNumber(r.expiresAt),
                                       optionalText(r.refreshToken),
                                       optionalNumber(r.refreshExpiresAt)}
                               .join(u'|');
    QCOMPARE(actual, expected);
}

void TestAccountEndpoints::signInRequestBodies()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    // This test leaves the server's own login handling in place, so it needs a real account with a
    // matching password.
    const qint64 uid = env.server().addUser(QStringLiteral("bob"), QStringLiteral("secret"));
    auto& client = OvApiClient::instance();

    const OvLoginResult token = run(client.accounts().login(uid, QStringLiteral("secret"), false));
    // Also guards the sign-out further down, which dereferences the token.
    QVERIFY(token.isJwtWithToken());
    const OvJson body = lastBody(env.server(), QStringLiteral("/auth/login"));
    // A token request names the device between the jwt flag and the credentials; the legacy
    // request below leaves out jwt and the device keys.
    QCOMPARE(keyNames(body),
             (QStringList{"jwt", "device_id", "device_name", "platform", "uid", "password", "detail_error"}));
    QVERIFY(body["device_id"] == OvJson("d3v1ce"));
    QVERIFY(body["platform"] == OvJson(3));

    const OvLoginResult plain = run(client.accounts().login(uid, QStringLiteral("secret"), true));
    QVERIFY(!plain.error);
    QCOMPARE(plain.mode, OvAuthMode::legacy);
    QCOMPARE(keyNames(lastBody(env.server(), QStringLiteral("/auth/login"))),
             (QStringList{"uid", "password", "detail_error"}));

    // Sign-out of one token sends that token, whatever the current context.
    client.transport().setAuthContext(true, std::nullopt);
    // The context holds no token at this point, so the one in the body can come only from the
    // argument.
    run(client.accounts().logoutCurrentToken(*token.token));
    QCOMPARE(keyNames(lastBody(env.server(), QStringLiteral("/auth/logout"))), (QStringList{"token", "detail_error"}));
    // Asks the server's token store as well, since the right request keys alone would not prove
    // that the token has ended.
    QCOMPARE(env.server().tokens().lookup(*token.token).state, ovtest::TokenStore::State::Expired);
}

void TestAccountEndpoints::externalSignIn_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("expected"); // error, or the token
    QTest::newRow("token") << QByteArray(R"({"token":"t","expires_at":5})") << "t";
    // The password sign-in turns this reply into a legacy fallback, but an external sign-in has
    // none, so it is an error here.
    QTest::newRow("bare True is refused") << QByteArray("True") << "serverError";
    // The row names the code in capitals and the next one in lower case; each has its own result.
    QTest::newRow("not linked") << QByteArray(R"({"error":"EXTERNAL_NOT_LINKED"})") << "externalNotLinked";
    QTest::newRow("invalid token") << QByteArray(R"({"error":"external_token_invalid"})") << "externalTokenInvalid";
    QTest::newRow("user banned") << QByteArray(R"({"error":"RESOURCE_USER_BANNED"})") << "userBanned";
    // The password sign-in reports this code as pendingActivation. The external one does not tell
    // it apart and gives serverError.
    QTest::newRow("other") << QByteArray(R"({"error":"pending_activation"})") << "serverError";
    QTest::newRow("no token") << QByteArray(R"({})") << "serverError";
    QTest::newRow("expiry as text") << QByteArray(R"({"token":"t","expires_at":"5"})") << "networkError";
}

void TestAccountEndpoints::externalSignIn()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, expected);
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    answer(env.server(), QStringLiteral("/auth/external/login"), reply);
    const OvLoginResult r = run(OvApiClient::instance().accounts().loginWithExternalToken(QStringLiteral("ext")));
    // Reading the token is valid only because a result without an error is expected to carry one.
    QCOMPARE(r.error ? *r.error : *r.token, expected);
    // The device keys are sent here too, but neither a uid nor a password.
    QCOMPARE(keyNames(lastBody(env.server(), QStringLiteral("/auth/external/login"))),
             (QStringList{"external_token", "device_id", "device_name", "platform", "detail_error"}));
}

void TestAccountEndpoints::renewalAndValidation_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("expected");
    QTest::newRow("refresh: token") << "/auth/refresh" << QByteArray(R"({"token":"n","expires_at":9})") << "n";
    // For a renewal the token decides: it is accepted even though an error stands beside it,
    // unlike an error reply to a sign-in without a token.
    QTest::newRow("refresh: error object") << "/auth/refresh" << QByteArray(R"({"error":"x","token":"n"})") << "n";
    QTest::newRow("refresh: no token") << "/auth/refresh" << QByteArray(R"({"error":"AUTH_REFRESH_INVALID"})")
                                       << "<none>";
    QTest::newRow("refresh: True") << "/auth/refresh" << QByteArray("True") << "<none>";
    // As with sign-in, an expiry of the wrong kind discards the whole reply, including its usable
    // token.
    QTest::newRow("refresh: expiry as text")
        << "/auth/refresh" << QByteArray(R"({"token":"n","expires_at":"9"})") << "<none>";
    QTest::newRow("validate: valid") << "/auth/validate" << QByteArray(R"({"valid":true})") << "true";
    // An error object is a definite no. The last row's reply is no object at all and gives no
    // verdict, so a caller can tell a refused token from an unusable answer.
    QTest::newRow("validate: error object") << "/auth/validate" << QByteArray(R"({"error":"AUTH_FAILED"})") << "false";
    // Only the JSON value true counts as valid; the number 1 does not.
    QTest::newRow("validate: valid as 1") << "/auth/validate" << QByteArray(R"({"valid":1})") << "false";
    QTest::newRow("validate: no object") << "/auth/validate" << QByteArray("True") << "<none>";
}

void TestAccountEndpoints::renewalAndValidation()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, reply);
    QFETCH(QString, expected);
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    answer(env.server(), path, reply);
    auto& client = OvApiClient::instance();
    // Validation sends this token in its body. Renewal sends the refresh token it is given and
    // leaves this one out, as the two key lists below show.
    client.transport().setAuthContext(false, QStringLiteral("current-token"));
    QString actual;
    if (path == u"/auth/refresh") {
        const auto result = run(client.accounts().refreshToken(QStringLiteral("rt")));
        // A missing result and a result without a token print alike, so the rows do not tell these
        // two apart.
        actual = result ? optionalText(result->token) : QStringLiteral("<none>");
        QCOMPARE(keyNames(lastBody(env.server(), path)), (QStringList{"refresh_token", "detail_error"}));
    } else {
        const auto valid = run(client.accounts().validateToken());
        actual = valid ? (*valid ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("<none>");
        QCOMPARE(keyNames(lastBody(env.server(), path)), (QStringList{"token", "detail_error"}));
    }
    QCOMPARE(actual, expected);
}

// The steps build on one another: a captcha is spent, a second one registers carol, and the later
// steps need her account for the taken name, the password reset and the activation.
void TestAccountEndpoints::registrationKeysAndCaptcha()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    auto& client = OvApiClient::instance();

    const auto captcha = run(client.accounts().getCaptcha());
    QVERIFY(captcha);
    QCOMPARE(captcha->stamp, QStringLiteral("1000")); // a number becomes its digits
    // A picture that decodes, showing a four-digit answer.
    QImage picture;
    // The pic field is base64 text of a PNG file, so it must be decoded before the image can be
    // loaded.
    QVERIFY(picture.loadFromData(QByteArray::fromBase64(captcha->pic.toLatin1()), "PNG"));
    QVERIFY(picture.width() > picture.height() && picture.height() >= 28);
    // Read before the first attempt, because that attempt uses the stamp up and the right answer
    // is still needed to prove it.
    const QString firstAnswer = env.server().captchaAnswer(captcha->stamp);
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9]{4}$")).match(firstAnswer).hasMatch());

    QCOMPARE(run(client.accounts().registerAccount(QStringLiteral("carol"), QStringLiteral("pw"),
                                                   QStringLiteral("wrong"), captcha->stamp, std::nullopt)),
             RegisterResult::captchaInvalid);
    // Without an email the key is left out of the body and not sent as null.
    QCOMPARE(keyNames(lastBody(env.server(), QStringLiteral("/auth/register"))),
             (QStringList{"username", "password", "captcha_stamp", "captcha_code", "detail_error"}));
    // A wrong answer used the stamp up: its right answer no longer counts.
    QCOMPARE(run(client.accounts().registerAccount(QStringLiteral("carol"), QStringLiteral("pw"), firstAnswer,
                                                   captcha->stamp, std::nullopt)),
             RegisterResult::captchaInvalid);

    // The first stamp is spent, so a successful registration needs a fresh one.
    const auto second = run(client.accounts().getCaptcha());
    const QString answer = env.server().captchaAnswer(second->stamp);
    QCOMPARE(answer.size(), 4);
    QCOMPARE(run(client.accounts().registerAccount(QStringLiteral("carol"), QStringLiteral("pw"), answer, second->stamp,
                                                   std::nullopt, QStringLiteral("carol@example.org"))),
             RegisterResult::success);
    // The email goes between the password and the captcha keys, although it is the last argument
    // of the call.
    QCOMPARE(keyNames(lastBody(env.server(), QStringLiteral("/auth/register"))),
             (QStringList{"username", "password", "email", "captcha_stamp", "captcha_code", "detail_error"}));
    QVERIFY(env.server().data().userByName(QStringLiteral("carol")));

    // A stamp without an answer goes alone; a taken name fails.
    QCOMPARE(run(client.accounts().registerAccount(QStringLiteral("carol"), QStringLiteral("pw"), std::nullopt,
                                                   std::nullopt, QStringLiteral("web-token"))),
             RegisterResult::failed);
    // The fifth argument travels as captcha_token and takes the place of both the stamp and the
    // code.
    QCOMPARE(keyNames(lastBody(env.server(), QStringLiteral("/auth/register"))),
             (QStringList{"username", "password", "captcha_token", "detail_error"}));

    QVERIFY(run(client.accounts().forgotPassword(QStringLiteral("carol@example.org"))));
    // A wrong code is refused, and the mailed code still works afterwards; the captcha stamp above
    // did not survive a wrong answer.
    QVERIFY(!run(client.accounts().resetPassword(QStringLiteral("carol@example.org"), 1, QStringLiteral("new"))));
    const QString mailed = ovtest::passwordResetCodeFor(env.server(), QStringLiteral("carol@example.org"));
    // The code arrives as text in the mail but is passed to the call as a number.
    QVERIFY(run(client.accounts().resetPassword(QStringLiteral("carol@example.org"), mailed.toLongLong(),
                                                QStringLiteral("new"))));
    // The reset code uses the key activate_code, the same one the account activation below sends.
    QCOMPARE(keyNames(lastBody(env.server(), QStringLiteral("/auth/reset_password"))),
             (QStringList{"email", "activate_code", "new_pwd", "detail_error"}));
    const qint64 carol = env.server().data().userByName(QStringLiteral("carol"))->uid;
    // The code is taken straight from the server, so activation is tested without reading a mail.
    const QString code = env.server().issueActivationCode(carol);
    QVERIFY(run(client.accounts().activateAccount(carol, code.toLongLong())));
    QCOMPARE(keyNames(lastBody(env.server(), QStringLiteral("/auth/activate"))),
             (QStringList{"uid", "activate_code", "detail_error"}));
}

void TestAccountEndpoints::captchaReplies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected"); // "pic|stamp" or <none>
    QTest::newRow("text stamp") << 200 << QByteArray(R"({"pic":"aGk=","stamp":"s1"})") << "aGk=|s1";
    // An absent stamp becomes the text "null" and the captcha still counts, while a picture that
    // is not a text makes the reply unusable.
    QTest::newRow("missing stamp") << 200 << QByteArray(R"({"pic":"aGk="})") << "aGk=|null";
    QTest::newRow("empty object") << 200 << QByteArray("{}") << "<none>";
    QTest::newRow("pic not a text") << 200 << QByteArray(R"({"pic":1,"stamp":2})") << "<none>";
    QTest::newRow("not an object") << 200 << QByteArray("[1]") << "<none>";
    // The body would be acceptable with status 200, so this row shows that the status alone
    // rejects it.
    QTest::newRow("error status") << 500 << QByteArray(R"({"pic":"aGk=","stamp":1})") << "<none>";
}

void TestAccountEndpoints::captchaReplies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    // The captcha is fetched by a plain GET, so the handler can set the HTTP status too. It copies
    // both values because it runs after this statement.
    env.server().onPlain("GET", QStringLiteral("/auth/captcha"), [status, body](const ovtest::HttpRequest&) {
        return ovtest::HttpResponse::json(status, body);
    });
    const auto captcha = run(OvApiClient::instance().accounts().getCaptcha());
    QCOMPARE(captcha ? captcha->pic + u'|' + captcha->stamp : QStringLiteral("<none>"), expected);
}

void TestAccountEndpoints::sessionsAndDevicesAgainstTheServer()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    const qint64 uid = env.server().addUser(QStringLiteral("dave"), QStringLiteral("pw"));
    auto& client = OvApiClient::instance();
    // Signing in twice gives the account two sessions. The second token becomes the current one,
    // and the first is there to be ended by revokeAllOtherSessions().
    const OvLoginResult other = run(client.accounts().login(uid, QStringLiteral("pw"), false));
    const OvLoginResult mine = run(client.accounts().login(uid, QStringLiteral("pw"), false));
    client.transport().setAuthContext(false, mine.token);

    const auto sessions = run(client.accounts().listSessions());
    QVERIFY(sessions);
    // Both sign-ins came from the same device and still count as separate sessions.
    QCOMPARE(sessions->sessions.size(), 2);
    QCOMPARE(sessions->maxPerUser, 10);
    // The server marks the session whose token made the request. The iterator points into
    // sessions, which must stay alive and unchanged while current->id is used for the rename
    // below.
    const auto current = std::find_if(sessions->sessions.cbegin(), sessions->sessions.cend(),
                                      [](const OvAuthTokenInfo& s) { return s.isCurrent; });
    QVERIFY(current != sessions->sessions.cend());
    QCOMPARE(current->deviceId, QStringLiteral("d3v1ce"));
    QCOMPARE(current->platform, 3);
    QCOMPARE(keyNames(lastBody(env.server(), QStringLiteral("/auth/sessions/list"))),
             (QStringList{"token", "detail_error"}));

    QCOMPARE(run(client.accounts().listDevices())->devices.first().displayName(), QStringLiteral("desk"));
    // The result has three outcomes: done, refused, or no usable answer. Comparing with a filled
    // optional rules out the last two.
    QCOMPARE(run(client.accounts().updateDeviceLabel(QStringLiteral("d3v1ce"), QStringLiteral("laptop"))),
             std::optional<bool>(true));
    // The new label now wins over the device name that was shown before.
    QCOMPARE(run(client.accounts().listDevices())->devices.first().displayName(), QStringLiteral("laptop"));
    QCOMPARE(run(client.accounts().renameSession(current->id, QStringLiteral("work"))), std::optional<bool>(true));
    const auto renamed = run(client.accounts().listSessions());
    // Looks for the label on the current session in a freshly fetched list, so a rename that hit
    // the other session would fail.
    QVERIFY(std::any_of(renamed->sessions.cbegin(), renamed->sessions.cend(),
                        [](const OvAuthTokenInfo& s) { return s.isCurrent && s.label == u"work"; }));
    QCOMPARE(run(client.accounts().revokeAllOtherSessions()), std::optional<bool>(true));
    // The first sign-in's token must have ended on the server, and the list fetched next with the
    // second token shows that one session is left.
    QCOMPARE(env.server().tokens().lookup(*other.token).state, ovtest::TokenStore::State::Expired);
    QCOMPARE(run(client.accounts().listSessions())->sessions.size(), 1);
    // An unknown session is answered with a refusal, so the result is false and not an empty
    // optional.
    QCOMPARE(run(client.accounts().revokeSession(QStringLiteral("nope"), 12345)), std::optional<bool>(false));
    QCOMPARE(keyNames(lastBody(env.server(), QStringLiteral("/auth/sessions/revoke"))),
             (QStringList{"session_id", "target_uid", "token", "detail_error"}));
}

void TestAccountEndpoints::listReading_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("expected");
    // The bare 7 is skipped, the empty session_id gives way to jti, and 6.7 is cut to 6, which
    // makes "j1/5/6" with a limit of 3.
    QTest::newRow("sessions under tokens, numbers skipped")
        << "/auth/sessions/list"
        << QByteArray(R"({"tokens":[7,{"session_id":"","jti":"j1","created_at":5,"last_seen":6.7}],"max_per_user":3})")
        << "j1/5/6|3";
    // With both names present, issued_at wins over created_at and last_seen_at over last_seen,
    // giving 1 and 3. The absent limit reads as 0.
    QTest::newRow("session keys tried in their order")
        << "/auth/sessions/list"
        << QByteArray(
               R"({"sessions":[{"session_id":"s","issued_at":1,"created_at":2,"last_seen_at":3,"last_seen":4}]})")
        << "s/1/3|0";
    // A null list counts as absent, so tokens is tried next. The two times are not in the reply
    // and read as 0.
    QTest::newRow("null sessions falls back to tokens")
        << "/auth/sessions/list" << QByteArray(R"({"sessions":null,"tokens":[{"jti":"k"}]})") << "k/0/0|0";
    // A value of the wrong kind in place of the list reads as an empty list, and the result is
    // still present.
    QTest::newRow("sessions not a list") << "/auth/sessions/list" << QByteArray(R"({"sessions":"x"})") << "|0";
    // One bad entry fails the complete list, even though its session_id is usable.
    QTest::newRow("expires_at of the wrong kind fails")
        << "/auth/sessions/list" << QByteArray(R"({"sessions":[{"session_id":"s","expires_at":"soon"}]})") << "<none>";
    QTest::newRow("session time out of range fails")
        << "/auth/sessions/list" << QByteArray(R"({"sessions":[{"session_id":"s","issued_at":-1e300}]})") << "<none>";
    // 1e19 is above the signed 64-bit limit of about 9.22e18, and this fails the reply although
    // the session list itself is fine.
    QTest::newRow("max_per_user out of range fails")
        << "/auth/sessions/list" << QByteArray(R"({"sessions":[],"max_per_user":1e19})") << "<none>";
    // Devices prefer last_seen, the reverse of the order used for sessions. The first entry
    // therefore gives 9 and not 1; the second has only last_seen_at and gives 2.
    QTest::newRow("devices: last_seen before last_seen_at")
        << "/auth/devices/list"
        << QByteArray(
               R"({"devices":[{"device_id":"d","last_seen":9,"last_seen_at":1},{"device_id":"e","last_seen_at":2}]})")
        << "d/9,e/2";
    QTest::newRow("devices: label of the wrong kind fails")
        << "/auth/devices/list" << QByteArray(R"({"devices":[{"device_id":"d","label":5}]})") << "<none>";
    // An error object has no device list and reads as an empty one. The next row's reply is no
    // object and gives no result.
    QTest::newRow("devices: error object reads as empty")
        << "/auth/devices/list" << QByteArray(R"({"error":"x"})") << "";
    QTest::newRow("devices: no object") << "/auth/devices/list" << QByteArray("False") << "<none>";
}

void TestAccountEndpoints::listReading()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, reply);
    QFETCH(QString, expected);
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    answer(env.server(), path, reply);
    auto& client = OvApiClient::instance();
    client.transport().setAuthContext(false, QStringLiteral("t"));
    // Stays in place when the call gives no result. An empty device list overwrites it with an
    // empty text, so the two cases compare differently.
    QString actual = QStringLiteral("<none>");
    if (path == u"/auth/sessions/list") {
        if (const auto result = run(client.accounts().listSessions())) {
            QStringList items;
            // The columns are id, creation time and last use; the session limit follows after the
            // bar.
            for (const OvAuthTokenInfo& s : result->sessions)
                items << QStringLiteral("%1/%2/%3").arg(s.id).arg(s.createdAt).arg(s.lastSeen);
            actual = items.join(u',') + u'|' + QString::number(result->maxPerUser);
        }
    } else if (const auto result = run(client.accounts().listDevices())) {
        QStringList items;
        for (const OvDeviceInfo& d : result->devices)
            items << QStringLiteral("%1/%2").arg(d.deviceId).arg(d.lastSeenAt);
        actual = items.join(u',');
    }
    QCOMPARE(actual, expected);
}

void TestAccountEndpoints::actionReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("expected");
    QTest::newRow("success") << QByteArray(R"({"success":true})") << "true";
    // The text "true" is not the JSON value true, so the action counts as refused.
    QTest::newRow("success as text") << QByteArray(R"({"success":"true"})") << "false";
    QTest::newRow("error object") << QByteArray(R"({"error":"PERMISSION_DENIED"})") << "false";
    // Without an object there is no verdict to read, so the result is empty and not false.
    QTest::newRow("no object") << QByteArray("True") << "<none>";
}

void TestAccountEndpoints::actionReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, expected);
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    answer(env.server(), QStringLiteral("/auth/devices/revoke"), reply);
    OvApiClient::instance().transport().setAuthContext(false, QStringLiteral("t"));
    const auto result = run(OvApiClient::instance().accounts().revokeDevice(QStringLiteral("d")));
    // Spells out the three outcomes, so that a refusal and an unusable reply cannot pass for each
    // other.
    QCOMPARE(result ? (*result ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("<none>"),
             expected);
}

// Fills in the names from the weakest to the strongest: the id shows until a device name is set,
// and the label then wins over both. It needs no server.
void TestAccountEndpoints::deviceDisplayName()
{
    OvDeviceInfo device;
    device.deviceId = QStringLiteral("id");
    QCOMPARE(device.displayName(), QStringLiteral("id"));
    device.deviceName = QStringLiteral("name");
    QCOMPARE(device.displayName(), QStringLiteral("name"));
    device.label = QStringLiteral("label");
    QCOMPARE(device.displayName(), QStringLiteral("label"));
}

ORVANE_TEST_GUILESS_MAIN(TestAccountEndpoints)
#include "tst_api_account_endpoints.moc"
