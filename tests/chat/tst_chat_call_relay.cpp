// Call packets through the test server's socket: alice on the program's real
// connection, bob, carol and dave as raw peers. An invite reaches a signed-in
// friend with the sender's uid and is acknowledged "ok"; an invite to someone
// who is not a friend, who is not signed in, to oneself or without a call id
// is refused in the acknowledgement and reaches nobody; answers, candidates
// and hang-ups pass on without an acknowledgement.
#include "support/chat_data_fixture.h"
#include "support/test_registry.h"
#include "support/ws_peer.h"

#include "chat/chat_ws_service.h"
#include "platform/connectivity_monitor.h"
#include "route_families.h"
#include "ws_server.h"

#include <QTest>

namespace {

// A null callId leaves the field out altogether, which is how the refusal test builds an invite
// without an id.
OvJson callPacket(const char* type, const char* callId, qint64 target)
{
    OvJson packet = OvJson::object();
    packet["type"] = type;
    if (callId) packet["call_id"] = callId;
    packet["target_uid"] = target;
    return packet;
}

} // namespace

class TestChatCallRelay : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void inviteReachesAFriendAndIsAcknowledged();
    void refusedInvites_data();
    void refusedInvites();
    void answerCandidateAndHangupPassOn();

private:
    QList<ChatWsEvent> callEvents() const;
    std::optional<OvJson> ackTo(wspeer::Peer& peer, const char* callId);

    std::unique_ptr<chatdata::Fixture> m_f;
    chatdata::SteadyConnectivity m_connectivity;
    QList<ChatWsEvent> m_events;
    // init() assigns these anew for each test, because every fixture brings its own server and
    // users.
    qint64 m_bob = -1;
    qint64 m_carol = -1;
    qint64 m_dave = -1;
};

void TestChatCallRelay::init()
{
    // The same test object serves all tests, so events recorded by the previous one would
    // otherwise still be counted.
    m_events.clear();
    m_f = std::make_unique<chatdata::Fixture>();
    m_f->socketOnSessionClock = true;
    m_f->socketConnectivity = &m_connectivity;
    QVERIFY(m_f->start());
    m_bob = m_f->server().addUser(QStringLiteral("bob"), QStringLiteral("peer-password"));
    m_carol = m_f->server().addUser(QStringLiteral("carol"), QStringLiteral("peer-password"));
    m_dave = m_f->server().addUser(QStringLiteral("dave"), QStringLiteral("peer-password"));
    // Bob is friends with alice and dave but not with carol. The refusal rows depend on this:
    // carol must fail on friendship, and dave, who never connects, on being offline.
    ovtest::makeFriends(m_f->server(), m_bob, m_f->uid());
    ovtest::makeFriends(m_f->server(), m_bob, m_dave);
    QVERIFY(QCoro::waitFor(m_f->socket().connect()));
    // Recording starts after the connection is up, so events emitted while connecting are not
    // kept. The sender belongs to the fixture, so the link ends with it and does not pile up
    // across tests.
    connect(&m_f->socket(), &ChatWsService::eventReceived, this,
            [this](const ChatWsEvent& event) { m_events.append(event); });
}

void TestChatCallRelay::cleanup()
{
    // The fixture holds a pointer to m_connectivity, which is declared later and would be
    // destroyed first. Resetting here ends the fixture while that object is still alive.
    m_f.reset();
}

// m_events takes whatever the socket reports, so the tests count calls through this prefix filter.
QList<ChatWsEvent> TestChatCallRelay::callEvents() const
{
    QList<ChatWsEvent> out;
    for (const ChatWsEvent& event : m_events) {
        if (event.type.startsWith(QLatin1String("call."))) out << event;
    }
    return out;
}

// Matching the id as well as the type keeps an acknowledgement of another call from being taken
// for this one.
std::optional<OvJson> TestChatCallRelay::ackTo(wspeer::Peer& peer, const char* callId)
{
    return peer.waitFor([&](const OvJson& p) {
        return jsonString(p, "type") == QLatin1String("call.ack") && jsonString(p, "call_id") == QLatin1String(callId);
    });
}

void TestChatCallRelay::inviteReachesAFriendAndIsAcknowledged()
{
    wspeer::Peer bob;
    QVERIFY(bob.connect(m_f->server(), m_bob));
    OvJson invite = callPacket("call.invite", "c-1", m_f->uid());
    invite["payload"] = OvJson{{"sdp", "v=0"}, {"sdp_type", "offer"}};
    bob.send(invite);
    const std::optional<OvJson> ack = ackTo(bob, "c-1");
    QVERIFY(ack);
    QCOMPARE(jsonString(*ack, "for"), QStringLiteral("call.invite"));
    QCOMPARE(jsonString(*ack, "status"), QStringLiteral("ok"));
    // The acknowledgement comes from the server itself, so unlike a relayed packet it names no
    // sender.
    QVERIFY(!ack->contains("from_uid"));
    // Bob's acknowledgement and alice's event travel over separate sockets, so the event may still
    // be on its way and the check has to retry.
    QTRY_COMPARE(callEvents().size(), 1);
    const ChatWsEvent event = callEvents().first();
    QCOMPARE(event.type, QStringLiteral("call.invite"));
    // Bob's packet had no from_uid; the server adds it. A missing field would read as 0 and fail
    // the comparison.
    QCOMPARE(event.data.value("from_uid", qint64(0)), m_bob);
    QCOMPARE(jsonString(event.data, "call_id"), QStringLiteral("c-1"));
    QCOMPARE(jsonString(event.data["payload"], "sdp"), QStringLiteral("v=0"));
}

void TestChatCallRelay::refusedInvites_data()
{
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("withId");
    QTest::addColumn<QString>("status");
    QTest::newRow("not a friend") << "carol" << true << "not_friends";
    QTest::newRow("friend not signed in") << "dave" << true << "offline";
    QTest::newRow("oneself") << "bob" << true << "invalid_target";
    QTest::newRow("unknown user") << "nobody" << true << "invalid_target";
    // Alice is a signed-in friend, so the missing id is the one reason left for a refusal.
    QTest::newRow("no call id") << "alice" << false << "invalid_call_id";
}

void TestChatCallRelay::refusedInvites()
{
    QFETCH(QString, to);
    QFETCH(bool, withId);
    QFETCH(QString, status);
    wspeer::Peer bob;
    QVERIFY(bob.connect(m_f->server(), m_bob));
    // Carol is signed in, so her row tests friendship and not presence, and she could receive an
    // invite passed on by mistake.
    wspeer::Peer carol;
    QVERIFY(carol.connect(m_f->server(), m_carol));
    // Any name not listed, such as "nobody", falls through to 999999, which must not be the uid of
    // an existing user.
    const qint64 target = to == u"carol"   ? m_carol
                          : to == u"dave"  ? m_dave
                          : to == u"bob"   ? m_bob
                          : to == u"alice" ? m_f->uid()
                                           : 999999;
    OvJson invite = callPacket("call.invite", withId ? "c-2" : nullptr, target);
    invite["payload"] = OvJson{{"sdp", "v=0"}, {"sdp_type", "offer"}};
    bob.send(invite);
    // ackTo() is no use here, since one of the rows sends no id to match. Bob sends one packet per
    // row, so the type is enough.
    const std::optional<OvJson> ack =
        bob.waitFor([](const OvJson& p) { return jsonString(p, "type") == QLatin1String("call.ack"); });
    QVERIFY(ack);
    QCOMPARE(jsonString(*ack, "status"), status);
    // There is no signal for something that does not arrive, so a stray event gets 100 ms to show
    // up before the list is checked. Carol's socket gets a further 50 ms.
    QTest::qWait(100);
    QVERIFY(callEvents().isEmpty());
    QVERIFY(!carol.waitFor([](const OvJson& p) { return jsonString(p, "type") == QLatin1String("call.invite"); }, 50));
}

void TestChatCallRelay::answerCandidateAndHangupPassOn()
{
    wspeer::Peer bob;
    QVERIFY(bob.connect(m_f->server(), m_bob));
    // The direction is reversed here: alice sends through the program's own socket and bob, the
    // target, listens as a raw peer.
    OvJson answer = callPacket("call.answer", "c-3", m_bob);
    answer["payload"] = OvJson{{"sdp", "v=0"}, {"sdp_type", "answer"}};
    OvJson ice = callPacket("call.ice", "c-3", m_bob);
    ice["candidate"] = OvJson{{"candidate", "candidate:1"}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}};
    OvJson hangup = callPacket("call.hangup", "c-3", m_bob);
    hangup["reason"] = "hangup";
    for (const OvJson& packet : {answer, ice, hangup})
        QVERIFY(m_f->socket().sendEncryptedPacket(packet));
    for (const char* type : {"call.answer", "call.ice", "call.hangup"}) {
        // The sender is matched too, which shows that the server put alice's uid on each packet,
        // as callPacket() sets none.
        const std::optional<OvJson> got = bob.waitFor([&](const OvJson& p) {
            return jsonString(p, "type") == QLatin1String(type) && p.value("from_uid", qint64(0)) == m_f->uid();
        });
        QVERIFY2(got, type);
        QCOMPARE(jsonString(*got, "call_id"), QStringLiteral("c-3"));
    }
    // The prefix filter would also let a "call.ack" event through, so an empty list covers
    // acknowledgements. By now bob has received the last packet.
    QVERIFY(callEvents().isEmpty()); // no acknowledgement to the sender
}

ORVANE_TEST_MAIN(TestChatCallRelay)
#include "tst_chat_call_relay.moc"
