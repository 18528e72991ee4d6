#pragma once

#include "base/ov_json.h"
#include "features/calls/rtc_peer.h"
#include "session/session_clock.h"

#include <QDateTime>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRandomGenerator>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ChatWsService;
struct ChatWsEvent;

// Where the one call session stands.
enum class RtcCallState { idle, outgoing, incoming, connecting, connected, ended, failed };

// Why the last call finished; the call screen picks its text by this order.
enum class RtcCallEndReason {
    hangup,
    declined,
    busy,
    noAnswer,
    offline,
    notFriends,
    rateLimited,
    invalidRequest,
    connectFailed,
    mediaFailed,
    cancelled,
    error
};

// One one-to-one video call at a time with another user: the signalling
// packets over the chat socket ("call.invite", "call.answer", "call.ice",
// "call.hangup", and the server's "call.ack"), the media through one peer,
// the 30 s ring and 20 s connect timers and why a call ended. A call in
// progress ends with a hang-up when the user signs out or changes.
class CallService : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRingTimeout{30000};
    static constexpr std::chrono::milliseconds kConnectTimeout{20000};

    using PeerHandle = std::shared_ptr<RtcPeer>;
    // What the service needs from the program: a packet sender (none: the
    // session's chat socket handed over by useSocket()), a peer factory (video
    // always asked for; the server's ICE list or none) and the loader of the
    // server's ICE list (none when it has none).
    struct Dependencies {
        std::function<void(const OvJson& packet)> sendPacket;
        std::function<QCoro::Task<PeerHandle>(std::optional<QList<QVariantMap>> iceServers)> createPeer;
        std::function<QCoro::Task<std::optional<QList<OvJson>>>()> loadIceServers;
    };

    static CallService& instance();
    explicit CallService(Dependencies dependencies, QObject* parent = nullptr);
    ~CallService() override;

    // Replaces what the service needs (tests give a scripted peer).
    void setDependencies(Dependencies dependencies) { m_deps = std::move(dependencies); }

    // Subscribes to the sign-in state; later calls do nothing.
    void init();
    // The signed-in session's chat socket (null when it ends): its call
    // packets come in here and the program's packets go out over it.
    void useSocket(ChatWsService* ws);
    // One event of the chat socket (the call packets; anything else is ignored).
    void handleEvent(const QString& type, const OvJson& packet);

    QCoro::Task<bool> startCall(qint64 uid);
    QCoro::Task<bool> acceptCall();
    void declineCall();
    void hangup();
    QCoro::Task<bool> retryCall();
    void resetFinishedCall();
    QCoro::Task<void> toggleMute();
    QCoro::Task<void> toggleCamera();
    QCoro::Task<void> switchCamera(QString deviceId);
    QCoro::Task<QList<RtcCameraDevice>> listCameras();
    // Fresh views of the local capture and the remote video; null without a
    // peer (and the remote one before the first remote track).
    RtcVideoPreview* localVideo(QWidget* parent = nullptr);
    RtcVideoPreview* remoteVideo(QWidget* parent = nullptr);

    RtcCallState state() const { return m_state; }
    std::optional<qint64> peerUid() const { return m_peerUid; }
    // The other party of the last call started or finished (for a retry).
    std::optional<qint64> lastPeerUid() const { return m_lastPeerUid; }
    std::optional<QString> callId() const { return m_callId; }
    std::optional<RtcCallEndReason> endReason() const { return m_endReason; }
    bool micEnabled() const { return m_micEnabled; }
    bool cameraEnabled() const { return m_cameraEnabled; }
    std::optional<QDateTime> connectedAt() const { return m_connectedAt; }
    bool hasPeer() const { return m_peer != nullptr; }
    // True in the states of a call in progress (outgoing to connected).
    bool isBusy() const;

    // Called with the caller's uid (isIncoming true) after an invite was taken.
    std::function<void(qint64 uid, bool isIncoming)> onIncomingCall;

    // The clock of the ring and connect timers and the connection time; the
    // system clock unless a test installs its own (null: the system clock again).
    void setClock(SessionClock* clock) { m_clock = clock; }

    // The server's ICE servers as the peer takes them: only stun:, turn: and
    // turns: addresses; a server left without one is dropped.
    static QList<QVariantMap> acceptedIceServers(const QList<OvJson>& servers);

    // A new call id: "<ms since the epoch>-<own uid or "u">-<random 0..2^31-2>".
    static QString makeCallId(std::optional<qint64> ownUid, QRandomGenerator& random);

Q_SIGNALS:
    void changed();

private:
    void onInvite(const OvJson& packet);
    void onAnswer(const OvJson& packet);
    void onIce(const OvJson& packet);
    void onHangup(const OvJson& packet);
    void onAck(const OvJson& packet);
    void onConnectionState(const QString& name);
    void onRingTimeout();
    void onConnectTimeout();
    SessionClock& clock() const { return m_clock ? *m_clock : SessionClock::system(); }
    void startRingTimer();
    void startConnectTimer();
    QCoro::Task<void> applyRemoteAnswer(OvJson payload, QString callId);
    QCoro::Task<void> applyQueuedCandidates(PeerHandle peer);
    // Flips a media flag and applies it to the peer (a failure is logged, the flag kept).
    QCoro::Task<void> toggleTrack(bool CallService::*flag, QCoro::Task<> (RtcPeer::*apply)(bool), const char* failure);
    QCoro::Task<std::optional<QList<QVariantMap>>> iceServers();
    void attachPeer(PeerHandle peer);
    void releasePeer(PeerHandle peer);
    void send(const char* type, const QString& callId, qint64 targetUid, const char* key, OvJson value);
    void sendHangup(const char* reason);
    // Sends the invite or answer, then the own candidates held back for it.
    void sendDescription(const char* type, const QString& callId, qint64 targetUid, OvJson description);
    void finishCall(bool failed, RtcCallEndReason reason);
    void clearSession();
    void onSignedInUserChanged();

    Dependencies m_deps;
    QPointer<ChatWsService> m_ws;
    QMetaObject::Connection m_wsEvents;
    bool m_initialised = false;
    RtcCallState m_state = RtcCallState::idle;
    std::optional<qint64> m_peerUid;
    std::optional<qint64> m_lastPeerUid;
    std::optional<QString> m_callId;
    std::optional<qint64> m_sessionUid; // the signed-in user who holds the call
    PeerHandle m_peer;
    std::optional<OvJson> m_remoteOffer;
    QList<OvJson> m_candidateQueue;
    bool m_remoteDescriptionSet = false;
    // Own candidates found before the invite or answer went out: the other
    // side drops candidates of a call it does not know yet.
    QList<OvJson> m_localCandidates;
    bool m_descriptionSent = false;
    bool m_micEnabled = true;
    bool m_cameraEnabled = true;
    std::optional<RtcCallEndReason> m_endReason;
    std::optional<QDateTime> m_connectedAt;
    QRandomGenerator m_random;
    SessionClock* m_clock = nullptr;
    std::unique_ptr<SessionTimer> m_ringTimer;
    std::unique_ptr<SessionTimer> m_connectTimer;
    std::optional<QCoro::Task<void>> m_pendingDisposal;
    std::optional<QList<QVariantMap>> m_cachedIceServers;
};
