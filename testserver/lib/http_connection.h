#pragma once

#include "http_message.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

class QTcpSocket;

namespace ovtest {

// One HTTP/1.1 connection: reads requests with Content-Length bodies, one at a
// time (the next request is read only after the current one was answered), and
// keeps the connection open between requests unless the client asks otherwise.
// Malformed requests are answered here with a 4xx/5xx and the connection closes.
class HttpConnection : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype MaxHeadBytes = 64 * 1024;
    static constexpr qsizetype MaxBodyBytes = 128 * 1024 * 1024;

    // Takes ownership of the socket (plain or already set up for TLS).
    HttpConnection(QTcpSocket* socket, bool tls, QObject* parent = nullptr);
    ~HttpConnection() override;

    bool isTls() const { return m_tls; }
    // Answers the request last passed through requestReceived. For a HEAD
    // request the body is left out but its length is announced.
    void respond(const HttpResponse& response);
    // Closes the connection at once without answering.
    void drop();

    static QByteArray reasonPhrase(int status);

Q_SIGNALS:
    void requestReceived(const ovtest::HttpRequest& request);
    void closed();

private:
    void readAvailable();
    void processBuffer();
    bool parseHead(const QByteArray& head);
    void fail(int status, const QByteArray& message);
    void onDisconnected();

    QPointer<QTcpSocket> m_socket;
    bool m_tls = false;
    QByteArray m_buffer;
    bool m_awaitingReply = false;
    bool m_closing = false;
    bool m_closeAfterReply = false;
    bool m_closedEmitted = false;
    qint64 m_bodyLength = -1; // >= 0 while the body of m_current is being read
    HttpRequest m_current;
};

} // namespace ovtest
