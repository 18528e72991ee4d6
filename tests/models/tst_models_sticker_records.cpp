/*
 * Checks how sticker packs, sticker items, owned packs and friend requests are built from JSON,
 * and how a sticker code is put together. Each test turns a literal into a JSON value with json(),
 * hands it to a record's static reader and compares the resulting fields. The readers fill in
 * missing keys with defaults but throw OvJson::exception for the wrong types listed in the failure
 * tables.
 */
#include "models/friend_request_entry.h"
#include "models/sticker_records.h"
#include "support/record_test_data.h"
#include "support/test_registry.h"

#include <QTest>

namespace {

using recordtest::json;

} // namespace

// Qt Test runs the private slots in declaration order. A slot ending in _data is no test of its
// own: it fills the table for the slot it is named after, which then runs once per row.
class TestStickerRecords : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void packDefaults();
    void packFull();
    void stickerItem();
    void ownedPack();
    void readerFailures_data();
    void readerFailures();
    void friendRequest();
    void friendRequestFailures_data();
    void friendRequestFailures();
    void code();
};

void TestStickerRecords::packDefaults()
{
    // The numeric id 7 becomes the text "7". A null name reads like a missing one and gives an
    // empty string, while a missing icon_hash stays unset.
    const StickerPack pack = StickerPack::fromMap(json(R"({"id":7,"name":null})"));
    QCOMPARE(pack.id, QStringLiteral("7"));
    QCOMPARE(pack.creatorUid, qint64(0));
    QVERIFY(pack.name.isEmpty() && pack.description.isEmpty() && pack.prefix.isEmpty());
    QVERIFY(!pack.iconHash);
    QCOMPARE(pack.usageCount, qint64(0));
    QVERIFY(pack.stickers.isEmpty());
}

void TestStickerRecords::packFull()
{
    // Numbers are cut, not rounded: 3.9 becomes 3. The list entries 5 and "x" are no objects and
    // are skipped, so four entries leave two stickers in their old order, with id 2 at index 1.
    const StickerPack pack = StickerPack::fromMap(json(R"({"id":"p1","creator_uid":3.9,"name":"Cats",
        "description":"d","prefix":"cats","icon_hash":"ih","usage_count":12,
        "stickers":[{"id":1,"slug":"wave"},5,"x",{"id":2,"slug":"nap"}]})"));
    QCOMPARE(pack.creatorUid, qint64(3));
    QCOMPARE(pack.prefix, QStringLiteral("cats"));
    QCOMPARE(pack.iconHash, std::optional<QString>(QStringLiteral("ih")));
    QCOMPARE(pack.usageCount, qint64(12));
    QCOMPARE(pack.stickers.size(), 2);
    QCOMPARE(pack.stickers.at(0).slug, QStringLiteral("wave"));
    QCOMPARE(pack.stickers.at(1).id, QStringLiteral("2"));
}

void TestStickerRecords::stickerItem()
{
    // Without a file_type the reader puts in "unknown". Without a name the optional stays unset
    // and displayName() takes the slug.
    const StickerItem plain = StickerItem::fromMap(json(R"({"id":1,"slug":"wave","order":3,"size":10,"mode":0,
        "pack_id":9,"file_hash":"fh"})"));
    QCOMPARE(plain.fileType, QStringLiteral("unknown"));
    QCOMPARE(plain.fileHash, QStringLiteral("fh"));
    QVERIFY(!plain.name);
    QCOMPARE(plain.displayName(), QStringLiteral("wave"));

    // An empty name is kept as a set value, apart from a missing one, yet displayName() still
    // falls back to the slug.
    const StickerItem emptyName = StickerItem::fromMap(json(R"({"slug":"wave","name":"","file_type":"tgs"})"));
    QCOMPARE(emptyName.name, std::optional<QString>(QString()));
    QCOMPARE(emptyName.displayName(), QStringLiteral("wave"));
    QCOMPARE(emptyName.fileType, QStringLiteral("tgs"));
    QCOMPARE(StickerItem::fromMap(json(R"({"slug":"s","name":"Wave"})")).displayName(), QStringLiteral("Wave"));
}

void TestStickerRecords::ownedPack()
{
    const OwnedStickerPack owned = OwnedStickerPack::fromMap(json(R"({"pack_id":4,"pack":{"id":4,"prefix":"p"}})"));
    QCOMPARE(owned.packId, QStringLiteral("4"));
    QCOMPARE(owned.order, qint64(0));
    QCOMPARE(owned.pack.prefix, QStringLiteral("p"));
    // An empty pack object is enough for the reader. A missing or null one throws, as the "owned"
    // failure rows show.
    QCOMPARE(OwnedStickerPack::fromMap(json(R"({"order":2,"pack":{}})")).order, qint64(2));
}

void TestStickerRecords::readerFailures_data()
{
    // Picks the reader for the row: "pack", "item", or "owned" for the remaining branch.
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QString>("object");
    QTest::newRow("stickers not a list") << "pack"
                                         << R"({"stickers":{"id":1}})";
    QTest::newRow("creator_uid text") << "pack"
                                      << R"({"creator_uid":"3"})";
    QTest::newRow("usage_count text") << "pack"
                                      << R"({"usage_count":"3"})";
    // A list entry that is no object is skipped, but an object with a bad field makes the whole
    // pack fail.
    QTest::newRow("sticker order text inside a pack") << "pack"
                                                      << R"({"stickers":[{"order":"1"}]})";
    QTest::newRow("order text") << "item"
                                << R"({"order":"1"})";
    QTest::newRow("size text") << "item"
                               << R"({"size":"big"})";
    QTest::newRow("mode bool") << "item"
                               << R"({"mode":true})";
    QTest::newRow("owned without pack") << "owned"
                                        << R"({"pack_id":1})";
    QTest::newRow("owned null pack") << "owned"
                                     << R"({"pack":null})";
    QTest::newRow("owned pack not object") << "owned"
                                           << R"({"pack":[]})";
    // The pack is valid here, so the exception can come only from the order.
    QTest::newRow("owned order text") << "owned"
                                      << R"({"order":"1","pack":{}})";
}

void TestStickerRecords::readerFailures()
{
    QFETCH(QString, reader);
    QFETCH(QString, object);
    // Parsed outside the macros, so that only an exception from the reader itself can satisfy the
    // check.
    const OvJson value = json(object);
    if (reader == QLatin1String("pack"))
        QVERIFY_THROWS_EXCEPTION(OvJson::exception, StickerPack::fromMap(value));
    else if (reader == QLatin1String("item"))
        QVERIFY_THROWS_EXCEPTION(OvJson::exception, StickerItem::fromMap(value));
    else
        QVERIFY_THROWS_EXCEPTION(OvJson::exception, OwnedStickerPack::fromMap(value));
}

void TestStickerRecords::friendRequest()
{
    const FriendRequestEntry entry = FriendRequestEntry::fromJson(
        json(R"({"uid":5,"username":"lee","sign":"s","message":"hi","request_at":1718000000})"));
    QCOMPARE(entry.uid, qint64(5));
    QCOMPARE(entry.username, QStringLiteral("lee"));
    QCOMPARE(entry.message, QStringLiteral("hi"));
    // The time stays a double with the number as sent; it is not turned into a date.
    QCOMPARE(entry.requestAt, 1718000000.0);

    // Every key may be missing: numbers become 0 and texts become empty.
    const FriendRequestEntry empty = FriendRequestEntry::fromJson(json("{}"));
    QCOMPARE(empty.uid, qint64(0));
    QVERIFY(empty.username.isEmpty() && empty.sign.isEmpty() && empty.message.isEmpty());
    QCOMPARE(empty.requestAt, 0.0);
}

void TestStickerRecords::friendRequestFailures_data()
{
    QTest::addColumn<QString>("object");
    // Each row holds a single key of the wrong type. Since missing keys are allowed, that key
    // alone must cause the exception.
    QTest::newRow("uid text") << R"({"uid":"5"})";
    QTest::newRow("username number") << R"({"username":5})";
    QTest::newRow("sign bool") << R"({"sign":true})";
    QTest::newRow("message list") << R"({"message":[]})";
    QTest::newRow("request_at text") << R"({"request_at":"1"})";
}

void TestStickerRecords::friendRequestFailures()
{
    QFETCH(QString, object);
    QVERIFY_THROWS_EXCEPTION(OvJson::exception, FriendRequestEntry::fromJson(json(object)));
}

void TestStickerRecords::code()
{
    QCOMPARE(stickerCode(QStringLiteral("cats"), QStringLiteral("wave")), QStringLiteral(":cats+wave:"));
}

// The moc output is included after this line because the Q_OBJECT class is defined in a .cpp file,
// and its meta-object code needs the full class definition before it.
ORVANE_TEST_GUILESS_MAIN(TestStickerRecords)
#include "tst_models_sticker_records.moc"
