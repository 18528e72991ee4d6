// The conversation model on a real socket: own messages sent through the
// real-time connection and confirmed or refused by the test server's
// acknowledgement, messages pushed by the server, and the repair of every room
// after the socket was dropped while messages kept arriving on the server.
#include "support/chat_data_fixture.h"
#include "support/recording_notification_presenter.h"
#include "support/test_registry.h"
#include "support/ws_peer.h"

#include "chat/chat_ws_service.h"
#include "platform/connectivity_monitor.h"
#include "ws_server.h"

#include <QSignalSpy>
#include <QTest>

using namespace chatdata;

namespace {

// A signed-in model subscribed to a signed-in real-time connection.
class RealtimeFixture : public Fixture
{
public:
    ~RealtimeFixture() { sessions.end(); } // before the network watch its connection follows is gone

    bool startOnline()
    {
        socketOnSessionClock = true;
        socketConnectivity = &connectivity;
        if (!start()) return false;
        QCoro::waitFor(model().init());
        if (!QCoro::waitFor(socket().connect())) return false;
        // The socket's connection reloads the room list. The test server holds
        // none of the rooms the tests push into, so a reload still in flight
        // would take away a room a pushed message has just made.
        return QTest::qWaitFor([this] { return !model().list().isLoading(); }, 10000);
    }

    ovtest::WsServer& ws() { return server().ws(); }

    qint64 addPeer(const QString& name) { return server().addUser(name, QStringLiteral("peer-password")); }

    SteadyConnectivity connectivity;
};

const ChatMessage* messageWithClientMid(const QString& room, const QString& clientMid)
{
    const auto& rooms = ChatDataService::instance().cache().lists();
    const auto it = rooms.constFind(room);
    if (it == rooms.constEnd()) return nullptr;
    for (const ChatMessage& message : it.value()) {
        if (message.clientMid == clientMid) return &message;
    }
    return nullptr;
}

} // namespace

class TestChatDataRealtime : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ownMessageIsConfirmedByTheServer_data();
    void ownMessageIsConfirmedByTheServer();
    void pushedMessageIsStoredAndAlertsByLevel_data();
    void pushedMessageIsStoredAndAlertsByLevel();
    void everyRoomIsRepairedAfterTheSocketDropped();
    void twoSendersSharingAClientIdAreBothRepaired();
    void acknowledgedOwnMessageLeavesNoGap();
};

void TestChatDataRealtime::ownMessageIsConfirmedByTheServer_data()
{
    QTest::addColumn<QString>("refusal"); // empty: the server accepts
    QTest::addColumn<bool>("withheld");
    QTest::newRow("acknowledged") << "" << false;
    QTest::newRow("refused") << "account_muted" << false;
    QTest::newRow("never acknowledged") << "" << true;
}

void TestChatDataRealtime::ownMessageIsConfirmedByTheServer()
{
    QFETCH(QString, refusal);
    QFETCH(bool, withheld);
    RealtimeFixture f;
    QVERIFY(f.startOnline());
    auto& model = f.model();
    const qint64 bob = f.addPeer(QStringLiteral("bob"));
    const QString room = ChatRoomIds::roomIdFromUid(bob);
    if (!refusal.isEmpty()) f.ws().behaviour().failAcksWith = refusal;
    f.ws().behaviour().withholdAcks = withheld;
    QSignalSpy errors(&model, &ChatDataService::ackError);

    model.live().addSentMessage(room, pending("c-77", "hello bob", 1700000000, f.uid()));
    QCOMPARE(messageWithClientMid(room, "c-77")->status, MessageStatus::pending);
    QVERIFY(QCoro::waitFor(f.socket().sendTextMessage(QString::number(bob), "hello bob", QStringLiteral("c-77"), -1)));

    if (withheld) {
        // A plain PONG behind the message: once it is counted, the server has
        // read the message and sent whatever it was going to send.
        const int pongs = f.socket().pongCount();
        f.ws().sendRawToUid(f.uid(), QStringLiteral("{\"type\":\"PONG\"}"));
        QTRY_COMPARE(f.socket().pongCount(), pongs + 1);
        Fixture::settle();
        QCOMPARE(messageWithClientMid(room, "c-77")->status, MessageStatus::pending);
        QCOMPARE(model.cache().pendingAckRooms().value("c-77"), room);
        return;
    }
    QTRY_VERIFY(messageWithClientMid(room, "c-77")->status != MessageStatus::pending);
    const ChatMessage confirmed = *messageWithClientMid(room, "c-77");
    QCOMPARE(model.cache().lists().value(room).size(), 1); // the same row, not a second one
    QVERIFY(model.cache().pendingAckRooms().isEmpty());
    if (refusal.isEmpty()) {
        QCOMPARE(confirmed.status, MessageStatus::sent);
        const QList<ovtest::TestMessage> onServer =
            f.server().data().messages(ovtest::TestData::conversationKey(f.uid(), room));
        QCOMPARE(onServer.size(), 1);
        QCOMPARE(confirmed.mid, std::optional<qint64>(onServer.first().mid));
        QCOMPARE(confirmed.roomSeq, std::optional<qint64>(1));
        QCOMPARE(confirmed.id, QString::number(onServer.first().mid));
        QCOMPARE(roomOf(room)->lastMessageMid, confirmed.mid);
        QCOMPARE(errors.count(), 0);
    } else {
        QCOMPARE(confirmed.status, MessageStatus::failed);
        QCOMPARE(confirmed.ackError, std::optional<QString>(refusal));
        QCOMPARE(errors.count(), 1);
    }
    // The store holds the confirmed (or refused) copy in the row of the pending one.
    Fixture::settle();
    const QList<ChatMessage> stored = QCoro::waitFor(LocalMessageStore::instance().loadMessages(room));
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first().clientMid, std::optional<QString>("c-77"));
    QCOMPARE(stored.first().status, confirmed.status);
    QCOMPARE(stored.first().mid, confirmed.mid);
}

void TestChatDataRealtime::pushedMessageIsStoredAndAlertsByLevel_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("alerts");
    QTest::newRow("every message") << 0 << "hello" << true;
    QTest::newRow("mentions only, no mention") << 1 << "hello" << false;
    QTest::newRow("mentions only, mentioned") << 1 << "hi @alice!" << true;
    QTest::newRow("muted") << 2 << "hi @alice" << false;
}

void TestChatDataRealtime::pushedMessageIsStoredAndAlertsByLevel()
{
    QFETCH(int, level);
    QFETCH(QString, text);
    QFETCH(bool, alerts);
    RealtimeFixture f;
    QVERIFY(f.startOnline());
    auto& model = f.model();
    const qint64 bob = f.addPeer(QStringLiteral("bob"));
    const QString room = ChatRoomIds::roomIdFromUid(bob);
    QCoro::waitFor(model.preferences().applyRemoteRoomPreference(
        OvJson{{"scope", "room"}, {"room_id", toStd(room)}, {"notify_level", level}}));
    RecordingNotificationPresenter presenter;
    const QList<AppNotification>& presented = presenter.presented;
    model.alerts().setNotificationPresenter(&presenter);

    OvJson message{{"event", "message.plain"},
                   {"sender", "U" + std::to_string(bob)},
                   {"mid", 501},
                   {"room_seq", 1},
                   {"content", toStd(text)},
                   {"time_stamp", 1700000100}};
    f.ws().pushToUid(f.uid(), OvJson{{"type", "MESSAGE.NEW"}, {"message", message}});
    QTRY_VERIFY(roomOf(room));

    QCOMPARE(model.cache().lists().value(room).size(), 1);
    QCOMPARE(roomOf(room)->unreadCount, alerts ? 1 : 0);
    QCOMPARE(presented.size(), alerts ? 1 : 0);
    if (alerts) {
        QCOMPARE(presented.first().route, "/chat/" + room);
        QCOMPARE(presented.first().body, text);
    }
    Fixture::settle();
    const auto stored = QCoro::waitFor(LocalMessageStore::instance().findMessageByMid(room, 501));
    QVERIFY(stored);
    QCOMPARE(stored->text, text);
}

void TestChatDataRealtime::everyRoomIsRepairedAfterTheSocketDropped()
{
    RealtimeFixture f;
    QVERIFY(f.startOnline());
    auto& model = f.model();
    constexpr int kRooms = 20;
    constexpr int kPerRoom = 25; // 500 messages in all
    QList<qint64> peers;
    for (int i = 0; i < kRooms; ++i) {
        const qint64 peer = f.addPeer(QStringLiteral("peer%1").arg(i));
        peers << peer;
        // One message before the drop, so that every room is known and has a baseline.
        ovtest::TestMessage first;
        first.room = ChatRoomIds::roomIdFromUid(f.uid());
        first.senderUid = peer;
        first.content = QStringLiteral("before");
        first.time = 1700000000;
        f.server().data().addMessage(first);
    }
    QCoro::waitFor(model.roomLoader().loadContactsAndRooms());
    QCoro::waitFor(model.roomLoader().restoreSyncBaselines());
    QCOMPARE(model.list().rooms().size(), kRooms);
    for (qint64 peer : std::as_const(peers))
        QCOMPARE(
            QCoro::waitFor(model.history().refreshMessagesForContact(ChatRoomIds::roomIdFromUid(peer))).messages.size(),
            1);

    f.ws().dropConnections(f.uid());
    QTRY_VERIFY(!f.socket().isAuthenticated());
    for (int n = 0; n < kPerRoom; ++n) {
        for (qint64 peer : std::as_const(peers)) {
            ovtest::TestMessage message;
            message.room = ChatRoomIds::roomIdFromUid(f.uid());
            message.senderUid = peer;
            message.content = QStringLiteral("meanwhile %1").arg(n);
            message.time = 1700000001 + n;
            f.server().data().addMessage(message);
        }
    }

    // The reconnect (on the virtual clock) signs in again and repairs every room.
    QTRY_VERIFY(f.socket().pendingReconnectDelay().has_value());
    f.session.clock.advance(std::chrono::seconds(1));
    QTRY_VERIFY(f.socket().isAuthenticated());
    const auto roomMatchesServer = [&](qint64 peer) {
        const QString room = ChatRoomIds::roomIdFromUid(peer);
        QList<qint64> server;
        for (const ovtest::TestMessage& m :
             f.server().data().messages(ovtest::TestData::conversationKey(f.uid(), room)))
            server << m.mid;
        QList<qint64> cached;
        for (const ChatMessage& m : model.cache().lists().value(room))
            cached << m.mid.value_or(-1);
        return cached == server;
    };
    const auto allMatch = [&] {
        // Sync pages pause between each other on the virtual clock.
        f.session.clock.advance(std::chrono::milliseconds(500));
        return std::all_of(peers.cbegin(), peers.cend(), roomMatchesServer);
    };
    QTRY_VERIFY_WITH_TIMEOUT(allMatch(), 30000);
    for (qint64 peer : std::as_const(peers))
        QCOMPARE(model.cache().lists().value(ChatRoomIds::roomIdFromUid(peer)).size(), kPerRoom + 1);
    Fixture::settle();
}

// Client ids are the sending time in microseconds: two members can send into a
// group at the same moment under one client id. While alice is offline they do;
// the repair after her reconnect brings both messages (their records carry the
// client ids), and both reach the model and the store.
void TestChatDataRealtime::twoSendersSharingAClientIdAreBothRepaired()
{
    RealtimeFixture f;
    QVERIFY(f.startOnline());
    auto& model = f.model();
    const qint64 bob = f.addPeer(QStringLiteral("bob"));
    const qint64 carol = f.addPeer(QStringLiteral("carol"));
    ovtest::TestGroup group;
    group.groupname = QStringLiteral("Book Club");
    group.ownerUid = bob;
    group.members = {bob, carol, f.uid()};
    const qint64 gid = f.server().data().addGroup(group);
    const QString room = QStringLiteral("G%1").arg(gid);
    wspeer::Peer bobPeer;
    wspeer::Peer carolPeer;
    QVERIFY(bobPeer.connect(f.server(), bob));
    QVERIFY(carolPeer.connect(f.server(), carol));
    bobPeer.sendText(room, QStringLiteral("before"), QStringLiteral("c1700000000000000"));
    QVERIFY(bobPeer.waitForAck(QStringLiteral("c1700000000000000")));
    QTRY_COMPARE(model.cache().lists().value(room).size(), 1);

    f.ws().dropConnections(f.uid());
    QTRY_VERIFY(!f.socket().isAuthenticated());
    const QString shared = QStringLiteral("c1700000000000001");
    bobPeer.sendText(room, QStringLiteral("from bob"), shared);
    carolPeer.sendText(room, QStringLiteral("from carol"), shared);
    QVERIFY(bobPeer.waitForAck(shared));
    QVERIFY(carolPeer.waitForAck(shared));

    QTRY_VERIFY(f.socket().pendingReconnectDelay().has_value());
    f.session.clock.advance(std::chrono::seconds(1));
    QTRY_VERIFY(f.socket().isAuthenticated());
    const auto texts = [](const QList<ChatMessage>& messages) {
        QStringList out;
        for (const ChatMessage& message : messages)
            out << message.text;
        out.sort();
        return out;
    };
    const QStringList expected{QStringLiteral("before"), QStringLiteral("from bob"), QStringLiteral("from carol")};
    QTRY_COMPARE_WITH_TIMEOUT(
        [&] {
            f.session.clock.advance(std::chrono::milliseconds(500));
            return texts(model.cache().lists().value(room));
        }(),
        expected, 15000);
    Fixture::settle();
    QCOMPARE(texts(QCoro::waitFor(LocalMessageStore::instance().loadAllMessages(room))), expected);
}

// The acknowledgement of alice's own message carries its room sequence; the
// next message of another member follows it, so nothing is missing and no
// repair is asked for.
void TestChatDataRealtime::acknowledgedOwnMessageLeavesNoGap()
{
    RealtimeFixture f;
    QVERIFY(f.startOnline());
    auto& model = f.model();
    const qint64 bob = f.addPeer(QStringLiteral("bob"));
    ovtest::TestGroup group;
    group.groupname = QStringLiteral("Book Club");
    group.ownerUid = bob;
    group.members = {bob, f.uid()};
    const qint64 gid = f.server().data().addGroup(group);
    const QString room = QStringLiteral("G%1").arg(gid);
    wspeer::Peer bobPeer;
    QVERIFY(bobPeer.connect(f.server(), bob));
    bobPeer.sendText(room, QStringLiteral("first"), QStringLiteral("c1700000000000000"));
    QVERIFY(bobPeer.waitForAck(QStringLiteral("c1700000000000000")));
    QTRY_COMPARE(model.cache().lists().value(room).size(), 1);

    model.live().addSentMessage(room, pending("c-mine", "mine", 1700000001, f.uid()));
    QVERIFY(QCoro::waitFor(f.socket().sendGroupTextMessage(gid, "mine", QStringLiteral("c-mine"), -1)));
    QTRY_COMPARE(messageWithClientMid(room, "c-mine")->status, MessageStatus::sent);
    QCOMPARE(messageWithClientMid(room, "c-mine")->roomSeq, std::optional<qint64>(2));
    QCOMPARE(f.sync().lastSeqOf(room), std::optional<qint64>(2));

    const int syncsBefore = f.server().requestCount(QStringLiteral("/message/sync"));
    bobPeer.sendText(room, QStringLiteral("after"), QStringLiteral("c1700000000000002"));
    QVERIFY(bobPeer.waitForAck(QStringLiteral("c1700000000000002")));
    QTRY_COMPARE(model.cache().lists().value(room).size(), 3);
    QTest::qWait(200);
    Fixture::settle();
    QVERIFY(!f.sync().hasPendingGapsFor(room));
    QCOMPARE(f.server().requestCount(QStringLiteral("/message/sync")), syncsBefore);
}

ORVANE_TEST_GUILESS_MAIN(TestChatDataRealtime)
#include "tst_chat_data_realtime.moc"
