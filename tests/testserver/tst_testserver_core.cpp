// The local test server seen from outside: a plain QNetworkAccessManager and
// envelope code written here on OpenSSL (not the server's nor the client's).

#include "client_hello.h"
#include "support/test_registry.h"
#include "test_server.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTest>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>

#include <memory>

using ovtest::TestServer;

namespace {

// ---- envelope code of this test ----

QByteArray randomBytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count);
    return out;
}

// The result is null when pem holds no readable public key, so callers test it before use. The
// shared pointer frees the key with its last copy.
std::shared_ptr<EVP_PKEY> readPublicKey(const QByteArray& pem)
{
    // The BIO reads pem's own memory without a copy, so pem has to outlive it; it is freed before
    // the function returns.
    BIO* bio = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

// Encrypts data with RSA-OAEP, or returns an empty array when the key or a step fails. OAEP limits
// the input: a 2048-bit key with SHA-256 takes 256 - 2 * 32 - 2 = 190 bytes, enough for the
// 32-byte AES key that makeEnvelope() passes.
QByteArray rsaOaepEncrypt(const QByteArray& pem, const QByteArray& data)
{
    const auto key = readPublicKey(pem);
    if (!key) return {};
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                    EVP_PKEY_CTX_free);
    size_t length = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(data.constData());
    // The padding mode comes before the digests, which OpenSSL accepts only for an OAEP context.
    // Both digests are set because the default is SHA-1, and the two sides must agree on them. The
    // last call has no output buffer and only reports how much room the result needs.
    if (EVP_PKEY_encrypt_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) != 1 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) != 1 ||
        EVP_PKEY_encrypt(ctx.get(), nullptr, &length, in, size_t(data.size())) != 1)
        return {};
    QByteArray out(qsizetype(length), Qt::Uninitialized);
    if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length, in, size_t(data.size())) !=
        1)
        return {};
    // The size asked for beforehand is an upper bound; the second call puts the number of bytes
    // really written into length.
    out.truncate(qsizetype(length));
    return out;
}

// Runs AES-256-CBC with the standard block padding in either direction. key must hold 32 bytes and
// iv 16, as OpenSSL reads them through bare pointers with no length. The result is nullopt when a
// step fails, which for decryption includes padding that does not fit.
std::optional<QByteArray> aesCbc(bool encrypt, const QByteArray& data, const QByteArray& key, const QByteArray& iv)
{
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // Leaves room for one more block, since padding adds 1 to 16 bytes: 7 bytes of text become 16,
    // and 16 become 32.
    QByteArray out(data.size() + 16, Qt::Uninitialized);
    int n = 0, total = 0;
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr,
                          reinterpret_cast<const unsigned char*>(key.constData()),
                          reinterpret_cast<const unsigned char*>(iv.constData()), encrypt) != 1 ||
        EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                         reinterpret_cast<const unsigned char*>(data.constData()), int(data.size())) != 1)
        return std::nullopt;
    total = n;
    // The final step writes the last block behind the bytes already there. When decrypting, this
    // is where a wrong key or damaged data mostly shows, because the padding no longer fits.
    if (EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + total, &n) != 1)
        return std::nullopt;
    out.truncate(total + n);
    return out;
}

// What goes to the server, and the AES key that opens its answer. The key has to be kept here, as
// body holds it only in its RSA-encrypted form.
struct Envelope {
    QByteArray body;
    QByteArray key;
};

// Encrypts innerText under a fresh AES key and IV, then encrypts that key for the owner of pem.
// The body is a JSON object with the three parts in base64: iv, key and content. innerText need
// not be valid JSON or an object, which the failure tests make use of.
Envelope makeEnvelope(const QByteArray& pem, const QByteArray& innerText)
{
    Envelope envelope;
    envelope.key = randomBytes(32);
    const QByteArray iv = randomBytes(16);
    OvJson body = OvJson::object();
    body["iv"] = iv.toBase64().toStdString();
    body["key"] = rsaOaepEncrypt(pem, envelope.key).toBase64().toStdString();
    body["content"] = aesCbc(true, innerText, envelope.key, iv).value_or(QByteArray()).toBase64().toStdString();
    envelope.body = dumpJsonBytes(body);
    return envelope;
}

// The reply text, or nullopt when the body is not an encrypted reply under key.
std::optional<QByteArray> openReply(const QByteArray& body, const QByteArray& key)
{
    const auto reply = parseJson(body);
    // Only a request carries "key"; a reply uses the key the client already has. A plain JSON
    // error lacks iv and content and so ends in nullopt as well, which is how the tests tell plain
    // replies from encrypted ones.
    if (!reply || !reply->is_object() || reply->contains("key")) return std::nullopt;
    const auto iv = jsonString(*reply, "iv");
    const auto content = jsonString(*reply, "content");
    if (!iv || !content) return std::nullopt;
    return aesCbc(false, QByteArray::fromBase64(content->toLatin1()), key, QByteArray::fromBase64(iv->toLatin1()));
}

// A ClientHello as OpenSSL's client writes it, with serverName as SNI (none when empty).
QByteArray clientHelloBytes(const QByteArray& serverName)
{
    // No network is involved: the client writes into a memory buffer, and its handshake stops
    // there for want of an answer.
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(ctx);
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    // Hands both BIOs over to ssl, so SSL_free() below releases them too and they must not be
    // freed separately.
    SSL_set_bio(ssl, in, out);
    if (!serverName.isEmpty()) SSL_set_tlsext_host_name(ssl, serverName.constData());
    SSL_connect(ssl); // wants to read: the hello is in out
    char* data = nullptr;
    // data points into the BIO's own buffer, so the bytes are copied into hello before SSL_free()
    // takes that buffer away.
    const long size = BIO_get_mem_data(out, &data);
    const QByteArray hello(data, size);
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    return hello;
}

// Keeps the event loop running while it waits, which the network manager needs to make progress.
// After 30 seconds it gives up and returns false, so a reply that never ends fails the test
// instead of hanging it.
bool waitFinished(QNetworkReply* reply)
{
    return QTest::qWaitFor([reply] { return reply->isFinished(); }, 30000);
}

} // namespace

// Sends real HTTP and HTTPS requests to a TestServer in the same process and compares two views:
// what the client received and what the server recorded. Qt Test calls init() and cleanup() around
// each test function and each data row, so no request log, fault, user or token carries over from
// one row to the next. The ClientHello parser and the seed loader are also tested directly,
// without a request.
class TstTestServerCore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void infoAndPublicKey();
    void envelopeEchoKeepsKeyOrder();
    // Qt Test calls a function ending in _data first to fill the table, then runs the function of
    // the same name without the suffix once per row.
    void envelopeFailures_data();
    void envelopeFailures();
    void authentication_data();
    void authentication();
    void faults();
    void headAndPlainRoutes();
    void keepAlive();
    void tls_data();
    void tls();
    void clientHello_data();
    void clientHello();
    void demoSeed();
    void badSeedAddsNothing_data();
    void badSeedAddsNothing();

private:
    QNetworkReply* get(const QString& path, const QByteArray& method = "GET");
    // Sends body exactly as given, so that a test can post a damaged envelope.
    QNetworkReply* postRaw(const QString& path, const QByteArray& body);
    // Posts inner in an envelope; *key receives the AES key that opens the reply.
    QNetworkReply* postEnvelope(const QString& path, const OvJson& inner, QByteArray* key);
    // The decrypted reply as JSON. It is nullopt when the reply does not finish in time, is not
    // encrypted under the key of this request, or is not JSON, so a reply such as the bare text
    // True needs postEnvelope() and openReply() instead. *status stays untouched on a timeout.
    std::optional<OvJson> envelopeJson(const QString& path, const OvJson& inner, int* status = nullptr);

    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<QNetworkAccessManager> m_nam;
};

void TstTestServerCore::init()
{
    m_server = std::make_unique<TestServer>();
    // A failed check returns from init() at once, and Qt Test then skips the test function, so no
    // test runs without a started server.
    QVERIFY(m_server->start());
    m_nam = std::make_unique<QNetworkAccessManager>();
}

void TstTestServerCore::cleanup()
{
    // The client goes first, so that it drops its connections while the server still exists.
    m_nam.reset();
    m_server.reset();
}

QNetworkReply* TstTestServerCore::get(const QString& path, const QByteArray& method)
{
    QNetworkRequest request(QUrl(m_server->httpBaseUrl() + path));
    // A HEAD reply names a Content-Length but has no body; head() makes the manager treat it that
    // way. Other methods go out under the name given.
    QNetworkReply* reply = method == "HEAD" ? m_nam->head(request) : m_nam->sendCustomRequest(request, method);
    // A reply is by default a child of its manager and would go with it. As a child of the test
    // object it lives until that object is destroyed, so the tests need not delete it.
    reply->setParent(this);
    return reply;
}

QNetworkReply* TstTestServerCore::postRaw(const QString& path, const QByteArray& body)
{
    QNetworkRequest request(QUrl(m_server->httpBaseUrl() + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("User-Agent", "Orvane-Client/0.6.0 (official, qt, windows)");
    QNetworkReply* reply = m_nam->post(request, body);
    reply->setParent(this);
    return reply;
}

QNetworkReply* TstTestServerCore::postEnvelope(const QString& path, const OvJson& inner, QByteArray* key)
{
    // The AES key is new for each call, so a reply can be opened only with the key from its own
    // request.
    const Envelope envelope = makeEnvelope(m_server->publicKeyPem().toLatin1(), dumpJsonBytes(inner));
    *key = envelope.key;
    return postRaw(path, envelope.body);
}

std::optional<OvJson> TstTestServerCore::envelopeJson(const QString& path, const OvJson& inner, int* status)
{
    QByteArray key;
    QNetworkReply* reply = postEnvelope(path, inner, &key);
    if (!waitFinished(reply)) return std::nullopt;
    if (status) *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const auto text = openReply(reply->readAll(), key);
    return text ? parseJson(*text) : std::nullopt;
}

// Checks what the two discovery routes serve by default, then that the server's setters change the
// next reply without a restart. The order matters: the 404 set for /info stays in force, so the
// steps after it ask only for the key.
void TstTestServerCore::infoAndPublicKey()
{
    QNetworkReply* reply = get(QStringLiteral("/info"));
    QVERIFY(waitFinished(reply));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    const auto info = parseJson(reply->readAll());
    QVERIFY(info && info->is_object());
    QCOMPARE(jsonString(*info, "server_name"), QStringLiteral("Orvane Test Server"));
    QCOMPARE((*info)["port_api"].get<int>(), int(m_server->httpPort()));
    QCOMPARE((*info)["port_tcp"].get<int>(), int(m_server->wsPort()));
    QVERIFY((*info)["captcha"] == false);
    QVERIFY((*info)["allow_register"] == true);
    // 100 * 1024 * 1024.
    QCOMPARE((*info)["max_file_size"].get<qint64>(), 104857600);
    QVERIFY((*info)["features"]["chat"]["private_chat"] == true);
    QVERIFY((*info)["features"]["presence"] == true);

    // info() gives access to the live object, so the edit shows in the next reply.
    m_server->info()["server_name"] = "Edited";
    reply = get(QStringLiteral("/info"));
    QVERIFY(waitFinished(reply));
    QCOMPARE(jsonString(*parseJson(reply->readAll()), "server_name"), QStringLiteral("Edited"));

    m_server->setInfoStatus(404);
    reply = get(QStringLiteral("/info"));
    QVERIFY(waitFinished(reply));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);

    reply = get(QStringLiteral("/get_rsa_pub"));
    QVERIFY(waitFinished(reply));
    const QByteArray pem = reply->readAll();
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QVERIFY(pem.startsWith("-----BEGIN PUBLIC KEY-----"));
    QCOMPARE(QString::fromLatin1(pem), m_server->publicKeyPem());
    const auto key = readPublicKey(pem);
    QVERIFY(key);
    QCOMPARE(EVP_PKEY_get_base_id(key.get()), EVP_PKEY_RSA);
    QCOMPARE(EVP_PKEY_get_bits(key.get()), 2048);

    // The override replaces the text the route serves and may be anything; nullopt brings the
    // server's own key back, as the last request shows.
    m_server->setServedPublicKeyPem(QByteArray("not a key"));
    reply = get(QStringLiteral("/get_rsa_pub"));
    QVERIFY(waitFinished(reply));
    QCOMPARE(reply->readAll(), QByteArray("not a key"));
    m_server->setServedPublicKeyPem(std::nullopt);
    reply = get(QStringLiteral("/get_rsa_pub"));
    QVERIFY(waitFinished(reply));
    QCOMPARE(QString::fromLatin1(reply->readAll()), m_server->publicKeyPem());
}

// The server has to pass a body through without sorting its keys. The input is out of alphabetical
// order on both levels (zeta before alpha, y before x), so a JSON type that sorts keys on either
// side of the exchange would fail the comparison.
void TstTestServerCore::envelopeEchoKeepsKeyOrder()
{
    // The last argument, false, lets requests without credentials reach the handler. Left out, as
    // for /whoami in authentication(), the server turns such requests away first.
    m_server->onEnvelope(
        QStringLiteral("/echo"),
        [](const TestServer::EnvelopeRequest& request) { return TestServer::EnvelopeReply::ok(request.body); }, false);
    m_server->onEnvelope(
        QStringLiteral("/yes"),
        [](const TestServer::EnvelopeRequest&) { return TestServer::EnvelopeReply::bare("True"); }, false);

    const auto inner = parseJson(
        QByteArray(R"({"zeta":1,"alpha":"\u00e9t\u00e9 \u2713","mid":[3,1,2],"b":{"y":2,"x":1},"detail_error":true})"));
    QByteArray key;
    QNetworkReply* reply = postEnvelope(QStringLiteral("/echo"), *inner, &key);
    QVERIFY(waitFinished(reply));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    const auto text = openReply(reply->readAll(), key);
    QVERIFY(text);
    QCOMPARE(*text, dumpJsonBytes(*inner)); // same keys in the same order

    const auto recorded = m_server->requests();
    QCOMPARE(recorded.size(), 1);
    QCOMPARE(recorded[0].method, QByteArray("POST"));
    QVERIFY(recorded[0].encrypted);
    // The record keeps the decrypted body, not the envelope that came over the wire.
    QCOMPARE(dumpJsonBytes(recorded[0].inner), dumpJsonBytes(*inner));
    QCOMPARE(recorded[0].headers.value("content-type"), QByteArray("application/json"));
    QVERIFY(recorded[0].headers.value("user-agent").startsWith("Orvane-Client/"));
    QCOMPARE(recorded[0].replyStatus, 200);

    reply = postEnvelope(QStringLiteral("/yes"), OvJson::object(), &key);
    QVERIFY(waitFinished(reply));
    // True with a capital letter is not JSON, so the decrypted text itself is compared.
    QCOMPARE(openReply(reply->readAll(), key), std::optional<QByteArray>("True"));
}

// encryptedReply follows one rule: the server answers encrypted once the envelope has opened to a
// JSON object, even if the path is unknown or the handler throws. When the envelope cannot be
// opened, the error comes as plain JSON.
void TstTestServerCore::envelopeFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("encryptedReply");
    QTest::addColumn<QString>("error");

    QTest::newRow("unknown path") << "unknown" << 404 << true << "RESOURCE_NOT_FOUND";
    QTest::newRow("not JSON") << "garbage" << 400 << false << "BAD_REQUEST";
    QTest::newRow("key under another RSA key") << "foreign key" << 400 << false << "BAD_REQUEST";
    QTest::newRow("content tampered") << "tampered" << 400 << false << "BAD_REQUEST";
    QTest::newRow("inner body not an object") << "array" << 400 << false << "BAD_REQUEST";
    QTest::newRow("iv missing") << "no iv" << 400 << false << "BAD_REQUEST";
    QTest::newRow("handler throws") << "throws" << 500 << true << "SERVER_ERROR";
}

void TstTestServerCore::envelopeFailures()
{
    QFETCH(QString, kind);
    QFETCH(int, status);
    QFETCH(bool, encryptedReply);
    QFETCH(QString, error);

    m_server->onEnvelope(
        QStringLiteral("/throws"),
        [](const TestServer::EnvelopeRequest& request) {
            // The inner body is {"a":1}, so at() finds no such key. The exception must end as a
            // 500 reply to this request and not leave the server.
            return TestServer::EnvelopeReply::ok(request.body.at("missing").get<int>()); // throws
        },
        false);
    const QByteArray pem = m_server->publicKeyPem().toLatin1();
    const QByteArray innerText = R"({"a":1})";
    Envelope envelope = makeEnvelope(pem, innerText);
    QString path = QStringLiteral("/some/path");
    if (kind == "unknown") path = QStringLiteral("/no/such/endpoint");
    if (kind == "throws") path = QStringLiteral("/throws");
    if (kind == "garbage") envelope.body = "{not json";
    // Encrypts for a second server's public key, which the private key of m_server cannot undo.
    // The other server may go at the end of the block, since only its public key is used.
    if (kind == "foreign key") {
        TestServer other;
        QVERIFY(other.start({0, 0, false, {}}));
        envelope = makeEnvelope(other.publicKeyPem().toLatin1(), innerText);
    }
    if (kind == "tampered" || kind == "no iv") {
        OvJson body = *parseJson(envelope.body);
        QByteArray content = QByteArray::fromBase64(QByteArray::fromStdString(body["content"].get<std::string>()));
        // The inner text is 7 bytes and so fills a single padded block of 16. Changing one byte of
        // that block scrambles all of it on decryption: the padding fails, or in rare cases passes
        // and leaves text that is not JSON. Either way the request is bad.
        content[content.size() - 1] = char(content[content.size() - 1] ^ 0x5a);
        body["content"] = content.toBase64().toStdString();
        if (kind == "no iv") body.erase("iv");
        envelope.body = dumpJsonBytes(body);
    }
    // Correctly encrypted and valid JSON, so only the check for an object can refuse it.
    if (kind == "array") envelope = makeEnvelope(pem, "[1,2]");

    QNetworkReply* reply = postRaw(path, envelope.body);
    QVERIFY(waitFinished(reply));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
    const QByteArray body = reply->readAll();
    const auto opened = openReply(body, envelope.key);
    // A mismatch ends the function here, so below this line opened holds a value whenever
    // encryptedReply is true.
    QCOMPARE(opened.has_value(), encryptedReply);
    const auto json = parseJson(encryptedReply ? *opened : body);
    QVERIFY(json && json->is_object());
    QCOMPARE(jsonString(*json, "error"), error);
    QVERIFY(jsonString(*json, "error_message").has_value());
    QVERIFY(jsonString(*json, "error_detail").has_value());
    // The record marks a request as encrypted only if its envelope opened, so it agrees with the
    // form of the reply. value(0) yields a default record on an empty list instead of failing an
    // assertion.
    QCOMPARE(m_server->requests().value(0).encrypted, encryptedReply);
}

// form is more than a label: authentication() tests it with startsWith, contains and endsWith to
// decide which fields to send. A new or renamed form has to be checked against those conditions;
// "wrong password", for one, gets its uid and password because it ends in "password".
void TstTestServerCore::authentication_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("error"); // empty: accepted
    QTest::addColumn<QString>("errorMessage");

    QTest::newRow("valid token") << "token"
                                 << ""
                                 << "";
    QTest::newRow("valid token with its uid") << "token+uid"
                                              << ""
                                              << "";
    QTest::newRow("token with another uid") << "token+other uid"
                                            << "AUTH_FAILED"
                                            << "Authentication failed";
    QTest::newRow("expired token") << "expired"
                                   << "AUTH_TOKEN_EXPIRED"
                                   << "Login session has expired";
    QTest::newRow("all tokens expired") << "all expired"
                                        << "AUTH_TOKEN_EXPIRED"
                                        << "Login session has expired";
    QTest::newRow("zero lifetime") << "ttl 0"
                                   << "AUTH_TOKEN_EXPIRED"
                                   << "Login session has expired";
    QTest::newRow("unknown token") << "unknown"
                                   << "AUTH_FAILED"
                                   << "Authentication failed";
    QTest::newRow("uid and password") << "credentials"
                                      << ""
                                      << "";
    QTest::newRow("uid as text and password") << "credentials text uid"
                                              << ""
                                              << "";
    QTest::newRow("wrong password") << "wrong password"
                                    << "AUTH_FAILED"
                                    << "Authentication failed";
    QTest::newRow("empty password") << "empty password"
                                    << "AUTH_FAILED"
                                    << "Authentication failed";
    QTest::newRow("unknown uid") << "unknown uid"
                                 << "AUTH_FAILED"
                                 << "Authentication failed";
    QTest::newRow("no credentials") << "none"
                                    << "AUTH_FAILED"
                                    << "Authentication failed";
}

// Sends one form of credentials to a handler that reports who the server took the caller for.
// calls counts how often the handler ran, which shows that a refused request never got that far.
void TstTestServerCore::authentication()
{
    QFETCH(QString, form);
    QFETCH(QString, error);
    QFETCH(QString, errorMessage);

    const qint64 alice = m_server->addUser(QStringLiteral("alice"), QStringLiteral("s3cret"));
    const qint64 bob = m_server->addUser(QStringLiteral("bob"), QStringLiteral("other"));
    QVERIFY(alice > 0 && bob > alice);
    // A name that is taken yields -1 and adds no user.
    QCOMPARE(m_server->addUser(QStringLiteral("alice"), QStringLiteral("again")), -1);
    QString token = m_server->issueToken(alice);
    int calls = 0;
    m_server->onEnvelope(QStringLiteral("/whoami"), [&calls](const TestServer::EnvelopeRequest& request) {
        ++calls;
        OvJson reply = OvJson::object();
        reply["uid"] = request.uid.value_or(-1);
        reply["token"] = toStd(request.token);
        return TestServer::EnvelopeReply::ok(reply);
    });

    OvJson inner = OvJson::object();
    inner["x"] = 1;
    // Covers the three token forms and both expired ones. "ttl 0" and "unknown" match neither test
    // and set a token of their own further down.
    if (form.startsWith("token") || form.contains("expired")) inner["token"] = toStd(token);
    if (form == "token+uid") inner["uid"] = alice;
    if (form == "token+other uid") inner["uid"] = bob;
    // Only the server's view of the token changes; the request still carries the same text. That
    // is why the reply can say "expired" and not just "failed", as it does for a token the server
    // never issued.
    if (form == "expired") m_server->expireToken(token);
    if (form == "all expired") m_server->expireAllTokens();
    if (form == "ttl 0") inner["token"] = toStd(m_server->issueToken(alice, 0));
    if (form == "unknown") inner["token"] = "no-such-token";
    if (form.startsWith("credentials") || form.endsWith("password") || form == "unknown uid") {
        inner["uid"] = form == "unknown uid" ? OvJson(99) : OvJson(alice);
        // A uid written as decimal text has to be accepted like the number.
        if (form == "credentials text uid") inner["uid"] = std::to_string(alice);
        // S3CRET differs from the real password only in case, so the row also fails if passwords
        // are compared without regard to case.
        inner["password"] = form == "wrong password" ? "S3CRET" : form == "empty password" ? "" : "s3cret";
    }
    // With this flag the test expects a refusal to bring a non-empty error_detail.
    // envelopeFailures() does not send it and asks only that the field is there.
    inner["detail_error"] = true;

    const auto reply = envelopeJson(QStringLiteral("/whoami"), inner);
    QVERIFY(reply);
    if (error.isEmpty()) {
        QCOMPARE(calls, 1);
        QCOMPARE((*reply)["uid"].get<qint64>(), alice);
        // Signing in by uid and password leaves request.token empty, so the handler returns an
        // empty string for those forms.
        QCOMPARE(jsonString(*reply, "token"), QString(inner.contains("token") ? token : QString()));
    } else {
        QCOMPARE(calls, 0);
        QCOMPARE(jsonString(*reply, "error"), error);
        QCOMPARE(jsonString(*reply, "error_message"), errorMessage);
        QVERIFY(!jsonString(*reply, "error_detail").value_or(QString()).isEmpty());
    }
}

// Each step injects one kind of fault on the same path and, up to the dropped connection, uses it
// up before the next, so the steps depend on their order. A fault hits as many requests as its
// times says and just one by default.
void TstTestServerCore::faults()
{
    m_server->onEnvelope(
        QStringLiteral("/echo"),
        [](const TestServer::EnvelopeRequest& request) { return TestServer::EnvelopeReply::ok(request.body); }, false);
    const QString path = QStringLiteral("/echo");
    OvJson inner = OvJson::object();
    inner["n"] = 7;

    // Delay: the request is in while its reply is still held back.
    TestServer::Fault delay;
    delay.delayMs = 1500;
    m_server->injectFault(path, delay);
    QByteArray key;
    QNetworkReply* reply = postEnvelope(path, inner, &key);
    // Polls until the server has logged the request, which happens before the delay is over. A
    // replyStatus of -1 means that no reply has gone out yet; it becomes 200 once the held reply
    // is sent.
    QTRY_COMPARE(m_server->requestCount(path), 1);
    QCOMPARE(m_server->requests().last().replyStatus, -1);
    QVERIFY(!reply->isFinished());
    QVERIFY(waitFinished(reply));
    QCOMPARE(openReply(reply->readAll(), key), std::optional<QByteArray>(dumpJsonBytes(inner)));
    QCOMPARE(m_server->requests().last().replyStatus, 200);

    // Status 500, the body still encrypted; consumed twice, then back to normal.
    TestServer::Fault error;
    error.status = 500;
    error.times = 2;
    m_server->injectFault(path, error);
    // With times = 2 the first two requests get 500 and the third is normal again. The fault
    // replaces only the status: the body opens with the request's key in all three rounds.
    for (int expected : {500, 500, 200}) {
        reply = postEnvelope(path, inner, &key);
        QVERIFY(waitFinished(reply));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), expected);
        QCOMPARE(openReply(reply->readAll(), key), std::optional<QByteArray>(dumpJsonBytes(inner)));
    }

    // Plain body: the reply text as is.
    TestServer::Fault plain;
    plain.plainBody = true;
    m_server->injectFault(path, plain);
    reply = postEnvelope(path, inner, &key);
    QVERIFY(waitFinished(reply));
    // The same text the handler returned, without the encryption around it; openReply() would give
    // nullopt here.
    QCOMPARE(reply->readAll(), dumpJsonBytes(inner));

    // Raw bytes with a status: e.g. a proxy's 404 page.
    TestServer::Fault raw;
    raw.status = 404;
    raw.rawBody = QByteArray("<html>not here</html>");
    m_server->injectFault(path, raw);
    reply = postEnvelope(path, inner, &key);
    QVERIFY(waitFinished(reply));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    QCOMPARE(reply->readAll(), QByteArray("<html>not here</html>"));

    // Dropped connection: no reply at all (enough times to cover the network stack's own resends).
    TestServer::Fault drop;
    drop.dropConnection = true;
    drop.times = 5;
    m_server->injectFault(path, drop);
    // The steps above have already logged six requests to this path. Without clearing them the
    // count below would hold even if nothing arrived, and first() would be the delayed request.
    m_server->clearRequests();
    reply = postEnvelope(path, inner, &key);
    QVERIFY(waitFinished(reply));
    QVERIFY(reply->error() != QNetworkReply::NoError);
    // No status line came in, so the attribute is unset rather than 0. On the server's side a
    // replyStatus of 0 records that the connection was dropped without a reply.
    QVERIFY(!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
    QVERIFY(m_server->requestCount(path) >= 1);
    QCOMPARE(m_server->requests().first().replyStatus, 0);

    // Some of the five drops may still be waiting, depending on how often the client tried again,
    // and would hit the next request.
    m_server->clearFaults();
    reply = postEnvelope(path, inner, &key);
    QVERIFY(waitFinished(reply));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
}

void TstTestServerCore::headAndPlainRoutes()
{
    // The last argument makes the path a prefix: every GET below /file/get_file/ reaches this
    // handler.
    m_server->onPlain(
        "GET", QStringLiteral("/file/get_file/"),
        [](const TestServer::HttpRequest& request) {
            // 15 is the length of "/file/get_file/", so the reply holds only the rest of the path.
            TestServer::HttpResponse response = TestServer::HttpResponse::text(
                200, "file:" + request.path.mid(15).toUtf8(), "application/octet-stream");
            response.headers.append(
                qMakePair(QByteArray("Content-Disposition"), QByteArray("attachment; filename=\"a.bin\"")));
            return response;
        },
        true);

    // %2F has to arrive still encoded: decoded, it would be a slash and split one name into two
    // path segments. The query is not part of the path and is recorded without its question mark.
    QNetworkReply* getReply = get(QStringLiteral("/file/get_file/abc%2Fdef?x=1"));
    QVERIFY(waitFinished(getReply));
    QCOMPARE(getReply->readAll(), QByteArray("file:abc%2Fdef"));
    QCOMPARE(m_server->requests().last().query, QStringLiteral("x=1"));

    QNetworkReply* head = get(QStringLiteral("/file/get_file/abc"), "HEAD");
    QVERIFY(waitFinished(head));
    QCOMPARE(head->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    // HEAD runs the GET route and reports the length its body would have: "file:abc" is 5 + 3 = 8
    // bytes. The body itself must stay out, or it would be taken for the start of the next reply
    // on the connection.
    QCOMPARE(head->header(QNetworkRequest::ContentLengthHeader).toInt(), 8);
    QCOMPARE(head->rawHeader("Content-Disposition"), QByteArray("attachment; filename=\"a.bin\""));
    QVERIFY(head->readAll().isEmpty());

    head = get(QStringLiteral("/info"), "HEAD");
    QVERIFY(waitFinished(head));
    QCOMPARE(head->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QCOMPARE(head->header(QNetworkRequest::ContentLengthHeader).toLongLong(),
             qint64(dumpJsonBytes(m_server->info()).size()));

    // After a HEAD the same connection still carries the next request correctly.
    QNetworkReply* after = get(QStringLiteral("/get_rsa_pub"));
    QVERIFY(waitFinished(after));
    QCOMPARE(QString::fromLatin1(after->readAll()), m_server->publicKeyPem());

    QNetworkReply* missing = get(QStringLiteral("/nothing"));
    QVERIFY(waitFinished(missing));
    QCOMPARE(missing->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);

    m_server->onEnvelope(QStringLiteral("/message/send"),
                         [](const TestServer::EnvelopeRequest&) { return TestServer::EnvelopeReply::bare("True"); });
    QNetworkReply* wrongMethod = get(QStringLiteral("/message/send"));
    QVERIFY(waitFinished(wrongMethod));
    // A known path asked for with the wrong method gives 405, whereas the unknown path above gives
    // 404. The handler needs credentials and the request has none, so the method is judged before
    // them.
    QCOMPARE(wrongMethod->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 405);
}

// Each request waits for the one before it. Sent together, they would make the manager open a
// second connection, and the count of 1 would say nothing about reuse.
void TstTestServerCore::keepAlive()
{
    for (int i = 0; i < 2; ++i) {
        QNetworkReply* reply = get(QStringLiteral("/info"));
        QVERIFY(waitFinished(reply));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
    }
    QCOMPARE(m_server->requestCount(QStringLiteral("/info")), 2);
    QCOMPARE(m_server->connectionCount(), 1);
}

// An empty peerVerifyName leaves the dialled host as the name to check. expectedSni is filled in
// for the failing rows too, because the client names the server in its first message, before it
// sees a certificate.
void TstTestServerCore::tls_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("peerVerifyName");
    QTest::addColumn<bool>("trustCa");
    QTest::addColumn<QString>("expectedSni");
    QTest::addColumn<bool>("succeeds");

    QTest::newRow("localhost") << "localhost"
                               << "" << true << "localhost" << true;
    QTest::newRow("IP dialled, name kept") << "127.0.0.1"
                                           << "orvane.test" << true << "orvane.test" << true;
    QTest::newRow("CA not trusted") << "localhost"
                                    << "" << false << "localhost" << false;
    QTest::newRow("name not in certificate") << "127.0.0.1"
                                             << "other.test" << true << "other.test" << false;
}

void TstTestServerCore::tls()
{
    QFETCH(QString, host);
    QFETCH(QString, peerVerifyName);
    QFETCH(bool, trustCa);
    QFETCH(QString, expectedSni);
    QFETCH(bool, succeeds);

    QVERIFY(m_server->tlsPort() != 0);
    QVERIFY(m_server->lastTlsServerName().isEmpty());
    QNetworkRequest request(QUrl(QStringLiteral("https://%1:%2/info").arg(host).arg(m_server->tlsPort())));
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // The CA is added to this request's configuration only, so the default one stays without it
    // and the row with trustCa false really meets an unknown issuer.
    if (trustCa) configuration.addCaCertificate(m_server->caCertificate());
    request.setSslConfiguration(configuration);
    // Takes the place of the host both in the SNI sent and in the check of the certificate, so an
    // address can be dialled while the certificate is checked for a name.
    if (!peerVerifyName.isEmpty()) request.setPeerVerifyName(peerVerifyName);
    QNetworkReply* reply = m_nam->get(request);
    reply->setParent(this);
    QVERIFY(waitFinished(reply));
    // Polls, as the server may note the name a little later than the client finishes. This comes
    // before the split into success and failure because both must have sent the name.
    QTRY_COMPARE(m_server->lastTlsServerName(), expectedSni);
    if (!succeeds) {
        QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
        // The client broke off during the handshake, so no HTTP request was ever sent.
        QCOMPARE(m_server->requestCount(QStringLiteral("/info")), 0);
        return;
    }
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QVERIFY(parseJson(reply->readAll()).has_value());
    QCOMPARE(m_server->requests().value(0).tls, true);
    // The Host header keeps the dialled address and port; the name given for verification changes
    // only the TLS part.
    QCOMPARE(m_server->requests().value(0).headers.value("host"),
             (host + ':' + QString::number(m_server->tlsPort())).toLatin1());

    // An envelope over TLS.
    m_server->onEnvelope(
        QStringLiteral("/echo"),
        [](const TestServer::EnvelopeRequest& r) { return TestServer::EnvelopeReply::ok(r.body); }, false);
    const Envelope envelope = makeEnvelope(m_server->publicKeyPem().toLatin1(), R"({"over":"tls"})");
    // Reuses the request object, so the added CA and the verification name still apply to the
    // post.
    request.setUrl(QUrl(QStringLiteral("https://%1:%2/echo").arg(host).arg(m_server->tlsPort())));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    reply = m_nam->post(request, envelope.body);
    reply->setParent(this);
    QVERIFY(waitFinished(reply));
    QCOMPARE(openReply(reply->readAll(), envelope.key), std::optional<QByteArray>(R"({"over":"tls"})"));
}

// Starts from a hello that OpenSSL wrote and cuts, splits or alters it. Incomplete means that more
// bytes could still make it a hello; Invalid means that no further bytes can.
void TstTestServerCore::clientHello_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("serverName");

    const QByteArray hello = clientHelloBytes("orvane.test");
    QVERIFY(hello.size() > 100);
    using Status = ovtest::ClientHello::Status;
    QTest::newRow("whole hello") << hello << int(Status::Complete) << "orvane.test";
    QTest::newRow("no SNI") << clientHelloBytes({}) << int(Status::Complete) << "";
    QTest::newRow("hello and more") << hello + QByteArray(40, '\x17') << int(Status::Complete) << "orvane.test";
    QTest::newRow("empty") << QByteArray() << int(Status::Incomplete) << "";
    // The cuts fall at layer borders: inside the 5-byte record header, right after it, after the
    // 4-byte handshake header that follows, in the middle, and one byte before the end.
    for (qsizetype cut : {qsizetype(1), qsizetype(5), qsizetype(9), hello.size() / 2, hello.size() - 1})
        QTest::addRow("first %lld bytes", qlonglong(cut)) << hello.left(cut) << int(Status::Incomplete) << "";
    // The same handshake message split over two records.
    const QByteArray message = hello.mid(5);
    // The first three bytes are the record type and version, which both new records repeat; the
    // two length bytes are written anew.
    QByteArray split = hello.left(3);
    split.append(char(0)).append(char(10)).append(message.left(10));
    // The length is big-endian: for a message of 517 bytes, 507 remain after the first record,
    // written as 1 and 251 (256 + 251).
    split.append(hello.left(3)).append(char((message.size() - 10) >> 8)).append(char((message.size() - 10) & 0xff));
    split.append(message.mid(10));
    QTest::newRow("split over two records") << split << int(Status::Complete) << "orvane.test";
    // The very first byte already rules out a TLS handshake record, so the answer is Invalid and
    // not a wait for more.
    QTest::newRow("plain HTTP") << QByteArray("GET /info HTTP/1.1\r\n\r\n") << int(Status::Invalid) << "";
    QByteArray wrongType = hello;
    // Index 5 is the first byte after the record header, the handshake type, which is 1 in a
    // ClientHello.
    wrongType[5] = 2; // a ServerHello
    QTest::newRow("not a ClientHello") << wrongType << int(Status::Invalid) << "";
    QByteArray badLength = hello;
    // Behind the 5 + 4 header bytes come the version (2) and the random value (32), so index 43
    // holds the length of the session id. TLS allows at most 32.
    badLength[9 + 2 + 32] = char(200); // session id longer than allowed
    QTest::newRow("session id too long") << badLength << int(Status::Invalid) << "";
}

void TstTestServerCore::clientHello()
{
    QFETCH(QByteArray, input);
    QFETCH(int, status);
    QFETCH(QString, serverName);
    const ovtest::ClientHello hello = ovtest::ClientHello::parse(input);
    // Compared as int, the type of the table's column. For incomplete and invalid input the name
    // must be empty as well.
    QCOMPARE(int(hello.status), status);
    QCOMPARE(hello.serverName, serverName);
}

// Loads the demo data and checks it in detail, so the uids, passwords and counts here have to
// change together with demo_data.json. If ORVANE_SOURCE_DIR is not set, the path starts at
// /testserver and loading fails.
void TstTestServerCore::demoSeed()
{
    const QString path = qEnvironmentVariable("ORVANE_SOURCE_DIR") + QStringLiteral("/testserver/demo/demo_data.json");
    QString error;
    QVERIFY2(m_server->seedFromFile(path, &error), qPrintable(error));
    ovtest::TestData& data = m_server->data();
    QCOMPARE(data.userByName(QStringLiteral("demo"))->uid, 10001);
    QCOMPARE(data.user(10000)->stat, QStringLiteral("admin"));
    QVERIFY(data.users().size() >= 5);
    QVERIFY(data.checkPassword(10001, QStringLiteral("demo-password")));
    QVERIFY(!data.checkPassword(10001, QStringLiteral("admin-password")));
    QCOMPARE(data.groups().size(), 2);
    QVERIFY(data.group(1)->members.contains(10001));

    // Both users of a private conversation see the same messages, in seq order.
    const QString conversation = ovtest::TestData::conversationKey(10001, QStringLiteral("U10002"));
    // Each side names the conversation by the other user, and both have to arrive at the same key.
    QCOMPARE(conversation, ovtest::TestData::conversationKey(10002, QStringLiteral("U10001")));
    const QList<ovtest::TestMessage> messages = data.messages(conversation);
    QCOMPARE(messages.size(), 3);
    QCOMPARE(messages[1].senderUid, 10002);
    // seq counts from 1 within a conversation while the list counts from 0, so index 2 holds seq
    // 3.
    QCOMPARE(messages[2].seq, 3);
    QVERIFY(!data.messages(QStringLiteral("G1")).isEmpty());

    // A new message goes to the end of its conversation with fresh ids.
    ovtest::TestMessage next;
    next.room = QStringLiteral("G1");
    next.senderUid = 10001;
    next.content = QStringLiteral("later");
    const qint64 mid = data.addMessage(next);
    // Message ids run across all conversations, while seq starts again in each one: the new
    // message is the fourth in G1 but gets an id above 7.
    QVERIFY(mid > 7);
    QCOMPARE(data.messages(QStringLiteral("G1")).last().seq, 4);

    // The demo account signs in with the credential form.
    m_server->onEnvelope(QStringLiteral("/whoami"), [](const TestServer::EnvelopeRequest& request) {
        OvJson reply = OvJson::object();
        // The handler runs only for a signed-in caller, so uid is set here.
        reply["uid"] = *request.uid;
        return TestServer::EnvelopeReply::ok(reply);
    });
    OvJson inner = OvJson::object();
    inner["uid"] = 10001;
    inner["password"] = "demo-password";
    const auto reply = envelopeJson(QStringLiteral("/whoami"), inner);
    QVERIFY(reply);
    QCOMPARE((*reply)["uid"].get<qint64>(), 10001);
}

// errorPart is a piece of the message that points to the faulty place, with indexes from 0: the
// second of two users with one name is users[1].
void TstTestServerCore::badSeedAddsNothing_data()
{
    QTest::addColumn<QByteArray>("seed");
    QTest::addColumn<QString>("errorPart");

    // These two users are valid, so in the rows that use them the fault comes later, in a group or
    // message. Loading must not keep them all the same.
    const QByteArray users = R"("users":[{"uid":5,"username":"u5","password":"p"},{"uid":6,"username":"u6"}])";
    QTest::newRow("not an object") << QByteArray("[]") << "JSON object";
    QTest::newRow("users not a list") << QByteArray(R"({"users":{}})") << "\"users\" must be a list";
    QTest::newRow("duplicate username") << QByteArray(R"({"users":[{"username":"x"},{"username":"x"}]})") << "users[1]";
    QTest::newRow("uid as text") << QByteArray(R"({"users":[{"uid":"5","username":"x"}]})") << "users[0]: \"uid\"";
    QTest::newRow("owner unknown") << "{" + users + R"(,"groups":[{"gid":1,"groupname":"g","owner":7}]})"
                                   << "groups[0]";
    // Member 5 exists, so the error has to name the second entry, 9.
    QTest::newRow("member unknown") << "{" + users +
                                           R"(,"groups":[{"gid":1,"groupname":"g","owner":5,"members":[5,9]}]})"
                                    << "members[1]";
    // User 6 exists but is not in the group, which is a different case from an unknown sender.
    QTest::newRow("sender not in group")
        << "{" + users +
               R"(,"groups":[{"gid":1,"groupname":"g","owner":5}],"messages":[{"room":"G1","sender":6,"content":"c"}]})"
        << "messages[0]";
    QTest::newRow("room names nobody") << "{" + users + R"(,"messages":[{"room":"U99","sender":5,"content":"c"}]})"
                                       << "messages[0]";
    QTest::newRow("message to self") << "{" + users + R"(,"messages":[{"room":"U5","sender":5,"content":"c"}]})"
                                     << "messages[0]";
    // One message goes from 5 to 6 and the other back, so the repeated id is the only fault, and
    // the second message is blamed for it.
    QTest::newRow("duplicate mid")
        << "{" + users +
               R"(,"messages":[{"mid":1,"room":"U6","sender":5,"content":"a"},{"mid":1,"room":"U5","sender":6,"content":"b"}]})"
        << "messages[1]";
    QTest::newRow("time as text") << "{" + users +
                                         R"(,"messages":[{"room":"U6","sender":5,"content":"a","time":"noon"}]})"
                                  << "\"time\"";
}

// A seed that fails must leave the data as it was: loading is all or nothing. One user is added
// beforehand, to show that existing data survives and to give the count a known start.
void TstTestServerCore::badSeedAddsNothing()
{
    QFETCH(QByteArray, seed);
    QFETCH(QString, errorPart);
    ovtest::TestData& data = m_server->data();
    QCOMPARE(data.addUser(QStringLiteral("keep"), QStringLiteral("pw")), ovtest::TestData::FirstUid);
    QString error;
    // Every seed in the table is well-formed JSON, so parsing succeeds and the refusal comes from
    // load() itself.
    QVERIFY(!data.load(*parseJson(seed), &error));
    QVERIFY2(error.contains(errorPart), qPrintable(error));
    // Only the user added above; users 5 and 6 from the seed would make it three.
    QCOMPARE(data.users().size(), 1);
    QVERIFY(data.groups().isEmpty());
    QVERIFY(data.checkPassword(ovtest::TestData::FirstUid, QStringLiteral("pw")));
}

// Registers the class to run with the core application, as nothing here needs a window or fonts.
ORVANE_TEST_GUILESS_MAIN(TstTestServerCore)
#include "tst_testserver_core.moc"
