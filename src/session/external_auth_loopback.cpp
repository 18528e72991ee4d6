/*
 * Receives the browser's redirect at the end of an external sign-in on a local HTTP port and hands
 * its ticket to the waiting coroutine. start() binds a port, redirectUri() names it, and
 * waitForTicket() sets the expected state and suspends. Requests pass from onNewConnection()
 * through onReadyRead() to handleRequest(), or are parked in m_early until the state is known. A
 * ticket, the timeout or close() ends the attempt through finishWait(), and m_finished then keeps
 * the object from serving another.
 */
#include "session/external_auth_loopback.h"

#include "base/app_localizations.h"
#include "session/session_clock.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

Q_LOGGING_CATEGORY(lcLoopback, "ExternalAuthLoopback")

const QString ExternalAuthLoopback::kCallbackPath = QStringLiteral("/auth/callback");

namespace {

constexpr qsizetype kMaxRequestHead = 16 * 1024;
// Both names are dynamic properties on the socket, so this per-connection state disappears with
// the socket.
constexpr const char* kBufferProperty = "orvaneRequestHead";
constexpr const char* kAnsweredProperty = "orvaneAnswered";

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    default:
        return "Error";
    }
}

// The page speaks Chinese whatever the user's language.
const AppLocalizations& pageTexts()
{
    return AppLocalizations::forKind(AppLocalizations::Kind::Zh);
}

} // namespace

// Takes the first port of the range that can be bound and returns nullptr if none can. Binding to
// the loopback address keeps the port out of reach of other machines.
std::unique_ptr<ExternalAuthLoopback> ExternalAuthLoopback::start(SessionClock* clock)
{
    for (quint16 port = kFirstPort; port <= kLastPort; ++port) {
        auto* server = new QTcpServer();
        if (server->listen(QHostAddress(QHostAddress::LocalHost), port))
            return std::unique_ptr<ExternalAuthLoopback>(new ExternalAuthLoopback(server, port, clock));
        qCInfo(lcLoopback).noquote()
            << QStringLiteral("ExternalAuthLoopback: port %1 unavailable: %2").arg(port).arg(server->errorString());
        delete server;
    }
    return nullptr;
}

ExternalAuthLoopback::ExternalAuthLoopback(QTcpServer* server, quint16 port, SessionClock* clock)
    : m_server(server), m_port(port), m_clock(clock)
{
    m_server->setParent(this);
    connect(m_server, &QTcpServer::newConnection, this, &ExternalAuthLoopback::onNewConnection);
}

ExternalAuthLoopback::~ExternalAuthLoopback()
{
    close();
}

QString ExternalAuthLoopback::redirectUri() const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(kCallbackPath);
}

bool ExternalAuthLoopback::isListening() const
{
    return m_server && m_server->isListening();
}

// A wait still open is completed with nullopt, so its coroutine does not stay suspended. Calling
// it again finds no sockets and no open wait.
void ExternalAuthLoopback::close()
{
    if (m_server) m_server->close();
    // The members are emptied before the sockets are aborted, so that slots run by abort() do not
    // meet a list in use. Sockets delete themselves after disconnecting, hence the null test on
    // each pointer.
    const auto sockets = m_sockets;
    m_sockets.clear();
    m_early.clear();
    for (const QPointer<QTcpSocket>& socket : sockets) {
        if (socket) {
            socket->abort();
            socket->deleteLater();
        }
    }
    if (m_wait && !m_finished) finishWait(std::nullopt);
    m_timeout.reset();
}

void ExternalAuthLoopback::onNewConnection()
{
    // One signal can stand for several queued connections, so the queue is drained.
    while (m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        if (m_finished) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_sockets.append(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

// A request head may arrive in pieces. They are joined in the socket's property until the blank
// line is found, and a head that passes 16384 bytes without one is aborted.
void ExternalAuthLoopback::onReadyRead(QTcpSocket* socket)
{
    const QByteArray buffer = socket->property(kBufferProperty).toByteArray() + socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (buffer.size() > kMaxRequestHead)
            socket->abort();
        else
            socket->setProperty(kBufferProperty, buffer);
        return;
    }
    // From here on further bytes on this connection are not read, so it yields one request at
    // most.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    const QByteArray head = buffer.left(end);
    // The browser can be faster than the call to waitForTicket(), which replays the parked heads
    // once it has the state.
    if (!m_expectedState) {
        m_early.append({socket, head});
        return;
    }
    handleRequest(socket, head);
}

// Needs m_expectedState to be set. A wrong path or state is answered and the wait goes on; a
// matching state ends it, with the ticket or, if that is empty, with nullopt.
void ExternalAuthLoopback::handleRequest(QTcpSocket* socket, const QByteArray& head)
{
    if (m_finished) {
        socket->abort();
        return;
    }
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    // "GET /auth/callback?state=a&ticket=b HTTP/1.1" splits into three parts, the second being the
    // target. A line with fewer than two parts gives an empty target and ends as 404.
    const QByteArray target = requestLine.size() >= 2 ? requestLine.at(1) : QByteArray();
    const QUrl url = QUrl::fromEncoded(target);
    if (url.path() != kCallbackPath) {
        _respond(socket, pageTexts().externalAuthCallbackNotFound(), 404);
        return;
    }
    const QUrlQuery query(url);
    if (!query.hasQueryItem(QStringLiteral("state")) ||
        query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != *m_expectedState) {
        qCInfo(lcLoopback) << "ExternalAuthLoopback: a callback with another state was ignored";
        _respond(socket, pageTexts().externalAuthCallbackStateMismatch(), 200);
        return;
    }
    const QString ticket = query.queryItemValue(QStringLiteral("ticket"), QUrl::FullyDecoded);
    if (ticket.isEmpty()) {
        _respond(socket, pageTexts().externalAuthCallbackNoTicket(), 400);
        finishWait(std::nullopt);
        return;
    }
    _respond(socket, pageTexts().externalAuthCallbackDone(), 200);
    finishWait(ticket);
}

void ExternalAuthLoopback::_respond(QTcpSocket* socket, const QString& message, int status)
{
    // Encoded first because Content-Length counts bytes and not characters: a common Chinese
    // character takes three in UTF-8.
    const QByteArray body = _closingPage(message).toUtf8();
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    response += "Content-Type: text/html; charset=utf-8\r\n";
    response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    response += "Cache-Control: no-store\r\n";
    response += "Connection: close\r\n\r\n";
    response += body;
    // Set before finishWait() runs, which would otherwise abort this socket and lose the page.
    // disconnectFromHost() still sends the pending data before closing.
    socket->setProperty(kAnsweredProperty, true);
    socket->write(response);
    socket->disconnectFromHost();
}

QString ExternalAuthLoopback::_closingPage(const QString& message)
{
    return QStringLiteral("<!doctype html>\n"
                          "<html lang=\"zh-CN\">\n"
                          "<head>\n"
                          "<meta charset=\"utf-8\">\n"
                          "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n"
                          "<title>Orvane</title>\n"
                          "</head>\n"
                          "<body style=\"margin:0;min-height:100vh;display:flex;align-items:center;"
                          "justify-content:center;background:#0f1115;color:#e8eaed;"
                          "font-family:system-ui,-apple-system,'Segoe UI',sans-serif;\">\n"
                          "<p style=\"font-size:16px;line-height:1.7;text-align:center;\">") +
           message + QStringLiteral("</p>\n</body>\n</html>\n");
}

QCoro::Task<std::optional<QString>> ExternalAuthLoopback::waitForTicket(QString expectedState)
{
    // A second call joins the first wait and gets its result; the state given first stays in
    // force.
    if (m_wait) {
        const auto wait = *m_wait;
        const std::optional<QString> shared = co_await wait;
        co_return shared;
    }
    SharedPending<std::optional<QString>> wait;
    m_wait = wait;
    if (!isListening()) {
        // The wait is completed here already, so the co_await below yields nullopt.
        finishWait(std::nullopt);
    } else {
        m_expectedState = expectedState;
        SessionClock& clock = m_clock ? *m_clock : SessionClock::system();
        m_timeout = clock.startTimer(kWaitTimeout, [this] {
            qCInfo(lcLoopback) << "ExternalAuthLoopback: no callback within the time limit";
            finishWait(std::nullopt);
        });
        // Works on a copy, because handleRequest() can reach finishWait(), which clears m_early
        // during the loop. Heads left after that are aborted, as m_finished is set.
        const auto early = m_early;
        m_early.clear();
        for (const auto& [socket, head] : early) {
            if (socket) handleRequest(socket, head);
        }
    }
    const std::optional<QString> ticket = co_await wait;
    co_return ticket;
}

// The first call decides the result and later ones return at once, so a timeout cannot replace a
// ticket.
void ExternalAuthLoopback::finishWait(std::optional<QString> ticket)
{
    if (m_finished) return;
    m_finished = true;
    // Once the attempt is decided nothing else is served: stop listening and
    // drop the connections that have not been answered.
    if (m_server) m_server->close();
    m_early.clear();
    for (const QPointer<QTcpSocket>& socket : m_sockets) {
        if (socket && !socket->property(kAnsweredProperty).toBool()) socket->abort();
    }
    m_timeout.reset();
    if (m_wait) {
        // Completing comes last and through a local copy, so no member is used after the waiting
        // code may have resumed.
        SharedPending<std::optional<QString>> wait = *m_wait;
        wait.complete(std::move(ticket));
    }
}
