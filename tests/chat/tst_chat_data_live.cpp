// The live path of the conversation model: messages from the real-time stream,
// the alert decision, own messages and their acknowledgements, and the
// notification events that change the conversation list.
#include "support/chat_data_fixture.h"
#include "support/recording_notification_presenter.h"
#include "support/test_registry.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <chrono>

using namespace chatdata;

namespace {

// Builds the payload of a "MESSAGE.NEW" event. It names no room: for a private message the model
// derives it from the sender, so sender 20 leads to room "U20". A test that needs another room
// adds "room_id" or "group_id" itself. A sequence of 0 or less leaves "room_seq" out altogether
// instead of sending a zero.
OvJson livePacket(qint64 mid, qint64 seq, qint64 sender, const QString& text, qint64 seconds)
{
    OvJson packet{{"event", "message.plain"},
                  {"sender", "U" + std::to_string(sender)},
                  {"mid", mid},
                  {"content", toStd(text)},
                  {"time_stamp", seconds}};
    if (seq > 0) packet["room_seq"] = seq;
    return packet;
}

// Sets the level by the same route as a preference arriving from the server, and waits for it, so
// the level is in force before the next event is handled. The levels are 0 for every message, 1
// for mentions only and 2 for muted.
void setNotifyLevel(const QString& room, int level)
{
    OvJson data{{"scope", "room"}, {"room_id", toStd(room)}, {"notify_level", level}};
    QCoro::waitFor(ChatDataService::instance().preferences().applyRemoteRoomPreference(data));
}

} // namespace

// The tests hand events straight to handleWsEvent() and then read the model, which has already
// changed when the call returns. The delivered() signal and the writing to the store come later,
// so tests that look at those settle first or wait on the store. Calls that set up a situation are
// settled before a spy is created, because the spy would otherwise count them too.
class TestChatDataLive : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mentionRule_data();
    void mentionRule();
    void alertDecision_data();
    void alertDecision();
    void repeatedMessageChangesNothing();
    void liveMessageIsOneDeliveryWithItsFlags_data();
    void liveMessageIsOneDeliveryWithItsFlags();
    void echoOfPendingMessageAdoptsServerFields();
    void acknowledgementConfirmsNewestMessage();
    void failedAcknowledgement_data();
    void failedAcknowledgement();
    void liveMessageAddsRoomInOrder();
    void liveMessageIsReadBackAtOnce();
    void removedFromGroupDropsRoom();
    void malformedPacketIsIgnored();
};

void TestChatDataLive::mentionRule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("alerts");

    // Most rows use level 1, where the mention alone decides. The last two use levels 0 and 2,
    // where the text must make no difference.
    QTest::newRow("name after a space, then a comma") << "hi @ann, look" << 1 << true;
    // "@anna" begins with "@ann", so finding the name is not enough: the character after it must
    // not continue the name.
    QTest::newRow("longer name") << "hi @anna look" << 1 << false;
    QTest::newRow("at the very start, other case") << "@Ann hello" << 1 << true;
    // The same check applies in front: an "@" inside a word, as in a mail address, is no mention.
    QTest::newRow("@ right after a letter") << "mail@Ann now" << 1 << false;
    QTest::newRow("own uid") << "ping @10002" << 1 << true;
    // The mark that ends the name is not ASCII here, so the end of a name cannot be tested against
    // ASCII punctuation alone.
    QTest::newRow("full-width mark after the name") << "\u4f60\u597d @ann\uff01" << 1 << true;
    QTest::newRow("at the very end") << "thanks @ann" << 1 << true;
    QTest::newRow("no mention") << "hello all" << 1 << false;
    QTest::newRow("every message at level 0") << "hello all" << 0 << true;
    QTest::newRow("muted even when mentioned") << "@ann hi" << 2 << false;
}

void TestChatDataLive::mentionRule()
{
    QFETCH(QString, text);
    QFETCH(int, level);
    QFETCH(bool, alerts);
    // The name is given as "Ann" while several rows write "@ann", so the comparison must ignore
    // case. The uid 10002 is the one that the "own uid" row mentions.
    QCOMPARE(ChatDataService::shouldNotifyMessage(10002, QStringLiteral("Ann"), text, level), alerts);
    // An empty name must match nothing, whatever the text. If it could match, a user without a
    // name might be alerted by an "@" meant for somebody else.
    QVERIFY(!ChatDataService::containsMention(text, QString()));
}

void TestChatDataLive::alertDecision_data()
{
    QTest::addColumn<int>("level");
    // A bool could not express that the field is missing, and the difference matters: when
    // present, the flag overrides the level in both directions, and when absent, the level and the
    // mention rule decide.
    QTest::addColumn<int>("flag"); // the server's alert flag: -1 absent, 0 false, 1 true
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("alerts");

    QTest::newRow("level 0") << 0 << -1 << "hello" << true;
    QTest::newRow("muted") << 2 << -1 << "hello" << false;
    // This row and the next set the flag against the level. The muted room alerts and the level 0
    // room stays silent, so the flag wins both times.
    QTest::newRow("muted, but the server says alert") << 2 << 1 << "hello" << true;
    QTest::newRow("level 0, but the server says silent") << 0 << 0 << "hello" << false;
    QTest::newRow("mentions only, mentioned") << 1 << -1 << "hi @alice!" << true;
    // The name appears without an "@", which does not count as a mention.
    QTest::newRow("mentions only, not mentioned") << 1 << -1 << "hi alice" << false;
}

void TestChatDataLive::alertDecision()
{
    QFETCH(int, level);
    QFETCH(int, flag);
    QFETCH(QString, text);
    QFETCH(bool, alerts);
    Fixture f;
    QVERIFY(f.start());
    auto& model = f.model();
    RecordingNotificationPresenter presenter;
    // A reference, not a copy, so that it shows what the presenter records after this line.
    const QList<AppNotification>& presented = presenter.presented;
    model.setNotificationPresenter(&presenter);
    if (level != 0) setNotifyLevel("U20", level);

    OvJson packet = livePacket(70, 1, 20, text, 1700000000);
    // With -1 the key is left out of the packet, while 0 and 1 become false and true.
    if (flag >= 0) packet["should_alert"] = flag == 1;
    model.handleWsEvent(wsEvent("MESSAGE.NEW", packet));

    const ChatRoom* room = roomOf("U20");
    QVERIFY(room);
    // The unread count follows the same decision as the notification: a message that does not
    // alert is not counted as unread, although it still creates the room.
    QCOMPARE(room->unreadCount, alerts ? 1 : 0);
    QCOMPARE(presented.size(), alerts ? 1 : 0);
    if (alerts) {
        // The notification id joins room and server id, here "U20" and 70. The route is built from
        // the room id as well, which is one reason why malformed room ids must be refused.
        QCOMPARE(presented.first().id, QStringLiteral("U20:70"));
        QCOMPARE(presented.first().route, QStringLiteral("/chat/U20"));
        // The notification has its own event name: the packet said "message.plain", and the
        // private room turns it into "message.private".
        QCOMPARE(presented.first().event, QStringLiteral("message.private"));
        QCOMPARE(presented.first().body, text);
    }
    Fixture::settle();
}

void TestChatDataLive::repeatedMessageChangesNothing()
{
    Fixture f;
    QVERIFY(f.start());
    auto& model = f.model();
    const OvJson packet = livePacket(70, 1, 20, "hello", 1700000000);
    model.handleWsEvent(wsEvent("MESSAGE.NEW", packet));
    // The first message has to be fully delivered here. Otherwise its own delivery would be
    // counted by the spy created below.
    Fixture::settle();

    QSignalSpy deliveries(&model, &ChatDataService::delivered);
    RoomTurns turns(model);
    model.handleWsEvent(wsEvent("MESSAGE.NEW", packet));
    Fixture::settle();
    QCOMPARE(deliveries.count(), 0);
    QCOMPARE(turns.count("U20"), 0);
    QCOMPARE(model.messagesByRoom().value("U20").size(), 1);
    // The unread count must stay at 1: a repeat is recognised by its ids before it is counted or
    // announced.
    QCOMPARE(roomOf("U20")->unreadCount, 1);
}

void TestChatDataLive::liveMessageIsOneDeliveryWithItsFlags_data()
{
    QTest::addColumn<qint64>("sender");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("roomFlags");
    QTest::addColumn<int>("entityFlags");

    // What a new message changes in a room that is already listed: its messages, its preview and
    // its place in the list.
    const RoomChangeFlags moved = RoomChangeFlag::messages | RoomChangeFlag::lastMessage | RoomChangeFlag::order;
    // A room that has just been created gets a name, an avatar and an unread count in addition,
    // and the list of rooms itself changes, which is reported as an entity flag and not as a room
    // flag.
    const RoomChangeFlags added = RoomChangeFlag::name | RoomChangeFlag::avatar | RoomChangeFlag::unread;
    QTest::newRow("listed room") << qint64(20) << 0 << int(moved | RoomChangeFlag::unread) << 0;
    // Level 2 keeps the message from being counted, so the unread flag must be missing while the
    // room still moves up.
    QTest::newRow("listed muted room: no unread count") << qint64(20) << 2 << int(moved) << 0;
    QTest::newRow("room not listed yet") << qint64(40) << 0 << int(moved | added)
                                         << int(EntityChangeFlags(EntityChangeFlag::roomList));
}

void TestChatDataLive::liveMessageIsOneDeliveryWithItsFlags()
{
    QFETCH(qint64, sender);
    QFETCH(int, level);
    QFETCH(int, roomFlags);
    QFETCH(int, entityFlags);
    Fixture f;
    QVERIFY(f.start());
    auto& model = f.model();
    // Known senders: nothing is fetched on the side.
    for (const qint64 uid : {20, 30, 40}) {
        UserProfile profile;
        profile.uid = QString::number(uid);
        profile.username = QStringLiteral("user%1").arg(uid);
        profile.avatarUrl = QStringLiteral("/avatar/%1").arg(uid);
        model.cacheUserProfile(profile);
    }
    // U30 gets the later message, so U20 starts in second place. Only then does a new message in
    // U20 change the order and raise the order flag.
    model.handleWsEvent(wsEvent("MESSAGE.NEW", livePacket(70, 1, 20, "older", 1700000000)));
    model.handleWsEvent(wsEvent("MESSAGE.NEW", livePacket(71, 1, 30, "newer", 1700000100)));
    // The level is set before settling, so the preference change is not mixed into the one
    // delivery that the test examines.
    setNotifyLevel("U20", level);
    Fixture::settle();

    QSignalSpy deliveries(&model, &ChatDataService::delivered);
    model.handleWsEvent(wsEvent("MESSAGE.NEW", livePacket(72, 2, sender, "newest", 1700000200)));
    QCOMPARE(deliveries.count(), 0); // at the end of the turn, not at once
    Fixture::settle();
    QCOMPARE(deliveries.count(), 1);
    const auto changes = deliveries.first().first().value<ChatChanges>();
    const QString room = QStringLiteral("U%1").arg(sender);
    // The other rooms must not be reported, even though U30 drops from the first place to the
    // second.
    QCOMPARE(changes.rooms.keys(), QList<QString>{room});
    QCOMPARE(int(changes.room(room)), roomFlags);
    QCOMPARE(int(changes.entities), entityFlags);
    // With time 1700000200 the message is the latest of the three, so its room leads the list,
    // also when the room was only just created.
    QCOMPARE(model.rooms().first().id, room);
}

void TestChatDataLive::echoOfPendingMessageAdoptsServerFields()
{
    Fixture f;
    QVERIFY(f.start());
    auto& model = f.model();
    model.handleWsEvent(wsEvent("MESSAGE.NEW", livePacket(899, 40, 20, "before", 100)));
    model.addSentMessage("U20", pending("c123", "mine", 300, f.uid()));
    model.processSyncedMessages("U20", {incoming(901, 42, 20, "after", 200)});
    // The pending message has no sequence yet and stays behind 901, although that one arrived
    // after it.
    QCOMPARE(model.messagesByRoom().value("U20").last().id, QStringLiteral("c123"));

    OvJson echo = livePacket(900, 41, f.uid(), "mine", 250);
    echo["client_mid"] = "c123";
    // The sender of an echo is the signed-in user, so the room cannot be derived from the sender
    // and has to be named.
    echo["room_id"] = "U20";
    model.handleWsEvent(wsEvent("MESSAGE.NEW", echo));

    const QList<ChatMessage> list = model.messagesByRoom().value("U20");
    QCOMPARE(list.size(), 3);
    // Sequence 41 lies between 40 and 42, so adopting it moves the message from the end of the
    // list to index 1. Changing the fields without moving the entry would leave the list unsorted.
    const ChatMessage& adopted = list.at(1);
    QCOMPARE(adopted.clientMid, std::optional<QString>("c123"));
    QCOMPARE(adopted.id, QStringLiteral("900"));
    QCOMPARE(adopted.mid, std::optional<qint64>(900));
    QCOMPARE(adopted.roomSeq, std::optional<qint64>(41));
    QCOMPARE(adopted.timestamp, at(250));
    // The echo brings ids, sequence and time but does not confirm the sending: the status stays
    // pending until an acknowledgement arrives.
    QCOMPARE(adopted.status, MessageStatus::pending);
    QCOMPARE(*list.last().mid, qint64(901));
    Fixture::settle();
}

void TestChatDataLive::acknowledgementConfirmsNewestMessage()
{
    Fixture f;
    QVERIFY(f.start());
    auto& model = f.model();
    model.handleWsEvent(wsEvent("MESSAGE.NEW", livePacket(899, 40, 20, "before", 100)));
    model.addSentMessage("U20", pending("c123", "mine", 300, f.uid()));
    // An acknowledgement names only the client id, so the model remembers here which room the
    // message belongs to.
    QCOMPARE(model.pendingAckRooms().value("c123"), QStringLiteral("U20"));

    model.handleWsEvent(wsEvent(
        "message.ack",
        OvJson{{"type", "message.ack"}, {"client_mid", "c123"}, {"mid", 900}, {"room_seq", 41}, {"status", "sent"}}));

    const ChatMessage acked = model.messagesByRoom().value("U20").last();
    QCOMPARE(acked.id, QStringLiteral("900"));
    QCOMPARE(acked.mid, std::optional<qint64>(900));
    QCOMPARE(acked.roomSeq, std::optional<qint64>(41));
    QCOMPARE(acked.status, MessageStatus::sent);
    QCOMPARE(acked.ackError, std::nullopt);
    // The entry is used up once the acknowledgement has been applied, so the map holds only
    // messages still waiting for one.
    QVERIFY(model.pendingAckRooms().isEmpty());
    QCOMPARE(roomOf("U20")->lastMessageMid, std::optional<qint64>(900));
    // The message had no server id when it was added, so the index from server id to room can only
    // be filled now. The preview's id above is updated for the same reason.
    QCOMPARE(model.roomByMid().value(900), QStringLiteral("U20"));

    // The store holds the confirmed copy, in the row of the pending one (an own
    // message keeps its client id as its key).
    Fixture::settle();
    const QList<ChatMessage> stored = QCoro::waitFor(LocalMessageStore::instance().loadMessages("U20"));
    const auto own = std::find_if(stored.cbegin(), stored.cend(),
                                  [](const ChatMessage& m) { return m.clientMid == QStringLiteral("c123"); });
    QVERIFY(own != stored.cend());
    QCOMPARE(own->status, MessageStatus::sent);
    QCOMPARE(own->mid, std::optional<qint64>(900));
    // Finding a confirmed row is not enough. A second row with the same client id would mean that
    // the acknowledgement added a copy instead of updating the pending one.
    QCOMPARE(std::count_if(stored.cbegin(), stored.cend(),
                           [](const ChatMessage& m) { return m.clientMid == QStringLiteral("c123"); }),
             1);
}

void TestChatDataLive::failedAcknowledgement_data()
{
    QTest::addColumn<QString>("error");
    QTest::newRow("with an error text") << "account_muted";
    QTest::newRow("without an error text") << "";
}

void TestChatDataLive::failedAcknowledgement()
{
    QFETCH(QString, error);
    Fixture f;
    QVERIFY(f.start());
    auto& model = f.model();
    model.addSentMessage("U20", pending("c124", "mine", 300, f.uid()));
    QSignalSpy errors(&model, &ChatDataService::ackError);

    OvJson ack{{"type", "message.ack"}, {"client_mid", "c124"}, {"status", "failed"}};
    // The row without a text leaves the key out of the packet, so the model sees a failure with no
    // reason given.
    if (!error.isEmpty()) ack["error"] = toStd(error);
    model.handleWsEvent(wsEvent("message.ack", ack));

    const ChatMessage failed = model.messagesByRoom().value("U20").last();
    QCOMPARE(failed.status, MessageStatus::failed);
    // Without a server id in the acknowledgement the message keeps its client id, by which it can
    // still be found and deleted.
    QCOMPARE(failed.id, QStringLiteral("c124"));
    QCOMPARE(failed.ackError, error.isEmpty() ? std::nullopt : std::optional<QString>(error));
    // The signal is raised only when there is a text to show. The message is marked as failed
    // either way.
    QCOMPARE(errors.count(), error.isEmpty() ? 0 : 1);
    if (!error.isEmpty()) {
        const auto record = errors.first().first().value<ChatAckError>();
        QCOMPARE(record.clientMid, QStringLiteral("c124"));
        QCOMPARE(record.error, error);
    }
    Fixture::settle();
}

void TestChatDataLive::liveMessageAddsRoomInOrder()
{
    Fixture f;
    QVERIFY(f.start());
    auto& model = f.model();
    // The rooms have times 100 and 300. The group message at 200 must land between them, which
    // neither appending nor prepending the new room would achieve.
    model.processSyncedMessages("U21", {incoming(1, 1, 21, "old", 100)});
    model.processSyncedMessages("U22", {incoming(2, 1, 22, "new", 300)});
    // The level is set before the group exists in the list, so the model has to look it up when
    // the message creates the room.
    setNotifyLevel("G9", 2);

    OvJson packet = livePacket(3, 1, 20, "in the group", 200);
    // The group id decides the room: without it, sender 20 would lead to the private room "U20".
    packet["group_id"] = 9;
    model.handleWsEvent(wsEvent("MESSAGE.NEW", packet));

    QStringList order;
    for (const ChatRoom& room : model.rooms())
        order << room.id;
    QCOMPARE(order, (QStringList{"U22", "G9", "U21"}));
    const ChatRoom* group = roomOf("G9");
    QCOMPARE(group->type, ChatType::group);
    QCOMPARE(group->unreadCount, 0); // muted
    // The packet carries no group name, so the room gets one made from its number.
    QCOMPARE(group->name, QStringLiteral("Group 9"));
    QCOMPARE(group->lastMessage, std::optional<QString>("in the group"));
    Fixture::settle();
}

void TestChatDataLive::liveMessageIsReadBackAtOnce()
{
    Fixture f;
    QVERIFY(f.start());
    // The store gathers live messages for a while before it writes them.
    LocalMessageStore::instance().setGatherWindowForTests(std::chrono::hours(1));
    f.model().handleWsEvent(wsEvent("MESSAGE.NEW", livePacket(70, 1, 20, "just arrived", 1700000000)));
    // Runs the work already queued for this turn, without going through Fixture::settle().
    QCoreApplication::processEvents();
    const QList<ChatMessage> stored = QCoro::waitFor(LocalMessageStore::instance().loadMessages("U20"));
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first().mid, std::optional<qint64>(70));
    QCOMPARE(stored.first().text, QStringLiteral("just arrived"));
    Fixture::settle();
}

void TestChatDataLive::removedFromGroupDropsRoom()
{
    Fixture f;
    QVERIFY(f.start());
    auto& model = f.model();
    model.processSyncedMessages("G7", {incoming(1, 1, 21, "hi", 100)});
    QVERIFY(roomOf("G7"));

    // The notification item as "NOTIFICATION.NEW" carries it: the event lives in "info".
    const OvJson notification{
        {"id", 41},
        {"time_stamp", 1700000000.0},
        {"info", OvJson{{"event", "group.member.removed"}, {"sender", "U1"}, {"meta", OvJson{{"gid", 7}}}}}};
    model.handleWsEvent(wsEvent("NOTIFICATION.NEW", notification));
    // Checked without settling: the room and its cached messages are dropped while the event is
    // handled, before any answer from the server.
    QVERIFY(!roomOf("G7"));
    QVERIFY(!model.messagesByRoom().contains("G7"));
    // The conversation list is reloaded.
    QTRY_VERIFY([&f] {
        for (const auto& request : f.server().requests()) {
            if (request.path == QLatin1String("/chat/list")) return true;
        }
        return false;
    }());
    // Waits for the reload to finish, so that it is not still running when the fixture is
    // destroyed.
    QTRY_VERIFY(!model.isLoading());
}

void TestChatDataLive::malformedPacketIsIgnored()
{
    Fixture f;
    QVERIFY(f.start());
    auto& model = f.model();
    OvJson packet = livePacket(70, 1, 20, "hello", 1700000000);
    packet["content"] = 12; // not a text
    // The expected warning has to be announced before the event is handled. QtTest also fails the
    // test if the announced message does not appear, so this checks that the packet is reported
    // and not dropped in silence.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ignored malformed MESSAGE.NEW event"));
    model.handleWsEvent(wsEvent("MESSAGE.NEW", packet));
    QVERIFY(model.rooms().isEmpty());
    // A room id that is not "U" or "G" and digits never becomes a room or a route.
    for (const char* room : {"U5/../settings", "G", "X9"}) {
        OvJson stray = livePacket(71, 1, 20, "hello", 1700000000);
        // The sender alone would give the valid room "U20". The malformed id must lead to refusal
        // and not to that fallback.
        stray["room_id"] = room;
        // One call covers one message, so it is repeated for each id.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("malformed room id"));
        model.handleWsEvent(wsEvent("MESSAGE.NEW", stray));
    }
    QVERIFY(model.rooms().isEmpty());
    QVERIFY(model.messagesByRoom().isEmpty());
    // An acknowledgement without a client id is ignored without a word.
    model.handleWsEvent(wsEvent("message.ack", OvJson{{"mid", 5}}));
}

ORVANE_TEST_GUILESS_MAIN(TestChatDataLive)
#include "tst_chat_data_live.moc"
