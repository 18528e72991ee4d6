// The call session: the packets it sends (fields and key order), the invites
// it takes or refuses, the answer and candidate order, the ends and their
// reasons, the timers, the ICE list cache and the end of a call on sign-out.
// The media engine is a scripted peer; the packets go to a list.
#include "support/scripted_rtc_peer.h"
#include "support/test_registry.h"
#include "support/virtual_session_clock.h"

#include "features/calls/call_service.h"
#include "session/auth_state.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorosignal.h>

namespace {

using ScriptedPeer = ScriptedRtcPeer;

// Lets a test hold the peer's creation until it says so.
class Gate : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    // The signal is not remembered: emitted before the peer's creation is waiting on it, it is
    // lost and the creation stays held.
    void open();
};

// Builds a JSON object from name and value pairs in the order given, which OvJson keeps. Values
// can be objects built the same way, as the nested candidates are. A name given twice would end
// with its last value, and an empty list gives an empty object.
OvJson packet(std::initializer_list<std::pair<const char*, OvJson>> fields)
{
    OvJson p = OvJson::object();
    for (const auto& [key, value] : fields)
        p[key] = value;
    return p;
}

// The text names its own type, so the scripted peer's log tells the two apart: "remote:v=0 offer"
// against "remote:v=0 answer".
OvJson descriptionPayload(const char* type)
{
    OvJson d = OvJson::object();
    d["sdp"] = std::string("v=0 ") + type;
    d["sdp_type"] = type;
    return d;
}

OvJson offerPayload()
{
    return descriptionPayload("offer");
}

// Returns the names in stored order, so comparing with a list checks order as well as presence:
// "type", "call_id" does not equal "call_id", "type".
QStringList keysOf(const OvJson& object)
{
    QStringList keys;
    for (const auto& [key, value] : object.items())
        keys << fromStd(key);
    return keys;
}

} // namespace

// Each test gets a service of its own on a virtual clock. Tests put events in through
// handleEvent() and through the peer's signals, then compare the state, the end reason and the
// packets collected in m_sent.
class TestCallService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void startSendsAnInviteWithItsKeysInOrder();
    void startWhileBusySendsNothing();
    void invitesThatAreRefusedOrIgnored();
    void acceptAppliesQueuedCandidatesAfterTheOffer();
    void earlyCandidatesAreBounded();
    void ownCandidatesFollowTheDescription_data();
    void ownCandidatesFollowTheDescription();
    void hangupReasonByState_data();
    void hangupReasonByState();
    void remoteHangupReasons_data();
    void remoteHangupReasons();
    void packetsOfAnotherCallAreIgnored();
    void ackStatuses_data();
    void ackStatuses();
    void malformedAnswerEndsWithoutAPacket();
    void transitionTable_data();
    void transitionTable();
    void ringTimerRunsThirtySecondsUntilTheAnswer();
    void ringTimerWhilePeerIsMadeDisposesIt();
    void connectTimerRunsTwentySecondsUntilConnected();
    void connectTimerAndConnectionStates();
    void failedOfferEndsAsMediaFailed();
    void retryMakesANewCall();
    void iceListCachedOnlyWhenTheServerHasOne();
    void iceListKeepsOnlyStunAndTurn();
    void signOutHangsUpAndForgetsTheIceList();

private:
    CallService& service();
    // Takes the invite of bob (uid 7) to an idle service.
    void receiveInvite(const QString& callId = QStringLiteral("c-1"));
    // The packets of one type sent so far.
    QList<OvJson> sent(const char* type) const;

    // Brings the service into a named state (see transitionTable_data).
    void reach(const QString& state);
    // Plays one event of the transition table.
    void play(const QString& event);

    VirtualSessionClock m_clock;
    std::unique_ptr<CallService> m_service;
    QList<OvJson> m_sent;
    // The peers made so far, newest last; a test with a second call uses last(). The handles given
    // to the service own them.
    QList<ScriptedPeer*> m_peers;
    // Runs on a new peer before the service gets it, so it has to be set before startCall() or
    // acceptCall(). It stays in force for later peers of the same test until replaced.
    std::function<void(ScriptedPeer&)> m_peerSetup;
    Gate* m_gate = nullptr; // holds the creation when set
    int m_iceLoads = 0;
    std::optional<QList<OvJson>> m_serverIce;
};

void TestCallService::init()
{
    m_sent.clear();
    m_peers.clear();
    m_peerSetup = nullptr;
    m_gate = nullptr;
    m_iceLoads = 0;
    m_serverIce.reset();
    CallService::Dependencies deps;
    deps.sendPacket = [this](const OvJson& p) { m_sent << p; };
    deps.createPeer = [this](std::optional<QList<QVariantMap>>) -> QCoro::Task<CallService::PeerHandle> {
        // While this waits, the call is outgoing but has no peer, a stretch in which the ring
        // timer can still end it. Without a gate the creation runs straight through.
        if (m_gate) co_await qCoro(m_gate, &Gate::open);
        auto* peer = new ScriptedPeer;
        if (m_peerSetup) m_peerSetup(*peer);
        m_peers << peer;
        co_return CallService::PeerHandle(peer, [](RtcPeer* p) { p->deleteLater(); });
    };
    deps.loadIceServers = [this]() -> QCoro::Task<std::optional<QList<OvJson>>> {
        // Counted per request, whatever the answer, so the count shows when the service used its
        // cached list instead.
        ++m_iceLoads;
        co_return m_serverIce;
    };
    m_service = std::make_unique<CallService>(std::move(deps));
    m_service->setClock(&m_clock);
}

void TestCallService::cleanup()
{
    // Destroyed here, while the lists its callbacks write to still exist; they are declared after
    // the service and would be destroyed before it.
    m_service.reset();
}

CallService& TestCallService::service()
{
    return *m_service;
}

// Arrives through handleEvent() like a packet from the server. The service has to be idle: with a
// call present, even a finished one, it would answer "busy" instead of ringing.
void TestCallService::receiveInvite(const QString& callId)
{
    service().handleEvent(QStringLiteral("call.invite"), packet({{"type", "call.invite"},
                                                                 {"call_id", toStd(callId)},
                                                                 {"target_uid", 1},
                                                                 {"payload", offerPayload()},
                                                                 {"from_uid", 7}}));
}

// Returns copies in sending order, so they outlive a later m_sent.clear(). The default in value()
// lets a packet without a type be skipped instead of throwing.
QList<OvJson> TestCallService::sent(const char* type) const
{
    QList<OvJson> found;
    for (const OvJson& p : m_sent) {
        if (p.value("type", std::string()) == type) found << p;
    }
    return found;
}

void TestCallService::startSendsAnInviteWithItsKeysInOrder()
{
    QVERIFY(QCoro::waitFor(service().startCall(7)));
    QCOMPARE(service().state(), RtcCallState::outgoing);
    QCOMPARE(sent("call.invite").size(), 1);
    const OvJson invite = sent("call.invite").first();
    // The comparison is by order too; sorted names would put "call_id" first and fail.
    QCOMPARE(keysOf(invite), (QStringList{"type", "call_id", "target_uid", "payload"}));
    QCOMPARE(invite["target_uid"].get<qint64>(), 7);
    QCOMPARE(keysOf(invite["payload"]), (QStringList{"sdp", "sdp_type"}));
    QCOMPARE(invite["payload"]["sdp_type"].get<std::string>(), std::string("offer"));
    const QString id = fromStd(invite["call_id"].get<std::string>());
    // The id is thirteen digits, then digits or the letter u, then digits, joined by hyphens:
    // 1234567890123-u-1 fits, while twelve digits in front do not.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{13}-(\\d+|u)-\\d+$")).match(id).hasMatch(), qPrintable(id));
    QCOMPARE(service().callId(), id);

    // Local candidates go out as "call.ice" of this call.
    Q_EMIT m_peers.first()->onIceCandidate(QVariantMap{
        {"candidate", "candidate:1 1 udp 1 10.0.0.1 5000 typ host"}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}});
    QCOMPARE(sent("call.ice").size(), 1);
    QCOMPARE(keysOf(sent("call.ice").first()), (QStringList{"type", "call_id", "target_uid", "candidate"}));
}

void TestCallService::startWhileBusySendsNothing()
{
    QVERIFY(QCoro::waitFor(service().startCall(7)));
    m_sent.clear();
    QVERIFY(!QCoro::waitFor(service().startCall(8)));
    QVERIFY(m_sent.isEmpty());
    QCOMPARE(service().peerUid(), 7);
}

void TestCallService::invitesThatAreRefusedOrIgnored()
{
    // A text uid: dropped without a word.
    service().handleEvent(QStringLiteral("call.invite"),
                          packet({{"call_id", "x"}, {"payload", offerPayload()}, {"from_uid", "7"}}));
    QVERIFY(m_sent.isEmpty());
    QCOMPARE(service().state(), RtcCallState::idle);

    // Nobody (uid 0 or below) and call ids beyond reason: dropped too.
    for (const OvJson& invite :
         {packet({{"call_id", "x"}, {"payload", offerPayload()}, {"from_uid", 0}}),
          packet({{"call_id", "x"}, {"payload", offerPayload()}, {"from_uid", -3}}),
          packet({{"call_id", std::string(129, 'c')}, {"payload", offerPayload()}, {"from_uid", 7}}),
          packet({{"call_id", ""}, {"payload", offerPayload()}, {"from_uid", 7}})})
        service().handleEvent(QStringLiteral("call.invite"), invite);
    // One check covers the four invites: any reply would have left a packet behind, and any call
    // taken would have changed the state.
    QVERIFY(m_sent.isEmpty());
    QCOMPARE(service().state(), RtcCallState::idle);

    // A description too large to be real is refused like a missing one.
    OvJson huge = offerPayload();
    // 64 * 1024 + 1 is 65537 characters; the rest of the payload is in order, so the size alone
    // causes the refusal. Unlike the invites above, this one has a usable sender and call id, so a
    // hangup can be addressed and is sent.
    huge["sdp"] = std::string(64 * 1024 + 1, 'v');
    service().handleEvent(QStringLiteral("call.invite"),
                          packet({{"call_id", "x"}, {"payload", huge}, {"from_uid", 7}}));
    QCOMPARE(sent("call.hangup").size(), 1);
    QCOMPARE(service().state(), RtcCallState::idle);
    m_sent.clear();

    // No "sdp": refused with "cancel", still idle.
    service().handleEvent(QStringLiteral("call.invite"),
                          packet({{"call_id", "x"}, {"payload", OvJson::object()}, {"from_uid", 7}}));
    QCOMPARE(sent("call.hangup").size(), 1);
    QCOMPARE(sent("call.hangup").first()["reason"].get<std::string>(), std::string("cancel"));
    QCOMPARE(service().state(), RtcCallState::idle);

    // Busy: a second invite gets "busy" with its own id, the first call stays.
    QSignalSpy incoming(&service(), &CallService::changed);
    int rang = 0;
    // Stays installed for the rest of the test and holds local variables by reference. The invite
    // "fourth" runs it again, also with uid 7, so the check inside still holds.
    service().onIncomingCall = [&](qint64 uid, bool isIncoming) {
        QCOMPARE(uid, 7);
        QVERIFY(isIncoming);
        ++rang;
    };
    receiveInvite(QStringLiteral("first"));
    QCOMPARE(service().state(), RtcCallState::incoming);
    QCOMPARE(rang, 1);
    m_sent.clear();
    service().handleEvent(QStringLiteral("call.invite"),
                          packet({{"call_id", "second"}, {"payload", offerPayload()}, {"from_uid", 9}}));
    QCOMPARE(sent("call.hangup").size(), 1);
    // The refusal goes to the second caller under the second call's id. Sent with the first id, it
    // would not name the call being refused.
    QCOMPARE(sent("call.hangup").first()["call_id"].get<std::string>(), std::string("second"));
    QCOMPARE(sent("call.hangup").first()["target_uid"].get<qint64>(), 9);
    QCOMPARE(sent("call.hangup").first()["reason"].get<std::string>(), std::string("busy"));
    QCOMPARE(service().callId(), QStringLiteral("first"));

    // Ended but not reset: still busy.
    service().declineCall();
    // Declining ends the call but keeps it until it is reset, so that its end can still be shown.
    QCOMPARE(service().state(), RtcCallState::ended);
    m_sent.clear();
    receiveInvite(QStringLiteral("third"));
    QCOMPARE(sent("call.hangup").first()["reason"].get<std::string>(), std::string("busy"));
    service().resetFinishedCall();
    receiveInvite(QStringLiteral("fourth"));
    QCOMPARE(service().state(), RtcCallState::incoming);
}

void TestCallService::acceptAppliesQueuedCandidatesAfterTheOffer()
{
    receiveInvite();
    // No peer exists before the call is accepted, so these candidates have to be held by the
    // service.
    for (const char* line : {"cand-a", "cand-b"}) {
        service().handleEvent(
            QStringLiteral("call.ice"),
            packet({{"call_id", "c-1"}, {"candidate", packet({{"candidate", line}})}, {"from_uid", 7}}));
    }
    QVERIFY(QCoro::waitFor(service().acceptCall()));
    QCOMPARE(service().state(), RtcCallState::connecting);
    // The engine can take candidates only once it has the remote description, so the offer comes
    // first, then the held candidates in order of arrival, then the answer.
    QCOMPARE(m_peers.first()->log, (QStringList{"remote:v=0 offer", "candidate:cand-a", "candidate:cand-b", "answer"}));
    const QList<OvJson> answers = sent("call.answer");
    QCOMPARE(answers.size(), 1);
    QCOMPARE(keysOf(answers.first()), (QStringList{"type", "call_id", "target_uid", "payload"}));
    QCOMPARE(answers.first()["call_id"].get<std::string>(), std::string("c-1"));
    QCOMPARE(answers.first()["target_uid"].get<qint64>(), 7);

    // Later candidates go straight to the peer.
    service().handleEvent(
        QStringLiteral("call.ice"),
        packet({{"call_id", "c-1"}, {"candidate", packet({{"candidate", "cand-c"}})}, {"from_uid", 7}}));
    QCOMPARE(m_peers.first()->log.last(), QStringLiteral("candidate:cand-c"));

    Q_EMIT m_peers.first()->onIceConnectionState(QStringLiteral("connected"));
    QCOMPARE(service().state(), RtcCallState::connected);
    QVERIFY(service().connectedAt());
}

void TestCallService::ownCandidatesFollowTheDescription_data()
{
    QTest::addColumn<bool>("calling");
    QTest::addColumn<QString>("description");
    QTest::newRow("caller") << true << "call.invite";
    QTest::newRow("callee") << false << "call.answer";
}

void TestCallService::ownCandidatesFollowTheDescription()
{
    QFETCH(bool, calling);
    QFETCH(QString, description);
    // The engine finds candidates while it describes the call; the other side
    // only takes them after the invite (or answer) that names the call.
    m_peerSetup = [](ScriptedPeer& peer) { peer.candidatesWhileDescribing = {"cand-1", "cand-2"}; };
    if (calling) {
        QVERIFY(QCoro::waitFor(service().startCall(7)));
    } else {
        receiveInvite();
        QVERIFY(QCoro::waitFor(service().acceptCall()));
    }
    // Flattens the packets into one list: a "call.ice" stands as its candidate line, any other
    // packet as its type. The caller's list is then "call.invite", "cand-1", "cand-2", and a
    // candidate sent too early would stand first.
    QStringList order;
    for (const OvJson& p : std::as_const(m_sent)) {
        const QString type = jsonString(p, "type").value_or(QString());
        order << (type == u"call.ice" ? fromStd(p["candidate"]["candidate"].get<std::string>()) : type);
        QCOMPARE(jsonString(p, "call_id"), service().callId());
    }
    QCOMPARE(order, (QStringList{description, "cand-1", "cand-2"}));
    // Later ones go out at once.
    Q_EMIT m_peers.first()->onIceCandidate(QVariantMap{{"candidate", "cand-3"}});
    QCOMPARE(fromStd(m_sent.last()["candidate"]["candidate"].get<std::string>()), QStringLiteral("cand-3"));
}

void TestCallService::earlyCandidatesAreBounded()
{
    receiveInvite();
    // 300 candidates against a limit of 256: "cand-0" to "cand-255" are kept and the 44 after them
    // dropped, so the earliest survive, not the latest. The limit stops a caller from filling
    // memory while the call rings.
    for (int i = 0; i < 300; ++i) {
        const std::string line = "cand-" + std::to_string(i);
        service().handleEvent(
            QStringLiteral("call.ice"),
            packet({{"call_id", "c-1"}, {"candidate", packet({{"candidate", line}})}, {"from_uid", 7}}));
    }
    // An oversized line is dropped even once the peer is ready.
    QVERIFY(QCoro::waitFor(service().acceptCall()));
    service().handleEvent(
        QStringLiteral("call.ice"),
        packet({{"call_id", "c-1"}, {"candidate", packet({{"candidate", std::string(4096, 'x')}})}, {"from_uid", 7}}));
    // Leaves out the log's description and answer entries. If the oversized line had got through,
    // the count would be 257.
    const QStringList candidates = m_peers.first()->log.filter(QStringLiteral("candidate:"));
    QCOMPARE(candidates.size(), 256);
    QCOMPARE(candidates.last(), QStringLiteral("candidate:cand-255"));
}

// What the other side is told depends on the state: a call not yet answered is declined or
// cancelled, and once accepted it is hung up, connected or not.
void TestCallService::hangupReasonByState_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("reason");
    QTest::newRow("incoming") << "incoming"
                              << "decline";
    QTest::newRow("outgoing") << "outgoing"
                              << "cancel";
    QTest::newRow("connecting") << "connecting"
                                << "hangup";
    QTest::newRow("connected") << "connected"
                               << "hangup";
}

void TestCallService::hangupReasonByState()
{
    QFETCH(QString, state);
    QFETCH(QString, reason);
    if (state == u"outgoing") {
        QVERIFY(QCoro::waitFor(service().startCall(7)));
    } else {
        receiveInvite();
        if (state != u"incoming") QVERIFY(QCoro::waitFor(service().acceptCall()));
        if (state == u"connected") Q_EMIT m_peers.first()->onIceConnectionState(QStringLiteral("completed"));
    }
    m_sent.clear();
    service().hangup();
    QCOMPARE(sent("call.hangup").size(), 1);
    QCOMPARE(fromStd(sent("call.hangup").first()["reason"].get<std::string>()), reason);
    QCOMPARE(service().state(), RtcCallState::ended);
    // The local reason is hangup in all four states; the wording of the packet does not carry over
    // to it.
    QCOMPARE(service().endReason(), RtcCallEndReason::hangup);
    // A call that is still incoming has made no peer, so 1 stands in for the count. For the others
    // the peer has to be disposed once, possibly a little later, so the value is polled.
    QTRY_COMPARE(m_peers.isEmpty() ? 1 : m_peers.first()->disposals, 1);

    // A finished call sends nothing more.
    m_sent.clear();
    service().hangup();
    QVERIFY(m_sent.isEmpty());
}

// A decline, a busy line or an error makes the call failed; a cancel or hangup makes it ended. A
// reason the service does not know is taken as a plain hangup.
void TestCallService::remoteHangupReasons_data()
{
    QTest::addColumn<QString>("reason");
    QTest::addColumn<RtcCallState>("state");
    QTest::addColumn<RtcCallEndReason>("end");
    QTest::newRow("decline") << "decline" << RtcCallState::failed << RtcCallEndReason::declined;
    QTest::newRow("busy") << "busy" << RtcCallState::failed << RtcCallEndReason::busy;
    QTest::newRow("cancel") << "cancel" << RtcCallState::ended << RtcCallEndReason::cancelled;
    QTest::newRow("error") << "error" << RtcCallState::failed << RtcCallEndReason::error;
    QTest::newRow("hangup") << "hangup" << RtcCallState::ended << RtcCallEndReason::hangup;
    QTest::newRow("unknown") << "whatever" << RtcCallState::ended << RtcCallEndReason::hangup;
}

void TestCallService::remoteHangupReasons()
{
    QFETCH(QString, reason);
    QFETCH(RtcCallState, state);
    QFETCH(RtcCallEndReason, end);
    QVERIFY(QCoro::waitFor(service().startCall(7)));
    m_sent.clear();
    service().handleEvent(
        QStringLiteral("call.hangup"),
        packet({{"call_id", toStd(*service().callId())}, {"reason", toStd(reason)}, {"from_uid", 7}}));
    QCOMPARE(service().state(), state);
    QCOMPARE(service().endReason(), end);
    QVERIFY(m_sent.isEmpty());
}

void TestCallService::packetsOfAnotherCallAreIgnored()
{
    receiveInvite();
    // One packet has the right id from the wrong user, the other the right user with the wrong id.
    // Both are ignored, so id and sender have to match together.
    for (const OvJson& p : {packet({{"call_id", "c-1"}, {"reason", "hangup"}, {"from_uid", 8}}),
                            packet({{"call_id", "other"}, {"reason", "hangup"}, {"from_uid", 7}})}) {
        service().handleEvent(QStringLiteral("call.hangup"), p);
    }
    // Here sender and id are right, but the candidate is text instead of an object. The log after
    // accepting has no candidate entry, so it was not kept for the peer.
    service().handleEvent(QStringLiteral("call.ice"),
                          packet({{"call_id", "c-1"}, {"candidate", "text"}, {"from_uid", 7}}));
    QCOMPARE(service().state(), RtcCallState::incoming);
    QVERIFY(QCoro::waitFor(service().acceptCall()));
    QCOMPARE(m_peers.first()->log, (QStringList{"remote:v=0 offer", "answer"}));
}

void TestCallService::ackStatuses_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<std::optional<RtcCallEndReason>>("end");
    QTest::newRow("offline") << "offline" << std::optional(RtcCallEndReason::offline);
    QTest::newRow("not friends") << "not_friends" << std::optional(RtcCallEndReason::notFriends);
    QTest::newRow("rate limited") << "rate_limited" << std::optional(RtcCallEndReason::rateLimited);
    QTest::newRow("invalid target") << "invalid_target" << std::optional(RtcCallEndReason::invalidRequest);
    QTest::newRow("invalid call id") << "invalid_call_id" << std::optional(RtcCallEndReason::invalidRequest);
    QTest::newRow("invalid request") << "invalid_request" << std::optional(RtcCallEndReason::invalidRequest);
    QTest::newRow("ok") << "ok" << std::optional<RtcCallEndReason>();
}

void TestCallService::ackStatuses()
{
    QFETCH(QString, status);
    QFETCH(std::optional<RtcCallEndReason>, end);
    QVERIFY(QCoro::waitFor(service().startCall(7)));
    m_sent.clear();
    // Acks name the call by id and carry no from_uid; "for" tells which of our packets is meant.
    // The status is the same in all three, so the first two are ignored for their type or id
    // alone.
    const std::string id = toStd(*service().callId());
    // Acks of another packet type or another call change nothing.
    service().handleEvent(QStringLiteral("call.ack"),
                          packet({{"call_id", id}, {"for", "call.answer"}, {"status", toStd(status)}}));
    service().handleEvent(QStringLiteral("call.ack"),
                          packet({{"call_id", "other"}, {"for", "call.invite"}, {"status", toStd(status)}}));
    QCOMPARE(service().state(), RtcCallState::outgoing);
    service().handleEvent(QStringLiteral("call.ack"),
                          packet({{"call_id", id}, {"for", "call.invite"}, {"status", toStd(status)}}));
    // With "ok" the call keeps ringing: still outgoing, no end reason. With the others it fails,
    // and no hangup follows.
    QCOMPARE(service().state(), end ? RtcCallState::failed : RtcCallState::outgoing);
    QCOMPARE(service().endReason(), end);
    QVERIFY(m_sent.isEmpty());
}

void TestCallService::malformedAnswerEndsWithoutAPacket()
{
    QVERIFY(QCoro::waitFor(service().startCall(7)));
    m_sent.clear();
    service().handleEvent(QStringLiteral("call.answer"),
                          packet({{"call_id", toStd(*service().callId())}, {"payload", "sdp"}, {"from_uid", 7}}));
    QCOMPARE(service().state(), RtcCallState::failed);
    QCOMPARE(service().endReason(), RtcCallEndReason::invalidRequest);
    QVERIFY(m_sent.isEmpty());
}

namespace {
using Reason = std::optional<RtcCallEndReason>;
} // namespace

// "from" is a name for reach(), "event" a name for play(), and the last three columns are what
// must hold afterwards. A row covers one step from one state, so the set-up's own packets do not
// appear.
void TestCallService::transitionTable_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("event");
    QTest::addColumn<RtcCallState>("to");
    QTest::addColumn<QString>("packet"); // "type reason" of the last packet sent by the event, or ""
    QTest::addColumn<Reason>("reason");
    using S = RtcCallState;
    using R = RtcCallEndReason;
    // The parameter types do work here: {} becomes an empty Reason, which could not be streamed
    // into a row by itself.
    const auto row = [](const char* name, const char* from, const char* event, S to, const char* packet, Reason r) {
        QTest::newRow(name) << from << event << to << packet << r;
    };
    row("idle start", "idle", "start", S::outgoing, "call.invite", {});
    // A start from a finished call clears it first, so the old end reason must be gone; the reset
    // needs no call of its own.
    row("ended start resets first", "ended", "start", S::outgoing, "call.invite", {});
    row("failed start resets first", "failed", "start", S::outgoing, "call.invite", {});
    row("outgoing answer", "outgoing", "answer", S::connecting, "", {});
    row("outgoing malformed answer", "outgoing", "malformed answer", S::failed, "", R::invalidRequest);
    row("outgoing ring timer", "outgoing", "ring timer", S::failed, "call.hangup cancel", R::noAnswer);
    row("outgoing ack offline", "outgoing", "ack offline", S::failed, "", R::offline);
    row("outgoing ack ok", "outgoing", "ack ok", S::outgoing, "", {});
    row("outgoing hangup", "outgoing", "hangup", S::ended, "call.hangup cancel", R::hangup);
    // Our own offer failing counts as mediaFailed, while the peer refusing the remote answer,
    // further down, counts as connectFailed.
    row("idle start, offer fails", "idle", "start failing", S::failed, "call.hangup error", R::mediaFailed);
    row("idle invite", "idle", "invite", S::incoming, "", {});
    row("outgoing invite", "outgoing", "invite", S::outgoing, "call.hangup busy", {});
    row("incoming invite", "incoming", "invite", S::incoming, "call.hangup busy", {});
    row("connected invite", "connected", "invite", S::connected, "call.hangup busy", {});
    row("ended invite", "ended", "invite", S::ended, "call.hangup busy", R::hangup);
    row("incoming accept", "incoming", "accept", S::connecting, "call.answer", {});
    row("incoming accept, answer fails", "incoming", "accept failing", S::failed, "call.hangup error", R::mediaFailed);
    row("incoming decline", "incoming", "decline", S::ended, "call.hangup decline", R::hangup);
    row("incoming hangup", "incoming", "hangup", S::ended, "call.hangup decline", R::hangup);
    row("caller connecting, answer refused", "outgoing", "answer refused", S::failed, "call.hangup error",
        R::connectFailed);
    row("connecting connected", "connecting", "peer connected", S::connected, "", {});
    row("connecting completed", "connecting", "peer completed", S::connected, "", {});
    row("connecting connect timer", "connecting", "connect timer", S::failed, "call.hangup error", R::connectFailed);
    row("connecting peer failed", "connecting", "peer failed", S::failed, "call.hangup error", R::connectFailed);
    row("connected peer failed", "connected", "peer failed", S::failed, "call.hangup error", R::connectFailed);
    row("connected connect timer is gone", "connected", "connect timer", S::connected, "", {});
    row("connecting hangup", "connecting", "hangup", S::ended, "call.hangup hangup", R::hangup);
    row("connected hangup", "connected", "hangup", S::ended, "call.hangup hangup", R::hangup);
    row("outgoing remote decline", "outgoing", "remote decline", S::failed, "", R::declined);
    row("incoming remote cancel", "incoming", "remote cancel", S::ended, "", R::cancelled);
    row("connecting remote hangup", "connecting", "remote hangup", S::ended, "", R::hangup);
    row("connected remote error", "connected", "remote error", S::failed, "", R::error);
    row("ended reset", "ended", "reset", S::idle, "", {});
    row("failed reset", "failed", "reset", S::idle, "", {});
    row("failed retry", "failed", "retry", S::outgoing, "call.invite", {});
    row("idle retry", "idle", "retry", S::idle, "", {});
    row("ended ring timer is gone", "ended", "ring timer", S::ended, "", R::hangup);
}

void TestCallService::transitionTable()
{
    QFETCH(QString, from);
    QFETCH(QString, event);
    QFETCH(RtcCallState, to);
    QFETCH(QString, packet);
    QFETCH(Reason, reason);
    reach(from);
    // Removes what reach() sent, such as the invite of an outgoing call, so the packet compared
    // below comes from the event.
    m_sent.clear();
    play(event);
    QCOMPARE(service().state(), to);
    QCOMPARE(service().endReason(), reason);
    QString last;
    if (!m_sent.isEmpty()) {
        const OvJson& p = m_sent.last();
        last = fromStd(p["type"].get<std::string>());
        // Gives "call.hangup busy" for a hangup and plain "call.invite" for a packet without a
        // reason. With nothing sent the text stays empty, which is what "" in the table means.
        if (p.contains("reason")) last += u' ' + fromStd(p["reason"].get<std::string>());
    }
    QCOMPARE(last, packet);
}

// Each state is reached by the events that lead there, not set directly, so its timers and peer
// exist as they would in a call.
void TestCallService::reach(const QString& state)
{
    if (state == u"idle") return;
    if (state == u"incoming") return receiveInvite();
    if (state == u"connected") {
        // Goes through connecting first, since the report has to come from a peer that accepting
        // the call has made.
        reach(QStringLiteral("connecting"));
        Q_EMIT m_peers.last()->onIceConnectionState(QStringLiteral("connected"));
    } else if (state == u"connecting") {
        receiveInvite();
        QVERIFY(QCoro::waitFor(service().acceptCall()));
    } else {
        // Outgoing, ended and failed all begin with a call to uid 7. Ended then keeps the reason
        // hangup, and failed the reason offline, which is what the rows starting there may still
        // see.
        QVERIFY(QCoro::waitFor(service().startCall(7)));
        if (state == u"ended") service().hangup();
        if (state == u"failed") play(QStringLiteral("ack offline"));
    }
    QCOMPARE(service().state() == RtcCallState::connected, state == u"connected");
}

void TestCallService::play(const QString& event)
{
    // Fills in the current call id and uid 7, so the packet belongs to the call at hand. With no
    // call the id is "none", which matches nothing. The fields come by value, so the caller's
    // object is left alone.
    const auto fromBob = [this](const char* type, OvJson fields) {
        fields["call_id"] = service().callId() ? toStd(*service().callId()) : std::string("none");
        fields["from_uid"] = 7;
        service().handleEvent(QString::fromLatin1(type), fields);
    };
    if (event == u"start") {
        QCoro::waitFor(service().startCall(7));
    } else if (event == u"start failing") {
        m_peerSetup = [](ScriptedPeer& peer) { peer.failOffer = true; };
        QCoro::waitFor(service().startCall(7));
    } else if (event == u"answer") {
        fromBob("call.answer", packet({{"payload", descriptionPayload("answer")}}));
    } else if (event == u"answer refused") {
        // This peer exists already, so the flag goes straight to it. The call first becomes
        // connecting and fails once the peer has refused the answer, hence the polling.
        m_peers.last()->failRemote = true;
        fromBob("call.answer", packet({{"payload", descriptionPayload("answer")}}));
        QTRY_COMPARE(service().state(), RtcCallState::failed);
    } else if (event == u"malformed answer") {
        fromBob("call.answer", packet({{"payload", "sdp"}}));
    } else if (event.startsWith(u"ack ")) {
        // mid(4) cuts off "ack ", so "ack offline" gives the status "offline".
        OvJson ack = packet({{"for", "call.invite"}, {"status", toStd(event.mid(4))}});
        ack["call_id"] = toStd(*service().callId());
        service().handleEvent(QStringLiteral("call.ack"), ack);
    } else if (event == u"ring timer") {
        m_clock.advance(CallService::kRingTimeout);
    } else if (event == u"connect timer") {
        m_clock.advance(CallService::kConnectTimeout);
    } else if (event == u"hangup") {
        service().hangup();
    } else if (event == u"invite") {
        // Another caller, with a call of their own.
        service().handleEvent(QStringLiteral("call.invite"),
                              packet({{"call_id", "c-2"}, {"payload", offerPayload()}, {"from_uid", 9}}));
    } else if (event == u"accept") {
        QCoro::waitFor(service().acceptCall());
    } else if (event == u"accept failing") {
        m_peerSetup = [](ScriptedPeer& peer) { peer.failAnswer = true; };
        QCoro::waitFor(service().acceptCall());
    } else if (event == u"decline") {
        service().declineCall();
    } else if (event.startsWith(u"peer ")) {
        Q_EMIT m_peers.last()->onIceConnectionState(event.mid(5));
    } else if (event.startsWith(u"remote ")) {
        fromBob("call.hangup", packet({{"reason", toStd(event.mid(7))}}));
    } else if (event == u"reset") {
        service().resetFinishedCall();
    } else if (event == u"retry") {
        QCoro::waitFor(service().retryCall());
    } else {
        // A misspelt event must not pass as one that changes nothing, as a row like "ack ok" would
        // allow.
        QFAIL(qPrintable(u"unknown event " + event));
    }
}

void TestCallService::ringTimerRunsThirtySecondsUntilTheAnswer()
{
    QVERIFY(QCoro::waitFor(service().startCall(7)));
    // One millisecond short of the limit the call still rings; the next one ends it. The timer
    // thus fires at the limit, not after it.
    m_clock.advance(CallService::kRingTimeout - std::chrono::milliseconds(1));
    QCOMPARE(service().state(), RtcCallState::outgoing);
    m_clock.advance(std::chrono::milliseconds(1));
    QCOMPARE(service().state(), RtcCallState::failed);
    QCOMPARE(service().endReason(), RtcCallEndReason::noAnswer);
    // The two sides hear different things: here the reason is noAnswer, while the callee is told
    // "cancel".
    QCOMPARE(sent("call.hangup").last()["reason"].get<std::string>(), std::string("cancel"));

    // An answer a moment before the end stops the ring timer; the connect timer takes over.
    QVERIFY(QCoro::waitFor(service().startCall(7)));
    // 29 seconds pass, then the answer comes, then 19 more: 48 in all, beyond the 30 of the ring
    // timer but still within the 20 that the connect timer counts from the answer.
    m_clock.advance(std::chrono::seconds(29));
    service().handleEvent(
        QStringLiteral("call.answer"),
        packet({{"call_id", toStd(*service().callId())}, {"payload", descriptionPayload("answer")}, {"from_uid", 7}}));
    m_clock.advance(std::chrono::seconds(19));
    QCOMPARE(service().state(), RtcCallState::connecting);
    QCOMPARE(m_clock.liveTimers(), 1);
}

void TestCallService::ringTimerWhilePeerIsMadeDisposesIt()
{
    Gate gate;
    // Holds the creation of the peer, so the ring limit can pass while the service is still
    // waiting for it.
    m_gate = &gate;
    auto started = service().startCall(7);
    // The ring timer runs before the peer exists. Once it is seen here, advancing the clock will
    // reach it.
    QTRY_COMPARE(m_clock.liveTimers(), 1);
    m_clock.advance(CallService::kRingTimeout);
    QCOMPARE(service().state(), RtcCallState::failed);
    QCOMPARE(service().endReason(), RtcCallEndReason::noAnswer);
    // The creation now resumes and hands a peer to a call that is already over. The start reports
    // false, sends no invite, and has to dispose of the peer, which has no other owner.
    Q_EMIT gate.open();
    QVERIFY(!QCoro::waitFor(std::move(started)));
    QVERIFY(sent("call.invite").isEmpty());
    QCOMPARE(m_peers.size(), 1);
    QTRY_COMPARE(m_peers.first()->disposals, 1);
}

void TestCallService::connectTimerRunsTwentySecondsUntilConnected()
{
    receiveInvite();
    m_clock.advance(std::chrono::minutes(5)); // an incoming call rings without a timer
    QCOMPARE(service().state(), RtcCallState::incoming);
    QVERIFY(QCoro::waitFor(service().acceptCall()));
    // Connected in the last millisecond before the limit. The five minutes after that show that
    // the timer was stopped rather than merely late.
    m_clock.advance(CallService::kConnectTimeout - std::chrono::milliseconds(1));
    Q_EMIT m_peers.last()->onIceConnectionState(QStringLiteral("connected"));
    QCOMPARE(service().connectedAt(), m_clock.now());
    m_clock.advance(std::chrono::minutes(5));
    QCOMPARE(service().state(), RtcCallState::connected);
    QCOMPARE(m_clock.liveTimers(), 0);
}

void TestCallService::connectTimerAndConnectionStates()
{
    QVERIFY(QCoro::waitFor(service().startCall(7)));
    const std::string id = toStd(*service().callId());
    service().handleEvent(QStringLiteral("call.answer"),
                          packet({{"call_id", id}, {"payload", descriptionPayload("answer")}, {"from_uid", 7}}));
    QCOMPARE(service().state(), RtcCallState::connecting);
    QTRY_COMPARE(m_peers.first()->log.last(), QStringLiteral("remote:v=0 answer"));

    // "disconnected" is not "connected"; the connect timer then ends the call.
    Q_EMIT m_peers.first()->onIceConnectionState(QStringLiteral("disconnected"));
    QCOMPARE(service().state(), RtcCallState::connecting);
    m_clock.advance(CallService::kConnectTimeout);
    QCOMPARE(service().state(), RtcCallState::failed);
    QCOMPARE(service().endReason(), RtcCallEndReason::connectFailed);
    QCOMPARE(sent("call.hangup").last()["reason"].get<std::string>(), std::string("error"));

    // A second call: connected twice keeps the first time; "failed" ends it.
    QVERIFY(QCoro::waitFor(service().startCall(7)));
    service().handleEvent(
        QStringLiteral("call.answer"),
        packet({{"call_id", toStd(*service().callId())}, {"payload", descriptionPayload("answer")}, {"from_uid", 7}}));
    // The second call has its own peer, so last() is needed; a signal from the first would concern
    // the call that failed.
    Q_EMIT m_peers.last()->onIceConnectionState(QStringLiteral("connected"));
    const std::optional<QDateTime> first = service().connectedAt();
    QVERIFY(first);
    // Moves the clock so that a time taken again would differ from the first by one second.
    m_clock.advance(std::chrono::seconds(1));
    Q_EMIT m_peers.last()->onIceConnectionState(QStringLiteral("connected"));
    QCOMPARE(service().connectedAt(), first);
    Q_EMIT m_peers.last()->onIceConnectionState(QStringLiteral("failed"));
    QCOMPARE(service().state(), RtcCallState::failed);
    QCOMPARE(service().endReason(), RtcCallEndReason::connectFailed);
}

void TestCallService::failedOfferEndsAsMediaFailed()
{
    m_peerSetup = [](ScriptedPeer& peer) { peer.failOffer = true; };
    QVERIFY(!QCoro::waitFor(service().startCall(7)));
    QCOMPARE(service().state(), RtcCallState::failed);
    QCOMPARE(service().endReason(), RtcCallEndReason::mediaFailed);
    QCOMPARE(sent("call.hangup").last()["reason"].get<std::string>(), std::string("error"));
    QVERIFY(sent("call.invite").isEmpty());
    QTRY_COMPARE(m_peers.first()->disposals, 1);

    // Accepting with a failing answer ends the same way.
    service().resetFinishedCall();
    // Replaces the earlier set-up, so the next peer fails on the answer and not on an offer.
    m_peerSetup = [](ScriptedPeer& peer) { peer.failAnswer = true; };
    receiveInvite();
    QVERIFY(!QCoro::waitFor(service().acceptCall()));
    QCOMPARE(service().endReason(), RtcCallEndReason::mediaFailed);
}

void TestCallService::retryMakesANewCall()
{
    QVERIFY(!QCoro::waitFor(service().retryCall()));
    QVERIFY(QCoro::waitFor(service().startCall(7)));
    const QString first = *service().callId();
    service().hangup();
    QVERIFY(QCoro::waitFor(service().retryCall()));
    QCOMPARE(service().state(), RtcCallState::outgoing);
    QCOMPARE(service().peerUid(), 7);
    // A fresh id keeps late packets of the first call from being taken for the new one.
    QVERIFY(service().callId() != first);
    QCOMPARE(sent("call.invite").size(), 2);
}

void TestCallService::iceListCachedOnlyWhenTheServerHasOne()
{
    QVERIFY(QCoro::waitFor(service().startCall(7)));
    service().hangup();
    QVERIFY(QCoro::waitFor(service().startCall(7)));
    service().hangup();
    QCOMPARE(m_iceLoads, 2); // none from the server: asked again

    m_serverIce = QList<OvJson>{packet({{"urls", OvJson::array({"stun:127.0.0.1:3478"})}})};
    QVERIFY(QCoro::waitFor(service().startCall(7)));
    service().hangup();
    QVERIFY(QCoro::waitFor(service().startCall(7)));
    // The third start asks and gets a list, the fourth uses the cached one: 2 + 1 + 0 makes 3.
    QCOMPARE(m_iceLoads, 3);
}

void TestCallService::iceListKeepsOnlyStunAndTurn()
{
    // Filled from inside createPeer, which holds it by reference, so it is declared before the
    // service. The shared set-up ignores the server list, which is why this test builds a service
    // of its own.
    std::optional<QList<QVariantMap>> given;
    CallService::Dependencies deps;
    deps.sendPacket = [](const OvJson&) {};
    deps.createPeer = [&](std::optional<QList<QVariantMap>> servers) -> QCoro::Task<CallService::PeerHandle> {
        given = servers;
        co_return CallService::PeerHandle(new ScriptedPeer, [](RtcPeer* p) { p->deleteLater(); });
    };
    deps.loadIceServers = []() -> QCoro::Task<std::optional<QList<OvJson>>> {
        // The first entry has one web address between two usable ones and keeps the two. The
        // second loses its single address, and an entry with none left is dropped as a whole.
        co_return QList<OvJson>{
            packet({{"urls", OvJson::array({"stun:a.test", "http://evil.test", "TURNS:b.test:5349"})},
                    {"username", "u"},
                    {"credential", "c"}}),
            packet({{"urls", OvJson::array({"file:///etc/passwd"})}})};
    };
    CallService local(std::move(deps));
    QVERIFY(QCoro::waitFor(local.startCall(7)));
    QVERIFY(given);
    QCOMPARE(given->size(), 1);
    // The scheme is matched without regard to case, and the address is passed on as written.
    QCOMPARE(given->first().value("urls").toStringList(), (QStringList{"stun:a.test", "TURNS:b.test:5349"}));
    QCOMPARE(given->first().value("credential").toString(), QStringLiteral("c"));
}

void TestCallService::signOutHangsUpAndForgetsTheIceList()
{
    service().init();
    m_serverIce = QList<OvJson>{packet({{"urls", OvJson::array({"turn:127.0.0.1:3478"})}, {"credential", "secret"}})};
    QVERIFY(QCoro::waitFor(service().startCall(7)));
    QCOMPARE(m_iceLoads, 1);
    m_sent.clear();
    Q_EMIT AuthState::instance().signingOut();
    QCOMPARE(service().state(), RtcCallState::ended);
    QCOMPARE(sent("call.hangup").size(), 1);
    QCOMPARE(sent("call.hangup").first()["reason"].get<std::string>(), std::string("cancel"));
    QVERIFY(QCoro::waitFor(service().startCall(7)));
    // The list was cached after the first start, so without the sign-out this would still be 1. It
    // can hold credentials, which must not carry over to the next account.
    QCOMPARE(m_iceLoads, 2);
}

ORVANE_TEST_MAIN(TestCallService)
#include "tst_features_call_service.moc"
