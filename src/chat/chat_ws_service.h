#pragma once

#include "base/ov_json.h"
#include "chat/chat_ws_event.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWebSocket>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AuthState;
class ConnectivityMonitor;
class OvApiClient;
class SessionClock;
class SessionTimer;
struct SessionFoundation;
template <typename T>
class SharedPending;

// The state of the real-time connection. connected: the socket is open and
// the sign-in is not yet confirmed.
enum class ChatWsState { disconnected, connecting, connected, authenticated };

// What a tick of the liveness timer does.
enum class ChatWsPingAction { send, reconnect, passive };

// send while the last inbound frame is at most 110 s old; after that reconnect
// when the server has answered a PING on this socket, else go passive.
ChatWsPingAction decideChatWsPingAction(std::chrono::microseconds idle, int pongCount);

// The outcome of one connection attempt on one address.
enum class CandidateConnectionResult { authenticated, authenticationFailed, connectionFailed };

// The signed-in user's one real-time connection to the chat server: an
// encrypted WebSocket with sign-in, liveness checks, reconnects with back-off
// and a stream of the server's packets (eventReceived). Part of the
// signed-in session: made with it, and destroyed with it after a goodbye to
// the server; an attempt still under way then ends at its next wait, and no
// reconnect follows. Runs on the user-interface thread only.
class ChatWsService : public QObject
{
    Q_OBJECT
public:
    explicit ChatWsService(const SessionFoundation& foundation, QObject* parent = nullptr);
    ~ChatWsService() override;

    static constexpr std::chrono::milliseconds kOpenTimeout{5000};
    static constexpr std::chrono::milliseconds kAuthTimeout{10000};
    static constexpr std::chrono::milliseconds kPingInterval{50000};
    static constexpr std::chrono::microseconds kIdleLimit{110'000'000};
    static constexpr std::chrono::milliseconds kReconnectWindow{60000};
    static constexpr std::chrono::milliseconds kReconnectPause{30000};
    static constexpr int kReconnectBurst = 5;
    // How long a closing socket waits for the server's answer to its close frame.
    static constexpr std::chrono::milliseconds kCloseBound{1000};

    ChatWsState state() const { return m_state; }
    int reconnectAttempts() const { return m_reconnectAttempts; }
    // Authenticated, and as the user who is signed in now.
    bool isAuthenticated() const;
    // The uid the open socket signed in as; set only while authenticated.
    std::optional<qint64> socketUid() const { return m_socketUid; }

    // Connects and signs in; true when the socket is (or already was)
    // authenticated for the signed-in user. Concurrent calls share one attempt.
    QCoro::Task<bool> connect();
    // Stops the connection until the next connect(): no reconnect follows.
    void disconnect();
    // How long a session's first loads wait for the socket's first connection
    // before they go out anyway (the socket then catches up once it is up).
    static constexpr std::chrono::milliseconds kFirstLoadWait{3000};
    // Resolves once no connection attempt is under way (the socket signed in,
    // or the attempt failed), or after bound. Looks on the next turn of the
    // event loop, so a connect() asked for in this turn counts.
    QCoro::Task<> attemptSettled(std::chrono::milliseconds bound = kFirstLoadWait);

    // "wss" first when tryWss, then always "ws", on host and port, no path.
    static QList<QUrl> candidateWebSocketUris(const QString& host, int port, bool tryWss);

    // --- sending (false, and nothing sent, unless isAuthenticated) ---------
    // quote: the quoted message id, -1 for none.
    QCoro::Task<bool> sendTextMessage(QString peerUid, QString text, std::optional<QString> clientMid, qint64 quote);
    QCoro::Task<bool> sendGroupTextMessage(qint64 gid, QString text, std::optional<QString> clientMid, qint64 quote);
    QCoro::Task<bool> sendFileMessage(QString peerUid, QStringList fileHashes, QString clientMid,
                                      std::optional<qint64> durationMs, qint64 quote);
    QCoro::Task<bool> sendGroupFileMessage(qint64 gid, QStringList fileHashes, QString clientMid,
                                           std::optional<qint64> durationMs, qint64 quote);
    void sendReadReceipt(QString roomId, qint64 lastMid);
    // scope "typing" or "uploading"; progress is sent for "uploading" only.
    void sendTyping(QString roomId, bool isTyping, QString scope = QStringLiteral("typing"),
                    std::optional<double> progress = std::nullopt);
    bool sendEncryptedPacket(const OvJson& packet);

    // --- test hooks --------------------------------------------------------
    // The delay of the pending reconnect timer, when one is pending.
    std::optional<std::chrono::milliseconds> pendingReconnectDelay() const;
    int pongCount() const { return m_pongCount; }
    bool isPassive() const { return m_passive; }
    QWebSocket* socketForTests() const { return m_socket; }

Q_SIGNALS:
    // The state or the reconnect counter changed.
    void changed();
    // One received packet; emitted on a later turn of the event loop, in
    // arrival order.
    void eventReceived(const ChatWsEvent& event);

private:
    SessionClock& clock() const { return m_clock; }
    ConnectivityMonitor& connectivity() const;

    QCoro::Task<bool> _connectInternal();
    QCoro::Task<bool> _runConnect(std::shared_ptr<SharedPending<bool>> pending);
    QCoro::Task<CandidateConnectionResult> _connectToCandidate(QUrl uri, qint64 uid, std::optional<QString> password,
                                                               quint64 generation);
    OvJson _buildAuthLoginPayload(qint64 uid, const std::optional<QString>& password) const;
    void _completeAuthentication(bool value);
    // goodbye: the socket ends with a normal close frame (sign-out, quit), not cut.
    void _disconnectCleanup(bool goodbye = false);
    void _teardownForReconnect();
    void _setState(ChatWsState s);
    void _scheduleReconnect();
    void _startReconnectTimer(std::chrono::milliseconds delay, bool resetWindow);
    void _fireReconnect(bool resetWindow);
    void _cancelReconnectTimer();
    void _startPing();
    void _onPingTick();
    void _ensureConnectivityWatch();
    void _onConnectivityChanged(bool online);
    void _onData(const QString& frame);
    void _onBinaryFrame(const QByteArray& bytes);
    void _onError(const QString& error);
    void _onDone();
    void _touchLiveness();
    // False when the packet's type is not text: the frame is then read as plain.
    // Takes what it publishes out of the packet.
    bool _processPacket(OvJson& packet);
    void _readPlain(const QString& frame);
    void _publish(ChatWsEvent event);
    bool _sendEncrypted(const QString& text);

    ChatWsState m_state = ChatWsState::disconnected;
    std::optional<qint64> m_socketUid;
    QPointer<QWebSocket> m_socket;
    std::optional<QByteArray> m_connectionKey;
    std::unique_ptr<SessionTimer> m_reconnectTimer;
    std::optional<std::chrono::milliseconds> m_reconnectDelay;
    std::unique_ptr<SessionTimer> m_pingTimer;
    QList<QMetaObject::Connection> m_frameSubscription;
    bool m_connectivityWatched = false;
    bool m_stopped = false;
    bool m_attemptRunning = false;
    int m_reconnectAttempts = 0;
    std::optional<QDateTime> m_reconnectWindowStart;
    std::optional<QDateTime> m_lastInbound;
    int m_pongCount = 0;
    bool m_passive = false;
    std::shared_ptr<SharedPending<bool>> m_authWaiter;
    std::shared_ptr<SharedPending<bool>> m_connectInFlight;
    quint64 m_generation = 0;

    AuthState& m_auth;
    OvApiClient& m_api;
    SessionClock& m_clock;
    ConnectivityMonitor* m_connectivity = nullptr;
    std::function<int()> m_jitter;
};
