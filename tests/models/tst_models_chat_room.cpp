/*
 * Checks how the chat room models copy themselves and how the search models read JSON replies.
 * Fixtures are built in memory, passed to copyWith, a constructor or fromJson, and the resulting
 * fields are compared. Slots ending in _data fill a table, and Qt Test runs the slot of the same
 * base name once per row. Missing fields and wrongly typed flags must fall back to defaults, while
 * wrongly typed numbers and strings must throw.
 */
#include "models/chat_room.h"
#include "support/record_test_data.h"
#include "support/test_registry.h"

#include <QTest>

namespace {

using recordtest::json;

using recordtest::utc;

} // namespace

// Qt Test finds the tests through the meta-object, so a helper added among the private slots would
// be run as a test too.
class TestChatRoom : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void roomCopyWith();
    void typingStatus_data();
    void typingStatus();
    void groupSearchPage();
    void groupSearchEntry();
    void userSearchEntry();
    void wrongTypes_data();
    void wrongTypes();
};

void TestChatRoom::roomCopyWith()
{
    ChatRoom room;
    room.id = QStringLiteral("G5");
    room.name = QStringLiteral("Team");
    room.type = ChatType::group;
    room.lastSeq = 40;
    room.unreadCount = 3;
    room.avatar = QStringLiteral("a.png");

    const ChatRoom same = room.copyWith({});
    QCOMPARE(same.id, room.id);
    QCOMPARE(same.lastSeq, std::optional<qint64>(40));
    QCOMPARE(same.unreadCount, qint64(3));
    QCOMPARE(same.avatar, room.avatar);
    QCOMPARE(same.type, ChatType::group);

    // A zero in the patch counts as given: unreadCount goes from 3 to 0 instead of being kept.
    // Designated initializers must follow the declaration order of the patch's fields.
    const ChatRoom read = room.copyWith({.lastMessage = QStringLiteral("hi"),
                                         .lastMessageTime = utc(5),
                                         .lastMessageMid = 9,
                                         .unreadCount = 0,
                                         .isPinned = true});
    QCOMPARE(read.unreadCount, qint64(0));
    QCOMPARE(read.lastMessage, std::optional<QString>(QStringLiteral("hi")));
    QCOMPARE(read.lastMessageTime, std::optional<QDateTime>(utc(5)));
    QCOMPARE(read.lastMessageMid, std::optional<qint64>(9));
    QVERIFY(read.isPinned);
    QCOMPARE(read.lastSeq, room.lastSeq);
    QCOMPARE(read.name, room.name);
}

void TestChatRoom::typingStatus_data()
{
    QTest::addColumn<QString>("scope");
    QTest::addColumn<std::optional<double>>("progress");
    QTest::addColumn<QString>("key");
    QTest::addColumn<std::optional<double>>("kept");
    using D = std::optional<double>;
    QTest::newRow("uploading") << "uploading" << D(0.4) << "12:uploading" << D(0.4);
    // The same 0.4 that the row above keeps is discarded here, because the scope is typing.
    QTest::newRow("typing drops progress") << "typing" << D(0.4) << "12:typing" << D();
    QTest::newRow("typing") << "typing" << D() << "12:typing" << D();
}

void TestChatRoom::typingStatus()
{
    QFETCH(QString, scope);
    QFETCH(std::optional<double>, progress);
    const TypingStatus status(12, scope, utc(1000), std::nullopt, progress);
    QTEST(status.compositeKey(), "key");
    QTEST(status.progress, "kept");
    QCOMPARE(status.eventTime, utc(1000)); // no sender time: the receiving time
    // With both times given, 900 wins over 1000.
    QCOMPARE(TypingStatus(12, scope, utc(1000), utc(900)).eventTime, utc(900));
}

void TestChatRoom::groupSearchPage()
{
    // The bare string between the two objects is skipped without failing the page, so two entries
    // remain and the second object lands at index 1.
    const GroupSearchPage page =
        GroupSearchPage::fromJson(json(R"({"groups":[{"gid":3},"text",{"gid":4.7,"groupname":"G",
            "introduction":"i","member_count":12,"allow_direct_join":true,"require_review":true,
            "public_messages":true}],"has_more":1})"));
    QCOMPARE(page.groups.size(), 2);
    const GroupSearchEntry& first = page.groups.at(0);
    QCOMPARE(first.gid, qint64(3));
    QVERIFY(first.groupName.isEmpty() && first.introduction.isEmpty());
    QCOMPARE(first.memberCount, qint64(0));
    QVERIFY(!first.allowDirectJoin && !first.requireReview);
    // 4.7 is cut to 4; rounding would give 5.
    QCOMPARE(page.groups.at(1).gid, qint64(4));
    QVERIFY(page.groups.at(1).allowDirectJoin && page.groups.at(1).requireReview);
    QVERIFY(!page.hasMore); // only the value true counts

    QVERIFY(GroupSearchPage::fromJson(json(R"({"has_more":true})")).hasMore);
    // An object in place of the list gives an empty page, not an exception.
    QVERIFY(GroupSearchPage::fromJson(json(R"({"groups":{"gid":1}})")).groups.isEmpty());
}

void TestChatRoom::groupSearchEntry()
{
    // Neither the text "true" nor the number 1 turns a flag on, and neither throws.
    const GroupSearchEntry entry =
        GroupSearchEntry::fromJson(json(R"({"allow_direct_join":"true","require_review":1})"));
    QVERIFY(!entry.allowDirectJoin && !entry.requireReview);
}

void TestChatRoom::userSearchEntry()
{
    const UserSearchEntry user = UserSearchEntry::fromJson(json(R"({"uid":7,"username":"kim","sign":"hello"})"));
    QCOMPARE(user.uid, qint64(7));
    QCOMPARE(user.username, QStringLiteral("kim"));
    QCOMPARE(user.sign, QStringLiteral("hello"));
    const UserSearchEntry empty = UserSearchEntry::fromJson(json("{}"));
    QCOMPARE(empty.uid, qint64(0));
    QVERIFY(empty.username.isEmpty() && empty.sign.isEmpty());
}

void TestChatRoom::wrongTypes_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<bool>("group"); // group entry or user entry
    // Digits in quotes are not converted: "3" is an error for gid, unlike the fraction 4.7
    // accepted in groupSearchPage.
    QTest::newRow("gid text") << R"({"gid":"3"})" << true;
    QTest::newRow("member_count text") << R"({"member_count":"3"})" << true;
    QTest::newRow("groupname number") << R"({"groupname":3})" << true;
    QTest::newRow("introduction bool") << R"({"introduction":false})" << true;
    QTest::newRow("uid text") << R"({"uid":"7"})" << false;
    QTest::newRow("username number") << R"({"username":7})" << false;
    QTest::newRow("sign list") << R"({"sign":[]})" << false;
}

void TestChatRoom::wrongTypes()
{
    QFETCH(QString, object);
    QFETCH(bool, group);
    if (group) {
        QVERIFY_THROWS_EXCEPTION(OvJson::exception, GroupSearchEntry::fromJson(json(object)));
        // Wraps the same bad object in a page reply: one bad field inside an entry makes the whole
        // page throw, whereas an element that is no object is merely skipped.
        OvJson reply = OvJson::object();
        reply["groups"] = OvJson::array({json(object)});
        QVERIFY_THROWS_EXCEPTION(OvJson::exception, GroupSearchPage::fromJson(reply));
    } else {
        QVERIFY_THROWS_EXCEPTION(OvJson::exception, UserSearchEntry::fromJson(json(object)));
    }
}

ORVANE_TEST_GUILESS_MAIN(TestChatRoom)
#include "tst_models_chat_room.moc"
