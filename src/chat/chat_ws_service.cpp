/*
 * Keeps one signed-in web socket to the chat server. connect() shares a single attempt that walks
 * the candidate addresses, hands over a new AES key wrapped with the server's RSA key and waits
 * for the sign-in answer, which arrives through the same frame handlers as later packets. Packets
 * are decrypted, checked against the current user and published from the event loop.
 * _scheduleReconnect retries with a growing delay by way of connect(). After its waits an attempt
 * compares m_generation to learn whether disconnect() has overtaken it, and m_stopped holds back
 * reconnects until a new attempt begins.
 */
#include "chat/chat_ws_service.h"

#include "api/ov_api_client.h"
#include "api/ov_crypto.h"
#include "base/while_alive.h"
#include "chat/chat_ws_frame_codec.h"
#include "chat/session_foundation.h"
#include "platform/connectivity_monitor.h"
#include "platform/platform_services.h"
#include "session/auth_state.h"
#include "session/session_clock.h"
#include "session/shared_pending.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QRandomGenerator>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

Q_LOGGING_CATEGORY(lcChatWs, "ChatWsService")

namespace {

// Thrown inside an attempt that disconnect() has overtaken: the attempt ends
// without touching the state, which belongs to whatever came after it.
struct AttemptSuperseded {
};

// Whether the session can sign in with a token.
bool hasTokenCredential(const AuthState& auth)
{
    const std::optional<QString> token = auth.token();
    // In jwt mode an empty token counts as none, and sign-in falls back to the password.
    return auth.authMode() == OvAuthMode::jwt && token && !token->isEmpty();
}

// What a one-shot result brings, as a task a guarded wait can take.
QCoro::Task<bool> valueOf(SharedPending<bool> pending)
{
    const bool value = co_await pending;
    co_return value;
}

} // namespace

ChatWsPingAction decideChatWsPingAction(std::chrono::microseconds idle, int pongCount)
{
    // An idle time of exactly kIdleLimit still sends. Beyond it, silence is taken as a dead
    // connection only if this server has answered a PING on this connection; otherwise silence
    // proves nothing, and reconnecting would just repeat at each idle limit.
    if (idle <= ChatWsService::kIdleLimit) return ChatWsPingAction::send;
    return pongCount != 0 ? ChatWsPingAction::reconnect : ChatWsPingAction::passive;
}

ChatWsService::ChatWsService(const SessionFoundation& foundation, QObject* parent)
    : QObject(parent), m_auth(foundation.auth), m_api(foundation.api),
      m_clock(foundation.wsClock ? *foundation.wsClock : foundation.clock), m_connectivity(foundation.connectivity),
      m_jitter(foundation.wsJitter)
{
    // Lets the event travel as an argument of queued signal connections.
    qRegisterMetaType<ChatWsEvent>();
    // Quitting says goodbye to the server like signing out does.
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            if (m_socket) disconnect();
        });
}

ChatWsService::~ChatWsService()
{
    // The session ends: a goodbye to the server, and whatever waits on this
    // connection ends at its next wait.
    disconnect();
}

ConnectivityMonitor& ChatWsService::connectivity() const
{
    return m_connectivity ? *m_connectivity : PlatformServices::current().connectivityMonitor();
}

bool ChatWsService::isAuthenticated() const
{
    // The user is compared as well as the state: after a change of user in m_auth the old socket
    // no longer counts as signed in, even while it is still open.
    return m_state == ChatWsState::authenticated && m_socketUid && m_socketUid == m_auth.uid();
}

QList<QUrl> ChatWsService::candidateWebSocketUris(const QString& host, int port, bool tryWss)
{
    QList<QUrl> uris;
    const auto make = [&](const QString& scheme) {
        QUrl uri;
        uri.setScheme(scheme);
        uri.setHost(host);
        uri.setPort(port);
        return uri;
    };
    // wss comes first, so the ws address on the same host and port is tried only after wss has
    // failed.
    if (tryWss) uris.append(make(QStringLiteral("wss")));
    uris.append(make(QStringLiteral("ws")));
    return uris;
}

// --- connecting --------------------------------------------------------------

QCoro::Task<bool> ChatWsService::connect()
{
    if (m_connectInFlight) {
        // The local copy keeps the result alive: _runConnect and disconnect() both reset the
        // member while this caller is still waiting.
        const std::shared_ptr<SharedPending<bool>> shared = m_connectInFlight;
        const bool result = co_await *shared;
        co_return result;
    }
    auto pending = std::make_shared<SharedPending<bool>>();
    // Stored before the attempt starts, so that a connect() arriving during its first wait joins
    // it instead of opening a second socket.
    m_connectInFlight = pending;
    const bool result = co_await _runConnect(pending);
    co_return result;
}

QCoro::Task<> ChatWsService::attemptSettled(std::chrono::milliseconds bound)
{
    // A service destroyed meanwhile has no attempt left: that counts as settled.
    const QPointer<ChatWsService> self(this);
    // Gives the event loop one turn before the first look, so that events already due can still
    // change the state.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self) co_return;
    // Signed in, or no attempt left running: the state reports the first,
    // the attempt's end (after its last address) the second.
    const auto underWay = [this] {
        // The state alone is not enough: between two addresses _disconnectCleanup sets it to
        // disconnected while m_attemptRunning stays true. Conversely, m_attemptRunning has to be
        // cleared before the last changed() of a failed attempt, or the watch below would miss the
        // end.
        return m_state != ChatWsState::authenticated &&
               (m_attemptRunning || m_state == ChatWsState::connecting || m_state == ChatWsState::connected);
    };
    if (!underWay()) co_return;
    // Three things can complete this: a changed() that finds no attempt under way, the time limit,
    // and the destruction of the service. The last two have the local timer as their context, so
    // they work without the service and vanish when this coroutine returns.
    SharedPending<bool> settled;
    const QMetaObject::Connection watch =
        QObject::connect(this, &ChatWsService::changed, this, [underWay, settled]() mutable {
            if (!underWay()) settled.complete(true);
        });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &limit, [settled]() mutable { settled.complete(false); });
    QObject::connect(this, &QObject::destroyed, &limit, [settled]() mutable { settled.complete(true); });
    limit.start(bound);
    co_await settled;
    // The service may be gone by now: nothing of it is touched.
    QObject::disconnect(watch);
}

QCoro::Task<bool> ChatWsService::_runConnect(std::shared_ptr<SharedPending<bool>> pending)
{
    // Whoever shares this attempt hears its end, also when the service is
    // destroyed under it (the attempt then ends without a result).
    struct SettleOnExit {
        std::shared_ptr<SharedPending<bool>> pending;
        // On the ordinary path pending is already complete at this point, so this relies on
        // SharedPending keeping its first result. It matters when the wait is ended by something
        // the catch clauses below do not match.
        ~SettleOnExit() { pending->complete(false); }
    } settleOnExit{pending};
    bool result = false;
    try {
        result = co_await _connectInternal();
    } catch (const AttemptSuperseded&) {
        result = false;
    } catch (const std::exception& e) {
        qCCritical(lcChatWs) << "ChatWsService connect failed:" << e.what();
        result = false;
    }
    // After disconnect() the member may already hold the next attempt's result, which must stay.
    // Clearing it before complete() lets a waiter that calls connect() again start a new attempt
    // rather than join this finished one.
    if (m_connectInFlight == pending) m_connectInFlight.reset();
    pending->complete(result);
    co_return result;
}

QCoro::Task<bool> ChatWsService::_connectInternal()
{
    AuthState& auth = m_auth;
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    // Without a user or a credential the attempt ends with no retry scheduled, since waiting would
    // not supply them.
    if (!uid || (!hasTokenCredential(auth) && !password)) co_return false;

    if (!connectivity().hasNetworkConnectivity()) {
        qCInfo(lcChatWs) << "ChatWsService connect refused: no network connectivity";
        _setState(ChatWsState::disconnected);
        _scheduleReconnect();
        co_return false;
    }
    if (m_state == ChatWsState::authenticated && m_socketUid == uid) co_return true;
    if (m_state == ChatWsState::connecting) co_return false;
    // m_socketUid is tested too because _onConnectivityChanged sets the state to disconnected
    // without closing the socket. Such a leftover, or a socket of another user, is dropped before
    // a new one is opened.
    if (m_state != ChatWsState::disconnected || m_socketUid) _teardownForReconnect();

    // Taken before the first wait; disconnect() raises m_generation, so a difference after a wait
    // means this attempt has lost its claim on the shared state.
    const quint64 generation = m_generation;
    m_stopped = false;
    _setState(ChatWsState::connecting);
    // While this is set, _onDone leaves the reconnect to this attempt, which may still have
    // another address to try.
    m_attemptRunning = true;

    bool reloginTried = false;
    try {
        OvApiClient& api = m_api;
        const QString host = api.transport().resolveServerHost();
        // Each wait ends here when the session ended meanwhile.
        const int port = co_await whileAlive(this, api.server().resolveTcpPort());
        if (generation != m_generation) throw AttemptSuperseded{};
        const QList<QUrl> candidates = candidateWebSocketUris(host, port, api.transport().shouldTryWss());
        for (const QUrl& uri : candidates) {
            const CandidateConnectionResult result =
                co_await whileAlive(this, _connectToCandidate(uri, *uid, password, generation));
            if (generation != m_generation) throw AttemptSuperseded{};
            if (result == CandidateConnectionResult::authenticated) {
                m_attemptRunning = false;
                co_return true;
            }
            // The server was not reached at this address, so the credential is not in doubt and
            // the next address gets its turn.
            if (result == CandidateConnectionResult::connectionFailed) continue;
            // authenticationFailed: renew a token once per attempt, then let the
            // next address (or the next reconnect) sign in with the new one.
            if (!hasTokenCredential(auth) || reloginTried) break;
            const bool renewed = co_await whileAlive(this, auth.relogin());
            if (generation != m_generation) throw AttemptSuperseded{};
            if (!renewed) break;
            // With wss and ws as candidates, a refusal on wss renews the token and ws then signs
            // in with it; a second refusal leaves the loop without another renewal.
            reloginTried = true;
        }
    } catch (const AttemptSuperseded&) {
        // Skips the cleanup and reconnect below, which would hit the state of whatever followed
        // disconnect().
        throw;
    } catch (const std::exception& e) {
        qCCritical(lcChatWs) << "ChatWsService failed to resolve the server endpoint" << e.what();
    }

    // Cleared before the calls below emit changed(), so that attemptSettled sees the attempt as
    // over.
    m_attemptRunning = false;
    if (m_state != ChatWsState::authenticated) _disconnectCleanup();
    _scheduleReconnect();
    co_return false;
}

QCoro::Task<CandidateConnectionResult>
ChatWsService::_connectToCandidate(QUrl uri, qint64 uid, std::optional<QString> password, quint64 generation)
{
    const QString scheme = uri.scheme().toUpper();
    // Guarded because the socket can be deleted during one of the waits below.
    QPointer<QWebSocket> socket;
    bool socketReady = false;
    QString failure;
    try {
        _setState(ChatWsState::connecting);
        qCInfo(lcChatWs).noquote() << QStringLiteral("ChatWsService connecting to ") + uri.toString();

        socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        // The three signals and the timer all complete the same result. The handlers use the
        // socket as their context, so they can be removed together once the wait is over.
        SharedPending<bool> opened;
        QObject::connect(socket, &QWebSocket::connected, socket, [opened]() mutable { opened.complete(true); });
        QObject::connect(socket, &QWebSocket::disconnected, socket, [opened]() mutable { opened.complete(false); });
        QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket,
                         [opened](QAbstractSocket::SocketError) mutable { opened.complete(false); });
        std::unique_ptr<SessionTimer> openTimer =
            clock().startTimer(kOpenTimeout, [opened]() mutable { opened.complete(false); });
        socket->open(uri);
        const bool ready = co_await whileAlive(this, valueOf(opened));
        openTimer.reset();
        if (generation != m_generation) throw AttemptSuperseded{};
        // Thrown while socketReady is still false, so the end of this method reports
        // connectionFailed and the caller moves on to the next address.
        if (!socket || !ready) {
            const QString reason = socket ? socket->errorString() : QStringLiteral("socket gone");
            throw std::runtime_error(QString(QStringLiteral("the socket did not open: ") + reason).toStdString());
        }
        // Removes the handlers of the opening phase; errors and closing now belong to the ones
        // connected below.
        QObject::disconnect(socket, nullptr, socket, nullptr);

        // The socket is open: from here on a failure is a failed sign-in.
        socketReady = true;
        m_socket = socket;
        _setState(ChatWsState::connected);
        // In place before the frame handlers are connected and the login is sent, so an answer
        // cannot arrive with nobody waiting for it.
        auto waiter = std::make_shared<SharedPending<bool>>();
        m_authWaiter = waiter;
        // Kept so that _disconnectCleanup can cut these connections before it closes the socket.
        m_frameSubscription = {
            QObject::connect(socket, &QWebSocket::textMessageReceived, this, &ChatWsService::_onData),
            QObject::connect(socket, &QWebSocket::binaryMessageReceived, this, &ChatWsService::_onBinaryFrame),
            QObject::connect(
                socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                [this, socket](QAbstractSocket::SocketError) { _onError(socket ? socket->errorString() : QString()); }),
            QObject::connect(socket, &QWebSocket::disconnected, this, &ChatWsService::_onDone),
        };

        const OvRsaPublicKey serverKey = co_await whileAlive(this, m_api.transport().getRsaPublicKey());
        if (generation != m_generation) throw AttemptSuperseded{};
        // m_socket can have been cleared during the wait, for example when the network came back
        // and _scheduleReconnect ran its cleanup.
        if (m_socket != socket) throw std::runtime_error("the socket closed during the key exchange");
        const QByteArray key = OvCrypto::generateAesKey();
        // Must be set before the login goes out, because _sendEncrypted refuses to send without
        // it. From here on incoming frames are tried as encrypted first.
        m_connectionKey = key;
        const QByteArray wrapped = OvCrypto::rsaEncrypt(key, serverKey);
        OvJson keyPacket = OvJson::object();
        keyPacket["type"] = "REQ.UPDATE_AES_KEY";
        keyPacket["aes_key"] = wrapped.toBase64().toStdString();
        // This packet goes out unencrypted apart from the wrapped key, and it has to precede the
        // login, which the server can read only with that key. The web socket keeps the order.
        socket->sendTextMessage(dumpJson(keyPacket));
        _sendEncrypted(dumpJson(_buildAuthLoginPayload(uid, password)));

        // Started after the login is sent, so the time spent fetching the RSA key does not count
        // against the sign-in.
        std::unique_ptr<SessionTimer> authTimer = clock().startTimer(kAuthTimeout, [waiter, uri] {
            if (waiter->isComplete()) return;
            qCWarning(lcChatWs).noquote() << QStringLiteral("ChatWsService auth timeout for ") + uri.toString();
            waiter->complete(false);
        });
        // Completed with true by the login answer in _processPacket or _readPlain, and with false
        // by the timer, _onError, _onDone or disconnect().
        const bool signedIn = co_await whileAlive(this, valueOf(*waiter));
        authTimer.reset();
        if (generation != m_generation) throw AttemptSuperseded{};
        if (m_authWaiter == waiter) m_authWaiter.reset();

        // Even a successful answer is worthless when the socket it came over has been dropped in
        // the meantime.
        if (!signedIn || m_socket != socket) {
            if (m_socket == socket) _disconnectCleanup();
            co_return CandidateConnectionResult::authenticationFailed;
        }
        // Set before the state, because listeners of changed() may ask isAuthenticated(), which
        // needs both.
        m_socketUid = uid;
        _setState(ChatWsState::authenticated);
        m_lastInbound = clock().now();
        m_pongCount = 0;
        m_passive = false;
        // _setState has already emitted changed() with the old attempt count, so resetting a count
        // other than zero needs a second signal.
        const bool attemptsChanged = m_reconnectAttempts != 0;
        m_reconnectAttempts = 0;
        m_reconnectWindowStart.reset();
        _startPing();
        _ensureConnectivityWatch();
        qCInfo(lcChatWs).noquote() << QStringLiteral("ChatWsService authenticated over ") + scheme;
        if (attemptsChanged) Q_EMIT changed();
        co_return CandidateConnectionResult::authenticated;
    } catch (const AttemptSuperseded&) {
        // A socket that is still opening has not been stored in m_socket, so disconnect() could
        // not reach it and the attempt disposes of it itself.
        if (socket && socket != m_socket) {
            QObject::disconnect(socket, nullptr, this, nullptr);
            socket->abort();
            socket->deleteLater();
        }
        throw;
    } catch (const std::exception& error) {
        // Only failures: the end of a destroyed service is no std::exception
        // and goes on up, touching nothing of it.
        failure = QString::fromUtf8(error.what());
    }

    qCWarning(lcChatWs).noquote() << QStringLiteral("ChatWsService ") + scheme + QStringLiteral(" connection failed")
                                  << failure;
    // As above, this covers a socket that never became m_socket; one that did is closed by
    // _disconnectCleanup below.
    if (socket && socket != m_socket) {
        QObject::disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        socket->deleteLater();
    }
    m_authWaiter.reset();
    _disconnectCleanup();
    co_return socketReady ? CandidateConnectionResult::authenticationFailed
                          : CandidateConnectionResult::connectionFailed;
}

OvJson ChatWsService::_buildAuthLoginPayload(qint64 uid, const std::optional<QString>& password) const
{
    const AuthState& auth = m_auth;
    OvJson packet = OvJson::object();
    packet["type"] = "AUTH.LOGIN";
    // The token is read at this moment rather than at the start of the attempt, so one renewed by
    // relogin() is used for the next address. With a token neither the uid nor the password is
    // sent.
    if (hasTokenCredential(auth)) {
        packet["token"] = toStd(*auth.token());
        return packet;
    }
    packet["uid"] = uid;
    if (password)
        packet["password"] = toStd(*password);
    else
        packet["password"] = nullptr;
    return packet;
}

void ChatWsService::_completeAuthentication(bool value)
{
    // The first outcome stands: the login answer, a stream error and the closing of the socket may
    // all arrive for one attempt, and later calls then do nothing. The same holds once sign-in is
    // over and the waiter is gone.
    if (m_authWaiter && !m_authWaiter->isComplete()) m_authWaiter->complete(value);
}

// --- stopping ----------------------------------------------------------------

void ChatWsService::disconnect()
{
    // Set first, so that nothing triggered by the steps below can schedule a reconnect. The next
    // attempt clears it.
    m_stopped = true;
    _cancelReconnectTimer();
    // The watch comes back with the next successful sign-in.
    if (m_connectivityWatched) {
        QObject::disconnect(&connectivity(), &ConnectivityMonitor::connectivityChanged, this, nullptr);
        m_connectivityWatched = false;
    }
    // A running attempt is abandoned: it ends as soon as it next resumes and
    // leaves the state alone, so that a connect() right after this one starts
    // afresh instead of joining an attempt for a session that has ended.
    if (m_attemptRunning || m_connectInFlight) {
        // Raised before the waiter completes: an attempt that resumes on that completion must
        // already find itself superseded. Callers that share the attempt hold their own copy of
        // its result and still hear false.
        ++m_generation;
        m_attemptRunning = false;
        m_connectInFlight.reset();
        _completeAuthentication(false);
        m_authWaiter.reset();
    }
    _disconnectCleanup(true);
}

void ChatWsService::_disconnectCleanup(bool goodbye)
{
    // The handlers go first. Otherwise closing the socket below could come back through _onDone,
    // which may schedule a reconnect in the middle of the cleanup.
    for (const QMetaObject::Connection& connection : std::as_const(m_frameSubscription))
        QObject::disconnect(connection);
    m_frameSubscription.clear();
    if (QWebSocket* socket = m_socket.data()) {
        m_socket.clear();
        if (goodbye && socket->state() == QAbstractSocket::ConnectedState) {
            // A normal close frame, written out at once (the program may be quitting);
            // a server that does not answer within the bound is cut off.
            // It outlives the service: the session may be ending.
            QObject::disconnect(socket, nullptr, this, nullptr);
            // Without a parent the socket is not deleted along with the service, which leaves it
            // time to finish the closing handshake.
            socket->setParent(nullptr);
            QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            socket->close(QWebSocketProtocol::CloseCodeNormal);
            socket->flush();
            // The socket is the timer's context, so nothing fires if it has already been deleted
            // after a prompt answer.
            QTimer::singleShot(kCloseBound, socket, [socket] {
                socket->abort();
                socket->deleteLater();
            });
        } else {
            socket->abort();
            socket->deleteLater();
        }
    }
    // The key and the liveness data belong to one socket. They are cleared before the state
    // changes, so listeners of changed() do not find values of a closed connection.
    m_connectionKey.reset();
    m_socketUid.reset();
    m_lastInbound.reset();
    m_pongCount = 0;
    m_passive = false;
    m_pingTimer.reset();
    _setState(ChatWsState::disconnected);
}

void ChatWsService::_teardownForReconnect()
{
    // A timer left pending would make a following _scheduleReconnect return at once.
    _cancelReconnectTimer();
    _disconnectCleanup();
}

void ChatWsService::_setState(ChatWsState s)
{
    // A repeated state emits nothing, so cleanup can run twice without a second changed(). The new
    // value is stored first because listeners read it.
    if (s == m_state) return;
    m_state = s;
    Q_EMIT changed();
}

// --- reconnecting ------------------------------------------------------------

void ChatWsService::_scheduleReconnect()
{
    // A reconnect that is already pending is kept: it is neither postponed nor counted again when
    // several causes report the same loss.
    if (m_stopped || m_reconnectTimer) return;
    _disconnectCleanup();

    const QDateTime now = clock().now();
    // Attempts are counted per window. The first one, or one that comes kReconnectWindow or more
    // after the window began, opens a new window and starts again from 1.
    if (!m_reconnectWindowStart || m_reconnectWindowStart->msecsTo(now) >= kReconnectWindow.count()) {
        m_reconnectWindowStart = now;
        m_reconnectAttempts = 0;
    }
    m_reconnectAttempts += 1;
    Q_EMIT changed();

    // Past the burst limit the delay becomes a fixed pause. Passing true makes the timer reset the
    // window, so the retry after the pause starts with the short delays again.
    if (m_reconnectAttempts > kReconnectBurst) {
        qCWarning(lcChatWs) << "ChatWsService reconnect limit reached (5/min), retrying in 30s";
        _startReconnectTimer(kReconnectPause, true);
        return;
    }
    // Doubles with each attempt: 500, 1000, 2000 ms for attempts 1 to 3. The shift needs
    // m_reconnectAttempts to be at least 1, which the increment above ensures.
    const qint64 base = std::clamp<qint64>(500LL << (m_reconnectAttempts - 1), 500, 30000);
    // bounded() excludes its upper end, so the jitter runs from -100 to 99: attempt 1 waits 400 to
    // 599 ms. Varying the delay keeps clients that lost the server together from returning in
    // step.
    const int jitter = m_jitter ? m_jitter() : QRandomGenerator::global()->bounded(-100, 100);
    const qint64 delay = std::clamp<qint64>(base + jitter, 100, 30000);
    qCInfo(lcChatWs).noquote()
        << QStringLiteral("ChatWsService reconnecting in %1ms (attempt %2)").arg(delay).arg(m_reconnectAttempts);
    _startReconnectTimer(std::chrono::milliseconds(delay), false);
}

void ChatWsService::_startReconnectTimer(std::chrono::milliseconds delay, bool resetWindow)
{
    _cancelReconnectTimer();
    m_reconnectDelay = delay;
    m_reconnectTimer = clock().startTimer(delay, [this, resetWindow] { _fireReconnect(resetWindow); });
}

void ChatWsService::_fireReconnect(bool resetWindow)
{
    // Dropped before connecting, because _scheduleReconnect does nothing while a timer is held and
    // a failure of this attempt would then go without a retry.
    m_reconnectTimer.reset(); // the clock allows a callback to drop its own handle
    m_reconnectDelay.reset();
    if (m_stopped) return;
    if (resetWindow) {
        m_reconnectWindowStart.reset();
        m_reconnectAttempts = 0;
        Q_EMIT changed();
    }
    // The result is not awaited: the coroutine runs on by itself, and a failed attempt schedules
    // its own successor.
    connect();
}

void ChatWsService::_cancelReconnectTimer()
{
    m_reconnectTimer.reset();
    m_reconnectDelay.reset();
}

std::optional<std::chrono::milliseconds> ChatWsService::pendingReconnectDelay() const
{
    return m_reconnectTimer ? m_reconnectDelay : std::nullopt;
}

// --- liveness ----------------------------------------------------------------

void ChatWsService::_startPing()
{
    // The next tick is armed before _onPingTick runs, since that may tear the connection down and
    // reset m_pingTimer. In the opposite order a new timer would outlive the teardown.
    m_pingTimer = clock().startTimer(kPingInterval, [this] {
        _startPing(); // periodic: the next tick replaces this one's handle
        _onPingTick();
    });
}

void ChatWsService::_onPingTick()
{
    if (m_state != ChatWsState::authenticated || !m_socket) return;
    // Milliseconds become microseconds: 90 s of silence is 90,000 ms, or 90,000,000 here. Without
    // a recorded frame the idle time counts as zero, so a PING is sent.
    const std::chrono::microseconds idle = m_lastInbound
                                               ? std::chrono::microseconds(m_lastInbound->msecsTo(clock().now()) * 1000)
                                               : std::chrono::microseconds(0);
    switch (decideChatWsPingAction(idle, m_pongCount)) {
    case ChatWsPingAction::send: {
        OvJson ping = OvJson::object();
        ping["type"] = "PING";
        _sendEncrypted(dumpJson(ping));
        break;
    }
    case ChatWsPingAction::reconnect:
        qCWarning(lcChatWs) << "ChatWsService: no inbound frame for 110s, reconnecting";
        // The teardown clears a pending timer first, so the following call is certain to get past
        // its early return unless the service has been stopped.
        _teardownForReconnect();
        _scheduleReconnect();
        break;
    case ChatWsPingAction::passive:
        // The connection is kept, and its end is then noticed through _onDone. No PING goes out in
        // this state, but the next inbound frame lowers the idle time and sending resumes.
        // m_passive limits the log entry to one per connection.
        if (!m_passive) {
            m_passive = true;
            qCInfo(lcChatWs) << "ChatWsService: server never answered PING, switching to passive liveness detection";
        }
        break;
    }
}

void ChatWsService::_ensureConnectivityWatch()
{
    // The watch lasts across reconnects until disconnect(). A second connection to the same signal
    // would handle each change twice.
    if (m_connectivityWatched) return;
    m_connectivityWatched = true;
    QObject::connect(&connectivity(), &ConnectivityMonitor::connectivityChanged, this,
                     [this](const QList<ConnectivityKind>& kinds) {
                         _onConnectivityChanged(ConnectivityMonitor::hasAnyLink(kinds));
                     });
}

void ChatWsService::_onConnectivityChanged(bool online)
{
    if (online) {
        // A change between two kinds of network while signed in is left alone; if the socket does
        // not survive it, _onDone or the ping check finds out.
        if (m_state != ChatWsState::authenticated && !m_stopped) {
            qCInfo(lcChatWs) << "ChatWsService: network restored, reconnecting";
            _scheduleReconnect();
        }
        return;
    }
    qCInfo(lcChatWs) << "ChatWsService: network lost, pausing reconnect";
    // Retrying without a network would only use up the attempts of the window. The old socket may
    // still be held at this point; the next _scheduleReconnect or connect() clears it away, and
    // until then the ping tick skips because the state is no longer authenticated.
    _cancelReconnectTimer();
    _setState(ChatWsState::disconnected);
}

void ChatWsService::_touchLiveness()
{
    m_lastInbound = clock().now();
}

// --- receiving ---------------------------------------------------------------

void ChatWsService::_onBinaryFrame(const QByteArray& bytes)
{
    // Bytes that are not valid UTF-8 are dropped before _onData, so they do not count as a sign of
    // life either.
    if (const std::optional<QString> text = ChatWsFrameCodec::decodeUtf8(bytes)) _onData(*text);
}

void ChatWsService::_onData(const QString& frame)
{
    // Comes before decoding: even a frame that cannot be read shows that the connection is
    // delivering data.
    _touchLiveness();
    if (m_connectionKey) {
        if (const std::optional<QByteArray> text = ChatWsFrameCodec::tryDecryptUtf8(frame, m_connectionKey)) {
            std::optional<OvJson> packet = parseJson(*text);
            if (packet && packet->is_object()) {
                try {
                    // _processPacket may have moved parts out of packet before returning or
                    // throwing, so the fallback below parses the original frame again.
                    if (_processPacket(*packet)) return;
                } catch (const std::exception&) {
                    // read as a plain frame below
                }
            }
        }
    }
    _readPlain(frame);
}

void ChatWsService::_readPlain(const QString& frame)
{
    const std::optional<OvJson> packet = parseJson(frame);
    if (!packet || !packet->is_object()) return;
    // Only the login answer and PONG are accepted unencrypted. Other types are ignored here and do
    // not reach eventReceived.
    const std::optional<QString> type = jsonString(*packet, "type");
    if (type == QLatin1String("AUTH.LOGIN_SUCCEEDED")) {
        _completeAuthentication(true);
        _touchLiveness();
    } else if (type == QLatin1String("PONG")) {
        m_pongCount += 1;
        _touchLiveness();
    }
}

bool ChatWsService::_processPacket(OvJson& packet)
{
    // True means the packet is dealt with, even if it was dropped; false, for a type that is not a
    // string, sends the frame on to _readPlain. The packet is not constant because its contents
    // are moved into the event.
    const auto typeIt = packet.find("type");
    if (typeIt == packet.end()) return true; // no type: dropped
    if (!typeIt->is_string()) return false;
    const QString type = fromStd(typeIt->get_ref<const std::string&>());

    if (type == QLatin1String("AUTH.LOGIN_SUCCEEDED")) {
        _completeAuthentication(true);
        return true;
    }
    if (type == QLatin1String("PONG")) {
        m_pongCount += 1;
        _touchLiveness();
        return true;
    }
    // The login answer and PONG are handled above this test because m_socketUid is still unset
    // while signing in. Afterwards a mismatch means that the user has changed while the old socket
    // was still open.
    if (!m_socketUid || m_socketUid != m_auth.uid()) {
        qCWarning(lcChatWs).noquote() << QStringLiteral("ChatWsService discarded packet from stale uid=") +
                                             (m_socketUid ? QString::number(*m_socketUid) : QStringLiteral("null"));
        return true;
    }
    const auto member = [&](const char* key) -> std::optional<OvJson> {
        const auto it = packet.find(key);
        if (it == packet.end() || !it->is_object()) return std::nullopt;
        // Moves the object out of packet, so a member can be taken only once; the branches below
        // ask for one member and return.
        return std::move(*it);
    };
    if (type == QLatin1String("NOTIFICATION.NEW")) {
        // A packet without a "notification" object is dropped, yet still counts as dealt with.
        if (auto notification = member("notification")) _publish({type, std::move(*notification)});
        return true;
    }
    if (type == QLatin1String("MESSAGE.NEW") || type == QLatin1String("MESSAGE.RECALLED")) {
        if (auto message = member("message")) _publish({type, std::move(*message)});
        return true;
    }
    _publish({type, std::move(packet)});
    return true;
}

void ChatWsService::_publish(ChatWsEvent event)
{
    // Listeners run from the event loop, not inside the frame handler, so one that calls
    // disconnect() does not pull the socket away beneath _onData. Queued events keep their order
    // and are discarded if the service is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, event = std::move(event)] { Q_EMIT eventReceived(event); }, Qt::QueuedConnection);
}

void ChatWsService::_onError(const QString& error)
{
    qCCritical(lcChatWs) << "ChatWsService stream error" << error;
    // Ends only a sign-in that is still waiting; reconnecting is left to _onDone.
    _completeAuthentication(false);
}

void ChatWsService::_onDone()
{
    qCInfo(lcChatWs) << "ChatWsService stream closed";
    _completeAuthentication(false);
    // During an attempt the false result above is enough: _connectInternal tries the next address
    // or schedules the reconnect itself.
    if (!m_stopped && !m_attemptRunning) _scheduleReconnect();
}

// --- sending -----------------------------------------------------------------

bool ChatWsService::_sendEncrypted(const QString& text)
{
    // True means the frame was handed to the socket, not that the server received it.
    if (!m_connectionKey || !m_socket) return false;
    const QString frame = ChatWsFrameCodec::encrypt(text, *m_connectionKey);
    m_socket->sendTextMessage(frame);
    return true;
}

namespace {

OvJson messageContent(const QString& sendTo, qint64 quote)
{
    OvJson content = OvJson::object();
    content["send_to"] = toStd(sendTo);
    // Written in every case, also when the value is zero.
    content["quote"] = quote;
    return content;
}

OvJson textPacket(const QString& sendTo, const QString& text, const std::optional<QString>& clientMid, qint64 quote)
{
    OvJson content = OvJson::object();
    content["plain"] = toStd(text);
    content["send_to"] = toStd(sendTo);
    content["quote"] = quote;
    OvJson packet = OvJson::object();
    packet["type"] = "message.plain";
    packet["content"] = std::move(content);
    // Left out entirely when the caller has no client id, rather than sent as null.
    if (clientMid) packet["client_mid"] = toStd(*clientMid);
    return packet;
}

OvJson filePacket(const QString& sendTo, const QStringList& fileHashes, const QString& clientMid,
                  std::optional<qint64> durationMs, qint64 quote)
{
    OvJson content = messageContent(sendTo, quote);
    OvJson hashes = OvJson::array();
    for (const QString& hash : fileHashes)
        hashes.push_back(toStd(hash));
    content["file_hashes"] = std::move(hashes);
    // An absent duration adds no member, so a file without one can be told from a duration of
    // zero.
    if (durationMs) content["duration_ms"] = *durationMs;
    OvJson packet = OvJson::object();
    packet["type"] = "message.file";
    packet["content"] = std::move(content);
    packet["client_mid"] = toStd(clientMid);
    return packet;
}

} // namespace

QCoro::Task<bool> ChatWsService::sendTextMessage(QString peerUid, QString text, std::optional<QString> clientMid,
                                                 qint64 quote)
{
    // There is no wait in this method, so it has finished by the time the caller gets the task.
    // Nothing is queued while signed out: the caller gets false and has to send again itself.
    if (!isAuthenticated()) co_return false;
    try {
        // The prefix tells the kinds of receiver apart: peer 42 becomes "U42", while the group
        // methods write group 7 as "G7".
        co_return _sendEncrypted(dumpJson(textPacket(QStringLiteral("U") + peerUid, text, clientMid, quote)));
    } catch (const std::exception& e) {
        qCCritical(lcChatWs) << "sendTextMessage error" << e.what();
    }
    co_return false;
}

QCoro::Task<bool> ChatWsService::sendGroupTextMessage(qint64 gid, QString text, std::optional<QString> clientMid,
                                                      qint64 quote)
{
    if (!isAuthenticated()) co_return false;
    try {
        // An exception from building or encrypting the packet ends as false, so the caller sees
        // the same result as for a missing connection.
        co_return _sendEncrypted(
            dumpJson(textPacket(QStringLiteral("G") + QString::number(gid), text, clientMid, quote)));
    } catch (const std::exception& e) {
        qCCritical(lcChatWs) << "sendGroupTextMessage error" << e.what();
    }
    co_return false;
}

QCoro::Task<bool> ChatWsService::sendFileMessage(QString peerUid, QStringList fileHashes, QString clientMid,
                                                 std::optional<qint64> durationMs, qint64 quote)
{
    if (!isAuthenticated()) co_return false;
    try {
        co_return _sendEncrypted(
            dumpJson(filePacket(QStringLiteral("U") + peerUid, fileHashes, clientMid, durationMs, quote)));
    } catch (const std::exception& e) {
        qCCritical(lcChatWs) << "sendFileMessage error" << e.what();
    }
    co_return false;
}

QCoro::Task<bool> ChatWsService::sendGroupFileMessage(qint64 gid, QStringList fileHashes, QString clientMid,
                                                      std::optional<qint64> durationMs, qint64 quote)
{
    if (!isAuthenticated()) co_return false;
    try {
        co_return _sendEncrypted(
            dumpJson(filePacket(QStringLiteral("G") + QString::number(gid), fileHashes, clientMid, durationMs, quote)));
    } catch (const std::exception& e) {
        qCCritical(lcChatWs) << "sendGroupFileMessage error" << e.what();
    }
    co_return false;
}

void ChatWsService::sendReadReceipt(QString roomId, qint64 lastMid)
{
    // Without a signed-in connection the receipt is dropped silently and not sent later.
    if (!isAuthenticated()) return;
    OvJson packet = OvJson::object();
    packet["type"] = "message.read";
    packet["room_id"] = toStd(roomId);
    packet["last_mid"] = lastMid;
    _sendEncrypted(dumpJson(packet));
}

void ChatWsService::sendTyping(QString roomId, bool isTyping, QString scope, std::optional<double> progress)
{
    if (!isAuthenticated()) return;
    OvJson packet = OvJson::object();
    packet["type"] = isTyping ? "typing.start" : "typing.stop";
    packet["room_id"] = toStd(roomId);
    packet["scope"] = toStd(scope);
    packet["ts"] = clock().now().toMSecsSinceEpoch();
    // Progress accompanies only the "uploading" scope and is kept within 0 and 1: a value of 1.2
    // is sent as 1.0.
    if (progress && scope == QLatin1String("uploading")) packet["progress"] = std::clamp(*progress, 0.0, 1.0);
    _sendEncrypted(dumpJson(packet));
}

bool ChatWsService::sendEncryptedPacket(const OvJson& packet)
{
    // The packet is sent as given, without a check of its type or members; the caller is
    // responsible for its shape.
    if (!isAuthenticated()) return false;
    try {
        return _sendEncrypted(dumpJson(packet));
    } catch (const std::exception& e) {
        qCCritical(lcChatWs) << "sendEncryptedPacket error" << e.what();
    }
    return false;
}
