// The conversation model's own rules: room ids, message identity and order,
// the cache limits, change notifications, the change stream and the lifecycle.
#include "support/chat_data_fixture.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using namespace chatdata;

// The data-driven tests below use ChatMessage as a column type, and QtTest keeps its columns in
// the meta type system.
Q_DECLARE_METATYPE(ChatMessage)

class TestChatDataModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roomIdentifiers_data();
    void roomIdentifiers();
    void messageOrder_data();
    void messageOrder();
    void messageIdentity_data();
    void messageIdentity();
    void evictionDropsLeastRecentlyUsedRoom();
    void trimAtThreshold_data();
    void trimAtThreshold();
    void userCacheKeepsNewest3000Keys();
    void notificationsCoalescePerTurn();
    void roomChangesComeOncePerTurnInFirstTouchedOrder();
    void stepsReplayToTheRoomList_data();
    void stepsReplayToTheRoomList();
    void changeLogMergesNeighbouringSteps();
    void initOncePerUserAndAgainAfterReset();
};

void TestChatDataModel::roomIdentifiers_data()
{
    QTest::addColumn<QString>("room");
    QTest::addColumn<bool>("isGroup");
    // A plain number column stands for an optional result, and the test turns a negative value
    // back into "no value".
    QTest::addColumn<qint64>("parsed"); // -1: does not parse
    QTest::addColumn<qint64>("key");
    QTest::addColumn<bool>("valid"); // the form a room id from the server must have

    QTest::newRow("private") << "U12" << false << qint64(12) << qint64(12) << true;
    // Group keys are negative, so group 7 (-7) and the private room of user 7 (7) cannot collide.
    QTest::newRow("group") << "G7" << true << qint64(7) << qint64(-7) << true;
    // Parsing is more lenient than validation: a bare number yields a uid, but it is not an
    // acceptable room id from the server.
    QTest::newRow("bare number") << "42" << false << qint64(42) << qint64(42) << false;
    // Only the prefix makes a room a group, so this one counts as a group although it has no
    // number. Its key is 0, the value for a room id that does not parse.
    QTest::newRow("group without number") << "Gx" << true << qint64(-1) << qint64(0) << false;
    QTest::newRow("empty") << "" << false << qint64(-1) << qint64(0) << false;
    QTest::newRow("other prefix") << "X3" << false << qint64(-1) << qint64(0) << false;
    // Reading the number accepts a sign, so this parses to 3. The check for a valid id has to look
    // at the characters themselves and refuses it.
    QTest::newRow("signed number") << "U+3" << false << qint64(3) << qint64(3) << false;
    QTest::newRow("path inside") << "U5/../x" << false << qint64(-1) << qint64(0) << false;
}

void TestChatDataModel::roomIdentifiers()
{
    QFETCH(QString, room);
    QFETCH(bool, isGroup);
    QFETCH(qint64, parsed);
    QFETCH(qint64, key);
    QFETCH(bool, valid);
    QCOMPARE(ChatDataService::isValidRoomId(room), valid);
    QCOMPARE(ChatDataService::isGroupRoom(room), isGroup);
    QCOMPARE(ChatDataService::parseUid(room), parsed < 0 ? std::nullopt : std::optional<qint64>(parsed));
    QCOMPARE(ChatDataService::roomKey(room), key);
    QCOMPARE(ChatDataService::roomIdFromUid(5), QStringLiteral("U5"));
}

void TestChatDataModel::messageOrder_data()
{
    QTest::addColumn<ChatMessage>("first");
    QTest::addColumn<ChatMessage>("second");

    // each row: first sorts strictly before second
    QTest::newRow("equal sequences: earlier time first") << incoming(1, 5, 2, "a", 100) << incoming(2, 5, 2, "b", 200);
    QTest::newRow("smaller sequence first whatever the time")
        << incoming(1, 4, 2, "a", 900) << incoming(2, 5, 2, "b", 100);
    // A message without a sequence goes behind those that have one, even with an earlier time (100
    // against 900), so something just sent stays at the end until the server places it.
    QTest::newRow("pending own message after every sequenced one")
        << incoming(1, 9, 2, "a", 900) << pending("c1", "b", 100, 1);
    QTest::newRow("same time, no sequences: client key before id key")
        << pending("c1", "a", 100, 1) << incoming(1, 0, 2, "b", 100);
}

void TestChatDataModel::messageOrder()
{
    QFETCH(ChatMessage, first);
    QFETCH(ChatMessage, second);
    // Both directions are checked, because a comparison that contradicts itself would make the
    // place found by a sorted insert depend on the order of arrival.
    QVERIFY(RoomMessageCache::compare(first, second) < 0);
    QVERIFY(RoomMessageCache::compare(second, first) > 0);

    // The list starts with the later message, so a plain append would leave the wrong one in
    // front.
    QList<ChatMessage> list{second};
    RoomMessageCache::insertSorted(list, first);
    QCOMPARE(list.first().id, first.id);
}

void TestChatDataModel::messageIdentity_data()
{
    QTest::addColumn<ChatMessage>("entry");
    QTest::addColumn<ChatMessage>("probe");
    QTest::addColumn<bool>("found");

    ChatMessage withClient = pending("c1", "x", 100, 1);
    // The probe differs from the entry only in its id, which is what happens to a pending message
    // when the server assigns one.
    ChatMessage sameClientOtherId = withClient;
    sameClientOtherId.id = QStringLiteral("900");
    QTest::newRow("client id matches whatever the id") << withClient << sameClientOtherId << true;

    ChatMessage plain = incoming(5, 0, 2, "x", 100);
    QTest::newRow("same id, neither has a client id") << plain << plain << true;

    // Own messages are known by their client ids.
    ChatMessage ownPlain = plain;
    // The same message is marked as the user's own, because the rules for client ids apply to own
    // messages only.
    ownPlain.isMe = true;
    ChatMessage plainProbe = ownPlain;
    plainProbe.clientMid = QStringLiteral("c9");
    // With a server id left on the probe, the two would match by that id and the rule about client
    // ids would not be tested.
    plainProbe.mid.reset();
    QTest::newRow("probe with a client id does not match an entry without one") << ownPlain << plainProbe << false;

    ChatMessage entryWithClient = ownPlain;
    entryWithClient.clientMid = QStringLiteral("c2");
    // Again the server id is removed, this time from the probe that has no client id. The equal
    // general id must not count when only one side has a client id.
    ChatMessage idOnly = ownPlain;
    idOnly.mid.reset();
    QTest::newRow("same id but the entry has a client id") << entryWithClient << idOnly << false;
    // The entry has a client id and the probe has none, but both carry server id 5, and that
    // settles it.
    QTest::newRow("same mid matches") << entryWithClient << plain << true;

    // A client id is unique for its sender only (two senders can pick the same
    // microsecond): other senders' messages are known by their server ids.
    ChatMessage fromTwo = incoming(57, 57, 2, "x", 100);
    fromTwo.clientMid = QStringLiteral("c5");
    ChatMessage fromThree = incoming(58, 58, 3, "y", 100);
    fromThree.clientMid = QStringLiteral("c5");
    QTest::newRow("two other senders with one client id") << fromTwo << fromThree << false;
    // Here the entry is an own message and the probe is not. If the client id alone decided, the
    // other sender's message would be taken for a repeat and lost.
    QTest::newRow("own message and another sender's with its client id")
        << pending("c5", "mine", 100, 1) << fromThree << false;
    QTest::newRow("another sender's message again, with its client id") << fromThree << fromThree << true;
}

void TestChatDataModel::messageIdentity()
{
    QFETCH(ChatMessage, entry);
    QFETCH(ChatMessage, probe);
    QFETCH(bool, found);
    // An unrelated message stands in front, so a correct match has index 1. A search that accepts
    // just anything would return 0 and fail.
    const QList<ChatMessage> list{incoming(77, 0, 3, "other", 50), entry};
    QCOMPARE(RoomMessageCache::indexOf(list, probe), found ? 1 : -1);
    QCOMPARE(RoomMessageCache::contains(list, probe), found);
}

void TestChatDataModel::evictionDropsLeastRecentlyUsedRoom()
{
    Fixture f;
    QVERIFY(f.start());
    // A limit of two rooms makes the third room below push one out.
    SettingsService::instance().setValue(QStringLiteral("maxCachedRooms"), 2);
    auto& model = f.model();

    // Each round fills another room and gives its message a server id and a client id, so the room
    // has an entry in both indexes: U1 with 501 and "c1", U2 with 502 and "c2", U3 with 503 and
    // "c3".
    for (int i = 1; i <= 3; ++i) {
        ChatMessage message = pending(QStringLiteral("c%1").arg(i), QStringLiteral("hello"), 100 + i, f.uid());
        message.mid = 500 + i; // already known to the server
        model.addSentMessage(QStringLiteral("U%1").arg(i), message);
    }
    // The order runs from the least to the most recently used room, and rooms are dropped from the
    // front. U1 was touched first and goes.
    QCOMPARE(model.cachedRoomOrder(), (QStringList{"U2", "U3"}));
    QVERIFY(!model.messagesByRoom().contains("U1"));
    // Both indexes must lose the entries of the dropped room, or a later event for 501 or "c1"
    // would be sent to a room that is no longer cached.
    QVERIFY(!model.roomByMid().contains(501));
    QVERIFY(!model.pendingAckRooms().contains("c1"));
    QCOMPARE(model.roomByMid().value(503), QStringLiteral("U3"));
    QCOMPARE(model.pendingAckRooms().value("c2"), QStringLiteral("U2"));

    // Reading a room makes it the most recently used one.
    QCOMPARE(model.getMessages("U2").size(), 1);
    QCOMPARE(model.cachedRoomOrder(), (QStringList{"U3", "U2"}));
    // Asking for a room that is not cached gives an empty list. It must not create an entry, which
    // would push out a room that does hold messages.
    QVERIFY(model.getMessages("U1").isEmpty());
    QCOMPARE(model.cachedRoomOrder(), (QStringList{"U3", "U2"}));
}

void TestChatDataModel::trimAtThreshold_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("how"); // 0 synchronised, 1 live, 2 synchronised and older than every cached message
    QTest::addColumn<int>("after");
    // The limit that triggers a cut (2300) is higher than the size that remains (2000). A busy
    // room is therefore cut once in a while and not on each new message: after a cut it takes 301
    // more messages to get there again.
    QTest::newRow("2300 grows past the limit and is trimmed") << 2300 << 0 << 2000;
    // Reaching 2300 exactly is still allowed: only the 2301st message starts a cut.
    QTest::newRow("2299 grows to the limit") << 2299 << 0 << 2300;
    // Live messages take another path into the cache than synchronised ones, so both sides of the
    // limit are tested for them too.
    QTest::newRow("a live message past the limit") << 2300 << 1 << 2000;
    QTest::newRow("a live message to the limit") << 2299 << 1 << 2300;
    QTest::newRow("past the limit, cut with the oldest") << 2300 << 2 << 2000;
}

void TestChatDataModel::trimAtThreshold()
{
    QFETCH(int, before);
    QFETCH(int, how);
    QFETCH(int, after);
    Fixture f;
    QVERIFY(f.start());
    auto& model = f.model();
    // Server ids and sequences 11, 12, ...: the same order either way.
    QList<ChatMessage> page;
    QList<qint64> mids;
    for (int i = 1; i <= before; ++i) {
        page << incoming(10 + i, 10 + i, 2, QStringLiteral("m"), 1000 + i);
        mids << 10 + i;
    }
    model.processSyncedMessages("U2", page);
    // The page itself reaches the limit at most, so nothing is cut before the message under test
    // arrives.
    QCOMPARE(model.messagesByRoom().value("U2").size(), before);

    // Messages start at 11, so 5 sorts before them, while 10 + before + 1 is the next free number:
    // 2311 after 2300 messages.
    const qint64 mid = how == 2 ? 5 : 10 + before + 1;
    if (how == 1) {
        model.handleWsEvent(wsEvent("MESSAGE.NEW", OvJson{{"event", "message.plain"},
                                                          {"sender", "U2"},
                                                          {"mid", mid},
                                                          {"room_seq", mid},
                                                          {"content", "newest"},
                                                          {"time_stamp", 5000}}));
    } else {
        model.processSyncedMessages("U2", {incoming(mid, mid, 2, "newest", how == 2 ? 900 : 5000)});
    }
    mids << mid;
    std::sort(mids.begin(), mids.end());
    // The expected result is worked out apart from the model: sort the ids and keep the last ones.
    // With 2301 ids and 2000 kept, 301 go. When 2311 is added, 11 to 311 are dropped. When 5 is
    // added, it goes together with 11 to 310.
    const QList<qint64> kept = mids.mid(mids.size() - after);
    const QList<ChatMessage> list = model.messagesByRoom().value("U2");
    QList<qint64> listed;
    for (const ChatMessage& message : list)
        listed << message.mid.value_or(-1);
    QCOMPARE(listed, kept);
    // A cut message leaves the index with it; the kept ones stay indexed.
    if (kept.size() < mids.size()) QVERIFY(!model.roomByMid().contains(mids.at(mids.size() - after - 1)));
    QVERIFY(model.roomByMid().contains(kept.first()));
    QVERIFY(model.roomByMid().contains(kept.last()));
    // In the last row the new message is itself among those cut, so it is expected in the index
    // only if it was kept.
    if (kept.contains(mid)) QVERIFY(model.roomByMid().contains(mid));
    Fixture::settle();
}

void TestChatDataModel::userCacheKeepsNewest3000Keys()
{
    Fixture f;
    auto& model = f.model();
    const auto profile = [](const QString& uid) {
        UserProfile p;
        p.uid = uid;
        p.username = QStringLiteral("name-") + uid;
        return p;
    };
    // The keys are not numbers on purpose. A numeric uid takes up two keys, as shown further down,
    // and would fill the cache twice as fast.
    for (int i = 0; i < ChatDataService::kMaxCachedUsers; ++i)
        model.cacheUserProfile(profile(QStringLiteral("k%1").arg(i)));
    // Caching k0 again does not make it newer. It is still the oldest key, so "extra" pushes out
    // k0 and not k1: keys leave in the order in which they first came.
    model.cacheUserProfile(profile("k0")); // a new value keeps the key's place
    model.cacheUserProfile(profile("extra"));
    // The bound holds at once, not only at the next cache eviction.
    QCOMPARE(model.users().profiles().size(), ChatDataService::kMaxCachedUsers);
    QVERIFY(!model.users().get("k0"));
    QVERIFY(model.users().get("k1"));
    QVERIFY(model.users().get("extra"));

    // A numeric uid is cached under the uid and under its private room id.
    model.cacheUserProfile(profile("77"));
    QCOMPARE(model.users().get("U77")->username, QStringLiteral("name-77"));
    // Names are found without regard to case.
    QCOMPARE(model.users().byUsername("NAME-77")->uid, QStringLiteral("77"));
}

void TestChatDataModel::notificationsCoalescePerTurn()
{
    Fixture f;
    auto& model = f.model();
    // Clears what the start of the fixture may have queued, so the spy sees only the receipts.
    Fixture::settle();
    QSignalSpy spy(&model, &ChatDataService::delivered);
    // Three receipts for two rooms in one turn become one delivery with two rooms, and the two for
    // U1 are combined into a single entry.
    model.applyPeerReadReceipt("U1", 1);
    model.applyPeerReadReceipt("U1", 2);
    model.applyPeerReadReceipt("U2", 3);
    QCOMPARE(spy.count(), 0);
    Fixture::settle();
    QCOMPARE(spy.count(), 1);
    const auto first = spy.at(0).at(0).value<ChatChanges>();
    QCOMPARE(first.rooms.size(), 2);
    QCOMPARE(first.room("U1"), RoomChangeFlags(RoomChangeFlag::receipts));
    QCOMPARE(first.room("U2"), RoomChangeFlags(RoomChangeFlag::receipts));
    // Nothing changed: nothing is delivered.
    model.applyPeerReadReceipt("U1", 2);
    Fixture::settle();
    QCOMPARE(spy.count(), 1);
    model.applyPeerReadReceipt("U1", 4);
    Fixture::settle();
    QCOMPARE(spy.count(), 2);
}

void TestChatDataModel::roomChangesComeOncePerTurnInFirstTouchedOrder()
{
    Fixture f;
    auto& model = f.model();
    Fixture::settle();
    QSignalSpy spy(&model, &ChatDataService::roomsChanged);
    // U2 is touched first and again at the end. It must be reported once, in first place, because
    // its position comes from the first change and not from the latest.
    model.addSentMessage("U2", pending("c1", "one", 100, 1));
    model.addSentMessage("U1", pending("c2", "two", 110, 1));
    model.addSentMessage("U2", pending("c3", "three", 120, 1));
    QCOMPARE(spy.count(), 0);
    Fixture::settle();
    QCOMPARE(spy.count(), 1);
    const auto changes = spy.at(0).at(0).value<QList<RoomChange>>();
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes.at(0).roomId, QStringLiteral("U2"));
    QCOMPARE(changes.at(1).roomId, QStringLiteral("U1"));
    // Two messages one after the other: one step of two rows.
    QCOMPARE(changes.at(0).steps.size(), 1);
    QCOMPARE(changes.at(0).steps.first().kind, RoomChange::Kind::inserted);
    // The step starts at row 0 because the room was empty, and it covers both messages of U2,
    // although a message to U1 came in between: steps are merged within their own room.
    QCOMPARE(changes.at(0).steps.first().row, 0);
    QCOMPARE(changes.at(0).steps.first().count, 2);
    // Nothing new: nothing is delivered.
    Fixture::settle();
    QCOMPARE(spy.count(), 1);
}

namespace {

// The steps of a change applied to a copy of the list as it was.
QList<ChatMessage> replay(QList<ChatMessage> list, const RoomChange& change, const QList<ChatMessage>& now)
{
    // The steps have to be applied in the order given, since the row of a step refers to the list
    // as the steps before it have left it.
    for (const RoomChange::Step& step : change.steps) {
        switch (step.kind) {
        case RoomChange::Kind::inserted:
            // Each row goes in one place after the one before it, which keeps the messages of the
            // step in their order.
            for (qsizetype i = 0; i < step.messages.size(); ++i)
                list.insert(step.row + i, step.messages.at(i));
            break;
        case RoomChange::Kind::removed:
            list.remove(step.row, step.count);
            break;
        case RoomChange::Kind::changed:
            for (qsizetype i = 0; i < step.messages.size(); ++i)
                list[step.row + i] = step.messages.at(i);
            break;
        // A reset describes no rows. Whoever receives it takes the room's current list as a whole,
        // and so does this function.
        case RoomChange::Kind::reset:
            return now;
        }
    }
    return list;
}

QStringList statesOf(const QList<ChatMessage>& list)
{
    QStringList states;
    for (const ChatMessage& message : list)
        states << QStringLiteral("%1:%2:%3:%4")
                      .arg(message.id, message.text, QString::number(int(message.status)),
                           message.isDeleted ? QStringLiteral("recalled") : QString());
    return states;
}

} // namespace

void TestChatDataModel::stepsReplayToTheRoomList_data()
{
    // The number selects the branch of the switch in the test. The second column tells whether the
    // change may give up on single steps and ask for a complete reload, which would cost a view
    // its position.
    QTest::addColumn<int>("operation");
    QTest::addColumn<bool>("expectReset");
    QTest::newRow("own message at the end") << 0 << false;
    QTest::newRow("acknowledged in place") << 1 << false;
    QTest::newRow("acknowledged with a sequence that moves it") << 2 << false;
    QTest::newRow("deleted on this device") << 3 << false;
    QTest::newRow("older rows put on top") << 4 << false;
    QTest::newRow("recalled") << 5 << false;
    QTest::newRow("a synchronised page in between") << 6 << false;
    QTest::newRow("trimmed at the threshold") << 7 << false;
    QTest::newRow("trimmed at the threshold by a live message") << 10 << false;
    QTest::newRow("replaced as a whole") << 8 << true;
    QTest::newRow("too many steps") << 9 << true;
}

void TestChatDataModel::stepsReplayToTheRoomList()
{
    QFETCH(int, operation);
    QFETCH(bool, expectReset);
    Fixture f;
    if (operation == 10) QVERIFY(f.start()); // live messages need a signed-in user
    auto& model = f.model();
    QList<ChatMessage> base;
    // Gives ids 100, 110 to 140 with sequences 10, 20 to 50. The gaps leave room for messages that
    // have to be sorted in between.
    for (int i = 0; i < 5; ++i)
        base << incoming(100 + i * 10, 10 + i * 10, 20, QStringLiteral("m%1").arg(i), 1000 + i * 10);
    ChatMessage mine = pending("c1", "mine", 1100, 1);
    mine.status = MessageStatus::pending;
    // For the two trimming cases the room is filled exactly to the threshold, which is still
    // allowed, so that one more message causes the cut.
    if (operation == 7 || operation == 10) {
        base.clear();
        for (int i = 0; i < ChatDataService::kRoomTrimThreshold; ++i)
            base << incoming(100 + i, 1 + i, 20, QStringLiteral("m%1").arg(i), 1000 + i);
    }
    model.setMessages("U20", base);
    // The acknowledgement cases need the pending message in the list before the snapshot is taken,
    // so that only the acknowledgement is recorded as a change.
    if (operation == 1 || operation == 2) model.addSentMessage("U20", mine);
    Fixture::settle();
    // The snapshot is taken after the preparation has been delivered and before the spy exists.
    // The recorded steps then start from exactly this list, which the replay at the end depends
    // on.
    const QList<ChatMessage> before = model.messagesByRoom().value("U20");
    QSignalSpy spy(&model, &ChatDataService::roomsChanged);

    switch (operation) {
    case 0:
        model.addSentMessage("U20", mine);
        break;
    case 1:
        model.handleWsEvent(ChatWsEvent{"message.ack", OvJson{{"client_mid", "c1"}, {"mid", 500}, {"status", "sent"}}});
        break;
    case 2:
        // A sequence below the others: the acknowledged message sorts further up.
        model.handleWsEvent(ChatWsEvent{"message.ack", OvJson{{"client_mid", "c1"}, {"mid", 500}, {"room_seq", 25}}});
        break;
    case 3:
        model.deleteLocalMessage("U20", base.at(2));
        break;
    case 4: {
        QList<ChatMessage> longer{incoming(80, 2, 20, "older", 900), incoming(90, 5, 20, "old", 950)};
        // The room is set as a whole, but the new list ends with the old one unchanged. The model
        // has to recognise this and report two inserted rows at the top, not a reset.
        model.setMessages("U20", longer + before);
        break;
    }
    case 5:
        model.markMessageRecalled(120, at(2000), 20, QStringLiteral("U20"));
        break;
    case 6:
        // One page causes changes in two places: sequence 15 goes in at row 1 and 60 at the end.
        // The second row must already count the first insertion.
        model.processSyncedMessages("U20",
                                    {incoming(115, 15, 20, "between", 1015), incoming(200, 60, 20, "new", 1200)});
        break;
    case 7:
        // The message is first added and then the oldest rows are cut, so a single call has to
        // report an insertion and a removal that fit together.
        model.processSyncedMessages("U20", {incoming(9000, 5000, 20, "over the top", 9000)});
        break;
    case 8:
        // The new list has nothing in common with the old one, so a reset is expected.
        model.setMessages("U20", {incoming(7, 1, 20, "only", 10)});
        break;
    case 10:
        model.handleWsEvent(wsEvent("MESSAGE.NEW", OvJson{{"event", "message.plain"},
                                                          {"sender", "U20"},
                                                          {"mid", 9000},
                                                          {"room_seq", 5000},
                                                          {"content", "over the top"},
                                                          {"time_stamp", 9000}}));
        break;
    case 9:
        // A message that comes and goes again, over and over: no two steps merge.
        for (int i = 0; i < RoomChangeLog::kMaxSteps; ++i) {
            const ChatMessage extra = pending(QStringLiteral("x%1").arg(i), "more", 3000 + i, 1);
            model.addSentMessage("U20", extra);
            model.deleteLocalMessage("U20", extra);
        }
        // The rounds above leave the list as it was. This deletion makes a lasting difference, so
        // the final comparison fails if the reset does not lead to the current list.
        model.deleteLocalMessage("U20", base.at(3));
        break;
    }
    Fixture::settle();
    // However many steps an operation takes, they arrive in one signal, because they belong to the
    // same turn.
    QCOMPARE(spy.count(), 1);
    const auto changes = spy.at(0).at(0).value<QList<RoomChange>>();
    QCOMPARE(changes.size(), 1);
    const RoomChange& change = changes.first();
    QCOMPARE(change.roomId, QStringLiteral("U20"));
    QCOMPARE(change.hasReset(), expectReset);
    const QList<ChatMessage> now = model.messagesByRoom().value("U20");
    // The central check: a view that held the old list and applies the steps must end up with the
    // same rows as the model.
    QCOMPARE(statesOf(replay(before, change, now)), statesOf(now));
}

void TestChatDataModel::changeLogMergesNeighbouringSteps()
{
    const auto message = [](const QString& id) {
        ChatMessage m;
        m.id = id;
        return m;
    };
    RoomChangeLog log;
    QVERIFY(log.isEmpty());
    // Rows 3 and 4 follow each other directly, so the two insertions become one step that starts
    // at row 3 and has two messages.
    log.inserted("U1", 3, message("a"));
    log.inserted("U1", 4, message("b"));
    // Row 3 is the first message of that step (3 - 3 = 0), so the new content replaces it there
    // and no separate step is added.
    log.changed("U1", 3, message("a2")); // a row that just arrived: the arrival carries the change
    // After row 0 is gone, the next two rows have moved up and start at 0 again. The two removals
    // together are therefore one step at row 0 with a count of 3.
    log.removed("U1", 0, 1);
    log.removed("U1", 0, 2); // the rows after the removed one
    // A change of read receipts moves no rows, so it must get its room into the result without
    // creating a step.
    log.readReceipts("U2");
    // Taking the changes also empties the log, so that the next turn starts afresh.
    QList<RoomChange> changes = log.take();
    QVERIFY(log.isEmpty());
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes.at(0).steps.size(), 2);
    QCOMPARE(changes.at(0).steps.at(0).count, 2);
    QCOMPARE(changes.at(0).steps.at(0).messages.at(0).id, QStringLiteral("a2"));
    QCOMPARE(changes.at(0).steps.at(1).kind, RoomChange::Kind::removed);
    QCOMPARE(changes.at(0).steps.at(1).row, 0);
    QCOMPARE(changes.at(0).steps.at(1).count, 3);
    QVERIFY(!changes.at(1).hasSteps());
    QVERIFY(changes.at(1).readReceipts);

    // After a reset the room is taken as a whole: later steps are not kept.
    log.inserted("U1", 0, message("a"));
    // The reset also discards the insertion recorded before it, which is why a single step remains
    // after three calls.
    log.reset("U1");
    log.inserted("U1", 1, message("b"));
    changes = log.take();
    QCOMPARE(changes.first().steps.size(), 1);
    QVERIFY(changes.first().hasReset());
}

void TestChatDataModel::initOncePerUserAndAgainAfterReset()
{
    Fixture f;
    QVERIFY(f.start());
    auto& model = f.model();
    QVERIFY(ApiTestEnvironment::throws<std::exception>(model.init()) == false);
    QCOMPARE(model.initializedUid(), std::optional<qint64>(f.uid()));
    const int generation = model.generation();

    int listCalls = 0;
    for (const auto& request : f.server().requests())
        listCalls += request.path == QLatin1String("/chat/list");
    // Signing in and calling init() again must together load the conversation list once. A second
    // request would mean that the model had set itself up twice for the same user.
    QCOMPARE(listCalls, 1);

    QVERIFY(!ApiTestEnvironment::throws<std::exception>(model.init()));
    // A repeated init() for the same user leaves the generation as it is, since nothing is set up
    // anew.
    QCOMPARE(model.generation(), generation);

    QVERIFY(!ApiTestEnvironment::throws<std::exception>(model.reset()));
    QCOMPARE(model.initializedUid(), std::nullopt);
    // Both a reset and a fresh init() raise the number by one, so it is two higher at the end
    // although the user is the same.
    QCOMPARE(model.generation(), generation + 1);
    QVERIFY(model.rooms().isEmpty());

    QVERIFY(!ApiTestEnvironment::throws<std::exception>(model.init()));
    QCOMPARE(model.initializedUid(), std::optional<qint64>(f.uid()));
    QCOMPARE(model.generation(), generation + 2);
}

ORVANE_TEST_GUILESS_MAIN(TestChatDataModel)
#include "tst_chat_data_model.moc"
