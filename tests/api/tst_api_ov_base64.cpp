// The envelope's base64 coder: the same texts as Qt's strict decoder accepted
// before it, the same bytes out, and OpenSSL's encoding equal to Qt's.
#include "api/ov_base64.h"
#include "support/test_registry.h"

#include <QTest>

// Checks the base64 coder against Qt's own, row by row. Decoding must agree with Qt's strict mode
// on which texts are accepted and, for those, on the bytes. Encoding must give Qt's text at
// exactly the announced length and survive the way back, and appending must leave the buffer's
// earlier content alone.
class TestOvBase64 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decodeMatchesQt_data();
    void decodeMatchesQt();
    void encodeMatchesQt_data();
    void encodeMatchesQt();
    void appendKeepsWhatCameBefore();
};

// Missing padding is accepted, but padding that is present must be right. Anything outside the
// standard alphabet is refused, including white space and the URL-safe signs. For refused rows the
// bytes column is only a filler.
void TestOvBase64::decodeMatchesQt_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << QByteArray() << true << QByteArray();
    QTest::newRow("one quartet") << QByteArray("QUJD") << true << QByteArray("ABC");
    QTest::newRow("two quartets") << QByteArray("QUJDREVG") << true << QByteArray("ABCDEF");
    QTest::newRow("one byte, ==") << QByteArray("QQ==") << true << QByteArray("A");
    QTest::newRow("two bytes, =") << QByteArray("QUI=") << true << QByteArray("AB");
    QTest::newRow("tail of one byte after a quartet") << QByteArray("QUJDRA==") << true << QByteArray("ABCD");
    QTest::newRow("unpadded one byte") << QByteArray("QQ") << true << QByteArray("A");
    QTest::newRow("unpadded two bytes") << QByteArray("QUI") << true << QByteArray("AB");
    QTest::newRow("unpadded after a quartet") << QByteArray("QUJDREU") << true << QByteArray("ABCDE");
    // A single digit left over carries 6 bits, too few for a byte. It is dropped without an error,
    // so five digits still give three bytes.
    QTest::newRow("lone digit dropped") << QByteArray("QUJDR") << true << QByteArray("ABC");
    QTest::newRow("single digit") << QByteArray("Q") << true << QByteArray();
    // Q is 010000 and R is 010001. The first eight bits are 01000001, the letter A, and the
    // remaining 0001 are ignored although they are not zero.
    QTest::newRow("spare bits ignored") << QByteArray("QR==") << true << QByteArray("A");
    // Plus is 62 and slash 63, so the bits 111110 111111 111110 111111 regroup into fb ff bf.
    QTest::newRow("plus and slash") << QByteArray("+/+/") << true << QByteArray::fromHex("fbffbf");
    QTest::newRow("all zero bytes") << QByteArray("AAAA") << true << QByteArray(3, '\0');

    QTest::newRow("= in the middle") << QByteArray("QQ==QUJD") << false << QByteArray();
    QTest::newRow("= inside a quartet") << QByteArray("Q=JD") << false << QByteArray();
    QTest::newRow("three =") << QByteArray("Q===") << false << QByteArray();
    QTest::newRow("only padding") << QByteArray("====") << false << QByteArray();
    // Three characters with one sign of padding do not fill a quartet. The same two digits pass
    // with both signs or with none.
    QTest::newRow("padding on a short text") << QByteArray("QQ=") << false << QByteArray();
    QTest::newRow("padding past a quartet") << QByteArray("QUJDQQ==A") << false << QByteArray();
    QTest::newRow("lone =") << QByteArray("=") << false << QByteArray();
    QTest::newRow("leading space") << QByteArray(" QUJD") << false << QByteArray();
    QTest::newRow("four leading spaces") << QByteArray("    QUJD") << false << QByteArray();
    QTest::newRow("trailing newline") << QByteArray("QUJD\n") << false << QByteArray();
    QTest::newRow("four trailing newlines") << QByteArray("QUJD\n\n\n\n") << false << QByteArray();
    QTest::newRow("line break inside") << QByteArray("QUJD\nQUJD") << false << QByteArray();
    QTest::newRow("tab inside a quartet") << QByteArray("QU\tD") << false << QByteArray();
    QTest::newRow("url-safe minus") << QByteArray("QU-D") << false << QByteArray();
    QTest::newRow("url-safe underscore in tail") << QByteArray("QUJDQ_") << false << QByteArray();
    QTest::newRow("non-ASCII byte") << QByteArray("QUJ\xc3\xa9") << false << QByteArray();
    // The length is given because the constructor would otherwise stop at the zero byte and test
    // only "QU".
    QTest::newRow("zero byte") << QByteArray("QU\0D", 4) << false << QByteArray();
    QTest::newRow("backslash") << QByteArray("QU\\/") << false << QByteArray();
}

void TestOvBase64::decodeMatchesQt()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(QByteArray, bytes);

    // The decoder it replaces is the reference for what is accepted.
    const auto qt = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    // Holds the table itself to Qt, so a row with a wrong expectation fails here before the coder
    // is tried.
    QCOMPARE(bool(qt), valid);

    // Starts with old content to show that decode replaces it, even when the result is empty.
    // After a refusal the buffer is not checked, so callers should not count on what it holds.
    QByteArray out("left over");
    const bool ok = OvBase64::decode(std::string_view(text.constData(), size_t(text.size())), out);
    QCOMPARE(ok, valid);
    if (valid) {
        QCOMPARE(out, qt.decoded);
        QCOMPARE(out, bytes);
    }
}

void TestOvBase64::encodeMatchesQt_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("1 byte") << QByteArray("a");
    QTest::newRow("2 bytes") << QByteArray("ab");
    QTest::newRow("3 bytes") << QByteArray("abc");
    QTest::newRow("4 bytes") << QByteArray("abcd");
    QTest::newRow("binary") << QByteArray::fromHex("00fffefb3e3f8081");
    QByteArray large(100'001, Qt::Uninitialized);
    // Fills the buffer with a repeatable pattern. 100001 bytes are 33333 groups of three and two
    // over, so the text has 33334 * 4 = 133336 characters and ends in one sign of padding.
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char((i * 131) ^ (i >> 7));
    QTest::newRow("100001 bytes, no line breaks") << large;
}

void TestOvBase64::encodeMatchesQt()
{
    QFETCH(QByteArray, data);
    QByteArray out;
    OvBase64::append(out, data);
    QCOMPARE(out, data.toBase64());
    // The length must be exact, padding included, and not just an upper bound: one byte gives 4,
    // and so do three.
    QCOMPARE(out.size(), OvBase64::encodedLength(data.size()));
    QByteArray back;
    QVERIFY(OvBase64::decode(std::string_view(out.constData(), size_t(out.size())), back));
    QCOMPARE(back, data);
}

void TestOvBase64::appendKeepsWhatCameBefore()
{
    QByteArray out(R"({"iv":")");
    // The two bytes "ab" become YWI= right behind the opening quote, so JSON text can be built in
    // one buffer without a temporary string.
    OvBase64::append(out, QByteArray("ab"));
    out.append(R"("})");
    QCOMPARE(out, QByteArray(R"({"iv":"YWI="})"));
}

ORVANE_TEST_GUILESS_MAIN(TestOvBase64)
#include "tst_api_ov_base64.moc"
