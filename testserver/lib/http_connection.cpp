/*
 * Turns the byte stream of one socket into HTTP requests and writes the answers back. Arriving
 * bytes collect in a buffer; processBuffer cuts a head and then a body out of it, emits the
 * request and stops until respond is called, which writes the answer and goes on with what is left
 * in the buffer. Errors found while parsing go through the same respond path and close the
 * connection. However the connection ends, closed is emitted once and the object deletes itself
 * later.
 */
#include "http_connection.h"

#include <QLoggingCategory>
#include <QTcpSocket>

Q_LOGGING_CATEGORY(lcHttpConnection, "HttpConnection")

namespace ovtest {

HttpConnection::HttpConnection(QTcpSocket* socket, bool tls, QObject* parent)
    : QObject(parent), m_socket(socket), m_tls(tls)
{
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::readAvailable);
    connect(socket, &QTcpSocket::disconnected, this, &HttpConnection::onDisconnected);
    // A failed socket can report both an error and a disconnect; both lead to onDisconnected,
    // which acts on the first only.
    connect(socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError)
            qCDebug(lcHttpConnection) << "HttpConnection socket error" << error;
        onDisconnected();
    });
    if (socket->bytesAvailable() > 0) readAvailable();
}

HttpConnection::~HttpConnection() = default;

QByteArray HttpConnection::reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 416:
        return "Range Not Satisfiable";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

void HttpConnection::readAvailable()
{
    if (!m_socket || m_closing) return;
    m_buffer.append(m_socket->readAll());
    processBuffer();
}

void HttpConnection::processBuffer()
{
    while (!m_awaitingReply && !m_closing) {
        // m_bodyLength is -1 between requests, so a head is looked for; once parseHead has set it,
        // later calls go straight to waiting for the body.
        if (m_bodyLength < 0) {
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0) {
                if (m_buffer.size() > MaxHeadBytes) fail(431, "Request header too large\n");
                return;
            }
            if (end > MaxHeadBytes) {
                fail(431, "Request header too large\n");
                return;
            }
            const QByteArray head = m_buffer.left(end);
            m_buffer.remove(0, end + 4);
            if (!parseHead(head)) return;
        }
        if (m_buffer.size() < m_bodyLength) return;
        m_current.body = m_buffer.left(m_bodyLength);
        m_buffer.remove(0, m_bodyLength);
        m_bodyLength = -1;
        m_awaitingReply = true;
        // The slot may call respond before it returns, and that runs this function again and can
        // overwrite m_current. The emitted copy keeps the slot's request intact. m_awaitingReply
        // is set first because respond ignores calls without it.
        const HttpRequest request = m_current;
        Q_EMIT requestReceived(request);
    }
}

bool HttpConnection::parseHead(const QByteArray& head)
{
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || requestLine[0].isEmpty() || !requestLine[1].startsWith('/') ||
        !requestLine[2].startsWith("HTTP/1.")) {
        fail(400, "Malformed request line\n");
        return false;
    }
    HttpRequest request;
    request.method = requestLine[0];
    request.target = requestLine[1];
    request.tls = m_tls;
    const qsizetype queryStart = request.target.indexOf('?');
    request.path = QString::fromUtf8(queryStart < 0 ? request.target : request.target.left(queryStart));
    if (queryStart >= 0) request.query = QUrlQuery(QString::fromUtf8(request.target.mid(queryStart + 1)));

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty()) continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            fail(400, "Malformed header line\n");
            return false;
        }
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        auto it = request.headers.find(name);
        if (it == request.headers.end())
            request.headers.insert(name, value);
        else
            it.value() += ", " + value;
    }

    // Without chunk decoding the end of such a body could not be found, and its bytes would be
    // read as the next request.
    if (request.headers.contains("transfer-encoding")) {
        fail(501, "Transfer-Encoding is not supported; send Content-Length\n");
        return false;
    }
    qint64 length = 0;
    if (request.headers.contains("content-length")) {
        bool ok = false;
        // Two Content-Length headers were joined above, so "5, 5" is not a number and gets a 400.
        length = request.headers.value("content-length").toLongLong(&ok);
        if (!ok || length < 0) {
            fail(400, "Invalid Content-Length\n");
            return false;
        }
        if (length > MaxBodyBytes) {
            fail(413, "Request body too large\n");
            return false;
        }
    }

    const QByteArray connection = request.headers.value("connection").toLower();
    const bool http10 = requestLine[2] == "HTTP/1.0";
    // HTTP/1.1 stays open unless "close" is asked for; HTTP/1.0 closes unless "keep-alive" is.
    m_closeAfterReply = connection.contains("close") || (http10 && !connection.contains("keep-alive"));
    m_current = request;
    m_bodyLength = length;
    return true;
}

void HttpConnection::respond(const HttpResponse& response)
{
    if (!m_awaitingReply || !m_socket) return;
    m_awaitingReply = false;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) {
        const QByteArray lower = name.toLower();
        // Both are written below from the real body size and the closing decision; a handler's own
        // values would send them twice.
        if (lower == "content-length" || lower == "connection") continue;
        out += name + ": " + value + "\r\n";
    }
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += m_closeAfterReply ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    out += "\r\n";
    if (m_current.method != "HEAD") out += response.body;
    m_socket->write(out);
    if (m_closeAfterReply) {
        m_closing = true;
        // disconnectFromHost lets the written answer drain first; abort, used in drop, would
        // discard it.
        m_socket->disconnectFromHost();
        return;
    }
    // A client may have sent its next request already; no new readyRead would come for bytes
    // sitting in m_buffer.
    processBuffer();
}

void HttpConnection::drop()
{
    m_awaitingReply = false;
    // Set before abort, whose disconnect signal may arrive while this call still runs.
    m_closing = true;
    if (m_socket) m_socket->abort();
    onDisconnected();
}

void HttpConnection::fail(int status, const QByteArray& message)
{
    qCWarning(lcHttpConnection) << "HttpConnection rejected a request with status" << status;
    m_closeAfterReply = true;
    // respond needs a pending request, and a method left over from an earlier HEAD would leave out
    // the message.
    m_awaitingReply = true;
    m_current.method = "GET";
    respond(HttpResponse::text(status, message));
}

void HttpConnection::onDisconnected()
{
    if (m_closedEmitted) return;
    m_closedEmitted = true;
    m_closing = true;
    Q_EMIT closed();
    // This can run inside one of the socket's signals, and the socket is a child, so deletion
    // waits for the event loop.
    deleteLater();
}

} // namespace ovtest
