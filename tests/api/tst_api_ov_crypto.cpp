// OvCrypto checked against the openssl command-line tool: keys, cipher texts and
// digests are made or read by openssl at test time, so a mistake shared by our
// code and the test server cannot pass unnoticed.
#include "api/ov_crypto.h"
#include "support/openssl_cli.h"
#include "support/test_registry.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Returns an empty array when the file can't be opened, which looks the same as an empty file, so
// a caller that depends on the content must check it, as initTestCase does with the BEGIN line.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only if the file opened and the whole of data was accepted; a short write counts as
// failure. An old file of the same name is emptied first. The QFile closes on return, so openssl
// can read the result straight afterwards.
bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// A DER element with a short or long form length.
QByteArray der(unsigned char tag, const QByteArray& content)
{
    QByteArray out(1, static_cast<char>(tag));
    const qsizetype n = content.size();
    // Short form: below 128 the length is a single byte. A 3-byte exponent gives 02 03 followed by
    // its content.
    if (n < 0x80) {
        out += static_cast<char>(n);
    } else if (n < 0x100) {
        // 0x81 announces one length byte, needed from 128 to 255 because the top bit of a
        // short-form length must be clear. 200 bytes of content give 81 c8.
        out += '\x81';
        out += static_cast<char>(n);
    } else {
        // 0x82 announces two length bytes, high byte first: 300 bytes give 82 01 2c. Content must
        // stay below 65536 bytes, as there is no branch for a longer length.
        out += '\x82';
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n & 0xff);
    }
    return out + content;
}

// Puts PUBLIC KEY lines around whatever bytes it gets, without looking at them. parseRejects_data
// relies on this to label PKCS#1, private key and damaged structures as public keys.
QString pemOf(const QByteArray& derBytes)
{
    const QString body = QString::fromLatin1(derBytes.toBase64());
    QString pem = QStringLiteral("-----BEGIN PUBLIC KEY-----\n");
    // mid() returns what is left when fewer than 64 characters remain, so the last line may be
    // shorter, and an empty body adds no line at all.
    for (qsizetype i = 0; i < body.size(); i += 64)
        pem += body.mid(i, 64) + QLatin1Char('\n');
    return pem + QStringLiteral("-----END PUBLIC KEY-----\n");
}

// The reverse of pemOf down to the bare base64 text. It removes only the PUBLIC KEY boundaries and
// LF, so the input must use LF line ends; a CR would stay in the body.
QString bodyOf(const QString& pem)
{
    QString body = pem;
    body.remove(QStringLiteral("-----BEGIN PUBLIC KEY-----"));
    body.remove(QStringLiteral("-----END PUBLIC KEY-----"));
    body.remove(QLatin1Char('\n'));
    return body;
}

// Already a complete DER element, with its own tag 06 and length 09 in front, so it is
// concatenated as it stands and not passed through der().
const QByteArray kRsaOid = QByteArray::fromHex("06092a864886f70d010101");

// Builds the outer SEQUENCE of algorithm and BIT STRING. The unused-bits byte that starts a BIT
// STRING is not added here: callers put '\x00' in front of the key themselves, which lets the
// rejection rows leave it or the key out.
QByteArray spki(const QByteArray& algorithm, const QByteArray& bitStringContent)
{
    return der(0x30, algorithm + der(0x03, bitStringContent));
}

// The algorithm SEQUENCE holds the OID and then 05 00, an ASN.1 NULL, as its parameters.
QByteArray rsaAlgorithm()
{
    return der(0x30, kRsaOid + QByteArray::fromHex("0500"));
}

} // namespace

// Qt Test runs initTestCase first and skips the tests if it fails, so the others may count on
// m_pubPem and the key files in m_dir. Each _data slot runs before the slot it is named after and
// fills the rows that slot fetches. The tests share no other state, apart from wrapped.bin, which
// rsaEncryptDecryptsWithOpenssl writes and reads back itself.
class TestOvCrypto : public QObject
{
    Q_OBJECT

private:
    // Holds the generated private keys too. QTemporaryDir deletes the directory and its contents
    // when the test object is destroyed.
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // The SPKI PEM of the 2048-bit key, exactly as openssl wrote it.
    QString m_pubPem;
    // Kept out of the slots section because Qt Test treats private slots as tests to run.
    bool makeKey(const QString& name, int bits, int exponent);

private Q_SLOTS:
    void initTestCase();

    void randomBytes();

    void aesMatchesOpenssl_data();
    void aesMatchesOpenssl();
    void aesRejectsWrongLengths_data();
    void aesRejectsWrongLengths();
    void aesDecryptRejectsBadPadding_data();
    void aesDecryptRejectsBadPadding();
    void aesDecryptRejectsInvalidUtf8_data();
    void aesDecryptRejectsInvalidUtf8();

    void parseMatchesOpenssl_data();
    void parseMatchesOpenssl();
    void parseAcceptsAnyWrapping_data();
    void parseAcceptsAnyWrapping();
    void parseRejects_data();
    void parseRejects();
    void pemBodyBytesRejectsInvalidBase64();

    void rsaEncryptDecryptsWithOpenssl();
    void rsaEncryptRejectsOversizedData();

    void normalizePem_data();
    void normalizePem();
    void fingerprint();
};

// Leaves name.key with the private key and name.pub with the SPKI public key in m_dir. The openssl
// error text is logged here because callers only get a bool, and a failing QVERIFY would print no
// more than its expression. True needs both commands to succeed.
bool TestOvCrypto::makeKey(const QString& name, int bits, int exponent)
{
    const OpensslResult gen = openssl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("RSA"),
                                       QStringLiteral("-pkeyopt"), QStringLiteral("rsa_keygen_bits:%1").arg(bits),
                                       QStringLiteral("-pkeyopt"), QStringLiteral("rsa_keygen_pubexp:%1").arg(exponent),
                                       QStringLiteral("-out"), path(name + QStringLiteral(".key"))});
    if (!gen.ok) qWarning() << gen.err;
    // Derives the public half from the file just written, so both files belong to the same key
    // pair.
    const OpensslResult pub =
        openssl({QStringLiteral("pkey"), QStringLiteral("-in"), path(name + QStringLiteral(".key")),
                 QStringLiteral("-pubout"), QStringLiteral("-out"), path(name + QStringLiteral(".pub"))});
    if (!pub.ok) qWarning() << pub.err;
    return gen.ok && pub.ok;
}

void TestOvCrypto::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The three sizes serve different tests: 2048 bits for the ordinary paths, 1024 bits with e=3
    // for a one-byte exponent, and 512 bits for short DER lengths and for a key too small for OAEP
    // with SHA-256.
    QVERIFY(makeKey(QStringLiteral("rsa2048"), 2048, 65537));
    QVERIFY(makeKey(QStringLiteral("rsa1024e3"), 1024, 3));
    QVERIFY(makeKey(QStringLiteral("rsa512"), 512, 65537));
    m_pubPem = QString::fromLatin1(readFile(path(QStringLiteral("rsa2048.pub"))));
    // readFile reports failure as empty text, so this check is what stops the run when the key
    // could not be read. It also fixes the LF line ends that bodyOf needs.
    QVERIFY(m_pubPem.startsWith(QStringLiteral("-----BEGIN PUBLIC KEY-----\n")));

    // The same 2048-bit key in PKCS#1 form, without the algorithm wrapper. parseRejects_data uses
    // it as a valid RSA key in a format the parser must refuse.
    const OpensslResult pkcs1 =
        openssl({QStringLiteral("rsa"), QStringLiteral("-in"), path(QStringLiteral("rsa2048.key")),
                 QStringLiteral("-RSAPublicKey_out"), QStringLiteral("-out"), path(QStringLiteral("rsa2048.pkcs1"))});
    QVERIFY2(pkcs1.ok, pkcs1.err.constData());
    // An EC key has a well-formed SPKI structure but another algorithm, so it checks that the
    // parser looks at the algorithm and not only at the outer shape.
    const OpensslResult ec = openssl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("EC"),
                                      QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"),
                                      QStringLiteral("-out"), path(QStringLiteral("ec.key"))});
    QVERIFY2(ec.ok, ec.err.constData());
    const OpensslResult ecPub =
        openssl({QStringLiteral("pkey"), QStringLiteral("-in"), path(QStringLiteral("ec.key")),
                 QStringLiteral("-pubout"), QStringLiteral("-out"), path(QStringLiteral("ec.pub"))});
    QVERIFY2(ecPub.ok, ecPub.err.constData());
}

// 32 bytes is the AES-256 key length and 16 the AES block size. Comparing two draws catches a
// constant result; two honest draws being equal is too unlikely to matter. It says nothing about
// the quality of the randomness.
void TestOvCrypto::randomBytes()
{
    const QByteArray key = OvCrypto::generateAesKey();
    const QByteArray iv = OvCrypto::generateIv();
    QCOMPARE(key.size(), 32);
    QCOMPARE(iv.size(), 16);
    QVERIFY(OvCrypto::generateAesKey() != key);
    QVERIFY(OvCrypto::generateIv() != iv);
}

// Expected lengths follow from PKCS#7 padding, which adds 1 to 16 bytes: (n / 16 + 1) * 16 with
// integer division. So 15 bytes give 16, while 16 bytes give 32.
void TestOvCrypto::aesMatchesOpenssl_data()
{
    QTest::addColumn<QString>("plain");
    QTest::addColumn<int>("cipherLength");
    QTest::newRow("empty text is one block") << QString() << 16;
    QTest::newRow("15 bytes") << QStringLiteral("fifteen bytes!!") << 16;
    QTest::newRow("16 bytes gain a full padding block") << QStringLiteral("exactly16bytes!!") << 32;
    // Padding counts UTF-8 bytes, not characters: this text is 31 bytes long, which one pad byte
    // fills up to 32.
    QTest::newRow("non-ASCII") << QStringLiteral("Grüße, 世界 🙂 — «ok»") << 32;
    // The mark takes 3 bytes in UTF-8 and the JSON 7, so 10 bytes fit one block. Decrypting must
    // give the mark back, or the comparison with the plain text fails.
    QTest::newRow("leading byte order mark") << QStringLiteral("\uFEFF{\"a\":1}") << 16;
    // The text around the 300 x characters takes 33 bytes. 333 bytes need 21 blocks, which is 336.
    QTest::newRow("multi-block JSON")
        << QStringLiteral("{\"token\":\"abc\",\"uid\":7,\"text\":\"%1\"}").arg(QString(300, QLatin1Char('x'))) << 336;
}

// Both directions against `openssl enc`: identical cipher bytes for the same
// key and IV, and each side decrypts what the other produced.
void TestOvCrypto::aesMatchesOpenssl()
{
    QFETCH(QString, plain);
    QFETCH(int, cipherLength);
    const QByteArray key = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const QByteArray iv = QByteArray::fromHex("f0e1d2c3b4a5968778695a4b3c2d1e0f");
    // With -K and -iv openssl takes the raw key and IV as hex and derives nothing from a password,
    // so its output is the bare cipher text with no salt header in front.
    const QStringList args = {QStringLiteral("enc"), QStringLiteral("-aes-256-cbc"),
                              QStringLiteral("-K"),  QString::fromLatin1(key.toHex()),
                              QStringLiteral("-iv"), QString::fromLatin1(iv.toHex())};

    const OpensslResult enc = openssl(args, plain.toUtf8());
    QVERIFY2(enc.ok, enc.err.constData());
    QCOMPARE(enc.out.size(), cipherLength);

    const QByteArray ours = OvCrypto::aesEncrypt(plain, key, iv);
    QCOMPARE(ours.size(), cipherLength);
    // Compared as hex so that a mismatch prints readable text.
    QCOMPARE(ours.toHex(), enc.out.toHex());

    // Decrypts the bytes made by openssl, not our own, so an error that aesEncrypt and aesDecrypt
    // had in common would still show.
    QCOMPARE(OvCrypto::aesDecrypt(enc.out, key, iv), plain);
    // The same arguments with -d added turn the command into decryption.
    const OpensslResult dec = openssl(args + QStringList{QStringLiteral("-d")}, ours);
    QVERIFY2(dec.ok, dec.err.constData());
    QCOMPARE(dec.out, plain.toUtf8());
}

// Each row spoils either the key or the IV and keeps the other at its correct length, so an IV row
// can't pass because of its key. The 16-byte key is valid for AES in general but not for the
// AES-256 used here.
void TestOvCrypto::aesRejectsWrongLengths_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("iv");
    const QByteArray key(32, 'k');
    const QByteArray iv(16, 'i');
    QTest::newRow("empty key") << QByteArray() << iv;
    QTest::newRow("31-byte key") << QByteArray(31, 'k') << iv;
    QTest::newRow("33-byte key") << QByteArray(33, 'k') << iv;
    QTest::newRow("AES-128 key") << QByteArray(16, 'k') << iv;
    QTest::newRow("empty IV") << key << QByteArray();
    QTest::newRow("15-byte IV") << key << QByteArray(15, 'i');
    QTest::newRow("17-byte IV") << key << QByteArray(17, 'i');
}

void TestOvCrypto::aesRejectsWrongLengths()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, iv);
    QVERIFY_THROWS_EXCEPTION(OvCryptoError, OvCrypto::aesEncrypt(QStringLiteral("text"), key, iv));
    // The cipher text is one full block, so its own length gives no reason for the error.
    QVERIFY_THROWS_EXCEPTION(OvCryptoError, OvCrypto::aesDecrypt(QByteArray(16, 'c'), key, iv));
}

// Each lastBlock is exactly 16 bytes, because openssl with -nopad encrypts only whole blocks. What
// stands at its end is what aesDecrypt will take for padding.
void TestOvCrypto::aesDecryptRejectsBadPadding_data()
{
    QTest::addColumn<QByteArray>("lastBlock"); // plain block encrypted without padding
    QTest::addColumn<int>("truncateTo");       // -1 keeps the whole cipher text
    QTest::newRow("pad byte zero") << QByteArray(QByteArray(15, 'a') + '\x00') << -1;
    // 0x11 is 17, one more than a block can hold as padding.
    QTest::newRow("pad byte above 16") << QByteArray(QByteArray(15, 'a') + '\x11') << -1;
    // The last byte announces three pad bytes, but the last three are 02 03 03, so a check of the
    // final byte alone would let this through.
    QTest::newRow("inconsistent pad bytes") << QByteArray(QByteArray(13, 'a') + QByteArray::fromHex("020303")) << -1;
    // The padding 01 is correct here and in the next row, so the cut cipher text alone is the
    // reason to refuse it.
    QTest::newRow("length not a multiple of 16") << QByteArray(QByteArray(15, 'a') + '\x01') << 15;
    QTest::newRow("empty cipher text") << QByteArray(QByteArray(15, 'a') + '\x01') << 0;
}

void TestOvCrypto::aesDecryptRejectsBadPadding()
{
    QFETCH(QByteArray, lastBlock);
    QFETCH(int, truncateTo);
    const QByteArray key(32, '\x42');
    const QByteArray iv(16, '\x24');
    const OpensslResult enc =
        openssl({QStringLiteral("enc"), QStringLiteral("-aes-256-cbc"), QStringLiteral("-nopad"), QStringLiteral("-K"),
                 QString::fromLatin1(key.toHex()), QStringLiteral("-iv"), QString::fromLatin1(iv.toHex())},
                lastBlock);
    QVERIFY2(enc.ok, enc.err.constData());
    QByteArray cipher = enc.out;
    // Cutting happens after encryption, since openssl itself would not produce a partial block.
    if (truncateTo >= 0) cipher.truncate(truncateTo);
    QVERIFY_THROWS_EXCEPTION(OvCryptoError, OvCrypto::aesDecrypt(cipher, key, iv));
}

// Each row breaks UTF-8 in a different way: ff never occurs in it, 80 has no lead byte, c0 af is a
// two-byte form of a one-byte character, ed a0 80 encodes the surrogate U+D800, and e4 b8 lacks
// its third byte.
void TestOvCrypto::aesDecryptRejectsInvalidUtf8_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::newRow("0xff byte") << QByteArray("ok \xff ok");
    QTest::newRow("lone continuation byte") << QByteArray("\x80");
    QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf");
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80");
    QTest::newRow("sequence cut at the end") << QByteArray("text \xe4\xb8");
}

// openssl pads these texts itself, so key, IV, length and padding are all correct and only the
// conversion to text can fail. aesDecrypt must throw then and not put replacement characters into
// the result.
void TestOvCrypto::aesDecryptRejectsInvalidUtf8()
{
    QFETCH(QByteArray, plain);
    const QByteArray key(32, '\x07');
    const QByteArray iv(16, '\x70');
    const OpensslResult enc =
        openssl({QStringLiteral("enc"), QStringLiteral("-aes-256-cbc"), QStringLiteral("-K"),
                 QString::fromLatin1(key.toHex()), QStringLiteral("-iv"), QString::fromLatin1(iv.toHex())},
                plain);
    QVERIFY2(enc.ok, enc.err.constData());
    QVERIFY_THROWS_EXCEPTION(OvCryptoError, OvCrypto::aesDecrypt(enc.out, key, iv));
}

// sizeBytes is the key size in bits divided by 8. The sizes also choose the DER form: a 2048-bit
// modulus takes 257 bytes with its leading zero and needs 82 01 01 as length, while the whole
// 512-bit structure stays below 128 bytes.
void TestOvCrypto::parseMatchesOpenssl_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("sizeBytes");
    QTest::newRow("2048 bits, e=65537 (long-form lengths)") << QStringLiteral("rsa2048") << 256;
    QTest::newRow("1024 bits, e=3") << QStringLiteral("rsa1024e3") << 128;
    QTest::newRow("512 bits (short-form lengths)") << QStringLiteral("rsa512") << 64;
}

// Modulus and exponent as openssl reads them from the same SPKI file.
void TestOvCrypto::parseMatchesOpenssl()
{
    QFETCH(QString, name);
    QFETCH(int, sizeBytes);
    const QString pubPath = path(name + QStringLiteral(".pub"));

    const OpensslResult modulus = openssl({QStringLiteral("rsa"), QStringLiteral("-pubin"), QStringLiteral("-in"),
                                           pubPath, QStringLiteral("-modulus"), QStringLiteral("-noout")});
    QVERIFY2(modulus.ok, modulus.err.constData());
    QVERIFY(modulus.out.startsWith("Modulus="));
    // Skips the 8 characters of "Modulus=" and the line end. The hex has no DER sign byte, so
    // modulus() has to return the number without the leading 00 that the INTEGER carries in the
    // file.
    const QByteArray expectedModulus = QByteArray::fromHex(modulus.out.mid(8).trimmed());

    const OpensslResult text = openssl({QStringLiteral("rsa"), QStringLiteral("-pubin"), QStringLiteral("-in"), pubPath,
                                        QStringLiteral("-text"), QStringLiteral("-noout")});
    QVERIFY2(text.ok, text.err.constData());
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("Exponent: \\d+ \\(0x([0-9a-fA-F]+)\\)"))
                                              .match(QString::fromLatin1(text.out));
    QVERIFY(match.hasMatch());
    QString exponentHex = match.captured(1);
    // Hex digits are made even so that two of them form a byte: 65537 is printed as 0x10001 and
    // becomes 010001, three bytes; 3 becomes 03.
    if (exponentHex.size() % 2) exponentHex.prepend(QLatin1Char('0'));
    const QByteArray expectedExponent = QByteArray::fromHex(exponentHex.toLatin1());

    const OvRsaPublicKey key = OvCrypto::parseRsaPublicKey(QString::fromLatin1(readFile(pubPath)));
    QVERIFY(!key.isNull());
    QCOMPARE(key.modulus().toHex(), expectedModulus.toHex());
    QCOMPARE(key.exponent().toHex(), expectedExponent.toHex());
    QCOMPARE(key.sizeBytes(), sizeBytes);
}

void TestOvCrypto::parseAcceptsAnyWrapping_data()
{
    QTest::addColumn<QString>("pem");
    const QString body = bodyOf(m_pubPem);
    // The 294 DER bytes of this key make 98 groups of 3, and each group becomes 4 base64
    // characters: 392, with no '=' at the end.
    QCOMPARE(body.size(), 392);
    QString crlf = m_pubPem;
    crlf.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    QString spaced = m_pubPem;
    // Leaves a space at the end of each line and two at the start of the next, for the boundary
    // lines as well as the body.
    spaced.replace(QLatin1Char('\n'), QStringLiteral(" \n  "));

    QTest::newRow("as openssl wrote it") << m_pubPem;
    QTest::newRow("CRLF line ends") << crlf;
    QTest::newRow("one 392-character line") << QString(QStringLiteral("-----BEGIN PUBLIC KEY-----\n") + body +
                                                       QStringLiteral("\n-----END PUBLIC KEY-----"));
    QTest::newRow("all on one line") << QString(QStringLiteral("-----BEGIN PUBLIC KEY-----") + body +
                                                QStringLiteral("-----END PUBLIC KEY-----"));
    QTest::newRow("spaces and surrounding blank lines")
        << QString(QStringLiteral("\n\n") + spaced + QStringLiteral("\t\n"));
    QTest::newRow("body without boundary lines") << body;
}

// The reference comes from the same parser, so this shows only that wrapping makes no difference;
// parseMatchesOpenssl shows that the values themselves are right.
void TestOvCrypto::parseAcceptsAnyWrapping()
{
    QFETCH(QString, pem);
    const OvRsaPublicKey reference = OvCrypto::parseRsaPublicKey(m_pubPem);
    const OvRsaPublicKey key = OvCrypto::parseRsaPublicKey(pem);
    QCOMPARE(key.modulus(), reference.modulus());
    QCOMPARE(key.exponent(), reference.exponent());
}

void TestOvCrypto::parseRejects_data()
{
    QTest::addColumn<QString>("pem");
    // The leading 00 keeps the INTEGER positive, because c3 has its top bit set. Without the 00
    // the number would be negative, which is what the "negative modulus" row uses.
    const QByteArray n = der(0x02, QByteArray::fromHex("00c3") + QByteArray(62, '\x5a'));
    const QByteArray e = der(0x02, QByteArray::fromHex("010001"));
    const QByteArray rsaKey = der(0x30, n + e);
    const QString pkcs1Pem = QString::fromLatin1(readFile(path(QStringLiteral("rsa2048.pkcs1"))));
    QVERIFY(pkcs1Pem.startsWith(QStringLiteral("-----BEGIN RSA PUBLIC KEY-----")));
    const OpensslResult pkcs8 =
        openssl({QStringLiteral("pkey"), QStringLiteral("-in"), path(QStringLiteral("rsa512.key")),
                 QStringLiteral("-outform"), QStringLiteral("DER")});
    QVERIFY2(pkcs8.ok, pkcs8.err.constData());
    // Hand-built key from which most damaged rows derive. The check below proves that the
    // undamaged form parses, so those rows are refused for their one change and not for a mistake
    // in the helpers.
    const QByteArray good = spki(rsaAlgorithm(), '\x00' + rsaKey);
    QVERIFY(!OvCrypto::parseRsaPublicKey(pemOf(good)).isNull());

    QTest::newRow("empty text") << QString();
    QTest::newRow("boundary lines only") << QStringLiteral("-----BEGIN PUBLIC KEY-----\n-----END PUBLIC KEY-----\n");
    QTest::newRow("PKCS#1 key from openssl") << pkcs1Pem;
    QTest::newRow("PKCS#1 body under PUBLIC KEY lines") << pemOf(rsaKey);
    QTest::newRow("private key body under PUBLIC KEY lines") << pemOf(pkcs8.out);
    QTest::newRow("EC public key") << QString::fromLatin1(readFile(path(QStringLiteral("ec.pub"))));
    QTest::newRow("invalid base64") << QStringLiteral(
        "-----BEGIN PUBLIC KEY-----\nMIIB$IjAN\n-----END PUBLIC KEY-----\n");
    // good is 93 bytes long, so 46 remain while the outer header still announces 91.
    QTest::newRow("truncated key") << pemOf(good.left(good.size() / 2));
    QTest::newRow("outer SET instead of SEQUENCE") << pemOf('\x31' + good.mid(1));
    // good has a two-byte header, so mid(2) is its content. 80 as length means "until two zero
    // bytes", which BER allows and DER forbids.
    QTest::newRow("outer indefinite length") << pemOf(QByteArray::fromHex("3080") + good.mid(2) + QByteArray(2, 0));
    // Announces 0x50, 80 bytes, but only 32 follow.
    QTest::newRow("outer length beyond the data") << pemOf(QByteArray::fromHex("3050") + good.mid(2, 0x20));
    QTest::newRow("algorithm only") << pemOf(der(0x30, rsaAlgorithm()));
    QTest::newRow("OCTET STRING instead of BIT STRING")
        << pemOf(der(0x30, rsaAlgorithm() + der(0x04, '\x00' + rsaKey)));
    QTest::newRow("empty BIT STRING") << pemOf(spki(rsaAlgorithm(), QByteArray()));
    QTest::newRow("BIT STRING holding only the unused-bits byte") << pemOf(spki(rsaAlgorithm(), QByteArray(1, 0)));
    QTest::newRow("modulus without exponent") << pemOf(spki(rsaAlgorithm(), '\x00' + der(0x30, n)));
    QTest::newRow("exponent not an INTEGER")
        << pemOf(spki(rsaAlgorithm(), '\x00' + der(0x30, n + der(0x04, QByteArray::fromHex("010001")))));
    QTest::newRow("inner SET instead of SEQUENCE") << pemOf(spki(rsaAlgorithm(), '\x00' + der(0x31, n + e)));
    QTest::newRow("empty modulus INTEGER") << pemOf(spki(rsaAlgorithm(), '\x00' + der(0x30, der(0x02, {}) + e)));
    // 64 bytes of c3 with no 00 in front: the set top bit makes this INTEGER negative.
    QTest::newRow("negative modulus") << pemOf(
        spki(rsaAlgorithm(), '\x00' + der(0x30, der(0x02, QByteArray(64, '\xc3')) + e)));
    QTest::newRow("zero exponent") << pemOf(spki(rsaAlgorithm(), '\x00' + der(0x30, n + der(0x02, QByteArray(1, 0)))));
}

void TestOvCrypto::parseRejects()
{
    QFETCH(QString, pem);
    QVERIFY_THROWS_EXCEPTION(OvCryptoError, OvCrypto::parseRsaPublicKey(pem));
}

void TestOvCrypto::pemBodyBytesRejectsInvalidBase64()
{
    // Checks the decoded size first, then the bytes against openssl's own DER output of the same
    // file.
    QCOMPARE(OvCrypto::_pemBodyBytes(m_pubPem).size(), 294);
    const OpensslResult derOut =
        openssl({QStringLiteral("pkey"), QStringLiteral("-pubin"), QStringLiteral("-in"),
                 path(QStringLiteral("rsa2048.pub")), QStringLiteral("-outform"), QStringLiteral("DER")});
    QVERIFY2(derOut.ok, derOut.err.constData());
    QCOMPARE(OvCrypto::_pemBodyBytes(m_pubPem), derOut.out);
    QVERIFY_THROWS_EXCEPTION(OvCryptoError, OvCrypto::_pemBodyBytes(QStringLiteral("QUJD*RA==")));
    // A tab within the body is refused, whereas the spaces and line breaks in
    // parseAcceptsAnyWrapping are accepted.
    QVERIFY_THROWS_EXCEPTION(OvCryptoError, OvCrypto::_pemBodyBytes(QStringLiteral("QUJD\tRA==")));
}

// The wrapped AES key must come back from `openssl pkeyutl` with OAEP, SHA-256
// as the label hash and SHA-256 as the MGF1 hash.
void TestOvCrypto::rsaEncryptDecryptsWithOpenssl()
{
    const OvRsaPublicKey key = OvCrypto::parseRsaPublicKey(m_pubPem);
    const QByteArray aesKey = OvCrypto::generateAesKey();
    const QByteArray wrapped = OvCrypto::rsaEncrypt(aesKey, key);
    // RSA output is as long as the modulus, whatever the length of the data: 2048 bits give 256
    // bytes.
    QCOMPARE(wrapped.size(), 256);
    QVERIFY(OvCrypto::rsaEncrypt(aesKey, key) != wrapped); // random OAEP seed
    QVERIFY(writeFile(path(QStringLiteral("wrapped.bin")), wrapped));

    // Only the MGF1 hash varies; the label hash stays SHA-256, so the two calls below differ in
    // that one setting.
    auto decrypt = [this](const QString& mgf1) {
        return openssl({QStringLiteral("pkeyutl"), QStringLiteral("-decrypt"), QStringLiteral("-inkey"),
                        path(QStringLiteral("rsa2048.key")), QStringLiteral("-in"), path(QStringLiteral("wrapped.bin")),
                        QStringLiteral("-pkeyopt"), QStringLiteral("rsa_padding_mode:oaep"), QStringLiteral("-pkeyopt"),
                        QStringLiteral("rsa_oaep_md:sha256"), QStringLiteral("-pkeyopt"),
                        QStringLiteral("rsa_mgf1_md:") + mgf1});
    };
    const OpensslResult plain = decrypt(QStringLiteral("sha256"));
    QVERIFY2(plain.ok, plain.err.constData());
    QCOMPARE(plain.out.toHex(), aesKey.toHex());
    // Must fail: it shows that openssl really applies the MGF1 option, and so that the success
    // above proves SHA-256 was used.
    QVERIFY(!decrypt(QStringLiteral("sha1")).ok);
}

void TestOvCrypto::rsaEncryptRejectsOversizedData()
{
    const OvRsaPublicKey key = OvCrypto::parseRsaPublicKey(m_pubPem);
    QCOMPARE(OvCrypto::rsaEncrypt(QByteArray(190, 'x'), key).size(), 256); // 256 - 2 * 32 - 2
    // One byte over the limit worked out above must throw instead of being cut short.
    QVERIFY_THROWS_EXCEPTION(OvCryptoError, OvCrypto::rsaEncrypt(QByteArray(191, 'x'), key));
    // A 512-bit key leaves 64 - 2 * 32 - 2 = -2 bytes for data, so nothing fits. The limit must
    // not be computed in a way that lets a negative result wrap to a large one.
    const OvRsaPublicKey small =
        OvCrypto::parseRsaPublicKey(QString::fromLatin1(readFile(path(QStringLiteral("rsa512.pub")))));
    QVERIFY_THROWS_EXCEPTION(OvCryptoError, OvCrypto::rsaEncrypt(QByteArray(32, 'k'), small));
    QVERIFY_THROWS_EXCEPTION(OvCryptoError, OvCrypto::rsaEncrypt(QByteArray(32, 'k'), OvRsaPublicKey()));
}

void TestOvCrypto::normalizePem_data()
{
    QTest::addColumn<QString>("pem");
    QTest::addColumn<QString>("expected");
    const QString body = bodyOf(m_pubPem);
    QString crlf = m_pubPem;
    crlf.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    // The same body in lines of 40: nine full lines and one of 32 characters, with no line feed
    // after the END line.
    QString wrapped40 = QStringLiteral("-----BEGIN PUBLIC KEY-----\n");
    for (qsizetype i = 0; i < body.size(); i += 40)
        wrapped40 += body.mid(i, 40) + QLatin1Char('\n');
    wrapped40 += QStringLiteral("-----END PUBLIC KEY-----");

    QTest::newRow("empty") << QString() << QString();
    // Without a body the result is empty text, not a pair of bare boundary lines.
    QTest::newRow("boundary lines only") << QStringLiteral("-----BEGIN PUBLIC KEY-----\n-----END PUBLIC KEY-----\n")
                                         << QString();
    QTest::newRow("line breaks and spaces only") << QStringLiteral(" \r\n \n ") << QString();
    // openssl writes the canonical form itself: 64 columns, LF, final LF.
    QTest::newRow("openssl output is already canonical") << m_pubPem << m_pubPem;
    QTest::newRow("one 392-character line") << QString(QStringLiteral("-----BEGIN PUBLIC KEY-----\n") + body +
                                                       QStringLiteral("\n-----END PUBLIC KEY-----\n"))
                                            << m_pubPem;
    QTest::newRow("40-column wrap, no final line feed") << wrapped40 << m_pubPem;
    QTest::newRow("CRLF") << crlf << m_pubPem;
    QTest::newRow("body only") << body << m_pubPem;
    // QUJD decodes to three bytes and is no key, yet it is accepted: normalizing changes only the
    // layout and does not parse the key.
    QTest::newRow("short body") << QStringLiteral("QUJD")
                                << QStringLiteral("-----BEGIN PUBLIC KEY-----\nQUJD\n"
                                                  "-----END PUBLIC KEY-----\n");
}

void TestOvCrypto::normalizePem()
{
    QFETCH(QString, pem);
    QFETCH(QString, expected);
    QCOMPARE(OvCrypto::normalizePem(pem), expected);
}

// The fingerprint is SHA-256 of the canonical text (as `openssl dgst` computes
// over the file openssl wrote), the same for every wrapping of the key.
void TestOvCrypto::fingerprint()
{
    const OpensslResult dgst = openssl(
        {QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-r"), path(QStringLiteral("rsa2048.pub"))});
    QVERIFY2(dgst.ok, dgst.err.constData());
    // With -r the digest comes first on the line and the file name after it. SHA-256 is 32 bytes,
    // so the first 64 characters are its hex form; the pattern check below catches other output.
    const QString expected = QString::fromLatin1(dgst.out.left(64));
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(expected).hasMatch());

    const QString body = bodyOf(m_pubPem);
    QString crlf = m_pubPem;
    crlf.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    const QString oneLine =
        QStringLiteral("-----BEGIN PUBLIC KEY-----\n") + body + QStringLiteral("\n-----END PUBLIC KEY-----");
    QCOMPARE(OvCrypto::rsaPublicKeyFingerprint(m_pubPem), expected);
    // oneLine and crlf differ from the file openssl hashed, so they match only if the text is
    // normalized before hashing.
    QCOMPARE(OvCrypto::rsaPublicKeyFingerprint(oneLine), expected);
    QCOMPARE(OvCrypto::rsaPublicKeyFingerprint(crlf), expected);

    const QString other = QString::fromLatin1(readFile(path(QStringLiteral("rsa512.pub"))));
    QVERIFY(OvCrypto::rsaPublicKeyFingerprint(other) != expected);
    // An empty text has the digest of the empty canonical text.
    QCOMPARE(OvCrypto::rsaPublicKeyFingerprint(QString()),
             QString::fromLatin1(QCryptographicHash::hash(QByteArray(), QCryptographicHash::Sha256).toHex()));
}

ORVANE_TEST_GUILESS_MAIN(TestOvCrypto)
#include "tst_api_ov_crypto.moc"
