// Typing and read positions between members through the test server's
// socket: alice on the program's real connection, bob and carol as raw
// peers. A typing packet reaches the other members of the room with the
// typist's uid and the room as the recipient names it; a non-member's packet
// reaches nobody; alice's read report tells bob how far she read.
#include "support/chat_data_fixture.h"
#include "support/test_registry.h"
#include "support/ws_peer.h"

#include "chat/chat_ws_service.h"
#include "platform/connectivity_monitor.h"
#include "ws_server.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Builds what a raw peer sends. It carries no uid, so the uid the tests later read on the
// receiving side has to come from the relay, and roomId is the room as the sender names it.
OvJson typingPacket(const QString& roomId, bool start)
{
    OvJson packet = OvJson::object();
    packet["type"] = start ? "typing.start" : "typing.stop";
    packet["room_id"] = toStd(roomId);
    packet["scope"] = "typing";
    // A fixed value that privateTypingReachesThePeer() looks for again at the other end, which
    // shows the sender's ts is passed through unchanged.
    packet["ts"] = qint64(1234);
    return packet;
}

} // namespace

class TestChatTypingRelay : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void privateTypingReachesThePeer();
    void groupTypingReachesOtherMembersOnly();
    void readReportTellsTheSender();

private:
    // The typing events alice's connection published.
    QList<ChatWsEvent> typingEvents() const;

    // The fixture holds a pointer to m_connectivity, which is declared after it and so destroyed
    // before it. cleanup() drops the fixture first, so the pointer does not outlive its target.
    std::unique_ptr<chatdata::Fixture> m_f;
    chatdata::SteadyConnectivity m_connectivity;
    // Everything alice's connection publishes after init() has connected, in arrival order;
    // typingEvents() picks the typing packets out of it.
    QList<ChatWsEvent> m_events;
    qint64 m_bob = -1;
    qint64 m_carol = -1;
};

void TestChatTypingRelay::init()
{
    m_events.clear();
    m_f = std::make_unique<chatdata::Fixture>();
    // Both socket settings are in place before start() and before the first use of socket().
    m_f->socketOnSessionClock = true;
    m_f->socketConnectivity = &m_connectivity;
    QVERIFY(m_f->start());
    m_bob = m_f->server().addUser(QStringLiteral("bob"), QStringLiteral("peer-password"));
    m_carol = m_f->server().addUser(QStringLiteral("carol"), QStringLiteral("peer-password"));
    // Alice must be connected before a test has a peer send, or the packet would have no
    // connection to arrive on. The recording starts only after this, so events published while
    // connecting are not in m_events.
    QVERIFY(QCoro::waitFor(m_f->socket().connect()));
    connect(&m_f->socket(), &ChatWsService::eventReceived, this,
            [this](const ChatWsEvent& event) { m_events.append(event); });
}

void TestChatTypingRelay::cleanup()
{
    m_f.reset();
}

QList<ChatWsEvent> TestChatTypingRelay::typingEvents() const
{
    QList<ChatWsEvent> out;
    // Matches the prefix, so starts and stops both count and other events on the connection cannot
    // upset the sizes the tests compare.
    for (const ChatWsEvent& event : m_events) {
        if (event.type.startsWith(QLatin1String("typing."))) out << event;
    }
    return out;
}

void TestChatTypingRelay::privateTypingReachesThePeer()
{
    wspeer::Peer bob;
    QVERIFY(bob.connect(m_f->server(), m_bob));
    // A private room is named after the other person. With alice as uid 1 and bob as uid 2, bob
    // sends to U1 and alice must receive U2.
    const QString aliceRoom = QStringLiteral("U") + QString::number(m_f->uid());
    bob.send(typingPacket(aliceRoom, true));
    QTRY_COMPARE(typingEvents().size(), 1);
    const ChatWsEvent event = typingEvents().at(0);
    QCOMPARE(event.type, QStringLiteral("typing.start"));
    // Alice sees the room as bob's.
    QCOMPARE(jsonString(event.data, "room_id"), QStringLiteral("U") + QString::number(m_bob));
    QCOMPARE(event.data.value("uid", qint64(0)), m_bob);
    QCOMPARE(event.data.value("ts", qint64(0)), qint64(1234));

    // Alice's own start reaches bob the same way.
    m_f->socket().sendTyping(QStringLiteral("U") + QString::number(m_bob), true);
    // Type, room and uid are matched together, so another packet bob receives is not mistaken for
    // alice's. The room expected here is alice's, although she sent to bob's.
    const std::optional<OvJson> got = bob.waitFor([&](const OvJson& p) {
        return jsonString(p, "type") == QLatin1String("typing.start") && jsonString(p, "room_id") == aliceRoom &&
               p.value("uid", qint64(0)) == m_f->uid();
    });
    QVERIFY(got);
}

void TestChatTypingRelay::groupTypingReachesOtherMembersOnly()
{
    ovtest::TestGroup group;
    group.groupname = QStringLiteral("Lunch");
    group.ownerUid = m_f->uid();
    // Carol is left out on purpose; she is connected and knows the room id, so only her missing
    // membership can stop her packet.
    group.members = {m_f->uid(), m_bob};
    const qint64 gid = m_f->server().data().addGroup(group);
    QVERIFY(gid > 0);
    const QString room = QStringLiteral("G") + QString::number(gid);
    wspeer::Peer bob;
    wspeer::Peer carol;
    QVERIFY(bob.connect(m_f->server(), m_bob));
    QVERIFY(carol.connect(m_f->server(), m_carol));

    // Carol is no member: her packet reaches nobody.
    carol.send(typingPacket(room, true));
    // Bob sends a stop where carol sent a start, so the type alone tells whose packet came
    // through.
    bob.send(typingPacket(room, false));
    QTRY_COMPARE(typingEvents().size(), 1);
    // Carol and bob use separate connections, so her packet could still arrive after his. The
    // pause gives it time before the size is checked again.
    QTest::qWait(200);
    QCOMPARE(typingEvents().size(), 1);
    QCOMPARE(typingEvents().at(0).type, QStringLiteral("typing.stop"));
    QCOMPARE(jsonString(typingEvents().at(0).data, "room_id"), room);
    QCOMPARE(typingEvents().at(0).data.value("uid", qint64(0)), m_bob);
    // Bob does not hear his own packet.
    QVERIFY(!bob.waitFor(
        [](const OvJson& p) { return jsonString(p, "type").value_or(QString()).startsWith(u"typing."); }, 200));
}

void TestChatTypingRelay::readReportTellsTheSender()
{
    wspeer::Peer bob;
    QVERIFY(bob.connect(m_f->server(), m_bob));
    const QString aliceRoom = QStringLiteral("U") + QString::number(m_f->uid());
    bob.sendText(aliceRoom, QStringLiteral("Did you read this?"), QStringLiteral("c-1"));
    // The ack gives two numbers for the same message: mid, which alice reports as read, and
    // room_seq, which bob's receipt must name.
    const std::optional<OvJson> ack = bob.waitForAck(QStringLiteral("c-1"));
    QVERIFY(ack);
    m_f->socket().sendReadReceipt(QStringLiteral("U") + QString::number(m_bob), ack->at("mid").get<qint64>());
    const std::optional<OvJson> receipt =
        bob.waitFor([](const OvJson& p) { return jsonString(p, "type") == QLatin1String("message.read_receipt"); });
    QVERIFY(receipt);
    QCOMPARE(jsonString(*receipt, "room_id"), aliceRoom);
    // The report went out with a mid but the receipt is compared with room_seq, so the relay has
    // to turn one into the other.
    QCOMPARE(receipt->value("last_seq", qint64(0)), ack->at("room_seq").get<qint64>());
}

ORVANE_TEST_MAIN(TestChatTypingRelay)
#include "tst_chat_typing_relay.moc"
