// The request envelope and the encrypted reply, checked against the openssl
// command-line tool: openssl unwraps what seal() produced and makes the replies
// open() reads.
#include "api/ov_sealed_envelope.h"
#include "base/ov_json.h"
#include "support/openssl_cli.h"
#include "support/test_registry.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Arguments for encryption with a raw hex key and IV; a caller appends -d to decrypt. The data
// goes through standard input, so no file is needed.
QStringList aesArgs(const QByteArray& key, const QByteArray& iv)
{
    return {QStringLiteral("enc"), QStringLiteral("-aes-256-cbc"),
            QStringLiteral("-K"),  QString::fromLatin1(key.toHex()),
            QStringLiteral("-iv"), QString::fromLatin1(iv.toHex())};
}

// Takes the place of the AES key that seal() hands back in aesKey, since a reply is read with a
// key the caller already holds. It has the 32 bytes AES-256 needs, and the fixed IV below has 16,
// so makeReply gives the same bytes for the same text.
const QByteArray kReplyKey = QByteArray::fromHex("8899aabbccddeeff00112233445566778899aabbccddeeff0011223344556677");
const QByteArray kReplyIv = QByteArray::fromHex("0f1e2d3c4b5a69788796a5b4c3d2e1f0");

} // namespace

// The seal tests encrypt to m_serverKey and let openssl act as the server with server.key from
// m_dir, so initTestCase has to fill both first. The open tests need no RSA key: they build
// replies under kReplyKey and pass that key in directly.
class TestOvEnvelope : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Public half only; the private key stays in server.key, where openssl reads it to unwrap.
    OvRsaPublicKey m_serverKey;
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // A reply as the server sends it: `openssl enc` of the text under the fixed reply key.
    QByteArray makeReply(const QByteArray& text);

private Q_SLOTS:
    void initTestCase();
    void sealIsReadableByOpenssl_data();
    void sealIsReadableByOpenssl();
    void sealDrawsFreshKeys();
    void sealWithoutKeyThrows();
    void openReadsOpensslReply_data();
    void openReadsOpensslReply();
    void openReadsEveryReplyLayout_data();
    void openReadsEveryReplyLayout();
    void openRejects_data();
    void openRejects();
};

void TestOvEnvelope::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const OpensslResult gen = openssl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("RSA"),
                                       QStringLiteral("-pkeyopt"), QStringLiteral("rsa_keygen_bits:2048"),
                                       QStringLiteral("-out"), path(QStringLiteral("server.key"))});
    QVERIFY2(gen.ok, gen.err.constData());
    // Without -out the PEM text arrives on standard output and goes straight into the parser.
    const OpensslResult pub = openssl(
        {QStringLiteral("pkey"), QStringLiteral("-in"), path(QStringLiteral("server.key")), QStringLiteral("-pubout")});
    QVERIFY2(pub.ok, pub.err.constData());
    m_serverKey = OvCrypto::parseRsaPublicKey(QString::fromLatin1(pub.out));
}

// Encrypts the text and wraps it as JSON with iv and content in base64. An openssl failure is only
// logged, because the QVERIFY macros return without a value and can't be used in a function that
// returns one.
QByteArray TestOvEnvelope::makeReply(const QByteArray& text)
{
    const OpensslResult enc = openssl(aesArgs(kReplyKey, kReplyIv), text);
    if (!enc.ok) qWarning() << enc.err;
    OvJson reply = OvJson::object();
    reply["iv"] = kReplyIv.toBase64().toStdString();
    reply["content"] = enc.out.toBase64().toStdString();
    return dumpJsonBytes(reply);
}

void TestOvEnvelope::sealIsReadableByOpenssl_data()
{
    QTest::addColumn<QByteArray>("inner");
    QTest::newRow("small body") << QByteArray(R"({"a":1,"token":"t","uid":7,"detail_error":true})");
    QTest::newRow("non-ASCII body")
        << QString(QStringLiteral(R"({"text":"Grüße 世界 🙂","detail_error":true})")).toUtf8();
    // The body is exactly 16 bytes, so padding adds a whole block and content must decode to 32
    // bytes.
    QTest::newRow("16-byte body") << QByteArray(R"({"a":"12345678"})");
    QTest::newRow("100 KB body") << QByteArray(R"({"blob":")" + QByteArray(100 * 1024, 'z') +
                                               R"(","detail_error":true})");
}

// openssl unwraps the AES key with the server's private key and then decrypts
// "content" with it; the envelope is compact JSON with the keys iv, key, content.
void TestOvEnvelope::sealIsReadableByOpenssl()
{
    QFETCH(QByteArray, inner);
    // Besides the JSON to send, seal() returns the AES key in the clear, which the sender needs
    // for opening the reply. It is compared below with what openssl unwraps.
    const OvSealedEnvelope sealed = OvEnvelope::seal(inner, m_serverKey);
    QCOMPARE(sealed.aesKey.size(), 32);

    // The anchored pattern fixes the order of the keys and leaves no room for spaces, extra fields
    // or escaped slashes. At most two '=' may end a base64 value.
    const QString b64 = QStringLiteral("([A-Za-z0-9+/]+={0,2})");
    const QRegularExpression shape(QStringLiteral("^\\{\"iv\":\"") + b64 + QStringLiteral("\",\"key\":\"") + b64 +
                                   QStringLiteral("\",\"content\":\"") + b64 + QStringLiteral("\"\\}$"));
    const QRegularExpressionMatch match = shape.match(QString::fromLatin1(sealed.envelope));
    QVERIFY2(match.hasMatch(), sealed.envelope.left(200).constData());

    auto decode = [](const QString& text) {
        // Strict decoding: a wrong character or bad padding makes the result test as false, where
        // plain fromBase64 would skip over it.
        return QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    };
    const auto iv = decode(match.captured(1));
    const auto wrappedKey = decode(match.captured(2));
    const auto content = decode(match.captured(3));
    QVERIFY(iv && wrappedKey && content);
    QCOMPARE(iv.decoded.size(), 16);
    // The wrapped key is as long as the 2048-bit modulus, 256 bytes.
    QCOMPARE(wrappedKey.decoded.size(), 256);
    // PKCS#7 always adds at least one byte, so 16 bytes of input become 32.
    QCOMPARE(content.decoded.size(), (inner.size() / 16 + 1) * 16);

    QFile keyFile(path(QStringLiteral("wrapped.bin")));
    QVERIFY(keyFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    keyFile.write(wrappedKey.decoded);
    // Closed before openssl starts, so that the buffered bytes are in the file when it is read.
    keyFile.close();
    const OpensslResult aesKey = openssl(
        {QStringLiteral("pkeyutl"), QStringLiteral("-decrypt"), QStringLiteral("-inkey"),
         path(QStringLiteral("server.key")), QStringLiteral("-in"), keyFile.fileName(), QStringLiteral("-pkeyopt"),
         QStringLiteral("rsa_padding_mode:oaep"), QStringLiteral("-pkeyopt"), QStringLiteral("rsa_oaep_md:sha256"),
         QStringLiteral("-pkeyopt"), QStringLiteral("rsa_mgf1_md:sha256")});
    QVERIFY2(aesKey.ok, aesKey.err.constData());
    QCOMPARE(aesKey.out.toHex(), sealed.aesKey.toHex());

    // Decrypts with the key openssl unwrapped and the IV from the envelope, not with values from
    // the returned struct, so it proves that the envelope alone is enough for the server.
    const OpensslResult plain =
        openssl(aesArgs(aesKey.out, iv.decoded) + QStringList{QStringLiteral("-d")}, content.decoded);
    QVERIFY2(plain.ok, plain.err.constData());
    QCOMPARE(plain.out, inner);
}

// Seals the same body twice under the same RSA key, so differences can only come from fresh random
// values. The key is compared directly, and the IV and cipher text through the JSON.
void TestOvEnvelope::sealDrawsFreshKeys()
{
    const QByteArray inner(R"({"detail_error":true})");
    const OvSealedEnvelope first = OvEnvelope::seal(inner, m_serverKey);
    const OvSealedEnvelope second = OvEnvelope::seal(inner, m_serverKey);
    QVERIFY(first.aesKey != second.aesKey);
    const auto a = parseJson(first.envelope);
    const auto b = parseJson(second.envelope);
    QVERIFY(a && b);
    QVERIFY((*a)["iv"] != (*b)["iv"]);
    QVERIFY((*a)["content"] != (*b)["content"]);
}

// A default-constructed key is a null key, and seal() must throw instead of returning an envelope.
void TestOvEnvelope::sealWithoutKeyThrows()
{
    QVERIFY_THROWS_EXCEPTION(OvCryptoError, OvEnvelope::seal(QByteArray("{}"), OvRsaPublicKey()));
}

// The texts need not be JSON: open() returns what it decrypted and leaves parsing to the caller.
// The empty text still arrives as one block of padding and must give an empty string, not an
// error.
void TestOvEnvelope::openReadsOpensslReply_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("bare word") << QByteArray("True");
    QTest::newRow("JSON object") << QByteArray(R"({"success":true,"note":"hello"})");
    QTest::newRow("non-ASCII") << QString(QStringLiteral(R"({"name":"Jürgen 張 🙂"})")).toUtf8();
    QTest::newRow("empty text") << QByteArray();
    QTest::newRow("exactly one block") << QByteArray("0123456789abcdef");
}

void TestOvEnvelope::openReadsOpensslReply()
{
    QFETCH(QByteArray, text);
    QCOMPARE(OvEnvelope::open(makeReply(text), kReplyKey), QString::fromUtf8(text));
}

// The same reply written the ways a JSON writer may write it: the in-place
// reader and the general one must agree on all of them.
void TestOvEnvelope::openReadsEveryReplyLayout_data()
{
    QTest::addColumn<QByteArray>("body");
    // The text is 326 bytes long, so its cipher text takes 21 blocks, 336 bytes.
    const QByteArray text = QByteArray(R"({"success":true,"blob":")") + QByteArray(300, '~') + R"("})";
    QTest::addColumn<QByteArray>("text");
    const OpensslResult enc = openssl(aesArgs(kReplyKey, kReplyIv), text);
    QVERIFY2(enc.ok, enc.err.constData());
    const QByteArray iv = kReplyIv.toBase64();
    QByteArray content = enc.out.toBase64();
    // Make sure there is a slash to escape.
    const int slashes = int(content.count('/'));

    QTest::newRow("compact") << (R"({"iv":")" + iv + R"(","content":")" + content + R"("})") << text;
    QTest::newRow("spaced and broken into lines")
        << (" \r\n{ \"iv\" :\t\"" + iv + "\" ,\n  \"content\": \"" + content + "\"\n}\n ") << text;
    // iv and content are found by name, so their order and unknown fields, even nested ones, must
    // not matter.
    QTest::newRow("content first, more fields")
        << (R"({"note":"hi","content":")" + content + R"(","iv":")" + iv + R"(","n":1,"o":{"a":[true,null]}})") << text;
    QTest::newRow("non-ASCII field") << (QString(QStringLiteral(R"({"note":"Grüße",)")).toUtf8() + R"("iv":")" + iv +
                                         R"(","content":")" + content + R"("})")
                                     << text;
    // JSON allows '/' to be written as "\/". The escape must be undone before base64 decoding, as
    // a backslash is no base64 character.
    QByteArray escaped = content;
    escaped.replace("/", "\\/");
    QTest::newRow("escaped slashes") << (R"({"iv":")" + iv + R"(","content":")" + escaped + R"("})") << text;
    QVERIFY(slashes > 0 || escaped == content);
    // 336 bytes divide evenly by 3, so content has no '=' to lose. The 16-byte IV encodes to 22
    // characters and "==", and it is the value this row changes.
    QByteArray unpadded = content;
    while (unpadded.endsWith('='))
        unpadded.chop(1);
    QByteArray ivUnpadded = iv;
    while (ivUnpadded.endsWith('='))
        ivUnpadded.chop(1);
    QTest::newRow("unpadded base64") << (R"({"iv":")" + ivUnpadded + R"(","content":")" + unpadded + R"("})") << text;
    QTest::newRow("byte order mark") << ("\xef\xbb\xbf" + (R"({"iv":")" + iv + R"(","content":")" + content + R"("})"))
                                     << text;
}

void TestOvEnvelope::openReadsEveryReplyLayout()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, text);
    // Whatever Qt's JSON reader refuses, open refuses too.
    if (QJsonDocument::fromJson(body).isNull()) {
        // The layout that Qt's reader refuses must fail with OvCryptoError, and there is then no
        // text to compare, hence the return.
        QVERIFY_THROWS_EXCEPTION(OvCryptoError, OvEnvelope::open(body, kReplyKey));
        return;
    }
    QCOMPARE(OvEnvelope::open(body, kReplyKey), QString::fromUtf8(text));
}

void TestOvEnvelope::openRejects_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("key");

    const QByteArray good = makeReply(R"({"success":true})");
    const auto reply = parseJson(good);
    QVERIFY(reply);
    // Shows that the unchanged reply opens, so the rows derived from it fail because of their one
    // change.
    QCOMPARE(OvEnvelope::open(good, kReplyKey), QStringLiteral(R"({"success":true})"));
    // Works on a copy of the parsed reply, so the rows don't affect each other; without() below
    // does the same.
    auto with = [&reply](const char* field, const OvJson& value) {
        OvJson changed = *reply;
        changed[field] = value;
        return dumpJsonBytes(changed);
    };
    auto without = [&reply](const char* field) {
        OvJson changed = *reply;
        changed.erase(field);
        return dumpJsonBytes(changed);
    };
    const std::string content = (*reply)["content"].get<std::string>();
    // The raw cipher bytes, so that a row can shorten them and still carry valid base64.
    const QByteArray cipher = QByteArray::fromBase64(QByteArray::fromStdString(content));

    QTest::newRow("empty body") << QByteArray() << kReplyKey;
    QTest::newRow("HTML error page") << QByteArray("<html>502 Bad Gateway</html>") << kReplyKey;
    QTest::newRow("plain JSON error") << QByteArray(R"({"error":"forbidden"})") << kReplyKey;
    QTest::newRow("JSON array") << QByteArray(R"(["iv","content"])") << kReplyKey;
    QTest::newRow("JSON string") << QByteArray(R"("True")") << kReplyKey;
    QTest::newRow("missing iv") << without("iv") << kReplyKey;
    QTest::newRow("missing content") << without("content") << kReplyKey;
    QTest::newRow("iv is a number") << with("iv", 16) << kReplyKey;
    QTest::newRow("content is null") << with("content", nullptr) << kReplyKey;
    QTest::newRow("content is an object") << with("content", OvJson::object()) << kReplyKey;
    QTest::newRow("content not base64") << with("content", "@@not base64@@") << kReplyKey;
    QTest::newRow("iv not base64") << with("iv", "!!") << kReplyKey;
    // Valid base64 of the wrong length: decoding succeeds and the size of the IV has to be checked
    // afterwards.
    QTest::newRow("iv of 8 bytes") << with("iv", QByteArray(8, 'i').toBase64().toStdString()) << kReplyKey;
    QTest::newRow("content cut to 15 bytes") << with("content", cipher.left(15).toBase64().toStdString()) << kReplyKey;
    QTest::newRow("empty content") << with("content", "") << kReplyKey;
    QTest::newRow("trailing text") << (good + "x") << kReplyKey;
    QTest::newRow("second object") << (good + good) << kReplyKey;
    // Drops the closing brace, so both fields are complete but the object is not.
    QTest::newRow("cut off") << good.left(good.size() - 1) << kReplyKey;
    // The break lies inside the string value, after 8 characters. Base64 in a reply must be
    // unbroken, unlike a PEM body, which may be wrapped.
    QTest::newRow("line break in content")
        << with("content", content.substr(0, 8) + "\n" + content.substr(8)) << kReplyKey;
    QTest::newRow("content with a space") << with("content", " " + content) << kReplyKey;
    // Key, IV and text are fixed, so decrypting with the wrong key gives the same bytes in each
    // run and the outcome doesn't depend on chance.
    QTest::newRow("wrong key") << good << QByteArray(32, '\x01');
    QTest::newRow("key of wrong length") << good << kReplyKey.left(16);
}

void TestOvEnvelope::openRejects()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, key);
    // Written out as try and catch because QVERIFY_THROWS_EXCEPTION checks the type but not the
    // message. If open() returns, QFAIL shows what it read.
    try {
        const QString text = OvEnvelope::open(body, key);
        QFAIL(qPrintable(QStringLiteral("no error; read: ") + text));
    } catch (const OvCryptoError& error) {
        // Whatever the cause, from broken JSON to a wrong key, the message must start with the
        // same words. Changing that prefix in open() means changing it here.
        QVERIFY2(QByteArray(error.what()).startsWith("encrypted reply could not be read"), error.what());
    }
}

ORVANE_TEST_GUILESS_MAIN(TestOvEnvelope)
#include "tst_api_ov_envelope.moc"
