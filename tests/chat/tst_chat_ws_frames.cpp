// The frame format of the real-time connection and the pure decisions of the
// connection's life: candidate addresses and the liveness rule.
#include "api/ov_crypto.h"
#include "base/ov_json.h"
#include "chat/chat_ws_frame_codec.h"
#include "chat/chat_ws_service.h"
#include "support/test_registry.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

// Both parts go in as base64 text and nothing is checked. A row can therefore pass a 12-byte IV or
// a shortened cipher text and still get well-formed JSON, so the refusal has to come from the
// codec and not from the parser.
QString frameOf(const QByteArray& iv, const QByteArray& content)
{
    OvJson frame = OvJson::object();
    frame["iv"] = iv.toBase64().toStdString();
    frame["content"] = content.toBase64().toStdString();
    return dumpJson(frame);
}

} // namespace

// Qt Test runs a slot named x_data() before x() and then calls x() once per row. QFETCH finds a
// value by its column name, so a renamed column has to be renamed in both slots.
class TestChatWsFrames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The limit is exclusive: at 110,000,000 µs a PING is still sent whatever the pong count, and
    // one microsecond more changes the answer. Past the limit the pong count decides: with 1 pong
    // the silence means a dead connection, with 0 it proves nothing and the connection turns
    // passive.
    void pingDecision_data()
    {
        QTest::addColumn<qint64>("idleMicros");
        QTest::addColumn<int>("pongCount");
        QTest::addColumn<int>("action");
        // As plain ints the enum values need no column type of their own, and QCOMPARE can print
        // them on a mismatch.
        const int send = int(ChatWsPingAction::send);
        const int reconnect = int(ChatWsPingAction::reconnect);
        const int passive = int(ChatWsPingAction::passive);
        // The cast matters: Qt Test checks the type of each streamed value against its column, and
        // a bare 0 would be an int, not a qint64.
        QTest::newRow("fresh") << qint64(0) << 0 << send;
        QTest::newRow("exactly 110 s, no pong") << qint64(110'000'000) << 0 << send;
        QTest::newRow("exactly 110 s, pongs") << qint64(110'000'000) << 3 << send;
        QTest::newRow("just over, pongs seen") << qint64(110'000'001) << 1 << reconnect;
        QTest::newRow("just over, never a pong") << qint64(110'000'001) << 0 << passive;
        QTest::newRow("long silence, never a pong") << qint64(600'000'000) << 0 << passive;
    }
    void pingDecision()
    {
        QFETCH(qint64, idleMicros);
        QFETCH(int, pongCount);
        QFETCH(int, action);
        QCOMPARE(int(decideChatWsPingAction(std::chrono::microseconds(idleMicros), pongCount)), action);
    }

    // The order of the expected list is part of the rule: with tryWss the wss address comes first
    // and the plain one follows as the fallback, both on the same port.
    void candidates_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("tryWss");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("plain only") << "chat.example.org" << 21474 << false
                                    << QStringList{"ws://chat.example.org:21474"};
        QTest::newRow("secure first") << "chat.example.org" << 8443 << true
                                      << QStringList{"wss://chat.example.org:8443", "ws://chat.example.org:8443"};
        QTest::newRow("ip address") << "127.0.0.1" << 1 << true << QStringList{"wss://127.0.0.1:1", "ws://127.0.0.1:1"};
    }
    void candidates()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(bool, tryWss);
        QFETCH(QStringList, expected);
        QStringList actual;
        for (const QUrl& uri : ChatWsService::candidateWebSocketUris(host, port, tryWss)) {
            // An empty path, rather than "/", makes toString() end at the port, as the expected
            // texts do.
            QVERIFY(uri.path().isEmpty());
            actual << uri.toString();
        }
        QCOMPARE(actual, expected);
    }

    // The packet holds two- and three-byte UTF-8 characters, so the round trip also covers the
    // conversion to bytes and back, not just the cipher.
    void encryptedFrameRoundTrip()
    {
        const QByteArray key = OvCrypto::generateAesKey();
        const QString packet = QStringLiteral(R"({"type":"message.plain","content":{"plain":"héllo 你好"}})");
        const QString first = ChatWsFrameCodec::encrypt(packet, key);
        const QString second = ChatWsFrameCodec::encrypt(packet, key);

        // Every frame has its own IV, so the same packet never looks the same twice.
        QVERIFY(first != second);
        const std::optional<OvJson> json = parseJson(first);
        QVERIFY(json && json->is_object());
        QCOMPARE(json->size(), size_t(2));
        // The IV travels as 24 base64 characters and has to decode to 16 bytes, the AES block
        // size.
        QCOMPARE(QByteArray::fromBase64(jsonString(*json, "iv")->toLatin1()).size(), 16);

        // Both frames open with the same key because each one carries the IV it was made with.
        QCOMPARE(ChatWsFrameCodec::tryDecrypt(first, key), std::optional<QString>(packet));
        QCOMPARE(ChatWsFrameCodec::tryDecrypt(second, key), std::optional<QString>(packet));
    }

    void undecryptableFrames_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<bool>("withKey");

        // This has to equal the key that undecryptableFrames() builds. With a different key, rows
        // would be refused for the key alone and would no longer test their own defect.
        const QByteArray key = QByteArray(32, 'k');
        const QByteArray iv = QByteArray(16, 'i');
        const QByteArray good = OvCrypto::aesEncrypt(QStringLiteral(R"({"type":"PONG"})"), key, iv);
        const QByteArray otherKey = QByteArray(32, 'x');

        // The frame itself is sound here; what is missing is the key.
        QTest::newRow("no key held") << frameOf(iv, good) << false;
        QTest::newRow("not json") << "PONG" << true;
        QTest::newRow("json array") << "[1,2]" << true;
        QTest::newRow("plain packet") << R"({"type":"PONG"})" << true;
        QTest::newRow("iv missing") << QString(R"({"content":"%1"})").arg(QString::fromLatin1(good.toBase64())) << true;
        QTest::newRow("content not text")
            << QString(R"({"iv":"%1","content":5})").arg(QString::fromLatin1(iv.toBase64())) << true;
        QTest::newRow("iv not base64")
            << QString(R"({"iv":"!!!!","content":"%1"})").arg(QString::fromLatin1(good.toBase64())) << true;
        QTest::newRow("iv of 12 bytes") << frameOf(QByteArray(12, 'i'), good) << true;
        // Key, IV and text are fixed so that the row behaves the same in each run. With random
        // values, a wrong key could now and then produce padding that looks valid.
        QTest::newRow("wrong key") << frameOf(iv, OvCrypto::aesEncrypt(QStringLiteral("{}"), otherKey, iv)) << true;
        // One byte less leaves a length that is not a multiple of the 16-byte block.
        QTest::newRow("truncated ciphertext") << frameOf(iv, good.left(good.size() - 1)) << true;
        // Valid padding around bytes that are not UTF-8.
        QTest::newRow("not utf-8 inside")
            << frameOf(iv, OvCrypto::aesEncrypt(QByteArray("\xff\xfe{}"), key, iv)) << true;
    }
    // Both entry points get the same frame, so the text and the byte variant cannot drift apart in
    // what they refuse. A refusal is an empty optional, not an exception or an empty string.
    void undecryptableFrames()
    {
        QFETCH(QString, frame);
        QFETCH(bool, withKey);
        const std::optional<QByteArray> key = withKey ? std::optional<QByteArray>(QByteArray(32, 'k')) : std::nullopt;
        QCOMPARE(ChatWsFrameCodec::tryDecrypt(frame, key), std::nullopt);
        QCOMPARE(ChatWsFrameCodec::tryDecryptUtf8(frame, key), std::nullopt);
    }

    // Any JSON spelling of the frame's object opens the same, whether or not it is
    // the compact one the server writes.
    void frameSpellings_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<bool>("opens");
        QTest::newRow("compact") << R"({"iv":"%1","content":"%2"})" << true;
        QTest::newRow("content first") << R"({"content":"%2","iv":"%1"})" << true;
        QTest::newRow("spaces and line ends") << " {\n\t\"iv\" : \"%1\" ,\r\n \"content\":\"%2\" }\n" << true;
        QTest::newRow("slashes escaped") << R"({"iv":"%3","content":"%4"})" << true;
        QTest::newRow("a letter escaped") << R"({"iv":"%5","content":"%2"})" << true;
        QTest::newRow("another member") << R"({"iv":"%1","v":2,"content":"%2"})" << true;
        // Both copies hold the same IV, so the row does not depend on whether the first or the
        // last one counts.
        QTest::newRow("member named twice") << R"({"iv":"%1","iv":"%1","content":"%2"})" << true;
        // Two members are present, but neither is the IV: counting members is not enough.
        QTest::newRow("content only") << R"({"content":"%2","content":"%2"})" << false;
        QTest::newRow("text after the object") << R"({"iv":"%1","content":"%2"}x)" << false;
        QTest::newRow("no closing brace") << R"({"iv":"%1","content":"%2")" << false;
        QTest::newRow("unterminated text") << "{\"iv\":\"%1\",\"content\":\"%2" << false;
        QTest::newRow("empty iv") << R"({"iv":"","content":"%2"})" << false;
        QTest::newRow("padding inside") << R"({"iv":"=%1","content":"%2"})" << false;
    }
    void frameSpellings()
    {
        QFETCH(QString, layout);
        QFETCH(bool, opens);
        const QByteArray key = OvCrypto::generateAesKey();
        const QString packet = QStringLiteral(R"({"type":"PONG","n":"ü"})");
        // An IV and a cipher text whose base64 has a slash (so that it can be escaped).
        QByteArray iv;
        // Drawn again together with the IV, since the cipher text depends on it. Without a slash
        // in both, the "slashes escaped" row would be the same text as the compact one.
        QByteArray cipher;
        QString ivText;
        QString cipherText;
        do {
            iv = OvCrypto::generateIv();
            cipher = OvCrypto::aesEncrypt(packet, key, iv);
            ivText = QString::fromLatin1(iv.toBase64());
            cipherText = QString::fromLatin1(cipher.toBase64());
        } while (!ivText.contains(u'/') || !cipherText.contains(u'/'));
        const QString escapedIv = QString(ivText).replace(u'/', QStringLiteral("\\/"));
        const QString escapedCipher = QString(cipherText).replace(u'/', QStringLiteral("\\/"));
        const QString hex = QString::number(ivText.at(0).unicode(), 16).rightJustified(2, u'0');
        // Markers are replaced by name because arg() fills the lowest number present: in a layout
        // with just %3 and %4, its first argument would land in %3. Base64 has no percent sign, so
        // an inserted value cannot be taken for a marker.
        const QString frame = QString(layout)
                                  .replace(QStringLiteral("%3"), escapedIv)
                                  .replace(QStringLiteral("%4"), escapedCipher)
                                  .replace(QStringLiteral("%5"), QStringLiteral("\\u00") + hex + ivText.mid(1))
                                  .replace(QStringLiteral("%1"), ivText)
                                  .replace(QStringLiteral("%2"), cipherText);

        const std::optional<QByteArray> bytes = ChatWsFrameCodec::tryDecryptUtf8(frame, key);
        QCOMPARE(bytes.has_value(), opens);
        QCOMPARE(ChatWsFrameCodec::tryDecrypt(frame, key), opens ? std::optional<QString>(packet) : std::nullopt);
        // The byte variant has to return the UTF-8 form of the packet, in which "ü" takes two
        // bytes.
        if (opens) QCOMPARE(*bytes, packet.toUtf8());
    }

    // The refused rows each break UTF-8 differently: 0x80 cannot start a character, 0xe4 announces
    // three bytes but the text ends after two, and 0xc0 0xaf spells "/" in two bytes where one is
    // required.
    void byteFramesAreStrictUtf8_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("ascii") << QByteArray(R"({"type":"PONG"})") << true;
        QTest::newRow("multi-byte") << QByteArray("{\"a\":\"\xe4\xbd\xa0\"}") << true;
        QTest::newRow("stray continuation byte") << QByteArray("{\"a\":\"\x80\"}") << false;
        QTest::newRow("cut sequence") << QByteArray("{\"a\":\"\xe4\xbd") << false;
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << false;
    }
    void byteFramesAreStrictUtf8()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, accepted);
        const std::optional<QString> text = ChatWsFrameCodec::decodeUtf8(bytes);
        QCOMPARE(text.has_value(), accepted);
        // Turning the text back into the same bytes shows that no character was replaced on the
        // way.
        if (accepted) QCOMPARE(text->toUtf8(), bytes);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestChatWsFrames)
#include "tst_chat_ws_frames.moc"
