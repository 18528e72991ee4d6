/*
 * Runs one call at a time as a state machine: idle, outgoing or incoming, connecting, connected,
 * then ended or failed until resetFinishedCall() brings it back to idle. Packets from the other
 * side come in through handleEvent() and go out through send(), while an RtcPeer does the media
 * work in coroutines. Since a call can end during an await, the coroutines keep a copy of the call
 * id and compare it with m_callId before they touch the call again. finishCall() is where a call
 * ends: it clears the ids, tells the listeners and releases the peer. A hangup packet has to be
 * sent before it, while the ids are still there.
 */
#include "features/calls/call_service.h"

#include "api/ov_api_client.h"
#include "chat/chat_ws_event.h"
#include "chat/chat_ws_service.h"
#include "features/calls/real_rtc_peer.h"
#include "features/calls/rtc_media_rules.h"
#include "features/calls/rtc_video_renderer.h"
#include "session/auth_state.h"

#include <QLoggingCategory>

#include <exception>

Q_LOGGING_CATEGORY(lcCallService, "CallService")

namespace {

// Limits on what another user can make this client hold: a call id, one
// session description, one candidate line, and the candidates that wait for
// the remote description. Real values stay far below them.
constexpr qsizetype kMaxCallIdLength = 128;
// 65536, compared with QString::size(), so it counts UTF-16 units and not bytes.
constexpr qsizetype kMaxSdpLength = 64 * 1024;
constexpr qsizetype kMaxCandidateLength = 2048;
constexpr qsizetype kMaxQueuedCandidates = 256;

// Takes JSON integers alone: 7 is read, while "7" and 7.0 give nothing, as does a missing key.
std::optional<qint64> integerField(const OvJson& packet, const char* key)
{
    const auto it = packet.find(key);
    if (it == packet.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<qint64>();
}

// A description payload {"sdp": text, ...}; none when malformed.
std::optional<OvJson> descriptionPayload(const OvJson& packet)
{
    const auto it = packet.find("payload");
    if (it == packet.end() || !it->is_object()) return std::nullopt;
    const std::optional<QString> sdp = jsonString(*it, "sdp");
    // A text of exactly the limit still passes. The whole object is returned, not just the text,
    // so its other fields reach the engine too.
    if (!sdp || sdp->size() > kMaxSdpLength) return std::nullopt;
    return *it;
}

// The engine's maps in the packets' key order.
OvJson descriptionJson(const QVariantMap& description)
{
    // A field the engine did not give becomes an empty string here, since an invalid QVariant
    // converts to one.
    OvJson json = OvJson::object();
    json["sdp"] = toStd(description.value(QStringLiteral("sdp")).toString());
    json["sdp_type"] = toStd(description.value(QStringLiteral("sdp_type")).toString());
    return json;
}

OvJson candidateJson(const QVariantMap& candidate)
{
    OvJson json = OvJson::object();
    json["candidate"] = toStd(candidate.value(QStringLiteral("candidate")).toString());
    const QVariant mid = candidate.value(QStringLiteral("sdpMid"));
    // A missing mid or line index is sent as null, not as "" or 0: 0 is a real index and means the
    // first media section.
    json["sdpMid"] = mid.isValid() && !mid.isNull() ? OvJson(toStd(mid.toString())) : OvJson(nullptr);
    const QVariant line = candidate.value(QStringLiteral("sdpMLineIndex"));
    json["sdpMLineIndex"] = line.isValid() && !line.isNull() ? OvJson(line.toLongLong()) : OvJson(nullptr);
    return json;
}

// The texts and integers of a packet's object (what the engine reads of it).
QVariantMap variantMap(const OvJson& object)
{
    QVariantMap map;
    // Booleans, fractions, arrays and nested objects are left out. A null stays in the map as an
    // invalid QVariant under its key.
    for (const auto& [key, value] : object.items()) {
        if (value.is_string())
            map.insert(fromStd(key), fromStd(value.get<std::string>()));
        else if (value.is_number_integer())
            map.insert(fromStd(key), value.get<qint64>());
        else if (value.is_null())
            map.insert(fromStd(key), QVariant());
    }
    return map;
}

} // namespace

// Turns the server's list into the engine's form and drops what cannot be used. An entry with two
// URLs of which one is refused keeps the other; an entry left without a URL is skipped, so the
// result may be empty.
QList<QVariantMap> CallService::acceptedIceServers(const QList<OvJson>& servers)
{
    QList<QVariantMap> accepted;
    for (const OvJson& server : servers) {
        if (!server.is_object()) continue;
        QStringList urls;
        for (const OvJson& url : server.value("urls", OvJson::array())) {
            if (url.is_string() && rtc::isIceServerUrl(fromStd(url.get<std::string>()).trimmed()))
                urls << fromStd(url.get<std::string>());
        }
        if (urls.isEmpty()) continue;
        QVariantMap entry;
        entry.insert(QStringLiteral("urls"), urls);
        // Added when present as texts; an entry without them simply has no such keys.
        for (const char* key : {"username", "credential"}) {
            if (const std::optional<QString> text = jsonString(server, key)) entry.insert(QLatin1String(key), *text);
        }
        accepted.append(entry);
    }
    return accepted;
}

namespace {

CallService::Dependencies programDependencies()
{
    CallService::Dependencies deps;
    deps.createPeer = [](std::optional<QList<QVariantMap>> iceServers) -> QCoro::Task<CallService::PeerHandle> {
        std::shared_ptr<RealRtcPeer> peer = co_await RealRtcPeer::create(true, std::move(iceServers));
        co_return CallService::PeerHandle(std::move(peer));
    };
    deps.loadIceServers = []() -> QCoro::Task<std::optional<QList<OvJson>>> {
        const std::optional<OvServerConfig> config = co_await OvApiClient::instance().server().fetchServerInfo();
        // An empty list counts as none, the same as a failed fetch, so iceServers() has a single
        // case to handle.
        if (!config || config->iceServers.isEmpty()) co_return std::nullopt;
        co_return config->iceServers;
    };
    return deps;
}

} // namespace

CallService& CallService::instance()
{
    // Made on first use and held by a plain pointer, so no destructor runs for it at program exit
    // and the reference stays valid during shutdown.
    static CallService* service = new CallService(programDependencies());
    return *service;
}

// The old connection is cut first, so that events come from one socket at a time. With null the
// service receives nothing more from a socket and has none to send through.
void CallService::useSocket(ChatWsService* ws)
{
    QObject::disconnect(m_wsEvents);
    m_ws = ws;
    if (ws)
        m_wsEvents = connect(ws, &ChatWsService::eventReceived, this,
                             [this](const ChatWsEvent& event) { handleEvent(event.type, event.data); });
}

CallService::CallService(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)), m_random(QRandomGenerator::securelySeeded())
{}

CallService::~CallService() = default;

void CallService::init()
{
    // A second run would connect the handlers twice and run them twice for each signal.
    if (m_initialised) return;
    m_initialised = true;
    // Signing out or another user signing in ends the call, and the server's
    // ICE list (which may hold credentials) is forgotten.
    connect(&AuthState::instance(), &AuthState::signingOut, this, [this] {
        m_cachedIceServers.reset();
        if (isBusy()) hangup();
    });
    connect(&AuthState::instance(), &AuthState::changed, this, &CallService::onSignedInUserChanged);
}

void CallService::onSignedInUserChanged()
{
    // The signal can also come without a change of user, and the call then goes on. m_sessionUid
    // is the uid that was signed in when the latest call started or came in.
    if (AuthState::instance().uid() == m_sessionUid) return;
    m_cachedIceServers.reset();
    if (isBusy()) hangup();
}

// Ended and failed do not count as busy here, although onInvite() still turns an invite away in
// those states because it asks for idle.
bool CallService::isBusy() const
{
    return m_state == RtcCallState::outgoing || m_state == RtcCallState::incoming ||
           m_state == RtcCallState::connecting || m_state == RtcCallState::connected;
}

// Joins the time in milliseconds, the own uid and a random number: 1000, 42 and 7 give
// "1000-42-7". Without a uid the middle part is "u". The random number lies between 0 and
// 2147483646.
QString CallService::makeCallId(std::optional<qint64> ownUid, QRandomGenerator& random)
{
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const QString own = ownUid ? QString::number(*ownUid) : QStringLiteral("u");
    const quint32 draw = random.bounded(quint32(2147483647));
    return QStringLiteral("%1-%2-%3").arg(ms).arg(own).arg(draw);
}

void CallService::handleEvent(const QString& type, const OvJson& packet)
{
    // The handlers look up fields by key, so anything but an object is refused once here. Packet
    // types not listed below are ignored.
    if (!packet.is_object()) return;
    if (type == QLatin1String("call.invite"))
        onInvite(packet);
    else if (type == QLatin1String("call.answer"))
        onAnswer(packet);
    else if (type == QLatin1String("call.ice"))
        onIce(packet);
    else if (type == QLatin1String("call.hangup"))
        onHangup(packet);
    else if (type == QLatin1String("call.ack"))
        onAck(packet);
}

void CallService::send(const char* type, const QString& callId, qint64 targetUid, const char* key, OvJson value)
{
    OvJson packet = OvJson::object();
    packet["type"] = type;
    packet["call_id"] = toStd(callId);
    packet["target_uid"] = targetUid;
    packet[key] = std::move(value);
    // An injected sender takes precedence over the socket. With neither, the packet is dropped
    // without an error.
    if (m_deps.sendPacket)
        m_deps.sendPacket(packet);
    else if (m_ws)
        m_ws->sendEncryptedPacket(packet);
}

// Sends the offer or the answer first and then the candidates held back until now, in the order
// they were found. With three candidates found while the offer was made, one invite and three
// call.ice packets go out. Later candidates are sent directly, because m_descriptionSent is set.
void CallService::sendDescription(const char* type, const QString& callId, qint64 targetUid, OvJson description)
{
    send(type, callId, targetUid, "payload", std::move(description));
    m_descriptionSent = true;
    const QList<OvJson> held = std::exchange(m_localCandidates, {});
    for (const OvJson& candidate : held)
        send("call.ice", callId, targetUid, "candidate", candidate);
}

// Reads the ids of the current call, so it has to run before finishCall(), which clears them;
// afterwards it would send nothing.
void CallService::sendHangup(const char* reason)
{
    if (!m_callId || !m_peerUid) return;
    send("call.hangup", *m_callId, *m_peerUid, "reason", reason);
}

// Gives the list for a new peer and does not fail the call: an error or a list without usable
// entries gives none.
QCoro::Task<std::optional<QList<QVariantMap>>> CallService::iceServers()
{
    if (m_cachedIceServers) co_return std::as_const(m_cachedIceServers);
    std::optional<QList<OvJson>> loaded;
    try {
        if (m_deps.loadIceServers) loaded = co_await m_deps.loadIceServers();
    } catch (const std::exception& e) {
        qCWarning(lcCallService) << "Failed to fetch ICE servers; using local defaults" << e.what();
        loaded.reset();
    }
    std::optional<QList<QVariantMap>> accepted;
    if (loaded) {
        QList<QVariantMap> servers = acceptedIceServers(*loaded);
        if (!servers.isEmpty()) accepted = std::move(servers);
    }
    // With nothing usable the cache stays empty, so the next call asks the server again; a usable
    // list is kept until the user changes or signs out.
    m_cachedIceServers = accepted;
    co_return accepted;
}

// Forgets what belongs to one negotiation: timers, the stored offer, both candidate lists and
// their flags. State, ids, peer and connection time are left to the caller.
void CallService::clearSession()
{
    m_ringTimer.reset();
    m_connectTimer.reset();
    m_remoteOffer.reset();
    m_candidateQueue.clear();
    m_remoteDescriptionSet = false;
    m_localCandidates.clear();
    m_descriptionSent = false;
}

// Starts the disposal without waiting for it. The task is kept in m_pendingDisposal so that
// startCall() can wait until the old devices are free before it opens them again.
void CallService::releasePeer(PeerHandle peer)
{
    if (!peer) return;
    // The peer is kept alive until its disposal finished.
    m_pendingDisposal = [](PeerHandle held) -> QCoro::Task<void> { co_await held->dispose(); }(std::move(peer));
}

// Returns true once the invite has been sent, not when the other side answers. False means that
// another call was in the way, that making the peer or the offer failed, or that the call ended
// meanwhile.
QCoro::Task<bool> CallService::startCall(qint64 uid)
{
    if (m_state == RtcCallState::ended || m_state == RtcCallState::failed) resetFinishedCall();
    if (m_state != RtcCallState::idle) co_return false;
    QPointer<CallService> self(this);
    // Taken out of the member before the await, so that the same disposal is not awaited twice.
    if (std::optional<QCoro::Task<void>> pending = std::exchange(m_pendingDisposal, std::nullopt)) {
        co_await std::move(*pending);
        if (!self) co_return false;
        // Another call began while the old devices were being released.
        if (m_state != RtcCallState::idle) co_return false;
    }
    clearSession();
    m_connectedAt.reset();
    releasePeer(std::exchange(m_peer, nullptr));

    m_state = RtcCallState::outgoing;
    m_peerUid = uid;
    m_lastPeerUid = uid;
    m_sessionUid = AuthState::instance().uid();
    // The local copy marks this attempt. finishCall() clears m_callId and a new call sets another,
    // so a difference after an await means that this attempt is over.
    const QString callId = makeCallId(m_sessionUid, m_random);
    m_callId = callId;
    m_micEnabled = true;
    m_cameraEnabled = true;
    m_endReason.reset();
    // Announced before the slow work, so that the page can show the outgoing call while the peer
    // is still being made.
    Q_EMIT changed();
    startRingTimer();

    PeerHandle peer;
    bool attached = false;
    std::optional<OvJson> offer;
    QString failure;
    try {
        std::optional<QList<QVariantMap>> servers = co_await iceServers();
        if (!self) co_return false;
        peer = co_await m_deps.createPeer(std::move(servers));
        if (!self) co_return false;
        // The user may have hung up while the devices were opened; the new peer is then not
        // attached and is released below.
        if (peer && m_state == RtcCallState::outgoing && m_callId == callId) {
            attachPeer(peer);
            attached = true;
            const QVariantMap description = co_await peer->createOffer();
            offer = descriptionJson(description);
        }
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return false;
    // A null peer without an exception is treated as a failure as well.
    if (failure.isEmpty() && !peer) failure = QStringLiteral("no peer");
    if (!failure.isEmpty()) {
        qCWarning(lcCallService) << "CallService.startCall failed" << failure;
        // If the call is still this one, finishCall() also releases an attached peer. If it is
        // not, the end of that call has already done so, and just a peer that was not attached is
        // left to release.
        if (m_callId == callId) {
            send("call.hangup", callId, uid, "reason", "error");
            finishCall(true, RtcCallEndReason::mediaFailed);
        } else if (peer && !attached) {
            releasePeer(peer);
        }
        co_return false;
    }
    if (m_state != RtcCallState::outgoing || m_callId != callId || m_peer != peer) {
        // The call ended (or changed) while the peer was being made; a peer
        // never attached is released here, an attached one by the end.
        if (!attached) releasePeer(peer);
        co_return false;
    }
    // The offer has a value here: m_peer equals peer only after attachPeer(), and an error in
    // createOffer() has already returned above.
    sendDescription("call.invite", callId, uid, *offer);
    co_return true;
}

void CallService::onInvite(const OvJson& packet)
{
    // Without a sender and a usable call id there is nobody to reply to, so such packets are
    // dropped silently. Later refusals do send a hangup, addressed with the id and uid from the
    // packet.
    const std::optional<qint64> from = integerField(packet, "from_uid");
    const std::optional<QString> callId = jsonString(packet, "call_id");
    if (!from || !callId || callId->isEmpty() || callId->size() > kMaxCallIdLength) return;
    // No one calls as nobody, and this client never answers its own user.
    if (*from <= 0 || *from == AuthState::instance().uid()) return;
    const std::optional<OvJson> payload = descriptionPayload(packet);
    if (!payload) {
        send("call.hangup", *callId, *from, "reason", "cancel");
        return;
    }
    // A finished call that is still on display counts as busy too, until resetFinishedCall() is
    // called.
    if (m_state != RtcCallState::idle) {
        send("call.hangup", *callId, *from, "reason", "busy");
        return;
    }
    m_state = RtcCallState::incoming;
    m_peerUid = from;
    m_callId = callId;
    m_sessionUid = AuthState::instance().uid();
    // Just stored: the peer is made when the user accepts. Candidates that arrive before that wait
    // in m_candidateQueue.
    m_remoteOffer = payload;
    Q_EMIT changed();
    // Called last, when the state and ids are complete, so that the callback can open a page that
    // reads them.
    if (onIncomingCall) onIncomingCall(*from, true);
}

// Returns true once the answer has been sent. The state turns to connecting at once, so a second
// click on Accept finds the call no longer incoming and does nothing.
QCoro::Task<bool> CallService::acceptCall()
{
    if (m_state != RtcCallState::incoming) co_return false;
    if (!m_remoteOffer) {
        finishCall(true, RtcCallEndReason::error);
        co_return false;
    }
    m_ringTimer.reset();
    m_connectTimer.reset();
    m_micEnabled = true;
    m_cameraEnabled = true;
    m_state = RtcCallState::connecting;
    Q_EMIT changed();
    startConnectTimer();
    // Copied because finishCall() clears both members if the call ends during one of the awaits.
    const QString callId = *m_callId;
    const OvJson offer = *m_remoteOffer;
    QPointer<CallService> self(this);

    PeerHandle peer;
    bool attached = false;
    QString failure;
    bool sent = false;
    try {
        std::optional<QList<QVariantMap>> servers = co_await iceServers();
        if (!self) co_return false;
        peer = co_await m_deps.createPeer(std::move(servers));
        if (!self) co_return false;
        // Thrown so that a missing peer takes the same path as an engine error.
        if (!peer) throw std::runtime_error("no peer");
        if (m_state != RtcCallState::connecting || m_callId != callId) {
            releasePeer(peer);
            co_return false;
        }
        attachPeer(peer);
        attached = true;
        // The order is fixed by WebRTC: the remote description has to be in place before
        // candidates can be added and an answer can be created.
        co_await peer->setRemoteDescription(variantMap(offer));
        if (!self) co_return false;
        if (m_callId != callId) co_return false;
        // From here on onIce() hands new candidates straight to the peer, so the queue takes no
        // more and can be emptied.
        m_remoteDescriptionSet = true;
        co_await applyQueuedCandidates(peer);
        if (!self) co_return false;
        const QVariantMap answer = co_await peer->createAnswer();
        if (!self) co_return false;
        if (m_callId != callId || !m_peerUid) co_return false;
        sendDescription("call.answer", callId, *m_peerUid, descriptionJson(answer));
        sent = true;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return false;
    if (!failure.isEmpty()) {
        qCWarning(lcCallService) << "CallService.acceptCall failed" << failure;
        if (m_callId == callId) {
            // The ids are still needed for the packet, so it goes out before finishCall().
            sendHangup("error");
            finishCall(true, RtcCallEndReason::mediaFailed);
        } else if (peer && !attached) {
            releasePeer(peer);
        }
        co_return false;
    }
    co_return sent;
}

// Hands over the waiting candidates in the order of arrival. The conditions are read again after
// each await, since the call may have ended and the service may be gone by then. The peer is
// passed by value, which keeps it alive meanwhile.
QCoro::Task<void> CallService::applyQueuedCandidates(PeerHandle peer)
{
    QPointer<CallService> self(this);
    while (self && m_peer == peer && !m_candidateQueue.isEmpty()) {
        const OvJson candidate = m_candidateQueue.takeFirst();
        try {
            co_await peer->addCandidate(variantMap(candidate));
        } catch (const std::exception&) {
            // A candidate the engine refuses is skipped.
        }
    }
}

// Ends as hangup and not as declined, which is the reason shown to the caller when this packet
// reaches them.
void CallService::declineCall()
{
    if (m_state != RtcCallState::incoming) return;
    sendHangup("decline");
    finishCall(false, RtcCallEndReason::hangup);
}

void CallService::hangup()
{
    if (!isBusy()) return;
    // The other side picks its text from this word: "decline" for a call not taken, "cancel" for
    // one withdrawn while ringing, "hangup" for one already accepted.
    sendHangup(m_state == RtcCallState::incoming ? "decline" : m_state == RtcCallState::outgoing ? "cancel" : "hangup");
    finishCall(false, RtcCallEndReason::hangup);
}

void CallService::onAnswer(const OvJson& packet)
{
    if (m_state != RtcCallState::outgoing) return;
    // Both ids have to match, so a late answer to an earlier call, or one from another user, does
    // not touch this call.
    if (integerField(packet, "from_uid") != m_peerUid || jsonString(packet, "call_id") != m_callId) return;
    const std::optional<OvJson> payload = descriptionPayload(packet);
    if (!payload) {
        finishCall(true, RtcCallEndReason::invalidRequest);
        return;
    }
    m_ringTimer.reset();
    m_state = RtcCallState::connecting;
    Q_EMIT changed();
    startConnectTimer();
    // Not awaited. The payload and the id are passed by value, so they stay valid after this
    // handler returns.
    applyRemoteAnswer(*payload, *m_callId);
}

QCoro::Task<void> CallService::applyRemoteAnswer(OvJson payload, QString callId)
{
    PeerHandle peer = m_peer;
    if (!peer) co_return;
    QPointer<CallService> self(this);
    QString failure;
    try {
        co_await peer->setRemoteDescription(variantMap(payload));
        if (!self || m_callId != callId) co_return;
        m_remoteDescriptionSet = true;
        co_await applyQueuedCandidates(peer);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // A failure matters just while the same call is still on; after its end there is nothing left
    // to report.
    if (!self || failure.isEmpty() || m_callId != callId) co_return;
    qCWarning(lcCallService) << "CallService._applyRemote failed" << failure;
    sendHangup("error");
    finishCall(true, RtcCallEndReason::connectFailed);
}

void CallService::onIce(const OvJson& packet)
{
    // The test for m_peerUid comes first because two empty optionals are equal: without a call, a
    // packet lacking both fields would otherwise match.
    if (!m_peerUid || integerField(packet, "from_uid") != m_peerUid || jsonString(packet, "call_id") != m_callId)
        return;
    const auto it = packet.find("candidate");
    if (it == packet.end() || !it->is_object()) return;
    // A missing candidate text counts as empty and passes.
    if (jsonString(*it, "candidate").value_or(QString()).size() > kMaxCandidateLength) return;
    // Candidates can overtake the description or arrive before the user accepts. They are queued
    // until the description is set; once 256 are waiting, further ones are dropped.
    if (!m_peer || !m_remoteDescriptionSet) {
        if (m_candidateQueue.size() < kMaxQueuedCandidates) m_candidateQueue.append(*it);
        return;
    }
    // The peer is a parameter, so it lives until the candidate is handled even if the call ends
    // meanwhile.
    [](PeerHandle peer, QVariantMap candidate) -> QCoro::Task<void> {
        try {
            co_await peer->addCandidate(std::move(candidate));
        } catch (const std::exception&) {
            // Candidate failures never end a call.
        }
    }(m_peer, variantMap(*it));
}

void CallService::onHangup(const OvJson& packet)
{
    if (!m_peerUid || integerField(packet, "from_uid") != m_peerUid || jsonString(packet, "call_id") != m_callId)
        return;
    // decline, busy and error end the call as failed; cancel, hangup and unknown or missing words
    // end it as ended. The page shows the same view for both and differs in the reason.
    const QString reason = jsonString(packet, "reason").value_or(QString());
    if (reason == QLatin1String("decline"))
        finishCall(true, RtcCallEndReason::declined);
    else if (reason == QLatin1String("busy"))
        finishCall(true, RtcCallEndReason::busy);
    else if (reason == QLatin1String("cancel"))
        finishCall(false, RtcCallEndReason::cancelled);
    else if (reason == QLatin1String("error"))
        finishCall(true, RtcCallEndReason::error);
    else
        finishCall(false, RtcCallEndReason::hangup);
}

// Reads the reply to the invite. The statuses listed here end the call at once; another status
// leaves it ringing until an answer, a hangup or the ring timeout.
void CallService::onAck(const OvJson& packet)
{
    if (m_state != RtcCallState::outgoing || !m_callId || jsonString(packet, "call_id") != m_callId) return;
    if (jsonString(packet, "for") != QLatin1String("call.invite")) return;
    const QString status = jsonString(packet, "status").value_or(QString());
    if (status == QLatin1String("offline"))
        finishCall(true, RtcCallEndReason::offline);
    else if (status == QLatin1String("not_friends"))
        finishCall(true, RtcCallEndReason::notFriends);
    else if (status == QLatin1String("rate_limited"))
        finishCall(true, RtcCallEndReason::rateLimited);
    else if (status == QLatin1String("invalid_target") || status == QLatin1String("invalid_call_id") ||
             status == QLatin1String("invalid_request"))
        finishCall(true, RtcCallEndReason::invalidRequest);
}

// Makes the peer the current one and starts with empty candidate state. The handlers compare it
// with m_peer, so signals from a peer that has been replaced or released are ignored.
void CallService::attachPeer(PeerHandle peer)
{
    m_peer = peer;
    m_remoteDescriptionSet = false;
    m_localCandidates.clear();
    m_descriptionSent = false;
    // The handlers capture the raw pointer: a shared one would be held by the peer's own
    // connections and keep the peer alive.
    RtcPeer* raw = peer.get();
    connect(raw, &RtcPeer::onIceCandidate, this, [this, raw](const QVariantMap& candidate) {
        if (m_peer.get() != raw || m_state == RtcCallState::idle || !m_callId || !m_peerUid) return;
        // The other side does not know the call before the invite, so candidates wait until
        // sendDescription() has sent it.
        if (!m_descriptionSent) {
            m_localCandidates.append(candidateJson(candidate));
            return;
        }
        send("call.ice", *m_callId, *m_peerUid, "candidate", candidateJson(candidate));
    });
    connect(raw, &RtcPeer::onIceConnectionState, this, [this, raw](const QString& name) {
        if (m_peer.get() == raw) onConnectionState(name);
    });
    connect(raw, &RtcPeer::onRemoteTrack, this, [this, raw] {
        // Makes the page ask for remoteVideo() again.
        if (m_peer.get() == raw) Q_EMIT changed();
    });
}

void CallService::onConnectionState(const QString& name)
{
    if (name == QLatin1String("connected") || name == QLatin1String("completed")) {
        m_connectTimer.reset();
        // The engine may report "connected" and later "completed"; the second one finds the call
        // already connected and changes nothing.
        if (m_state != RtcCallState::connecting) return;
        m_state = RtcCallState::connected;
        if (!m_connectedAt) m_connectedAt = clock().now();
        Q_EMIT changed();
    } else if (name == QLatin1String("failed")) {
        // Connection names not handled here, such as a passing "disconnected", leave the call as
        // it is.
        if (m_state != RtcCallState::connecting && m_state != RtcCallState::connected) return;
        sendHangup("error");
        finishCall(true, RtcCallEndReason::connectFailed);
    }
}

void CallService::startRingTimer()
{
    m_ringTimer = clock().startTimer(kRingTimeout, [this] { onRingTimeout(); });
}

void CallService::startConnectTimer()
{
    m_connectTimer = clock().startTimer(kConnectTimeout, [this] { onConnectTimeout(); });
}

void CallService::onRingTimeout()
{
    // Does nothing if the call was answered or ended before the timeout came.
    if (m_state != RtcCallState::outgoing) return;
    sendHangup("cancel");
    finishCall(true, RtcCallEndReason::noAnswer);
}

void CallService::onConnectTimeout()
{
    // Likewise without effect once the call is connected or over.
    if (m_state != RtcCallState::connecting) return;
    sendHangup("error");
    finishCall(true, RtcCallEndReason::connectFailed);
}

// The one way a call ends, by either side, an error or a timeout. A second end of the same call is
// ignored, so the first reason stays.
void CallService::finishCall(bool failed, RtcCallEndReason reason)
{
    if (m_state == RtcCallState::ended || m_state == RtcCallState::failed) return;
    m_ringTimer.reset();
    m_connectTimer.reset();
    PeerHandle peer = std::exchange(m_peer, nullptr);
    // Kept after the ids are cleared: retryCall() dials it, and the page uses it to tell whether
    // the finished call is its own.
    if (m_peerUid) m_lastPeerUid = m_peerUid;
    m_state = failed ? RtcCallState::failed : RtcCallState::ended;
    m_endReason = reason;
    m_peerUid.reset();
    m_callId.reset();
    clearSession();
    // Sent when the state is final but before the peer is disposed of, so that the page can delete
    // its video widgets first.
    Q_EMIT changed();
    releasePeer(std::move(peer));
}

// Works from ended and failed alone, so a call in progress cannot be wiped by it. m_lastPeerUid is
// left in place.
void CallService::resetFinishedCall()
{
    if (m_state != RtcCallState::ended && m_state != RtcCallState::failed) return;
    m_state = RtcCallState::idle;
    m_peerUid.reset();
    m_callId.reset();
    clearSession();
    m_endReason.reset();
    m_connectedAt.reset();
    Q_EMIT changed();
}

QCoro::Task<bool> CallService::retryCall()
{
    if (!m_lastPeerUid) co_return false;
    resetFinishedCall();
    const qint64 uid = *m_lastPeerUid;
    const bool started = co_await startCall(uid);
    co_return started;
}

QCoro::Task<void> CallService::toggleMute()
{
    co_await toggleTrack(&CallService::m_micEnabled, &RtcPeer::setMicEnabled, "CallService.toggleMute failed");
}

QCoro::Task<void> CallService::toggleCamera()
{
    co_await toggleTrack(&CallService::m_cameraEnabled, &RtcPeer::setCameraEnabled, "CallService.toggleCamera failed");
}

// Shared by microphone and camera: the caller names the flag and the matching peer method through
// member pointers.
QCoro::Task<void> CallService::toggleTrack(bool CallService::*flag, QCoro::Task<> (RtcPeer::*apply)(bool),
                                           const char* failure)
{
    PeerHandle peer = m_peer;
    if (!peer) co_return;
    this->*flag = !(this->*flag);
    const bool enabled = this->*flag;
    QPointer<CallService> self(this);
    try {
        co_await ((*peer).*apply)(enabled);
    } catch (const std::exception& e) {
        qCWarning(lcCallService) << failure << e.what();
    }
    // Sent after an error as well, because the button has flipped itself on the click and has to
    // be set from the flag again.
    if (self) Q_EMIT changed();
}

QCoro::Task<void> CallService::switchCamera(QString deviceId)
{
    PeerHandle peer = m_peer;
    if (!peer) co_return;
    try {
        co_await peer->switchCamera(std::move(deviceId));
    } catch (const std::exception& e) {
        qCWarning(lcCallService) << "CallService.switchCamera failed" << e.what();
        // Passed on so that the caller can tell the user; without a peer the method returns
        // quietly instead.
        throw;
    }
}

QCoro::Task<QList<RtcCameraDevice>> CallService::listCameras()
{
    // The local copy keeps the peer alive during the await, even if the call ends meanwhile.
    PeerHandle peer = m_peer;
    if (!peer) co_return QList<RtcCameraDevice>{};
    QList<RtcCameraDevice> cameras = co_await peer->listCameras();
    co_return cameras;
}

// Null until a peer is attached and again after the call, so callers have to check the result.
RtcVideoPreview* CallService::localVideo(QWidget* parent)
{
    return m_peer ? m_peer->localVideo(parent) : nullptr;
}

RtcVideoPreview* CallService::remoteVideo(QWidget* parent)
{
    return m_peer ? m_peer->remoteVideo(parent) : nullptr;
}
