/*
 * Checks how media details, quotes, merged forwards, pins and file messages are read, copied,
 * merged and written. Quotes and bundles arrive under several key spellings, so their tables
 * mostly settle which key wins and what replaces an unreadable value. The cached forms are written
 * and read back, and their text must stay the same. The file cases at the end combine two copies
 * of one message, made by fileCase(), and expect the known details to survive.
 */
#include "models/file_message_details.h"
#include "models/merged_forward_preview.h"
#include "models/message_media.h"
#include "models/pinned_message.h"
#include "models/quoted_message_preview.h"
#include "support/record_test_data.h"
#include "support/test_registry.h"

#include <QTest>

namespace {

using recordtest::json;

// A received file message; name, size and MIME type only when given.
ChatMessage fileMessage(MessageType type, std::optional<QString> name, std::optional<qint64> size,
                        std::optional<QString> mime)
{
    // The id, the text and the hash are the same for each copy made here, so two results differ
    // just in type, name, size and MIME type unless a caller changes more.
    ChatMessage message;
    message.id = QStringLiteral("7");
    message.mid = 7;
    message.type = type;
    message.text = QStringLiteral("[FILE]");
    MessageMedia media;
    media.path = QStringLiteral("h1");
    media.fileHash = QStringLiteral("h1");
    // Without a name the hash stands in for it. A copy lacking details is therefore called "h1",
    // which the last merge case relies on.
    media.fileName = name.value_or(QStringLiteral("h1"));
    media.fileSize = size;
    media.mimeType = mime;
    message.media = media;
    return message;
}

// The copies of one message the merge cases put together.
ChatMessage fileCase(const QString& name)
{
    if (name == u"picture")
        return fileMessage(MessageType::image, QStringLiteral("holiday.png"), 2048, QStringLiteral("image/png"));
    if (name == u"notes")
        return fileMessage(MessageType::file, QStringLiteral("notes.txt"), 10, QStringLiteral("text/plain"));
    if (name == u"picked picture") {
        // This copy has no MIME type, so its message type and its text are what mark it as a
        // picture.
        ChatMessage picked = fileMessage(MessageType::image, QStringLiteral("IMG_1"), 5, std::nullopt);
        picked.text = QStringLiteral("[IMAGE]");
        return picked;
    }
    if (name == u"other file") {
        // Starts from the full picture and changes the hash alone, so the refusal to merge can be
        // put down to the hash.
        ChatMessage other = fileCase(QStringLiteral("picture"));
        other.media->fileHash = QStringLiteral("h2");
        return other;
    }
    // Other names end up here, among them "bare": a file message with nothing known but its hash.
    // A misspelt case name in a table would silently get this one too.
    return fileMessage(MessageType::file, std::nullopt, std::nullopt, std::nullopt);
}

} // namespace

// Each "_data" slot feeds the test named like it. Slots without such a partner run once.
class TestMessageMedia : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void mediaCopyWith();
    void withMediaMetadata_data();
    void withMediaMetadata();
    void fileCopiesNeverLoseDetails_data();
    void fileCopiesNeverLoseDetails();

    void quoteFromMap_data();
    void quoteFromMap();
    void quotePreviewRule_data();
    void quotePreviewRule();
    void quoteCacheRoundTrip();
    void quoteCacheWrongTypes_data();
    void quoteCacheWrongTypes();
    void quoteAsRecalledAndCopyWith();

    void bundleFromMap();
    void bundleKeyForms_data();
    void bundleKeyForms();
    void bundleRoundTrip();
    void bundleParse_data();
    void bundleParse();
    void entryToJson();

    void pin_data();
    void pin();
};

// The new values replace the old ones, and fields left out of the argument keep theirs, including
// the bytes held in memory.
void TestMessageMedia::mediaCopyWith()
{
    MessageMedia media;
    media.path = QStringLiteral("/tmp/a.png");
    media.fileName = QStringLiteral("a.png");
    media.fileSize = 10;
    media.mimeType = QStringLiteral("image/png");
    media.durationMs = 5;
    media.bytes = QByteArray("abc");
    // Fields are picked by name. C++20 requires such initialisers to follow the order in which the
    // struct declares its members, so keep that order when adding one.
    const MessageMedia next = media.copyWith(
        {.path = QStringLiteral("hash"), .fileHash = QStringLiteral("hash"), .width = 3, .hasThumb = true});
    QCOMPARE(next.path, QStringLiteral("hash"));
    QCOMPARE(next.fileHash, std::optional<QString>(QStringLiteral("hash")));
    QCOMPARE(next.width, std::optional<qint64>(3));
    QVERIFY(next.hasThumb);
    // From here on the fields that were not named in the call must come through unchanged.
    QCOMPARE(next.bytes, media.bytes);
    QCOMPARE(next.fileName, media.fileName);
    QCOMPARE(next.fileSize, media.fileSize);
    QCOMPARE(next.mimeType, media.mimeType);
    QCOMPARE(next.durationMs, media.durationMs);
}

// The aspect ratio is width divided by height, and is worked out only if none is stored and both
// sides are usable.
void TestMessageMedia::withMediaMetadata_data()
{
    QTest::addColumn<std::optional<double>>("existing");
    QTest::addColumn<std::optional<qint64>>("width");
    QTest::addColumn<std::optional<qint64>>("height");
    QTest::addColumn<std::optional<double>>("aspect");
    using D = std::optional<double>;
    using I = std::optional<qint64>;
    // 1920 / 1080 is about 1.78. The expected value is the same division, so both doubles match.
    QTest::newRow("derived") << D() << I(1920) << I(1080) << D(1920.0 / 1080.0);
    // A height of 0 leaves the ratio empty, where a division would give infinity.
    QTest::newRow("height 0") << D() << I(1920) << I(0) << D();
    QTest::newRow("width missing") << D() << I() << I(1080) << D();
    // The stored 1.0 wins although the sides would give about 1.78.
    QTest::newRow("existing kept") << D(1.0) << I(1920) << I(1080) << D(1.0);
}

void TestMessageMedia::withMediaMetadata()
{
    QFETCH(std::optional<double>, existing);
    QFETCH(std::optional<qint64>, width);
    QFETCH(std::optional<qint64>, height);
    MessageMedia media;
    media.aspectRatio = existing;
    media.blurhash = QStringLiteral("old");
    // The missing blurhash argument means "keep", so "old" must still be there afterwards.
    const MessageMedia next = media.withMediaMetadata(width, height, std::nullopt, true);
    // QTEST compares with the column of that name and needs the very same type, so the column has
    // to be an optional double as well.
    QTEST(next.aspectRatio, "aspect");
    // The width is stored even in the rows where no ratio can be worked out.
    QCOMPARE(next.width, width);
    QCOMPARE(next.blurhash, std::optional<QString>(QStringLiteral("old")));
    QVERIFY(next.hasThumb);
}

// Each field has a preferred key and at least one substitute. The separate fallback id stands for
// a message id that the caller already knows.
void TestMessageMedia::quoteFromMap_data()
{
    QTest::addColumn<QString>("map");
    QTest::addColumn<std::optional<qint64>>("fallback");
    QTest::addColumn<std::optional<qint64>>("mid");
    QTest::addColumn<std::optional<qint64>>("senderUid");
    QTest::addColumn<std::optional<QString>>("senderName");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<bool>("missing");
    using I = std::optional<qint64>;
    using S = std::optional<QString>;
    // None of the preferred keys is present, so the second ones supply the fields. The content
    // type has no key at all and becomes "plain".
    QTest::newRow("fallback keys") << R"({"message_id":9,"uid":4,"username":"ann","text":"hi"})" << I() << I(9) << I(4)
                                   << S("ann") << "hi"
                                   << "plain" << false << false;
    QTest::newRow("fallback id") << R"({"content":"c"})" << I(12) << I(12) << I() << S() << "c"
                                 << "plain" << false << false;
    // Preferred and second keys carry different values, so the winner shows. The text "1" is read
    // as a number, the name 5 becomes text, and the fallback id 9 is not used.
    QTest::newRow("first keys win") << R"({"mid":"1","message_id":2,"sender_uid":3,"uid":4,"sender_name":5,
        "content":"a","text":"b","content_type":"file","type":"x"})"
                                    << I(9) << I(1) << I(3) << S("5") << "a"
                                    << "file" << false << false;
    // Null counts as absent, so both fields move on to their second key.
    QTest::newRow("null falls back") << R"({"mid":null,"message_id":2,"content":null,"text":"t"})" << I() << I(2) << I()
                                     << S() << "t"
                                     << "plain" << false << false;
    // A mid that is present but unreadable ends the search among the keys. The result is the
    // fallback id 7 and not the 2 from message_id.
    QTest::newRow("unreadable mid uses fallback id")
        << R"({"mid":"x","message_id":2})" << I(7) << I(7) << I() << S() << ""
        << "plain" << false << false;
    // The presence of the time marks the quote as deleted, even with the value 0.
    QTest::newRow("deleted_at present") << R"({"deleted_at":0})" << I() << I() << I() << S() << ""
                                        << "plain" << true << false;
    // The number 1 and the text "true" do not set a flag. The missing flag comes from not_found,
    // which holds a real true.
    QTest::newRow("only true counts") << R"({"deleted":1,"missing":"true","not_found":true})" << I() << I() << I()
                                      << S() << ""
                                      << "plain" << false << true;
}

// Compares the parsed fields with the columns, after handing over the fallback id separately from
// the map.
void TestMessageMedia::quoteFromMap()
{
    QFETCH(QString, map);
    QFETCH(std::optional<qint64>, fallback);
    const QuotedMessagePreview p = QuotedMessagePreview::fromMap(json(map), fallback);
    QTEST(p.mid, "mid");
    QTEST(p.senderUid, "senderUid");
    QTEST(p.senderName, "senderName");
    QTEST(p.content, "content");
    QTEST(p.contentType, "contentType");
    QTEST(p.isDeleted, "deleted");
    QTEST(p.isMissing, "missing");
}

// Decides whether a quote exists at all. An object gives a real quote; without one, an id of 0 or
// more gives a placeholder marked as missing, and otherwise there is none.
void TestMessageMedia::quotePreviewRule_data()
{
    QTest::addColumn<QString>("source"); // empty: no source
    QTest::addColumn<std::optional<qint64>>("fallback");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<std::optional<qint64>>("mid");
    QTest::addColumn<bool>("missing");
    using I = std::optional<qint64>;
    // The id inside the object wins over the fallback: 3 and not 12.
    QTest::newRow("object") << R"({"mid":3})" << I(12) << true << I(3) << false;
    QTest::newRow("placeholder") << "" << I(12) << true << I(12) << true;
    // 0 is a usable id and -1 is not, which puts the limit between these two rows.
    QTest::newRow("placeholder for 0") << "" << I(0) << true << I(0) << true;
    QTest::newRow("negative id") << "" << I(-1) << false << I() << false;
    QTest::newRow("no id") << "" << I() << false << I() << false;
    // Plain text is treated like no source, so the id 5 leads to a placeholder.
    QTest::newRow("non-object source") << R"("text")" << I(5) << true << I(5) << true;
}

void TestMessageMedia::quotePreviewRule()
{
    QFETCH(QString, source);
    QFETCH(std::optional<qint64>, fallback);
    QFETCH(bool, exists);
    const std::optional<OvJson> value = source.isEmpty() ? std::nullopt : std::optional<OvJson>(json(source));
    // The pointer leads into the local optional, which therefore has to stay alive during the
    // call. Null means that there is no source.
    const auto p = QuotedMessagePreview::_quotePreview(value ? &*value : nullptr, fallback);
    QCOMPARE(p.has_value(), exists);
    // The checks below read the result, so a row that expects none has to stop here.
    if (!exists) return;
    QTEST(p->mid, "mid");
    QTEST(p->isMissing, "missing");
    // A placeholder carries its id and nothing more, and it must not count as deleted at the same
    // time.
    if (p->isMissing) {
        QVERIFY(p->content.isEmpty());
        QCOMPARE(p->contentType, QStringLiteral("plain"));
        QVERIFY(!p->isDeleted);
    }
}

// The cached form uses camel-case keys, unlike the snake-case ones that fromMap() is given above.
// The expected texts fix the names, the order and the values.
void TestMessageMedia::quoteCacheRoundTrip()
{
    QuotedMessagePreview p;
    p.mid = 5;
    p.senderUid = 6;
    p.senderName = QStringLiteral("n");
    p.content = QStringLiteral("c");
    p.contentType = QStringLiteral("file");
    p.fileHash = QStringLiteral("h");
    p.fileName = QStringLiteral("f.txt");
    p.isDeleted = true;
    const OvJson written = p.toJson();
    QCOMPARE(dumpJson(written), QStringLiteral(R"({"mid":5,"senderUid":6,"senderName":"n","content":"c",)"
                                               R"("contentType":"file","fileHash":"h","fileName":"f.txt",)"
                                               R"("isDeleted":true,"isMissing":false})"));
    // One full pass through reading and writing must give the same text, so a field that
    // fromJson() forgets is noticed.
    QCOMPARE(dumpJson(QuotedMessagePreview::fromJson(written).toJson()), dumpJson(written));

    // Unset optional fields are written as null and not left out, while content and content type
    // have real defaults: empty text and "plain".
    const OvJson empty = QuotedMessagePreview().toJson();
    QCOMPARE(dumpJson(empty), QStringLiteral(R"({"mid":null,"senderUid":null,"senderName":null,"content":"",)"
                                             R"("contentType":"plain","fileHash":null,"fileName":null,)"
                                             R"("isDeleted":false,"isMissing":false})"));
    // An empty object must read like a new preview, so older or partial cache entries still give a
    // usable result.
    const QuotedMessagePreview fromEmpty = QuotedMessagePreview::fromJson(OvJson::object());
    QCOMPARE(dumpJson(fromEmpty.toJson()), dumpJson(empty));

    // The id fields are lenient and never fail.
    const QuotedMessagePreview lenient = QuotedMessagePreview::fromJson(json(R"({"mid":"x","senderUid":"0x10"})"));
    // "x" gives no id, while "0x10" is read as hex: 1 * 16 = 16.
    QVERIFY(!lenient.mid);
    QCOMPARE(lenient.senderUid, std::optional<qint64>(16));
}

// Apart from the ids, the cached form is strict: a wrong type throws. A number as sender name,
// which fromMap() turns into text, is refused here.
void TestMessageMedia::quoteCacheWrongTypes_data()
{
    QTest::addColumn<QString>("object");
    QTest::newRow("senderName number") << R"({"senderName":1})";
    QTest::newRow("content number") << R"({"content":1})";
    QTest::newRow("contentType bool") << R"({"contentType":false})";
    QTest::newRow("fileHash list") << R"({"fileHash":[]})";
    QTest::newRow("isDeleted text") << R"({"isDeleted":"true"})";
    QTest::newRow("isMissing number") << R"({"isMissing":1})";
}

// Each object holds one field, so the exception can be traced to it.
void TestMessageMedia::quoteCacheWrongTypes()
{
    QFETCH(QString, object);
    QVERIFY_THROWS_EXCEPTION(OvJson::exception, QuotedMessagePreview::fromJson(json(object)));
}

// A recalled quote still says who wrote which message but gives up what it said. The source starts
// with content, a file and the missing mark, so that clearing each of them can be seen.
void TestMessageMedia::quoteAsRecalledAndCopyWith()
{
    const QuotedMessagePreview file = QuotedMessagePreview::fromMap(
        json(R"({"mid":1,"sender_uid":2,"sender_name":"s","content":"doc","content_type":"file",
                 "file_hash":"h","file_name":"a.pdf","missing":true})"),
        std::nullopt);
    const QuotedMessagePreview recalled = file.asRecalled();
    QCOMPARE(recalled.mid, file.mid);
    QCOMPARE(recalled.senderUid, file.senderUid);
    QCOMPARE(recalled.senderName, file.senderName);
    QVERIFY(recalled.content.isEmpty());
    QCOMPARE(recalled.contentType, QStringLiteral("plain"));
    QVERIFY(recalled.isDeleted);
    // The source was marked as missing. Being recalled replaces that state, so the two marks do
    // not appear together.
    QVERIFY(!recalled.isMissing);
    QVERIFY(!recalled.fileHash && !recalled.fileName);

    const QuotedMessagePreview named = file.copyWith(QStringLiteral("new"));
    QCOMPARE(named.senderName, std::optional<QString>(QStringLiteral("new")));
    QCOMPARE(named.fileName, file.fileName);
    // An empty argument means "keep the name", so copyWith() cannot be used to clear it.
    QCOMPARE(file.copyWith(std::nullopt).senderName, file.senderName);
}

// The first bundle leaves out nearly everything and shows the defaults, the second sets each field
// in the form with a nested source room.
void TestMessageMedia::bundleFromMap()
{
    const MergedForwardPreview bundle = MergedForwardPreview::fromMap(json(R"({"messages":[7,{"content":"a"}]})"));
    QCOMPARE(bundle.version, qint64(2));
    QCOMPARE(bundle.kind, QStringLiteral("history_segment"));
    // The element 7 is no object and is skipped as an entry, though it still counts for
    // messageCount below.
    QCOMPARE(bundle.messages.size(), 1);
    QCOMPARE(bundle.messageCount, qint64(2)); // every element counts
    QVERIFY(!bundle.sourceIsGroup);
    QVERIFY(!bundle.sourceRoomId && !bundle.sourceRoomName && !bundle.redirectedBy);

    // The version and redirected_by are text and become numbers, while the room id 5 becomes text.
    const MergedForwardPreview server = MergedForwardPreview::fromMap(
        json(R"({"version":"3","kind":"k","source_room":{"id":5,"name":"Team","type":"group"},"message_count":40,
                 "redirected_by":"9","messages":[{"mid":1,"sender_uid":2,"sender_name":"x","content":"c",
                 "content_type":"file","file_hash":"h","file_name":"n","send_time":1718000000.5}]})"));
    QCOMPARE(server.version, qint64(3));
    QCOMPARE(server.kind, QStringLiteral("k"));
    QCOMPARE(server.sourceRoomId, std::optional<QString>(QStringLiteral("5")));
    QCOMPARE(server.sourceRoomName, std::optional<QString>(QStringLiteral("Team")));
    QVERIFY(server.sourceIsGroup);
    // The stated count wins over the length of the list, which is 1.
    QCOMPARE(server.messageCount, qint64(40));
    QCOMPARE(server.redirectedBy, std::optional<qint64>(9));
    // The reference leads into the message list of the bundle, so the bundle must not be changed
    // or destroyed while it is in use.
    const MergedForwardEntry& e = server.messages.at(0);
    QCOMPARE(e.mid, std::optional<qint64>(1));
    QCOMPARE(e.senderUid, std::optional<qint64>(2));
    QCOMPARE(e.senderName, std::optional<QString>(QStringLiteral("x")));
    QCOMPARE(e.contentType, QStringLiteral("file"));
    QCOMPARE(e.fileHash, std::optional<QString>(QStringLiteral("h")));
    QCOMPARE(e.sendTime, 1718000000.5);
}

// Settles the order of the spellings: snake case, then camel case, then the nested room object.
void TestMessageMedia::bundleKeyForms_data()
{
    QTest::addColumn<QString>("map");
    QTest::addColumn<std::optional<QString>>("roomId");
    QTest::addColumn<qint64>("count");
    using S = std::optional<QString>;
    // All three forms are present with different ids, and "U1" shows that the first wins. The next
    // two rows remove one form each.
    QTest::newRow("snake id first") << R"({"source_room_id":"U1","sourceRoomId":"U2","source_room":{"id":"U3"}})"
                                    << S("U1") << qint64(0);
    QTest::newRow("camel id") << R"({"sourceRoomId":"U2","source_room":{"id":"U3"}})" << S("U2") << qint64(0);
    QTest::newRow("room object id") << R"({"source_room":{"id":"U3"}})" << S("U3") << qint64(0);
    // Null counts as absent, so the search goes on, in contrast to an unreadable value in the last
    // row.
    QTest::newRow("null id falls back") << R"({"source_room_id":null,"sourceRoomId":"U2"})" << S("U2") << qint64(0);
    QTest::newRow("camel count") << R"({"messageCount":"4","messages":[{}]})" << S() << qint64(4);
    // A present value that does not convert is not replaced by the next key.
    QTest::newRow("unreadable count uses length")
        << R"({"message_count":"x","messageCount":4,"messages":[{}]})" << S() << qint64(1);
}

void TestMessageMedia::bundleKeyForms()
{
    QFETCH(QString, map);
    const MergedForwardPreview bundle = MergedForwardPreview::fromMap(json(map));
    QTEST(bundle.sourceRoomId, "roomId");
    QTEST(bundle.messageCount, "count");
}

// The written bundle has to be readable by the same fromMap() that takes the server form. One
// entry has a sender and a time, the other has file details, so set and unset fields are both
// covered.
void TestMessageMedia::bundleRoundTrip()
{
    MergedForwardPreview bundle;
    bundle.version = 2;
    bundle.kind = QStringLiteral("history_segment");
    bundle.sourceRoomId = QStringLiteral("G4");
    bundle.sourceRoomName = QStringLiteral("Room");
    bundle.sourceIsGroup = true;
    bundle.messageCount = 3;
    bundle.redirectedBy = 8;
    MergedForwardEntry a;
    a.mid = 1;
    a.senderUid = 2;
    a.senderName = QStringLiteral("s");
    a.content = QStringLiteral("hi");
    a.sendTime = 10;
    MergedForwardEntry b;
    b.contentType = QStringLiteral("file");
    b.fileHash = QStringLiteral("h");
    b.fileName = QStringLiteral("f");
    bundle.messages = {a, b};

    const OvJson written = bundle.toJson();
    QStringList keys;
    // Collects the keys in the order in which they are stored, so the joined text below also fixes
    // their order.
    for (const auto& item : written.items())
        keys << fromStd(item.key());
    QCOMPARE(keys.join(u','), QStringLiteral("version,kind,sourceRoomId,sourceRoomName,sourceIsGroup,messageCount,"
                                             "redirectedBy,messages"));
    const MergedForwardPreview back = MergedForwardPreview::fromMap(written);
    // Comparing the texts covers the bundle and both nested entries in one step.
    QCOMPARE(dumpJson(back.toJson()), dumpJson(written));
}

// parse() answers with nothing where the content is no usable bundle: text that is not JSON, a
// root that is no object, or a list without a single entry.
void TestMessageMedia::bundleParse_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("exists");
    QTest::newRow("empty text") << "" << false;
    QTest::newRow("not json") << "{oops" << false;
    QTest::newRow("array") << R"([{"content":"a"}])" << false;
    QTest::newRow("no entries") << R"({"messages":[]})" << false;
    QTest::newRow("only non-objects") << R"({"messages":[1,2]})" << false;
    // A time given as text makes the entry fail, which discards the whole bundle. The exception
    // must not leave parse().
    QTest::newRow("entry with bad time") << R"({"messages":[{"send_time":"1"}]})" << false;
    QTest::newRow("one entry") << R"({"messages":[{"content":"a"}]})" << true;
}

// The call itself is part of the check: an exception from bad content would fail the row.
void TestMessageMedia::bundleParse()
{
    QFETCH(QString, content);
    QTEST(MergedForwardPreview::parse(content).has_value(), "exists");
}

// Entries use snake-case keys. The sender name is left out while unset, whereas the other unset
// fields are written as null.
void TestMessageMedia::entryToJson()
{
    MergedForwardEntry e;
    e.content = QStringLiteral("c");
    QCOMPARE(dumpJson(e.toJson()), QStringLiteral(R"({"mid":null,"sender_uid":null,"content":"c",)"
                                                  R"("content_type":"plain","file_hash":null,"file_name":null,)"
                                                  R"("send_time":0.0})"));
    e.senderName = QStringLiteral("n");
    // 12.25 is exact in binary, so the time survives writing and reading without a rounding
    // difference.
    e.sendTime = 12.25;
    const OvJson written = e.toJson();
    QVERIFY(written.contains("sender_name"));
    QCOMPARE(dumpJson(MergedForwardEntry::fromMap(written).toJson()), dumpJson(written));
    // The camel-case key is accepted as well and is just as strict: text throws, while the integer
    // 5 reads as 5.0.
    QVERIFY_THROWS_EXCEPTION(OvJson::exception, MergedForwardEntry::fromMap(json(R"({"sendTime":"5"})")));
    QCOMPARE(MergedForwardEntry::fromMap(json(R"({"sendTime":5})")).sendTime, 5.0);
}

// A pin has five keys and needs them all as numbers. The two written rows are good, and the loop
// adds three bad ones for each key, 15 in all.
void TestMessageMedia::pin_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<bool>("valid");
    const QString full = R"({"pin_id":1,"message_id":2,"pinned_by_uid":3,"group_id":4,"created_at":1718000000.5})";
    QTest::newRow("all keys") << full << true;
    // 1.9 is cut to 1, so pin() can expect the same ids for both good rows.
    QTest::newRow("fractions truncated")
        << R"({"pin_id":1.9,"message_id":2,"pinned_by_uid":3,"group_id":4.5,"created_at":1718000000.5})" << true;
    for (const char* key : {"pin_id", "message_id", "pinned_by_uid", "group_id", "created_at"}) {
        // Each variant starts from a fresh parse of the full object, so it has exactly one defect
        // and the others do not mix in.
        OvJson missing = OvJson::parse(full.toStdString());
        missing.erase(key);
        // The key becomes part of the row name, which tells a failing variant from its neighbours
        // in the test output.
        QTest::addRow("missing %s", key) << dumpJson(missing) << false;
        OvJson text = OvJson::parse(full.toStdString());
        // The text "1" would be a fine number elsewhere, but these fields do not convert text.
        text[key] = "1";
        QTest::addRow("text %s", key) << dumpJson(text) << false;
        OvJson null = OvJson::parse(full.toStdString());
        null[key] = nullptr;
        QTest::addRow("null %s", key) << dumpJson(null) << false;
    }
}

// Both good rows lead to the same values, so these are written out here and not kept in columns.
void TestMessageMedia::pin()
{
    QFETCH(QString, object);
    QFETCH(bool, valid);
    if (!valid) {
        QVERIFY_THROWS_EXCEPTION(OvJson::exception, PinnedMessage::fromJson(json(object)));
        return;
    }
    const PinnedMessage pin = PinnedMessage::fromJson(json(object));
    QCOMPARE(pin.pinId, qint64(1));
    QCOMPARE(pin.messageId, qint64(2));
    QCOMPARE(pin.pinnedByUid, qint64(3));
    // The creation time keeps its half second, while the ids are whole numbers.
    QCOMPARE(pin.createdAt, 1718000000.5);
}

// Each row names the incoming copy and the one already known, followed by what the merged message
// must look like. The names are those that fileCase() understands.
void TestMessageMedia::fileCopiesNeverLoseDetails_data()
{
    QTest::addColumn<QString>("incomingCase");
    QTest::addColumn<QString>("knownCase");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("preview");
    // The bare copy says "file", yet the result is an image with the known name. The preview of a
    // picture shows no name.
    QTest::newRow("bare copy of a picture") << "bare"
                                            << "picture" << int(MessageType::image) << "holiday.png"
                                            << "[IMAGE]";
    // For a file that is not a picture the preview adds the name after the tag.
    QTest::newRow("bare copy of a file") << "bare"
                                         << "notes" << int(MessageType::file) << "notes.txt"
                                         << "[FILE] notes.txt";
    // The known copy has no MIME type, and the merged message still has to become an image.
    QTest::newRow("picture known by its content") << "bare"
                                                  << "picked picture" << int(MessageType::image) << "IMG_1"
                                                  << "[IMAGE]";
    // The same pair as in the first row with the roles swapped: a copy with fewer details must not
    // take anything away.
    QTest::newRow("richer copy keeps its own") << "picture"
                                               << "bare" << int(MessageType::image) << "holiday.png"
                                               << "[IMAGE]";
    // The hashes "h1" and "h2" differ, so nothing is taken over. The name stays "h1", and the
    // preview does not show a name that is just the hash.
    QTest::newRow("another file is no source") << "bare"
                                               << "other file" << int(MessageType::file) << "h1"
                                               << "[FILE]";
}

// Merges the two copies and checks the type, the name, the hash and the preview. The hash must be
// "h1" in each row, since the incoming copy decides which file it is.
void TestMessageMedia::fileCopiesNeverLoseDetails()
{
    QFETCH(QString, incomingCase);
    QFETCH(QString, knownCase);
    const ChatMessage incoming = fileCase(incomingCase);
    const ChatMessage known = fileCase(knownCase);
    QFETCH(int, type);
    QFETCH(QString, name);
    QFETCH(QString, preview);
    const ChatMessage merged = keepKnownFileDetails(incoming, known);
    QCOMPARE(int(merged.type), type);
    QCOMPARE(merged.media->fileName, name);
    QCOMPARE(merged.media->fileHash, QStringLiteral("h1"));
    QCOMPARE(messagePreviewText(merged), preview);
    // The same details reached through the file-info address.
    if (known.media->fileHash == incoming.media->fileHash && known.media->mimeType) {
        // The first two rows get here: their copies share a hash and the known one has a MIME
        // type. The attachment is filled from the known copy, so both ways start from the same
        // details.
        FileAttachment attachment;
        attachment.fileHash = QStringLiteral("h1");
        attachment.fileName = *known.media->fileName;
        attachment.fileSize = known.media->fileSize;
        attachment.mimeType = known.media->mimeType;
        // If there is no result, the incoming message is used, so the checks below run on the bare
        // copy and do not read an empty optional.
        const ChatMessage resolved = withFileDetails(incoming, attachment).value_or(incoming);
        QCOMPARE(int(resolved.type), type);
        QCOMPARE(resolved.media->fileSize, merged.media->fileSize);
        // After the details are filled in, the message must no longer count as one that lacks
        // them.
        QVERIFY(!lacksFileDetails(resolved));
    }
}

ORVANE_TEST_GUILESS_MAIN(TestMessageMedia)
#include "tst_models_message_media.moc"
