// The conversation list of the conversation model against the test server:
// the "/chat/list" load and its merge with what arrived meanwhile, rooms that
// go while a load runs, server avatar addresses, and avatar versions after a
// group avatar changed.
#include "support/chat_data_fixture.h"
#include "support/test_registry.h"

#include "api/ov_api_client.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace chatdata;

namespace {

// A user with `count` messages to alice, none of them read.
qint64 seedUnread(Fixture& f, const QString& name, int count)
{
    const qint64 peer = f.server().addUser(name, QStringLiteral("peer-password"));
    for (qint64 seq = 1; seq <= count; ++seq) {
        ovtest::TestMessage message;
        message.room = ChatRoomIds::roomIdFromUid(f.uid());
        message.senderUid = peer;
        message.content = QStringLiteral("message %1").arg(seq);
        message.seq = seq;
        message.time = 1700000000 + seq;
        f.server().data().addMessage(message);
    }
    return peer;
}

OvJson listRow(const QString& roomId, qint64 partner, const QString& type = QStringLiteral("direct"))
{
    return OvJson{
        {"room_id", toStd(roomId)}, {"room_type", toStd(type)},  {"partner_uid", partner}, {"username", "someone"},
        {"last_content", "hi"},     {"last_time", 1700000000.5}, {"last_mid", 10},         {"last_seq", 4},
        {"unread_count", 0}};
}

void serveList(Fixture& f, OvJson rows)
{
    f.server().onEnvelope(QStringLiteral("/chat/list"), [rows](const ovtest::TestServer::EnvelopeRequest&) {
        return ovtest::TestServer::EnvelopeReply::ok(rows);
    });
}

UserProfile profile(const QString& uid, const QString& name, const QString& avatarUrl)
{
    UserProfile p;
    p.uid = uid;
    p.username = name;
    p.avatarUrl = avatarUrl;
    return p;
}

} // namespace

class TestChatDataRooms : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void unreadCountKeepsGrowthDuringLoad_data();
    void unreadCountKeepsGrowthDuringLoad();
    void listRowsFilteredAndMerged();
    void reloadReportsOnlyWhatChanged_data();
    void reloadReportsOnlyWhatChanged();
    void concurrentLoadsShareOneRequest();
    void removalDuringLoadWinsAndClearsLoading();
    void knownFriendIsNotFetchedAgain();
    void serverAddressStaysOnServer_data();
    void serverAddressStaysOnServer();
    void versionedUrl_data();
    void versionedUrl();
    void avatarVersionReachesEveryCopy();
    void roomIdsFromOutsideAreChecked_data();
    void roomIdsFromOutsideAreChecked();
    void listStaysInOrder_data();
    void listStaysInOrder();
};

void TestChatDataRooms::unreadCountKeepsGrowthDuringLoad_data()
{
    QTest::addColumn<bool>("clearedMeanwhile");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("rose from 2 to 3, server says 5") << false << qint64(6);
    QTest::newRow("cleared to 0, server says 5") << true << qint64(5);
}

void TestChatDataRooms::unreadCountKeepsGrowthDuringLoad()
{
    QFETCH(bool, clearedMeanwhile);
    QFETCH(qint64, expected);
    Fixture f;
    QVERIFY(f.start());
    auto& model = f.model();
    const qint64 bob = seedUnread(f, QStringLiteral("bob"), 5);
    const QString room = ChatRoomIds::roomIdFromUid(bob);
    model.synced().processSyncedMessages(room, {incoming(901, 0, bob, "a", 100), incoming(902, 0, bob, "b", 101)});
    QCOMPARE(roomOf(room)->unreadCount, 2);

    f.server().injectFault(QStringLiteral("/chat/list"), ovtest::TestServer::Fault{.delayMs = 300});
    auto load = model.roomLoader().loadContactsAndRooms();
    QTRY_COMPARE(f.server().requestCount(QStringLiteral("/chat/list")), 1);
    QVERIFY(model.list().isLoading());
    if (clearedMeanwhile) {
        model.readState().clearUnread(room);
    } else {
        model.synced().processSyncedMessages(room, {incoming(903, 0, bob, "c", 102)});
        QCOMPARE(roomOf(room)->unreadCount, 3);
    }
    QCoro::waitFor(std::move(load));
    QVERIFY(!model.list().isLoading());
    QCOMPARE(roomOf(room)->unreadCount, expected);
    Fixture::settle();
}

void TestChatDataRooms::listRowsFilteredAndMerged()
{
    Fixture f;
    QVERIFY(f.start());
    auto& model = f.model();

    OvJson own = listRow(ChatRoomIds::roomIdFromUid(f.uid()), f.uid());
    OvJson negative = listRow("U-3", -3);
    OvJson deleted = listRow("U7", 7);
    deleted["last_deleted"] = true;
    OvJson group = listRow("G4", -4, "group");
    group["alias"] = "Team";
    group["is_pinned"] = true;
    group["description"] = "ours";
    serveList(f, OvJson::array({own, negative, deleted, group}));
    QCoro::waitFor(model.roomLoader().loadContactsAndRooms());

    QStringList ids;
    for (const ChatRoom& room : model.list().rooms())
        ids << room.id;
    QCOMPARE(ids, (QStringList{"G4", "U7"}));
    QCOMPARE(roomOf("U7")->lastMessage, std::optional<QString>(QString()));
    QCOMPARE(roomOf("G4")->name, QStringLiteral("Team"));
    QVERIFY(roomOf("G4")->isPinned);

    // A later row that carries only the level changes only the level.
    OvJson levelOnly = listRow("G4", -4, "group");
    levelOnly["notify_level"] = 2;
    serveList(f, OvJson::array({deleted, levelOnly}));
    QCoro::waitFor(model.roomLoader().loadContactsAndRooms());
    const ChatRoomPreference preference = model.preferences().getRoomPreference("G4");
    QCOMPARE(preference.notifyLevel, 2);
    QCOMPARE(preference.alias, QStringLiteral("Team"));
    QCOMPARE(preference.description, QStringLiteral("ours"));
    QVERIFY(preference.isPinned);
    QCOMPARE(roomOf("G4")->name, QStringLiteral("Team"));
    Fixture::settle();
}

void TestChatDataRooms::reloadReportsOnlyWhatChanged_data()
{
    QTest::addColumn<QByteArray>("changedRow"); // the U7 row of the second load as JSON, empty when it is gone
    QTest::addColumn<int>("roomFlags");
    QTest::addColumn<int>("entityFlags");

    const int loading = int(EntityChangeFlags(EntityChangeFlag::loading));
    QTest::newRow("nothing new") << QByteArray(R"({})") << 0 << loading;
    QTest::newRow("unread count") << QByteArray(R"({"unread_count": 3})") << int(RoomChangeFlag::unread) << loading;
    QTest::newRow("newer message") << QByteArray(
                                          R"({"last_content": "new", "last_time": 1700000100.5, "last_mid": 11})")
                                   << int(RoomChangeFlag::lastMessage | RoomChangeFlag::order) << loading;
    QTest::newRow("alias") << QByteArray(R"({"alias": "Seven"})") << int(RoomChangeFlag::name) << loading;
    QTest::newRow("room gone") << QByteArray() << 0 << int(EntityChangeFlag::loading | EntityChangeFlag::roomList);
}

void TestChatDataRooms::reloadReportsOnlyWhatChanged()
{
    QFETCH(QByteArray, changedRow);
    QFETCH(int, roomFlags);
    QFETCH(int, entityFlags);
    Fixture f;
    QVERIFY(f.start());
    auto& model = f.model();
    serveList(f, OvJson::array({listRow("U7", 7), listRow("U8", 8)}));
    QCoro::waitFor(model.roomLoader().loadContactsAndRooms());
    Fixture::settle();

    OvJson rows = OvJson::array({listRow("U8", 8)});
    if (!changedRow.isNull()) {
        OvJson seven = listRow("U7", 7);
        seven.update(OvJson::parse(changedRow.toStdString()));
        rows.push_back(seven);
    }
    serveList(f, rows);
    ChatChanges delivered;
    const auto connection = QObject::connect(&model, &ChatDataService::delivered,
                                             [&delivered](const ChatChanges& changes) { delivered.merge(changes); });
    QCoro::waitFor(model.roomLoader().loadContactsAndRooms());
    Fixture::settle();
    QObject::disconnect(connection);
    QCOMPARE(int(delivered.room("U7")), roomFlags);
    QCOMPARE(int(delivered.room("U8")), 0);
    QCOMPARE(int(delivered.entities), entityFlags);
}

void TestChatDataRooms::concurrentLoadsShareOneRequest()
{
    Fixture f;
    QVERIFY(f.start());
    seedUnread(f, QStringLiteral("bob"), 1);
    auto& model = f.model();
    f.server().injectFault(QStringLiteral("/chat/list"), ovtest::TestServer::Fault{.delayMs = 200});
    auto first = model.roomLoader().loadContactsAndRooms();
    auto second = model.roomLoader().loadContactsAndRooms();
    QCoro::waitFor(std::move(second));
    QCOMPARE(model.list().rooms().size(), 1); // the second call completed with the first load
    QCoro::waitFor(std::move(first));
    QCOMPARE(f.server().requestCount(QStringLiteral("/chat/list")), 1);
    Fixture::settle();
}

void TestChatDataRooms::removalDuringLoadWinsAndClearsLoading()
{
    Fixture f;
    QVERIFY(f.start());
    auto& model = f.model();
    seedUnread(f, QStringLiteral("bob"), 1);
    f.server().data().addGroup(ovtest::TestGroup{9, QStringLiteral("Nine"), f.uid(), {f.uid()}, QString()});
    QCoro::waitFor(model.roomLoader().loadContactsAndRooms());
    QVERIFY(roomOf("G9"));

    f.server().injectFault(QStringLiteral("/chat/list"), ovtest::TestServer::Fault{.delayMs = 300});
    auto load = model.roomLoader().loadContactsAndRooms();
    QTRY_COMPARE(f.server().requestCount(QStringLiteral("/chat/list")), 2);
    QCoro::waitFor(model.roomLoader().removeRoom("G9"));
    QCoro::waitFor(std::move(load));
    QVERIFY(!roomOf("G9"));
    QVERIFY(!model.list().isLoading());
    Fixture::settle();
}

void TestChatDataRooms::knownFriendIsNotFetchedAgain()
{
    Fixture f;
    QVERIFY(f.start());
    auto& model = f.model();
    const qint64 bob = seedUnread(f, QStringLiteral("bob"), 1);
    QCoro::waitFor(model.roomLoader().addFriendToContacts(bob));
    QCOMPARE(model.list().contacts().size(), 1);
    QCOMPARE(model.list().contacts().first().name, QStringLiteral("bob"));
    QVERIFY(roomOf(ChatRoomIds::roomIdFromUid(bob)));
    const int lookups = int(f.server().requests().size());
    QCoro::waitFor(model.roomLoader().addFriendToContacts(bob));
    QCOMPARE(int(f.server().requests().size()), lookups);
    Fixture::settle();
}

void TestChatDataRooms::serverAddressStaysOnServer_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected"); // empty: no address

    const QString base = QStringLiteral("http://127.0.0.1:8443");
    QTest::newRow("path") << "/avatar/get_avatar/user/5" << base + "/avatar/get_avatar/user/5";
    QTest::newRow("path without slash") << "avatar/get_avatar/user/5" << base + "/avatar/get_avatar/user/5";
    QTest::newRow("user part cannot change the host") << "@evil.example/x" << base + "/@evil.example/x";
    QTest::newRow("same server written out") << base + "/a.png" << base + "/a.png";
    QTest::newRow("another host") << "http://evil.example/a.png"
                                  << "";
    QTest::newRow("another port") << "http://127.0.0.1:9/a.png"
                                  << "";
    QTest::newRow("another scheme") << "https://127.0.0.1:8443/a.png"
                                    << "";
    QTest::newRow("scheme-relative") << "//evil.example/a.png"
                                     << "";
    QTest::newRow("script") << "javascript:alert(1)"
                            << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestChatDataRooms::serverAddressStaysOnServer()
{
    QFETCH(QString, address);
    QFETCH(QString, expected);
    if (!expected.isEmpty() || address.isEmpty()) {
        QCOMPARE(ChatRoomLoader::resolveServerAddress(QStringLiteral("http://127.0.0.1:8443"), address),
                 expected.isEmpty() ? std::nullopt : std::optional<QString>(expected));
        return;
    }
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ignored an address that leaves the server"));
    QCOMPARE(ChatRoomLoader::resolveServerAddress(QStringLiteral("http://127.0.0.1:8443"), address), std::nullopt);
}

void TestChatDataRooms::versionedUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "http://h/a/5"
                           << "http://h/a/5?v=77";
    QTest::newRow("old version replaced") << "http://h/a/5?v=0"
                                          << "http://h/a/5?v=77";
    QTest::newRow("other parameters kept") << "http://h/a/5?size=64&v=3"
                                           << "http://h/a/5?size=64&v=77";
    QTest::newRow("empty") << ""
                           << "";
}

void TestChatDataRooms::versionedUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(ChatProfiles::versionedUrl(url, 77), expected.isEmpty() ? std::nullopt : std::optional<QString>(expected));
    QCOMPARE(ChatProfiles::versionedUrl(std::nullopt, 77), std::nullopt);
}

void TestChatDataRooms::avatarVersionReachesEveryCopy()
{
    Fixture f;
    QVERIFY(f.start());
    auto& model = f.model();
    const QString base = QStringLiteral("http://127.0.0.1:1");
    model.profiles().cacheUserProfile(profile("5", "eve", base + "/avatar/get_avatar/user/5"));
    model.profiles().cacheUserProfile(profile("6", "dan", base + "/avatar/get_avatar/user/6"));
    model.profiles().cacheUserProfile(profile("G3", "Team", base + "/avatar/get_avatar/group/3"));

    model.live().addSentMessage("U5", pending("c1", "hi eve", 100, f.uid()));
    ChatMessage fromEve = incoming(31, 1, 5, "from eve", 110);
    fromEve.senderAvatar = model.users().get("U5")->avatar();
    ChatMessage fromDan = incoming(32, 2, 6, "from dan", 120);
    fromDan.senderAvatar = model.users().get("U6")->avatar();
    model.synced().processSyncedMessages("G3", {fromEve, fromDan});
    QCOMPARE(roomOf("G3")->avatar, std::optional<QString>(base + "/avatar/get_avatar/group/3?v=0"));
    Fixture::settle();
    RoomTurns turns(model);
    QSignalSpy deliveries(&model, &ChatDataService::delivered);

    const qint64 version = 1700000000123;
    const QString v = QStringLiteral("?v=1700000000123");
    QCoro::waitFor(model.profiles().invalidateAvatarCache(3, {5}, version));

    for (const QString key : {"5", "U5", "G3"}) {
        const auto cached = model.users().get(key);
        QVERIFY(cached);
        QVERIFY(!cached->avatarUrl->contains(u'?'));
        QVERIFY(cached->avatarVersion != 0);
    }
    QCOMPARE(model.users().get("U6")->avatarVersion, 0);
    QCOMPARE(roomOf("G3")->avatar, std::optional<QString>(base + "/avatar/get_avatar/group/3" + v));
    QCOMPARE(model.list().contacts().first().avatar, std::optional<QString>(base + "/avatar/get_avatar/user/5" + v));
    const QList<ChatMessage> list = model.cache().lists().value("G3");
    QCOMPARE(list.at(0).senderAvatar, std::optional<QString>(base + "/avatar/get_avatar/user/5" + v));
    QCOMPARE(list.at(1).senderAvatar, std::optional<QString>(base + "/avatar/get_avatar/user/6?v=0"));
    Fixture::settle();
    QCOMPARE(turns.count("G3"), 1);
    QCOMPARE(deliveries.count(), 1);
    const auto changes = deliveries.first().first().value<ChatChanges>();
    QCOMPARE(changes.room("G3"), RoomChangeFlag::messages | RoomChangeFlag::avatar);
    QCOMPARE(changes.rooms.size(), 1);
    QCOMPARE(changes.entities, EntityChangeFlag::users | EntityChangeFlag::contacts);
    const auto stored = QCoro::waitFor(LocalMessageStore::instance().findMessageByMid("G3", 31));
    QVERIFY(stored);
    QCOMPARE(stored->senderAvatar, list.at(0).senderAvatar);
}

void TestChatDataRooms::roomIdsFromOutsideAreChecked_data()
{
    QTest::addColumn<QString>("roomId");
    QTest::addColumn<bool>("kept");

    QTest::newRow("private room") << "U5" << true;
    QTest::newRow("group room") << "G12" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("letter only") << "U" << false;
    QTest::newRow("other letter") << "X1" << false;
    QTest::newRow("lower case") << "u1" << false;
    QTest::newRow("path after the id") << "U1/../" << false;
    QTest::newRow("negative group") << "G-1" << false;
    QTest::newRow("line break after the id") << "U1\n" << false;
    QTest::newRow("space before the id") << " U1" << false;
    QTest::newRow("fraction") << "G1.5" << false;
    QTest::newRow("full-width digit") << QStringLiteral("U\uFF11") << false;
}

// Room ids from outside become cache keys, stored rooms and routes: a chat-list
// row, a preference update, a read position and a read receipt with a malformed
// id are dropped with a log line; well-formed ones are kept.
void TestChatDataRooms::roomIdsFromOutsideAreChecked()
{
    QFETCH(QString, roomId);
    QFETCH(bool, kept);
    Fixture f;
    QVERIFY(f.start());
    auto& model = f.model();
    const QRegularExpression logged(QStringLiteral("malformed room id"));

    const bool group = roomId.startsWith(u'G');
    OvJson row = listRow(roomId, group ? 0 : 5, group ? QStringLiteral("group") : QStringLiteral("direct"));
    row["unread_count"] = 3;
    row["alias"] = "Listed";
    serveList(f, OvJson::array({row}));
    if (!kept) QTest::ignoreMessage(QtWarningMsg, logged);
    QCoro::waitFor(model.roomLoader().loadContactsAndRooms());
    QCOMPARE(model.list().rooms().size(), kept ? 1 : 0);
    QCOMPARE(model.preferences().getRoomPreference(roomId).alias, kept ? QStringLiteral("Listed") : QString());
    if (kept) QCOMPARE(roomOf(roomId)->unreadCount, 3);

    // An empty id is "no id" on the socket: ignored without a word.
    const bool logsEvent = !kept && !roomId.isEmpty();
    if (logsEvent) QTest::ignoreMessage(QtWarningMsg, logged);
    QCoro::waitFor(model.preferences().applyRemoteRoomPreference(
        OvJson{{"scope", "room"}, {"room_id", toStd(roomId)}, {"alias", "Renamed"}, {"notify_level", 0}}));
    QCOMPARE(model.preferences().getRoomPreference(roomId).alias, kept ? QStringLiteral("Renamed") : QString());

    if (logsEvent) QTest::ignoreMessage(QtWarningMsg, logged);
    model.live().handleWsEvent(
        wsEvent("message.read", OvJson{{"uid", f.uid()}, {"room_id", toStd(roomId)}, {"last_seq", 9}}));
    if (kept) QCOMPARE(roomOf(roomId)->unreadCount, 0);

    if (logsEvent) QTest::ignoreMessage(QtWarningMsg, logged);
    model.live().handleWsEvent(wsEvent("message.read_receipt", OvJson{{"room_id", toStd(roomId)}, {"last_seq", 9}}));
    QCOMPARE(model.receipts().peerReadSeq(roomId), kept ? std::optional<qint64>(9) : std::nullopt);
    Fixture::settle();
}

// A listed room changed, or one added, then the list sorted: each change is
// "<room>=<seconds>/<last message id>/<pinned 0 or 1>", or "+<room>" for a room
// put on top without a message.
void TestChatDataRooms::listStaysInOrder_data()
{
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QString>("order");
    QTest::newRow("nothing changed") << QStringList{} << "A B C D E";
    QTest::newRow("the last room gets a message") << QStringList{"E=60/60/0"} << "A E B C D";
    QTest::newRow("the newest unpinned room gets one") << QStringList{"B=45/45/0"} << "A B C D E";
    QTest::newRow("a room gets older") << QStringList{"B=15/15/0"} << "A C D B E";
    QTest::newRow("same time, newer message first") << QStringList{"E=40/41/0"} << "A E B C D";
    QTest::newRow("same time, older message after") << QStringList{"E=40/39/0"} << "A B E C D";
    QTest::newRow("same time and message: room id") << QStringList{"D=40/40/0"} << "A B D C E";
    QTest::newRow("pinned goes up to the pinned") << QStringList{"D=20/20/1"} << "A D B C E";
    QTest::newRow("unpinned goes down") << QStringList{"A=5/5/0"} << "B C D E A";
    QTest::newRow("two rooms get messages") << QStringList{"E=60/60/0", "D=55/55/0"} << "A E D B C";
    QTest::newRow("a room without messages") << QStringList{"+F"} << "A B C D E F";
    QTest::newRow("a new room with a message") << QStringList{"+F", "F=45/45/0"} << "A F B C D E";
}

void TestChatDataRooms::listStaysInOrder()
{
    QFETCH(QStringList, changes);
    QFETCH(QString, order);
    ChatChangeDelivery delivery([] {});
    ChatRoomList list(delivery);
    const auto at = [](qint64 seconds) { return QDateTime::fromSecsSinceEpoch(1700000000 + seconds, Qt::UTC); };
    QList<ChatRoom> rooms;
    for (const auto& [id, seconds, pinned] :
         {std::tuple{"A", 50, true}, std::tuple{"B", 40, false}, std::tuple{"C", 30, false}, std::tuple{"D", 20, false},
          std::tuple{"E", 10, false}}) {
        ChatRoom room;
        room.id = QString::fromLatin1(id);
        room.lastMessageTime = at(seconds);
        room.lastMessageMid = seconds;
        room.isPinned = pinned;
        rooms << room;
    }
    list.replaceAll(rooms, {});
    list.sort();
    for (const QString& change : std::as_const(changes)) {
        if (change.startsWith(u'+')) {
            ChatRoom room;
            room.id = change.mid(1);
            list.prepend(room);
            continue;
        }
        const QStringList parts = change.mid(2).split(u'/');
        ChatRoom room = list.at(list.indexOf(change.left(1)));
        room.lastMessageTime = at(parts.at(0).toLongLong());
        room.lastMessageMid = parts.at(1).toLongLong();
        room.isPinned = parts.at(2) == u"1";
        list.replace(list.indexOf(room.id), room);
    }
    list.sort();
    QStringList ids;
    for (const ChatRoom& room : list.rooms())
        ids << room.id;
    QCOMPARE(ids.join(u' '), order);
}

ORVANE_TEST_GUILESS_MAIN(TestChatDataRooms)
#include "tst_chat_data_rooms.moc"
