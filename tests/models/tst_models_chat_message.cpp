/*
 * Checks how a ChatMessage is built from three JSON shapes and what is later done with it: server
 * packets, stored message records, and the app's own cache objects. Each shape has its own parser
 * and its own tolerance for odd input, so the same field may be accepted in one group of tests and
 * throw in another. The remaining tests cover ordering, duplicate removal, comparison of rendered
 * content, modified copies and event envelopes. Most checks are table driven: a data function
 * fills rows, and the test of the same name fetches one row, calls the parser and compares. The
 * helpers at the top build messages directly, without going through a parser.
 */
#include "models/chat_message.h"
#include "models/message_dedup.h"
#include "support/record_test_data.h"
#include "support/test_registry.h"

#include <QTest>

namespace {

using recordtest::json;

using recordtest::utc;

// With a client id, one of the user's own messages (the only ones known by it).
ChatMessage ordered(const QString& id, std::optional<qint64> seq, qint64 ms, std::optional<QString> clientMid = {})
{
    ChatMessage m;
    m.id = id;
    m.roomSeq = seq;
    m.timestamp = utc(ms);
    m.clientMid = clientMid;
    // Derived from the presence of the optional, not from its content. An empty client id
    // therefore still marks the message as the user's own, which the "empty client id" ordering
    // row relies on to show that emptiness alone causes the fallback to the id.
    m.isMe = clientMid.has_value();
    return m;
}

// The id only labels the message so that a test can see which ones survived; the mid is the value
// that decides about duplicates.
ChatMessage withMid(std::optional<qint64> mid, const QString& id)
{
    ChatMessage m;
    m.id = id;
    m.mid = mid;
    return m;
}

// A message with every cached field set.
ChatMessage fullMessage()
{
    // isDeleted is deliberately not set here although deletedAt and deletedBy are: a recalled
    // message is written without its text, which would spoil the round trip and comparison tests
    // that share this message.
    ChatMessage m;
    m.id = QStringLiteral("77");
    m.mid = 77;
    m.clientMid = QStringLiteral("c123");
    m.senderUid = 5;
    m.status = MessageStatus::delivered;
    // The two characters outside ASCII make the round trip cover text encoding as well.
    m.text = QStringLiteral("hello \u4f60\u597d");
    // The odd 123 milliseconds would be lost if the cache kept whole seconds, so the round trip
    // would notice it.
    m.timestamp = utc(1718000000123);
    m.isMe = false;
    m.senderName = QStringLiteral("Alice");
    m.senderAvatar = QStringLiteral("https://a.test/a.png");
    m.type = MessageType::image;
    MessageMedia media;
    media.path = QStringLiteral("hash1");
    media.fileName = QStringLiteral("p.png");
    media.fileSize = 2048;
    media.mimeType = QStringLiteral("image/png");
    media.fileHash = QStringLiteral("hash1");
    media.width = 640;
    media.height = 480;
    // Gives 1.3333333333333333, the exact digits that cacheKeyOrder expects in the written media
    // object.
    media.aspectRatio = 640.0 / 480.0;
    media.blurhash = QStringLiteral("LKO2?U%2Tw=w");
    media.durationMs = 1500;
    media.hasThumb = true;
    // Held in memory only. The cache leaves the bytes out, while sameRenderedContent uses them to
    // decide whether two media are the same.
    media.bytes = QByteArray("raw");
    m.media = media;
    m.contentType = QStringLiteral("plain");
    MergedForwardPreview bundle;
    bundle.sourceRoomId = QStringLiteral("G3");
    bundle.messageCount = 1;
    MergedForwardEntry entry;
    entry.mid = 1;
    entry.content = QStringLiteral("x");
    entry.sendTime = 12.5;
    bundle.messages = {entry};
    m.mergedForward = bundle;
    m.ackError = QStringLiteral("E1");
    m.mentionedUids = {1, 2};
    m.mentionsMe = true;
    m.shouldAlert = false;
    m.quoteMid = 70;
    QuotedMessagePreview quote;
    quote.mid = 70;
    quote.content = QStringLiteral("quoted");
    m.quotePreview = quote;
    m.forwardedMid = 60;
    QuotedMessagePreview forward;
    forward.mid = 60;
    forward.isMissing = true;
    m.forwardPreview = forward;
    m.deletedBy = 9;
    m.deletedAt = utc(1718000001999);
    m.roomSeq = 44;
    // From here on, the event and upload fields are not cached; cacheRoundTrip expects them to be
    // gone after reading back. Setting them here is what gives that check a meaning.
    m.eventKind = QStringLiteral("k");
    m.eventTargetMid = 3;
    m.isUploadPlaceholder = true;
    m.uploadProgress = 0.5;
    return m;
}

} // namespace

// Qt Test finds the tests as private slots and links a table to its test by the _data suffix, so a
// pair must be renamed together. The prefixes packet, record and cache tell which of the three
// parsers a test is about.
class TestChatMessage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void packetSender_data();
    void packetSender();
    void packetTime_data();
    void packetTime();
    void packetSyntheticId_data();
    void packetSyntheticId();
    void packetRecalledTextIsNotStored();
    void packetFile();
    void packetRedirect();
    void packetQuote_data();
    void packetQuote();
    void packetMentions();
    void packetWrongTypes_data();
    void packetWrongTypes();

    void recordRecalled();
    void recordEvent_data();
    void recordEvent();
    void recordRedirectAndPlain();
    void recordFileMergesEntries();
    void recordTime();
    void recordWrongTypes_data();
    void recordWrongTypes();

    void cacheEnumIndex_data();
    void cacheEnumIndex();
    void cacheSender_data();
    void cacheSender();
    void cacheWrongTypes_data();
    void cacheWrongTypes();
    void cacheRoundTrip();
    void cacheKeyOrder();
    void cacheRecalledTextDropped();

    void compareByOrder_data();
    void compareByOrder();
    void dedupKey_data();
    void dedupKey();
    void dedupeByMid();
    void sameRenderedContent_data();
    void sameRenderedContent();
    void copyWithAndTombstone();
    void eventEnvelope_data();
    void eventEnvelope();
};

// The test passes 12 as the user's own uid. The sender's uid is the number after "U", so "G5U12"
// gives 12 and not 5. An own message gets no sender name even when one is given; another sender
// without a name becomes "User" plus the uid, with 0 shown when the uid could not be read,
// although senderUid itself stays absent.
void TestChatMessage::packetSender_data()
{
    QTest::addColumn<QString>("packet");
    QTest::addColumn<std::optional<QString>>("givenName");
    QTest::addColumn<std::optional<qint64>>("senderUid");
    QTest::addColumn<bool>("isMe");
    QTest::addColumn<std::optional<QString>>("senderName");

    using N = std::optional<QString>;
    using U = std::optional<qint64>;
    // N() and U() stand for an absent value. Qt Test requires the streamed type to match the
    // column type, so the optional has to be spelled out in each row.
    QTest::newRow("own") << R"({"sender":"U12"})" << N() << U(12) << true << N();
    QTest::newRow("own, name given") << R"({"sender":"U12"})" << N("Me") << U(12) << true << N();
    QTest::newRow("other, no name") << R"({"sender":"U13"})" << N() << U(13) << false << N("User 13");
    QTest::newRow("other, name") << R"({"sender":"U13"})" << N("Bob") << U(13) << false << N("Bob");
    QTest::newRow("group form") << R"({"sender":"G5U12"})" << N() << U(12) << true << N();
    QTest::newRow("numeric sender") << R"({"sender":12})" << N() << U(12) << true << N();
    QTest::newRow("no digits after U") << R"({"sender":"G5U"})" << N() << U() << false << N("User 0");
    QTest::newRow("no U") << R"({"sender":"Gx"})" << N() << U() << false << N("User 0");
    QTest::newRow("missing") << R"({})" << N() << U() << false << N("User 0");
}

void TestChatMessage::packetSender()
{
    QFETCH(QString, packet);
    QFETCH(std::optional<QString>, givenName);
    const ChatMessage m =
        ChatMessage::fromServerMessage(OvJson::parse(packet.toStdString()), 12, QStringLiteral("av"), givenName);
    QTEST(m.senderUid, "senderUid");
    QTEST(m.isMe, "isMe");
    QTEST(m.senderName, "senderName");
    // The given avatar is taken over for own and foreign messages alike, unlike the name.
    QCOMPARE(m.senderAvatar, std::optional<QString>(QStringLiteral("av")));
    QCOMPARE(m.status, MessageStatus::sent);
}

// Large numbers are taken as milliseconds and smaller ones as seconds: 1718000000 is multiplied by
// 1000, while 1718000000000 is kept. A null entry counts as absent, so the next key is tried. A
// missing or unreadable time becomes 0 and does not throw.
void TestChatMessage::packetTime_data()
{
    QTest::addColumn<QString>("packet");
    QTest::addColumn<qint64>("ms");
    QTest::newRow("seconds in title") << R"({"title":1718000000})" << qint64(1718000000000);
    QTest::newRow("ms in send_time") << R"({"send_time":1718000000000})" << qint64(1718000000000);
    QTest::newRow("seconds as text") << R"({"time_stamp":"1718000000"})" << qint64(1718000000000);
    // Pins the border to the seconds side: 100000000000 times 1000 gives 100000000000000.
    QTest::newRow("exactly 1e11 is seconds") << R"({"title":100000000000})" << qint64(100000000000000);
    QTest::newRow("title wins") << R"({"title":1,"send_time":2})" << qint64(1000);
    QTest::newRow("null title skipped") << R"({"title":null,"send_time":2})" << qint64(2000);
    QTest::newRow("iso text") << R"({"title":"2024-06-10T06:13:20Z"})" << qint64(1718000000000);
    QTest::newRow("no time") << R"({})" << qint64(0);
    QTest::newRow("unreadable") << R"({"title":"soon"})" << qint64(0);
}

void TestChatMessage::packetTime()
{
    QFETCH(QString, packet);
    QFETCH(qint64, ms);
    const ChatMessage m = ChatMessage::fromServerMessage(OvJson::parse(packet.toStdString()), 1);
    QCOMPARE(m.timestamp.toMSecsSinceEpoch(), ms);
}

// A packet without a mid gets an id put together as time in milliseconds, sender uid, then client
// id or, failing that, room seq. With title 5 and sender U12 this starts "5000-12-". Missing parts
// stay visible: no sender gives 0 and no last part leaves a trailing dash.
void TestChatMessage::packetSyntheticId_data()
{
    QTest::addColumn<QString>("packet");
    QTest::addColumn<QString>("id");
    QTest::newRow("mid") << R"({"mid":"42","title":5,"sender":"U12"})"
                         << "42";
    QTest::newRow("client id") << R"({"title":5,"sender":"U12","client_mid":"c1","room_seq":7})"
                               << "5000-12-c1";
    QTest::newRow("room seq") << R"({"title":5,"sender":"U12","room_seq":7})"
                              << "5000-12-7";
    QTest::newRow("nothing") << R"({"title":5})"
                             << "5000-0-";
}

void TestChatMessage::packetSyntheticId()
{
    QFETCH(QString, packet);
    QTEST(ChatMessage::fromServerMessage(OvJson::parse(packet.toStdString()), 1).id, "id");
}

// The text of a recalled packet may live in memory but must not reach storage. The test follows it
// through parsing, storedText, toJson and reading back.
void TestChatMessage::packetRecalledTextIsNotStored()
{
    const OvJson packet = json(R"({"mid":9,"sender":"U3","content":"secret words","deleted_at":1718000000,
                                  "deleted_by":"3"})");
    const ChatMessage m = ChatMessage::fromServerMessage(packet, 1);
    QVERIFY(m.isDeleted);
    QCOMPARE(m.text, QStringLiteral("secret words")); // kept in memory, as read
    // 1718000000 in "deleted_at" is read as seconds, and "deleted_by" is accepted as text.
    QCOMPARE(m.deletedAt, std::optional<QDateTime>(utc(1718000000000)));
    QCOMPARE(m.deletedBy, std::optional<qint64>(3));

    // Whatever is stored or indexed carries no text.
    QVERIFY(m.storedText().isEmpty());
    const OvJson cached = m.toJson();
    // The key is still written, with an empty string as its value; the expected text is the JSON
    // form of that, quotes included.
    QCOMPARE(dumpJson(cached.at("text")), QStringLiteral("\"\""));
    // Searches the whole written object, so the text would also be noticed under some other key.
    QVERIFY(!dumpJson(cached).contains(QStringLiteral("secret")));
    const ChatMessage back = ChatMessage::fromJson(cached, 1);
    QVERIFY(back.isDeleted);
    QVERIFY(back.text.isEmpty());

    // Either sign of a recall is enough: the flag alone here, without a time.
    QVERIFY(ChatMessage::fromServerMessage(json(R"({"content":"x","deleted":true})"), 1).isDeleted);
    // The number 1 is not taken as true, and a null "deleted_at" does not count as a time, so this
    // message stays live.
    QVERIFY(!ChatMessage::fromServerMessage(json(R"({"content":"x","deleted":1,"deleted_at":null})"), 1).isDeleted);
}

// In a file packet the content is a hash, not text to show, so the text becomes the fixed "[FILE]"
// and the hash moves into the media. Size and duration are given as JSON strings to show that
// numeric text is accepted there.
void TestChatMessage::packetFile()
{
    const OvJson packet = json(R"({"event":"message.file","mid":5,"sender":"U2","content":"h-content",
        "file":{"file_name":"cat.jpg","size":"1000","mime_type":"image/jpeg","width":400,"height":200,
                "blurhash":"B","has_thumb":true},
        "duration":"1200","quote":4,"deleted":true,"forwarded":3})");
    const ChatMessage m = ChatMessage::fromServerMessage(packet, 1);
    QCOMPARE(m.type, MessageType::image);
    QCOMPARE(m.text, QStringLiteral("[FILE]"));
    QCOMPARE(m.contentType, QStringLiteral("plain"));
    QVERIFY(!m.isDeleted); // recall fields are not read for files
    QVERIFY(m.media);
    // Without a "file_hash" the content serves both as path and as hash.
    QCOMPARE(m.media->path, QStringLiteral("h-content"));
    QCOMPARE(m.media->fileHash, std::optional<QString>(QStringLiteral("h-content")));
    QCOMPARE(m.media->fileName, std::optional<QString>(QStringLiteral("cat.jpg")));
    QCOMPARE(m.media->fileSize, std::optional<qint64>(1000));
    // Width 400 divided by height 200.
    QCOMPARE(m.media->aspectRatio, std::optional<double>(2.0));
    QCOMPARE(m.media->durationMs, std::optional<qint64>(1200));
    QVERIFY(m.media->hasThumb);
    QCOMPARE(m.quoteMid, std::optional<qint64>(4));
    // Only the id of the quoted message is known, so a preview exists but is marked as missing.
    QVERIFY(m.quotePreview && m.quotePreview->isMissing);
    QCOMPARE(m.forwardedMid, std::optional<qint64>(3));

    // "file_hash" wins over the content; the MIME type picks the type.
    const ChatMessage audio = ChatMessage::fromServerMessage(
        json(R"({"event":"message.file","file_hash":"fh","file":{"mime_type":"audio/ogg","width":0,"height":5}})"), 1);
    QCOMPARE(audio.type, MessageType::audio);
    QCOMPARE(audio.media->path, QStringLiteral("fh"));
    // A width of 0 gives no ratio at all instead of a ratio of 0.
    QVERIFY(!audio.media->aspectRatio);
    const ChatMessage other =
        ChatMessage::fromServerMessage(json(R"({"event":"message.file","content":"h","file":"nope"})"), 1);
    // A "file" entry that is not an object is tolerated; without a MIME type the message falls
    // back to the general file type.
    QCOMPARE(other.type, MessageType::file);
}

// The content of a redirect is JSON text inside a JSON string, hence the escaped quotes, and is
// parsed a second time into the bundle. The forwarded id is kept, but the quote is ignored and no
// preview is made for either.
void TestChatMessage::packetRedirect()
{
    const OvJson packet = json(R"({"content_type":"redirect","mid":1,"forwarded":8,"quote":4,
        "content":"{\"messages\":[{\"mid\":2,\"content\":\"a\"}],\"source_room\":{\"id\":\"G1\",\"type\":\"group\"}}"})");
    const ChatMessage m = ChatMessage::fromServerMessage(packet, 1);
    QCOMPARE(m.type, MessageType::mergedForward);
    QCOMPARE(m.contentType, QStringLiteral("redirect"));
    QVERIFY(m.text.isEmpty());
    QVERIFY(m.mergedForward);
    QCOMPARE(m.mergedForward->sourceRoomId, std::optional<QString>(QStringLiteral("G1")));
    QVERIFY(m.mergedForward->sourceIsGroup);
    QCOMPARE(m.forwardedMid, std::optional<qint64>(8));
    QVERIFY(!m.quotePreview && !m.forwardPreview && !m.quoteMid);

    const ChatMessage bad = ChatMessage::fromServerMessage(json(R"({"event":"message.redirect","content":"{}"})"), 1);
    // An envelope without messages gives no bundle, yet the type still says mergedForward. Code
    // that handles this type must therefore check the optional before using it.
    QCOMPARE(bad.type, MessageType::mergedForward);
    QVERIFY(!bad.mergedForward);
}

// A preview object supplies content and, if it has one, the id, which then also becomes quoteMid:
// "quote":1 with a preview mid of 2 gives 2. Without an id in the preview, "quote" fills in, so
// "15" becomes 15. A bare id gives a preview marked missing; 0 is a valid id, a negative one means
// no quote.
void TestChatMessage::packetQuote_data()
{
    QTest::addColumn<QString>("packet");
    QTest::addColumn<bool>("hasPreview");
    QTest::addColumn<std::optional<qint64>>("mid");
    QTest::addColumn<bool>("missing");
    QTest::addColumn<QString>("content");
    using U = std::optional<qint64>;
    QTest::newRow("id only") << R"({"quote":12})" << true << U(12) << true << "";
    QTest::newRow("negative id") << R"({"quote":-1})" << false << U() << false << "";
    QTest::newRow("id 0") << R"({"quote":0})" << true << U(0) << true << "";
    QTest::newRow("quote object") << R"({"quote":{"message_id":9,"uid":4,"username":"u","text":"hi"}})" << true << U(9)
                                  << false << "hi";
    QTest::newRow("reply_preview with fallback id")
        << R"({"quote":"15","reply_preview":{"content":"c"}})" << true << U(15) << false << "c";
    QTest::newRow("quote_preview first") << R"({"quote":1,"quote_preview":{"mid":2,"content":"p"},
        "quoted_message":{"mid":3}})" << true
                                         << U(2) << false << "p";
}

void TestChatMessage::packetQuote()
{
    QFETCH(QString, packet);
    QFETCH(bool, hasPreview);
    const ChatMessage m = ChatMessage::fromServerMessage(OvJson::parse(packet.toStdString()), 1);
    QCOMPARE(m.quotePreview.has_value(), hasPreview);
    QTEST(m.quoteMid, "mid");
    // The preview must not be dereferenced when it is absent, so rows without one end here.
    if (!hasPreview) return;
    QTEST(m.quotePreview->mid, "mid");
    QTEST(m.quotePreview->isMissing, "missing");
    QTEST(m.quotePreview->content, "content");
}

void TestChatMessage::packetMentions()
{
    const ChatMessage m = ChatMessage::fromServerMessage(
        json(R"({"mentioned_uids":[1,"2",3.7,null],"mentions_me":true,"should_alert":false})"), 1);
    // Entries that are not numbers are skipped, even the text "2", and 3.7 is cut to 3. A message
    // record is stricter and throws on a text entry.
    QCOMPARE(m.mentionedUids, (QList<qint64>{1, 3}));
    QVERIFY(m.mentionsMe);
    QCOMPARE(m.shouldAlert, std::optional<bool>(false));
    const ChatMessage none = ChatMessage::fromServerMessage(json("{}"), 1);
    QVERIFY(none.mentionedUids.isEmpty());
    QVERIFY(!none.mentionsMe);
    // Absent differs from false: shouldAlert has a value only if the packet carried one.
    QVERIFY(!none.shouldAlert);
}

// These fields throw on a wrong type instead of falling back to a default. For mentions, the
// container has to be a list; only its entries are treated leniently.
void TestChatMessage::packetWrongTypes_data()
{
    QTest::addColumn<QString>("packet");
    QTest::newRow("event") << R"({"event":1})";
    QTest::newRow("content") << R"({"content":{}})";
    QTest::newRow("client_mid") << R"({"client_mid":5})";
    QTest::newRow("content_type") << R"({"content_type":true})";
    QTest::newRow("mentioned_uids") << R"({"mentioned_uids":{"a":1}})";
    QTest::newRow("mentions_me") << R"({"mentions_me":"true"})";
    QTest::newRow("should_alert") << R"({"should_alert":1})";
}

void TestChatMessage::packetWrongTypes()
{
    QFETCH(QString, packet);
    // Parsing the row happens inside the checked expression, so each row should be well-formed
    // JSON for the exception to come from reading the field.
    QVERIFY_THROWS_EXCEPTION(OvJson::exception, ChatMessage::fromServerMessage(OvJson::parse(packet.toStdString()), 1));
}

// Unlike a packet, a recalled record loses its text as soon as it is read, and its mentions too.
// Quote and forward information survives.
void TestChatMessage::recordRecalled()
{
    const OvJson record = json(R"({"mid":10,"sender_uid":3,"content":"gone","send_time":100,"deleted":true,
        "deleted_at":200,"deleted_by":3,"mentioned_uids":[1],"quote":4,"forwarded":6})");
    const ChatMessage m = ChatMessage::fromMessageRecord(record, 1);
    QVERIFY(m.isDeleted);
    QVERIFY(m.text.isEmpty());
    QVERIFY(m.mentionedUids.isEmpty());
    // The own uid 1 is in the record's mention list, so a live record would give true here.
    QVERIFY(!m.mentionsMe);
    QCOMPARE(m.deletedAt, std::optional<QDateTime>(utc(200000)));
    QCOMPARE(m.deletedBy, std::optional<qint64>(3));
    QCOMPARE(m.quoteMid, std::optional<qint64>(4));
    QVERIFY(m.quotePreview);
    QCOMPARE(m.forwardedMid, std::optional<qint64>(6));
    QVERIFY(m.forwardPreview);
    QVERIFY(!m.senderName && !m.senderAvatar && !m.shouldAlert);
}

// An event's content is an envelope in JSON text. Content that cannot be read leaves kind and
// target absent, while the message itself is still built.
void TestChatMessage::recordEvent_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<std::optional<QString>>("kind");
    QTest::addColumn<std::optional<qint64>>("target");
    using N = std::optional<QString>;
    using U = std::optional<qint64>;
    QTest::newRow("recall event") << R"({"kind":"message.recalled","target_mid":77})" << N("message.recalled") << U(77);
    QTest::newRow("no target") << R"({"kind":"x"})" << N("x") << U();
    QTest::newRow("not json") << "recalled!" << N() << U();
}

void TestChatMessage::recordEvent()
{
    QFETCH(QString, content);
    OvJson record = json(R"({"mid":3,"content_type":"event","mentioned_uids":[1],"quote":2})");
    // Assigned as a value so that the JSON library escapes the quotes in the envelope text.
    record["content"] = toStd(content);
    const ChatMessage m = ChatMessage::fromMessageRecord(record, 1);
    QCOMPARE(m.contentType, QStringLiteral("event"));
    QCOMPARE(m.type, MessageType::text);
    // Holds for the unreadable row as well: raw event content is not shown as message text.
    QVERIFY(m.text.isEmpty());
    QVERIFY(m.mentionedUids.isEmpty());
    QVERIFY(!m.quoteMid && !m.quotePreview);
    QTEST(m.eventKind, "kind");
    QTEST(m.eventTargetMid, "target");
}

void TestChatMessage::recordRedirectAndPlain()
{
    const ChatMessage plain = ChatMessage::fromMessageRecord(
        json(R"({"mid":3,"sender_uid":2,"content":"hi","mentioned_uids":[5,1.9],"quote":8,"room_seq":"4"})"), 1);
    QCOMPARE(plain.text, QStringLiteral("hi"));
    QCOMPARE(plain.contentType, QStringLiteral("plain"));
    QCOMPARE(plain.mentionedUids, (QList<qint64>{5, 1}));
    // A record has no flag of its own here; the result follows from the list. 1.9 is cut to 1,
    // which is the own uid passed to the parser.
    QVERIFY(plain.mentionsMe);
    QVERIFY(!plain.isMe);
    QCOMPARE(plain.quoteMid, std::optional<qint64>(8));
    // The room seq may be text, although a mid given as text makes the record throw.
    QCOMPARE(plain.roomSeq, std::optional<qint64>(4));
    QCOMPARE(plain.status, MessageStatus::sent);

    const ChatMessage redirect = ChatMessage::fromMessageRecord(
        json(R"({"content_type":"redirect","sender_uid":1,"client_mid":"c9","send_time":5,
                 "content":"{\"messages\":[{\"content\":\"a\"}]}"})"),
        1);
    QCOMPARE(redirect.type, MessageType::mergedForward);
    QVERIFY(redirect.mergedForward);
    QVERIFY(redirect.isMe);
    // The same pattern as for packets: 5 seconds become 5000, followed by the sender uid and the
    // client id.
    QCOMPARE(redirect.id, QStringLiteral("5000-1-c9"));
}

// File details can come from several places in a record. "file_metadata" is preferred to "file",
// so "ignored.bin" does not appear, and entries on the record itself, such as the MIME type and
// the duration, are merged in on top.
void TestChatMessage::recordFileMergesEntries()
{
    const OvJson record = json(R"({"mid":4,"content_type":"file","content":"hc","mime_type":"video/mp4",
        "file_metadata":{"file_name":"clip.mp4","mime_type":"image/png","width":"1920","height":1080},
        "file":{"file_name":"ignored.bin"},"duration":3000})");
    const ChatMessage m = ChatMessage::fromMessageRecord(record, 1);
    QCOMPARE(m.type, MessageType::video); // the record's "mime_type" replaces the metadata's
    QCOMPARE(m.text, QStringLiteral("[FILE]"));
    QCOMPARE(m.media->path, QStringLiteral("hc"));
    QCOMPARE(m.media->fileName, std::optional<QString>(QStringLiteral("clip.mp4")));
    QCOMPARE(m.media->aspectRatio, std::optional<double>(1920.0 / 1080.0));
    QCOMPARE(m.media->durationMs, std::optional<qint64>(3000));

    const ChatMessage hashed = ChatMessage::fromMessageRecord(
        json(R"({"content_type":"file","content":"c","file_hash":"fh","file":{"name":"n.txt"}})"), 1);
    // An explicit hash is preferred to the content, as for packets, and "name" is accepted when
    // there is no "file_name".
    QCOMPARE(hashed.media->fileHash, std::optional<QString>(QStringLiteral("fh")));
    QCOMPARE(hashed.media->fileName, std::optional<QString>(QStringLiteral("n.txt")));
}

void TestChatMessage::recordTime()
{
    // The time is in seconds with a fraction: 1718000000.1239 makes 1718000000123.9 milliseconds,
    // and the rest is cut off, not rounded up to 124.
    QCOMPARE(ChatMessage::fromMessageRecord(json(R"({"send_time":1718000000.1239})"), 1).timestamp, utc(1718000000123));
    QCOMPARE(ChatMessage::fromMessageRecord(json(R"({})"), 1).timestamp, utc(0));
    QCOMPARE(ChatMessage::fromMessageRecord(json(R"({"sender_uid":7})"), 1).id, QStringLiteral("0-7-"));
}

// Records are read more strictly than packets. A mid, sender uid or mention given as text is
// refused here, and so is a time that is a number but too large to be converted, such as 1e300.
void TestChatMessage::recordWrongTypes_data()
{
    QTest::addColumn<QString>("record");
    QTest::newRow("mid text") << R"({"mid":"5"})";
    QTest::newRow("sender_uid text") << R"({"sender_uid":"3"})";
    QTest::newRow("send_time text") << R"({"send_time":"100"})";
    QTest::newRow("client_mid number") << R"({"client_mid":1})";
    QTest::newRow("content number") << R"({"content":1})";
    QTest::newRow("content_type number") << R"({"content_type":1})";
    QTest::newRow("file_hash number") << R"({"content_type":"file","file_hash":1})";
    QTest::newRow("mention entry text") << R"({"mentioned_uids":[1,"2"]})";
    QTest::newRow("send_time out of range") << R"({"send_time":1e300})";
}

void TestChatMessage::recordWrongTypes()
{
    QFETCH(QString, record);
    QVERIFY_THROWS_EXCEPTION(OvJson::exception, ChatMessage::fromMessageRecord(OvJson::parse(record.toStdString()), 1));
}

// The cache stores both enums as their index, with 0 to 3 valid for the status and 0 to 5 for the
// type. Reordering the enumerators would change the meaning of messages already cached, and adding
// one moves the border tested by "just beyond". A fraction is cut, so type 4.2 reads as 4, and an
// index outside the range falls back to sent or text.
void TestChatMessage::cacheEnumIndex_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<MessageStatus>("status");
    QTest::addColumn<MessageType>("type");
    QTest::newRow("absent") << "{}" << MessageStatus::sent << MessageType::text;
    QTest::newRow("pending, text") << R"({"status":0,"type":0})" << MessageStatus::pending << MessageType::text;
    QTest::newRow("delivered, audio") << R"({"status":2,"type":3})" << MessageStatus::delivered << MessageType::audio;
    QTest::newRow("failed, merged") << R"({"status":3,"type":5})" << MessageStatus::failed
                                    << MessageType::mergedForward;
    QTest::newRow("truncated") << R"({"status":1.9,"type":4.2})" << MessageStatus::sent << MessageType::file;
    QTest::newRow("out of range") << R"({"status":7,"type":-1})" << MessageStatus::sent << MessageType::text;
    QTest::newRow("just beyond") << R"({"status":4,"type":6})" << MessageStatus::sent << MessageType::text;
}

void TestChatMessage::cacheEnumIndex()
{
    QFETCH(QString, object);
    QFETCH(MessageStatus, status);
    QFETCH(MessageType, type);
    const ChatMessage m = ChatMessage::fromJson(OvJson::parse(object.toStdString()), 1);
    QCOMPARE(m.status, status);
    QCOMPARE(m.type, type);
    // The written index reads back as the same value.
    const OvJson written = m.toJson();
    // Compares the raw number, since a round trip alone would not notice if writing and reading
    // changed together.
    QCOMPARE(written.at("status").get<int>(), static_cast<int>(status));
    QCOMPARE(ChatMessage::fromJson(written, 1).type, type);
}

// With 12 as the own uid, a stored sender uid decides and overrules the stored flag: true with uid
// 13 becomes false. The flag matters only when the uid is absent, and then true fills in the own
// uid. A flag that is not a boolean is ignored.
void TestChatMessage::cacheSender_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<std::optional<qint64>>("senderUid");
    QTest::addColumn<bool>("isMe");
    using U = std::optional<qint64>;
    QTest::newRow("isMe without uid") << R"({"isMe":true})" << U(12) << true;
    QTest::newRow("isMe, other uid") << R"({"isMe":true,"senderUid":"13"})" << U(13) << false;
    QTest::newRow("not isMe, own uid") << R"({"isMe":false,"senderUid":12})" << U(12) << true;
    QTest::newRow("nothing") << R"({})" << U() << false;
    QTest::newRow("isMe not boolean") << R"({"isMe":1})" << U() << false;
}

void TestChatMessage::cacheSender()
{
    QFETCH(QString, object);
    const ChatMessage m = ChatMessage::fromJson(OvJson::parse(object.toStdString()), 12);
    QTEST(m.senderUid, "senderUid");
    QTEST(m.isMe, "isMe");
}

// One value of the wrong type makes reading the whole message fail, even deep inside media, a
// quote or a bundle entry. A numeric timestamp is refused as well when it lies out of range, as
// 9e15 does.
void TestChatMessage::cacheWrongTypes_data()
{
    QTest::addColumn<QString>("object");
    QTest::newRow("status text") << R"({"status":"1"})";
    QTest::newRow("type text") << R"({"type":"text"})";
    QTest::newRow("timestamp text") << R"({"timestamp":"0"})";
    QTest::newRow("timestamp out of range") << R"({"timestamp":9e15})";
    QTest::newRow("aspectRatio text") << R"({"media":{"aspectRatio":"1.5"}})";
    QTest::newRow("id number") << R"({"id":5})";
    QTest::newRow("text number") << R"({"text":5})";
    QTest::newRow("senderName list") << R"({"senderName":[]})";
    QTest::newRow("media path number") << R"({"media":{"path":1}})";
    QTest::newRow("quote content number") << R"({"quotePreview":{"content":1}})";
    QTest::newRow("quote flag text") << R"({"forwardPreview":{"isDeleted":"yes"}})";
    QTest::newRow("bundle entry time text") << R"({"mergedForward":{"messages":[{"send_time":"1"}]}})";
}

void TestChatMessage::cacheWrongTypes()
{
    QFETCH(QString, object);
    QVERIFY_THROWS_EXCEPTION(OvJson::exception, ChatMessage::fromJson(OvJson::parse(object.toStdString()), 1));
}

// Writes, reads back and writes again. Both written texts must be identical, which covers every
// cached field without naming each one; the fields that are not cached are then checked to be
// absent.
void TestChatMessage::cacheRoundTrip()
{
    const ChatMessage original = fullMessage();
    const OvJson written = original.toJson();
    const ChatMessage back = ChatMessage::fromJson(written, 12);
    QCOMPARE(dumpJson(back.toJson()), dumpJson(written));
    QCOMPARE(back.timestamp, original.timestamp);
    QCOMPARE(back.deletedAt, original.deletedAt);
    QVERIFY(!back.media->bytes);
    QVERIFY(!back.eventKind && !back.eventTargetMid && !back.uploadProgress && !back.isUploadPlaceholder);

    // Absent values: written as null, read back as absent.
    ChatMessage sparse;
    sparse.id = QStringLiteral("x");
    // One millisecond before the epoch: a negative time is valid and must not be mistaken for a
    // missing one.
    sparse.timestamp = utc(-1);
    const OvJson sparseJson = sparse.toJson();
    // Absence is written in two ways: a missing mid as null, but media, deletion time and quote
    // preview by leaving out the key. Both read back as absent.
    QVERIFY(sparseJson.at("mid").is_null());
    QVERIFY(!sparseJson.contains("media") && !sparseJson.contains("deletedAt") && !sparseJson.contains("quotePreview"));
    const ChatMessage sparseBack = ChatMessage::fromJson(sparseJson, 1);
    QVERIFY(!sparseBack.mid && !sparseBack.clientMid && !sparseBack.shouldAlert && !sparseBack.media);
    QCOMPARE(sparseBack.timestamp, utc(-1));
}

// The order of the keys is part of the expected format, with media at the very end. A new cached
// field has to be added to this list at the place where toJson writes it.
void TestChatMessage::cacheKeyOrder()
{
    const OvJson written = fullMessage().toJson();
    QStringList keys;
    for (const auto& item : written.items())
        keys << fromStd(item.key());
    QCOMPARE(keys.join(u','), QStringLiteral("id,mid,clientMid,senderUid,status,text,timestamp,isMe,senderName,"
                                             "senderAvatar,type,contentType,mergedForward,ackError,mentionedUids,"
                                             "mentionsMe,shouldAlert,quoteMid,quotePreview,forwardedMid,"
                                             "forwardPreview,isDeleted,deletedAt,deletedBy,roomSeq,media"));
    QCOMPARE(dumpJson(written.at("media")),
             QStringLiteral(R"({"path":"hash1","fileName":"p.png","fileSize":2048,"mimeType":"image/png",)"
                            R"("fileHash":"hash1","width":640,"height":480,"aspectRatio":1.3333333333333333,)"
                            R"("blurhash":"LKO2?U%2Tw=w","durationMs":1500,"hasThumb":true})"));
}

// Complements the check that toJson drops recalled text: an entry that still holds such text loses
// it when read.
void TestChatMessage::cacheRecalledTextDropped()
{
    const OvJson old = json(R"({"id":"1","text":"old secret","isDeleted":true})");
    QVERIFY(ChatMessage::fromJson(old, 1).text.isEmpty());
    const OvJson live = json(R"({"id":"1","text":"kept","isDeleted":false})");
    QCOMPARE(ChatMessage::fromJson(live, 1).text, QStringLiteral("kept"));
}

// The order is decided step by step: room seq, then messages with a seq before those without, then
// time, then the key from messageDedupKey. Later steps count only on a tie, so seq 5 at time 10
// comes before seq 6 at time 1.
void TestChatMessage::compareByOrder_data()
{
    QTest::addColumn<ChatMessage>("a");
    QTest::addColumn<ChatMessage>("b");
    QTest::addColumn<int>("sign");
    QTest::newRow("seq beats time") << ordered("a", 5, 10) << ordered("b", 6, 1) << -1;
    QTest::newRow("seq descending") << ordered("a", 6, 1) << ordered("b", 5, 10) << 1;
    QTest::newRow("with seq first") << ordered("a", 5, 100) << ordered("b", {}, 1) << -1;
    QTest::newRow("without seq after") << ordered("a", {}, 1) << ordered("b", 5, 100) << 1;
    QTest::newRow("same seq, by time") << ordered("a", 5, 20) << ordered("b", 5, 10) << 1;
    QTest::newRow("no seq, by time") << ordered("a", {}, 10) << ordered("b", {}, 20) << -1;
    // The keys compared are "id:42" and "client:c1", so the message with a client id comes first.
    // Comparing the bare values "42" and "c1" would give the opposite result.
    QTest::newRow("tie, client before id") << ordered("42", {}, 10) << ordered("x", {}, 10, QStringLiteral("c1")) << 1;
    QTest::newRow("tie, empty client id uses id") << ordered("1", {}, 10, QString()) << ordered("2", {}, 10) << -1;
    QTest::newRow("identical") << ordered("1", 3, 10) << ordered("1", 3, 10) << 0;
    // Code-unit order: U+FF01 sorts after a surrogate pair (U+1F600), unlike code-point order.
    QTest::newRow("code units") << ordered(QStringLiteral("\uff01"), {}, 1)
                                << ordered(QString::fromUcs4(U"\U0001F600"), {}, 1) << 1;
}

void TestChatMessage::compareByOrder()
{
    QFETCH(ChatMessage, a);
    QFETCH(ChatMessage, b);
    QFETCH(int, sign);
    const int result = ChatMessage::compareByOrder(a, b, messageDedupKey);
    // Reduces the result to -1, 0 or 1, because only its sign matters: a result of 5 gives 1 - 0,
    // and -5 gives 0 - 1.
    QCOMPARE((result > 0) - (result < 0), sign);
}

// The prefix keeps the two kinds of key apart, so a client id "42" cannot match a message id 42.
// The client id is used only if it is not empty and the message is the user's own.
void TestChatMessage::dedupKey_data()
{
    QTest::addColumn<std::optional<QString>>("clientMid");
    QTest::addColumn<bool>("isMe");
    QTest::addColumn<QString>("key");
    QTest::newRow("client id") << std::optional<QString>(QStringLiteral("c1")) << true << "client:c1";
    QTest::newRow("empty client id") << std::optional<QString>(QString()) << true << "id:42";
    QTest::newRow("no client id") << std::optional<QString>() << true << "id:42";
    // Another sender's client id is unique for that sender only.
    QTest::newRow("another sender's client id") << std::optional<QString>(QStringLiteral("c1")) << false << "id:42";
}

void TestChatMessage::dedupKey()
{
    QFETCH(std::optional<QString>, clientMid);
    QFETCH(bool, isMe);
    ChatMessage m;
    m.id = QStringLiteral("42");
    m.clientMid = clientMid;
    m.isMe = isMe;
    QTEST(messageDedupKey(m), "key");
}

// The first message with a given mid stays and later ones are dropped, so "c" goes because "a"
// already has mid 1. Messages without a mid are not duplicates of each other, and the order is
// unchanged.
void TestChatMessage::dedupeByMid()
{
    const QList<ChatMessage> dup{withMid(1, "a"), withMid({}, "b"), withMid(1, "c"), withMid(2, "d"), withMid({}, "e")};
    const QList<ChatMessage> result = ChatMessage::dedupeByMid(dup);
    QStringList ids;
    for (const ChatMessage& m : result)
        ids << m.id;
    QCOMPARE(ids, (QStringList{"a", "b", "d", "e"}));

    // QList shares its storage between copies, and constData does not detach. Equal pointers
    // therefore show that a list without duplicates came back as it was; a rebuilt list with equal
    // content would fail.
    const QList<ChatMessage> unique{withMid(1, "a"), withMid(2, "b"), withMid({}, "c"), withMid({}, "d")};
    const QList<ChatMessage> same = ChatMessage::dedupeByMid(unique);
    QCOMPARE(same.constData(), unique.constData()); // the very same list, not a copy
}

// Each row changes one aspect of the message that the test builds again as its left side. Rows
// marked true name the differences that must not count as a change on screen.
void TestChatMessage::sameRenderedContent_data()
{
    QTest::addColumn<ChatMessage>("b");
    QTest::addColumn<bool>("same");
    const ChatMessage base = fullMessage();
    QTest::newRow("copy") << base << true;
    QTest::newRow("ackError not compared") << base.copyWith({.ackError = QStringLiteral("E2")}) << true;
    QTest::newRow("roomSeq not compared") << base.copyWith({.roomSeq = 99}) << true;
    QTest::newRow("text") << base.copyWith({.text = QStringLiteral("other")}) << false;
    QTest::newRow("status") << base.copyWith({.status = MessageStatus::failed}) << false;
    QTest::newRow("time") << base.copyWith({.timestamp = utc(1)}) << false;
    ChatMessage mentions = base;
    mentions.mentionedUids = {2, 1};
    QTest::newRow("mention order") << mentions << false;
    ChatMessage progress = base;
    progress.uploadProgress = 0.6;
    QTest::newRow("upload progress") << progress << false;
    ChatMessage quote = base;
    quote.quotePreview->senderName = QStringLiteral("Q");
    QTest::newRow("quote preview") << quote << false;
    ChatMessage bundleName = base;
    // Accessing an entry of the non-const copy detaches its list, so base keeps its own entries
    // for the rows that follow.
    bundleName.mergedForward->messages[0].senderName = QStringLiteral("n");
    bundleName.mergedForward->kind = QStringLiteral("other");
    QTest::newRow("bundle sender name not compared") << bundleName << true;
    ChatMessage bundleContent = base;
    bundleContent.mergedForward->messages[0].content = QStringLiteral("y");
    QTest::newRow("bundle content") << bundleContent << false;
    // Same bytes: where the upload went does not matter.
    QTest::newRow("same bytes, new path")
        << base.copyWith({.media = base.media->copyWith({.path = QStringLiteral("/tmp/x"), .width = 1})}) << true;
    QTest::newRow("same bytes, new name") << [&] {
        ChatMessage m = base;
        m.media->fileName = QStringLiteral("q.png");
        return m;
    }() << false;
    // Bytes on just one side count as a difference, even though every other media field is equal.
    ChatMessage noBytes = base;
    noBytes.media->bytes.reset();
    QTest::newRow("bytes on one side") << noBytes << false;
    QTest::newRow("different bytes") << base.copyWith({.media = base.media->copyWith({.bytes = QByteArray("x")})})
                                     << false;
    // A separate flag is needed to remove the media, because an argument left unset means keeping
    // the current value.
    QTest::newRow("no media") << base.copyWith({.clearMedia = true}) << false;
}

void TestChatMessage::sameRenderedContent()
{
    QFETCH(ChatMessage, b);
    const ChatMessage a = fullMessage();
    QTEST(ChatMessage::sameRenderedContent(a, b), "same");
    // A message must equal itself in each row, including the ones that differ from the full
    // message.
    QVERIFY(ChatMessage::sameRenderedContent(b, b));

    // Without bytes on either side the media fields are compared instead. A width of 1 then counts
    // as a difference, whereas in the "same bytes, new path" row it does not.
    ChatMessage plainA = a;
    plainA.media->bytes.reset();
    ChatMessage plainB = plainA;
    QVERIFY(ChatMessage::sameRenderedContent(plainA, plainB));
    plainB.media->width = 1;
    QVERIFY(!ChatMessage::sameRenderedContent(plainA, plainB));
}

// Covers the rules for changed copies: a clear flag wins over a value given in the same call, and
// fields left out are kept. A tombstone is such a copy with text and media removed and the
// deletion recorded.
void TestChatMessage::copyWithAndTombstone()
{
    const ChatMessage base = fullMessage();
    const ChatMessage cleared = base.copyWith(
        {.media = base.media, .clearMedia = true, .ackError = QStringLiteral("E"), .clearAckError = true});
    QVERIFY(!cleared.media);
    QVERIFY(!cleared.ackError);
    const ChatMessage kept = base.copyWith({});
    QVERIFY(kept.media && kept.ackError);
    QCOMPARE(dumpJson(kept.toJson()), dumpJson(base.toJson()));
    // Mid, status and seq change together while the client id stays, so the copy can still be
    // matched by it.
    const ChatMessage acked = base.copyWith({.mid = 100, .status = MessageStatus::sent, .roomSeq = 50});
    QCOMPARE(acked.mid, std::optional<qint64>(100));
    QCOMPARE(acked.roomSeq, std::optional<qint64>(50));
    QCOMPARE(acked.clientMid, base.clientMid);

    const ChatMessage tomb = base.asTombstone(utc(5000), 7);
    QVERIFY(tomb.isDeleted);
    QVERIFY(tomb.text.isEmpty());
    QCOMPARE(tomb.type, MessageType::text);
    QVERIFY(!tomb.media);
    QCOMPARE(tomb.deletedAt, std::optional<QDateTime>(utc(5000)));
    QCOMPARE(tomb.deletedBy, std::optional<qint64>(7));
    // The bundle and both previews stay on the tombstone although its type goes back to text, so
    // their presence does not show that a message is live.
    QVERIFY(tomb.mergedForward && tomb.quotePreview && tomb.forwardPreview);
    QCOMPARE(tomb.contentType, base.contentType);

    // Taken before the call, so the default deletion time can be checked as a lower bound without
    // knowing the exact moment.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const ChatMessage nowTomb = base.asTombstone();
    QVERIFY(nowTomb.deletedAt && *nowTomb.deletedAt >= before);
    // Without a uid argument the earlier value stays, here 9 from the full message.
    QCOMPARE(nowTomb.deletedBy, base.deletedBy);
}

// The envelope needs an object with a kind that is a non-empty string. The target is optional and
// may be null, but a target given as text makes the whole envelope invalid instead of just being
// dropped. A fraction is cut, so 7.9 gives 7.
void TestChatMessage::eventEnvelope_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<std::optional<qint64>>("target");
    using U = std::optional<qint64>;
    QTest::newRow("full") << R"({"kind":"message.recalled","target_mid":77})" << true << "message.recalled" << U(77);
    QTest::newRow("fraction truncated") << R"({"kind":"k","target_mid":7.9})" << true << "k" << U(7);
    QTest::newRow("no target") << R"({"kind":"k"})" << true << "k" << U();
    QTest::newRow("null target") << R"({"kind":"k","target_mid":null})" << true << "k" << U();
    QTest::newRow("target text") << R"({"kind":"k","target_mid":"7"})" << false << "" << U();
    QTest::newRow("empty kind") << R"({"kind":""})" << false << "" << U();
    QTest::newRow("kind number") << R"({"kind":1})" << false << "" << U();
    QTest::newRow("list") << R"([1])" << false << "" << U();
    QTest::newRow("not json") << "{kind" << false << "" << U();
    QTest::newRow("empty") << "" << false << "" << U();
}

void TestChatMessage::eventEnvelope()
{
    QFETCH(QString, content);
    QFETCH(bool, valid);
    const auto envelope = ChatMessage::parseEventEnvelope(content);
    QCOMPARE(envelope.has_value(), valid);
    // There is no envelope to dereference in the invalid rows, so their kind and target columns
    // are placeholders.
    if (!valid) return;
    QTEST(envelope->kind, "kind");
    QTEST(envelope->targetMid, "target");
}

// The class uses Q_OBJECT in a source file and not in a header, so the generated .moc has to be
// included in this file, after the complete class definition.
ORVANE_TEST_GUILESS_MAIN(TestChatMessage)
#include "tst_models_chat_message.moc"
