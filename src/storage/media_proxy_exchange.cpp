/*
 * Serves one HTTP exchange over a socket by turning its signals into wake-ups for coroutines.
 * Reading the head and streaming the body are loops that look at the socket again after each
 * wake-up, so a wake-up need not say what happened. readHead comes first, since it fills the
 * method, path, query and headers that the answer depends on. The answer is then either one
 * respond call or writeHead, writeBody pieces and close. Two flags let the head go out once and
 * make repeated closes harmless.
 */
#include "storage/media_proxy_exchange.h"

#include <QUrl>

MediaProxyExchange::MediaProxyExchange(QTcpSocket* socket, QObject* parent) : QObject(parent), m_socket(socket)
{
    connect(socket, &QTcpSocket::readyRead, &m_activity, &ActivityWaiter::notify);
    connect(socket, &QTcpSocket::bytesWritten, &m_activity, &ActivityWaiter::notify);
    connect(socket, &QTcpSocket::disconnected, &m_activity, &ActivityWaiter::notify);
    connect(socket, &QTcpSocket::errorOccurred, &m_activity, &ActivityWaiter::notify);
    // The socket is its own receiver here, so it is still deleted after disconnecting when this
    // exchange has been destroyed earlier. m_socket then turns null, hence the null checks.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

MediaProxyExchange::~MediaProxyExchange()
{
    close();
}

QCoro::Task<bool> MediaProxyExchange::waitForActivity(std::chrono::milliseconds timeout)
{
    co_return co_await m_activity.wait(timeout);
}

bool MediaProxyExchange::isGone() const
{
    // A socket that is still closing counts as gone too, so writeBody stops after close().
    return !m_socket || m_socket->state() != QAbstractSocket::ConnectedState;
}

QCoro::Task<bool> MediaProxyExchange::readHead(std::chrono::milliseconds timeout)
{
    using Clock = std::chrono::steady_clock;
    // One deadline covers the whole head. With 5000 ms, a wake-up after 3000 ms leaves 2000 ms, so
    // a trickle of bytes cannot extend the wait.
    const auto deadline = Clock::now() + timeout;
    while (true) {
        // Read before the isGone() test, so a head that arrived just before the disconnect is
        // still parsed.
        if (m_socket) m_buffer += m_socket->readAll();
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end >= 0) {
            if (parseHead(m_buffer.left(end))) co_return true;
            respond(400);
            co_return false;
        }
        // Reached only while the blank line is missing: 16384 bytes still wait for more, 16385 are
        // answered with 431.
        if (m_buffer.size() > kMaxHeadBytes) {
            respond(431);
            co_return false;
        }
        if (isGone()) co_return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        bool woken = false;
        if (left.count() > 0) woken = co_await waitForActivity(left);
        if (!woken) {
            close();
            co_return false;
        }
    }
}

bool MediaProxyExchange::parseHead(const QByteArray& head)
{
    // Splitting at '\n' leaves a '\r' on the lines, which trimmed() removes.
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) return false;
    m_method = requestLine[0];
    if (!requestLine[1].startsWith('/')) return false;
    const QUrl target(QString::fromLatin1(requestLine[1]), QUrl::StrictMode);
    if (!target.isValid()) return false;
    // Percent escapes are kept: "/a%2Fb?x=1" gives the path "/a%2Fb" and the query x=1.
    m_path = target.path(QUrl::FullyEncoded);
    m_query = QUrlQuery(target.query(QUrl::FullyEncoded));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty()) continue;
        const qsizetype colon = line.indexOf(':');
        // Refuses a line without a colon (-1) as well as one with an empty name (0).
        if (colon <= 0) return false;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // Names are stored in lower case, so lookups must use it. Repeated headers are joined in
        // order: "a" then "b" becomes "a, b".
        m_headers.insert(name, m_headers.contains(name) ? m_headers.value(name) + ", " + value : value);
    }
    return true;
}

QByteArray MediaProxyExchange::reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 416:
        return "Range Not Satisfiable";
    case 431:
        return "Request Header Fields Too Large";
    case 502:
        return "Bad Gateway";
    default:
        // An unlisted 204 gets "OK", an unlisted 500 gets "Status".
        return status >= 200 && status < 300 ? "OK" : "Status";
    }
}

void MediaProxyExchange::writeHead(int status, const OvHttpHeaders& headers)
{
    if (m_headersSent || !m_socket) return;
    m_headersSent = true;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto& [name, value] : headers)
        head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n\r\n";
    m_socket->write(head);
}

QCoro::Task<bool> MediaProxyExchange::writeBody(QByteArray data)
{
    if (isGone()) co_return false;
    // True for HEAD as well, so a caller streaming pieces need not treat it as a lost player.
    if (isHead() || data.isEmpty()) co_return true;
    m_socket->write(data);
    // The piece is queued whole and the wait comes after it: a 3 MiB piece returns once at most 1
    // MiB is unsent. A disconnect also wakes the loop, which then ends with false.
    while (!isGone() && m_socket->bytesToWrite() > kWriteBufferBytes)
        co_await waitForActivity(std::chrono::milliseconds(-1));
    co_return !isGone();
}

void MediaProxyExchange::respond(int status, const QByteArray& body, OvHttpHeaders headers)
{
    // The length is that of the full body even for HEAD, where the body itself is not sent.
    headers.append(qMakePair(QByteArray("Content-Length"), QByteArray::number(body.size())));
    writeHead(status, headers);
    if (m_socket && !isHead() && !body.isEmpty()) m_socket->write(body);
    close();
}

void MediaProxyExchange::close()
{
    if (m_closed) return;
    // Set before disconnecting, which may emit signals at once; the destructor's call after
    // respond() then does nothing.
    m_closed = true;
    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->disconnectFromHost(); // sends what is buffered first
    else if (m_socket)
        m_socket->deleteLater();
}
