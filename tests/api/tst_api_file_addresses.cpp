// File addresses, file metadata with its caches, text files and the request console.
#include "api/ov_api_client.h"
#include "support/api_test_environment.h"
#include "support/test_registry.h"

#include <QTest>

using ovtest::TestServer;

// Runs the client's file calls against a local test server and compares addresses, metadata, text
// and console output. A slot ending in _data fills the table that Qt Test feeds, row by row, to
// the slot of the same name. Slots that send requests build their own ApiTestEnvironment, but they
// reach the client through the single OvApiClient instance, so each must set the server and auth
// context it relies on.
class TestFileAddresses : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addressesEncodeTheHash();
    void thumbnailFromFileUrl_data();
    void thumbnailFromFileUrl();
    void metadataFallsBackToHead_data();
    void metadataFallsBackToHead();
    void metadataRetryGate();
    void textFileStatus();
    void consoleMasksSecrets();
    void consoleSealedRequestCarriesCredentials();
    void consoleRefusesCredentialsOutsideAnEnvelope_data();
    void consoleRefusesCredentialsOutsideAnEnvelope();
    void consoleMasking_data();
    void consoleMasking();
    void consoleReportsTransportErrors();
};

void TestFileAddresses::addressesEncodeTheHash()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    auto& client = OvApiClient::instance();
    const QString base = env.server().httpBaseUrl();
    // The hash has to stay one path segment: left alone, the slash in a/b+c would split it in two,
    // so it travels as a%2Fb%2Bc.
    QCOMPARE(ApiTestEnvironment::wait(client.files().getFileUrl(QStringLiteral("a/b+c"))),
             base + QStringLiteral("/file/get_file/a%2Fb%2Bc"));
    // In a path a space is written %20; the plus sign stands for a space only in form-encoded
    // text.
    QCOMPARE(ApiTestEnvironment::wait(client.files().getThumbnailUrl(QStringLiteral("x y"))),
             base + QStringLiteral("/file/get_thumbnail/x%20y"));
    QCOMPARE(ApiTestEnvironment::wait(client.files().getStickerUrl(QStringLiteral("s/1"))),
             base + QStringLiteral("/sticker/get/s%2F1"));
}

void TestFileAddresses::thumbnailFromFileUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    // An address without /file/get_file/ has no thumbnail. The empty expected text stands for "no
    // value", because the slot below unwraps the result with value_or(QString()).
    QTest::newRow("none") << "http://h/other/x"
                          << "";
    // Only the first /file/get_file/ is exchanged; the second belongs to the rest of the address
    // and must survive.
    QTest::newRow("first of two") << "http://h/file/get_file/a/file/get_file/b"
                                  << "http://h/file/get_thumbnail/a/file/get_file/b";
}

void TestFileAddresses::thumbnailFromFileUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(OvFileEndpoints::thumbnailUrlFromFileUrl(url).value_or(QString()), expected);
}

// Each row pairs a Content-Disposition header with the file name to be read from it. An empty
// header means that the server sends none.
void TestFileAddresses::metadataFallsBackToHead_data()
{
    QTest::addColumn<QByteArray>("disposition");
    QTest::addColumn<QString>("name");
    // filename* is percent-decoded as UTF-8, so %E6%8A%A5 and %E5%91%8A become the two characters
    // before .pdf. The plain name stands first in the header, which shows that position does not
    // decide.
    QTest::newRow("encoded name wins")
        << QByteArray("attachment; filename=\"plain.txt\"; filename*=UTF-8''%E6%8A%A5%E5%91%8A.pdf")
        << QString::fromUtf8("报告.pdf");
    // The parameter name is matched in any letter case.
    QTest::newRow("plain name") << QByteArray("attachment; FILENAME=\"notes.txt\"") << "notes.txt";
    QTest::newRow("no header: the hash") << QByteArray() << "h1";
}

// Asks for the metadata of h1 and checks that name, type and size all come from the headers of the
// HEAD reply once the info reply has nothing to offer.
void TestFileAddresses::metadataFallsBackToHead()
{
    QFETCH(QByteArray, disposition);
    QFETCH(QString, name);
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    // The metadata endpoint answers an empty object: the HEAD request decides.
    env.server().onPlain(
        "GET", QStringLiteral("/file/get_file_info/"),
        [](const auto&) { return TestServer::HttpResponse::json(200, "{}"); }, true);
    // The registered path stops before the hash and the final argument makes it a prefix, so the
    // request for /file/get_file/h1 lands here.
    env.server().onPlain(
        "HEAD", QStringLiteral("/file/get_file/"),
        [disposition](const auto&) {
            TestServer::HttpResponse response;
            response.status = 200;
            // Omits the header altogether for the row without one, so that the client meets a
            // missing header and not an empty one.
            if (!disposition.isEmpty())
                response.headers.append(qMakePair(QByteArray("Content-Disposition"), disposition));
            // The charset parameter is there to be cut off: the check below expects the bare
            // application/pdf.
            response.headers.append(
                qMakePair(QByteArray("Content-Type"), QByteArray("application/pdf; charset=binary")));
            // The length of this body is the file size expected below, 1234.
            response.body = QByteArray(1234, 'x');
            return response;
        },
        true);
    const auto meta = ApiTestEnvironment::wait(OvApiClient::instance().files().getFileMetadata(QStringLiteral("h1")));
    QVERIFY(meta);
    QCOMPARE(meta->fileName, name);
    QCOMPARE(meta->mimeType, std::optional<QString>(QStringLiteral("application/pdf")));
    QCOMPARE(meta->fileSize, std::optional<qint64>(1234));
    // Neither reply mentions a thumbnail, so the flag has to stay false.
    QVERIFY(!meta->hasThumb);
}

// Counts requests to show how long an answer is reused: one without a blurhash for 300 seconds of
// the client's clock, one with a blurhash without such a retry.
void TestFileAddresses::metadataRetryGate()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    env.server().onPlain(
        "GET", QStringLiteral("/file/get_file_info/"),
        [](const TestServer::HttpRequest& request) {
            // The end of the requested path picks the reply, so one handler serves both kinds of
            // file.
            const bool blur = request.path.endsWith(u"withblur");
            OvJson info = {{"file_name", "a.png"}, {"size", 10}};
            if (blur) info["blurhash"] = "LEHV6nWB2yk8";
            return TestServer::HttpResponse::json(200, dumpJsonBytes(info));
        },
        true);
    QDateTime now = QDateTime::currentDateTimeUtc();
    auto& client = OvApiClient::instance();
    // The clock reads the local variable by reference, so adding seconds to it below moves the
    // client's time without any waiting.
    client.setClockForTests([&] { return now; });
    const QString info = QStringLiteral("/file/get_file_info/");

    QVERIFY(ApiTestEnvironment::wait(client.files().getFileMetadata(QStringLiteral("noblur"))));
    // Within 300 s the answer comes again without a request: a second card of
    // the same file still gets its name.
    const std::optional<FileAttachment> again =
        ApiTestEnvironment::wait(client.files().getFileMetadata(QStringLiteral("noblur")));
    QVERIFY(again);
    QCOMPARE(again->fileName, QStringLiteral("a.png"));
    QCOMPARE(env.server().requestCount(info + QStringLiteral("noblur")), 1);
    // 301 seconds is just past the limit, so the next call asks the server again and the count
    // goes from 1 to 2.
    now = now.addSecs(301);
    QVERIFY(ApiTestEnvironment::wait(client.files().getFileMetadata(QStringLiteral("noblur"))));
    QCOMPARE(env.server().requestCount(info + QStringLiteral("noblur")), 2);

    // A result with a blurhash is final for the process.
    for (int i = 0; i < 3; ++i)
        QVERIFY(ApiTestEnvironment::wait(client.files().getFileMetadata(QStringLiteral("withblur"))));
    QCOMPARE(env.server().requestCount(info + QStringLiteral("withblur")), 1);
    // An empty hash names no file and yields no metadata.
    QVERIFY(!ApiTestEnvironment::wait(client.files().getFileMetadata(QString())));
}

// getTextFile takes a whole address, so no server is selected here. Success gives the decoded
// text; another status gives an error that names both the status and the address.
void TestFileAddresses::textFileStatus()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.server().onPlain("GET", QStringLiteral("/t/ok"),
                         [](const auto&) { return TestServer::HttpResponse::text(200, "héllo"); });
    const QString base = env.server().httpBaseUrl();
    const ApiResult<QString> text =
        ApiTestEnvironment::wait(OvApiClient::instance().files().getTextFile(base + QStringLiteral("/t/ok")));
    QVERIFY(text.ok());
    // The word is five characters but six bytes in UTF-8; reading it byte by byte as Latin-1 would
    // give six characters and fail.
    QCOMPARE(*text, QString::fromUtf8("héllo"));
    // No handler is registered for this path, so the server answers 404.
    const QString missingUrl = base + QStringLiteral("/t/missing");
    const ApiResult<QString> missing =
        ApiTestEnvironment::wait(OvApiClient::instance().files().getTextFile(missingUrl));
    QVERIFY(!missing.ok());
    QCOMPARE(missing.error().code, ApiErrorCode::unknown);
    QCOMPARE(missing.error().message, QStringLiteral("Unable to load text file (404) ") + missingUrl);
}

// Sends the same secrets by GET and by POST and checks both sides: the texts returned for display
// are masked, while the request that reaches the server is not.
void TestFileAddresses::consoleMasksSecrets()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    const QByteArray reply = R"({"access_token":"a-1","data":{"token":"t-1"},"ok":true})";
    env.server().onPlain("GET", QStringLiteral("/user/echo"),
                         [reply](const auto&) { return TestServer::HttpResponse::json(200, reply); });
    env.server().onPlain("POST", QStringLiteral("/user/echo"),
                         [reply](const auto&) { return TestServer::HttpResponse::json(200, reply); });
    auto& client = OvApiClient::instance();
    client.transport().setAuthContext(true, std::nullopt);
    // Secrets typed into the parameters themselves.
    const OvJson params{{"q", 1}, {"password", "hunter2"}, {"nested", {{"refresh_token", "r-1"}}}};

    // A GET carries its parameters in the query, so the secrets would otherwise show up in
    // requestUrl.
    const auto get = ApiTestEnvironment::wait(client.files().debugRequest(
        OvDebugRequestMethod::get, QStringLiteral("/user/echo"), params, false, std::nullopt, std::nullopt, false));
    QVERIFY(!get.error);
    QCOMPARE(get.statusCode, std::optional<int>(200));
    // Each text must also contain the mask itself, so dropping the secret or blanking the text
    // would not pass.
    for (const QString& shown : {get.requestUrl, get.requestBody, *get.responseBody}) {
        for (const char* secret : {"hunter2", "r-1", "a-1", "t-1"})
            QVERIFY2(!shown.contains(QLatin1String(secret)), qPrintable(shown));
        QVERIFY2(shown.contains(OvFileEndpoints::kConsoleMask), qPrintable(shown));
    }
    // Harmless parameters stay readable.
    QVERIFY(get.requestUrl.contains(u"q=1"));
    // The wire carries the real values.
    QVERIFY(env.server().requests().last().query.contains(u"hunter2"));
    // The first 24 characters are exactly the product name with its slash; what follows the slash
    // is left open.
    QCOMPARE(env.server().requests().last().headers.value("user-agent").left(24),
             QByteArray("Orvane-Client-API-Debug/"));

    const auto post = ApiTestEnvironment::wait(client.files().debugRequest(
        OvDebugRequestMethod::post, QStringLiteral("/user/echo"), params, false, std::nullopt, std::nullopt, false));
    QVERIFY(!post.error);
    QVERIFY(!post.encrypted);
    QVERIFY(!post.requestBody.contains(u"hunter2"));
    QVERIFY(!post.requestBody.contains(u"r-1"));
    QVERIFY(!post.responseBody->contains(u"a-1"));
    // Masking works on the displayed copy, so the body on the wire still holds the password.
    QVERIFY(env.server().requests().last().rawBody.contains("hunter2"));
}

// With encryption requested, the password and uid travel inside the sealed envelope and the server
// finds them after opening it.
void TestFileAddresses::consoleSealedRequestCarriesCredentials()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    auto& client = OvApiClient::instance();
    client.transport().setAuthContext(true, std::nullopt);
    env.server().onEnvelope(
        QStringLiteral("/test/echo"),
        [](const auto&) {
            return TestServer::EnvelopeReply::ok({{"ok", true}, {"token", "t-1"}});
        },
        false);
    const auto post =
        ApiTestEnvironment::wait(client.files().debugRequest(OvDebugRequestMethod::post, QStringLiteral("/test/echo"),
                                                             OvJson::object(), true, QStringLiteral("pw"), 7, false));
    QVERIFY(!post.error);
    QVERIFY(post.encrypted);
    // The decrypted reply is masked as well: the server's t-1 is replaced while ok stays.
    QCOMPARE(post.decryptedBody, std::optional<QString>(QStringLiteral("{\"ok\":true,\"token\":\"") +
                                                        OvFileEndpoints::kConsoleMask + "\"}"));
    // The displayed request is the envelope, which starts with its iv, and not the inner text with
    // the password.
    QVERIFY(post.requestBody.startsWith(u"{\"iv\":"));
    const auto sent = env.server().requests().last();
    QVERIFY(sent.encrypted);
    // The defaults turn a missing key into a failed comparison instead of an exception.
    QCOMPARE(sent.inner.value("password", ""), std::string("pw"));
    QCOMPARE(sent.inner.value("uid", 0), 7);
}

// Rows cover GET and unencrypted POST, the two ways a credential would travel outside an envelope.
void TestFileAddresses::consoleRefusesCredentialsOutsideAnEnvelope_data()
{
    QTest::addColumn<bool>("get");
    QTest::addColumn<bool>("withPassword");
    QTest::addColumn<bool>("withUid");
    QTest::addColumn<bool>("withToken");
    QTest::newRow("GET password") << true << true << false << false;
    QTest::newRow("GET uid") << true << false << true << false;
    QTest::newRow("GET token") << true << false << false << true;
    QTest::newRow("plain POST password") << false << true << true << false;
    QTest::newRow("plain POST token") << false << false << false << true;
}

void TestFileAddresses::consoleRefusesCredentialsOutsideAnEnvelope()
{
    QFETCH(bool, get);
    QFETCH(bool, withPassword);
    QFETCH(bool, withUid);
    QFETCH(bool, withToken);
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    auto& client = OvApiClient::instance();
    // A token is in place, so the token rows cannot be refused merely because there is none to
    // send.
    client.transport().setAuthContext(false, QStringLiteral("tok"));
    // Starts from an empty request log, so that the zero below speaks of this call alone.
    env.server().clearRequests();
    const auto result = ApiTestEnvironment::wait(client.files().debugRequest(
        get ? OvDebugRequestMethod::get : OvDebugRequestMethod::post, QStringLiteral("/user/echo"), OvJson::object(),
        false, withPassword ? std::optional<QString>(QStringLiteral("pw")) : std::nullopt,
        withUid ? std::optional<qint64>(7) : std::nullopt, withToken));
    // The client outlives this slot, and a failing QVERIFY returns at once, so the context is put
    // back before the checks.
    client.transport().setAuthContext(true, std::nullopt);
    QVERIFY(result.error);
    // No status and no address: the refusal comes before anything is sent.
    QVERIFY(!result.statusCode);
    QVERIFY(result.requestUrl.isEmpty());
    QCOMPARE(env.server().requests().size(), 0);
}

void TestFileAddresses::consoleMasking_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    const QString m = OvFileEndpoints::kConsoleMask;
    // Keys are looked for in JSON only; other text comes back unchanged.
    QTest::newRow("not JSON") << "token=abc"
                              << "token=abc";
    // The odd spacing shows that the original text is returned and not a rewritten one.
    QTest::newRow("JSON without secrets kept as it came") << "{ \"a\" : 1 }"
                                                          << "{ \"a\" : 1 }";
    // The key keeps its spelling, and even the number 5 becomes the mask as a string.
    QTest::newRow("any depth, any case")
        << R"({"a":[{"Refresh_Token":"r"}],"b":{"access_token":5}})"
        << QStringLiteral(R"({"a":[{"Refresh_Token":"%1"}],"b":{"access_token":"%1"}})").arg(m);
    QTest::newRow("a scalar") << "42"
                              << "42";
    // Part of a name is enough for a match, whereas user is left alone.
    QTest::newRow("names with a secret word in them")
        << R"({"target_password":"p","captcha_secret":"s","Captcha_Answer":"a","api_key":"k","user":"bob"})"
        << QStringLiteral(
               R"({"target_password":"%1","captcha_secret":"%1","Captcha_Answer":"%1","api_key":"%1","user":"bob"})")
               .arg(m);
}

void TestFileAddresses::consoleMasking()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(OvFileEndpoints::maskConsoleText(text), expected);
}

// Points the client at a port without a listener. Qt Test fails the slot if the expected critical
// message does not appear, and its pattern allows no question mark after the path.
void TestFileAddresses::consoleReportsTransportErrors()
{
    ApiTestEnvironment env;
    ServerInfo entry;
    entry.address = QStringLiteral("127.0.0.1");
    entry.apiPort = QStringLiteral("1"); // nothing listens there
    env.selectServer(entry);
    // The log names the path without its query, and no address.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^debugRequest /x failed:[^?]*$"));
    // One secret sits in the parameters and another in the path's own query, so both ways into the
    // log are covered.
    const OvJson params{{"password", "hunter2"}};
    const auto result = ApiTestEnvironment::wait(OvApiClient::instance().files().debugRequest(
        OvDebugRequestMethod::get, QStringLiteral("/x?token=abc"), params, false, std::nullopt, std::nullopt, false));
    QVERIFY(result.error);
    // After a transport failure the result carries neither address nor body, so there is nothing
    // to mask.
    QVERIFY(result.requestUrl.isEmpty());
    QVERIFY(result.requestBody.isEmpty());
}

// The moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file;
// without it the meta-object code would be missing at link time.
ORVANE_TEST_GUILESS_MAIN(TestFileAddresses)
#include "tst_api_file_addresses.moc"
