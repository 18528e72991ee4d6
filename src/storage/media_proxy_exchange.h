#pragma once

#include "api/ov_http_client.h"
#include "storage/activity_waiter.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <qcoro/qcorotask.h>

#include <chrono>

// One request of a player to the media proxy and its answer, on a connection of
// its own: the request head is read (bodies are ignored), the answer is written
// as a head and then a streamed body, and the connection closes at the end.
class MediaProxyExchange : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype kMaxHeadBytes = 16 * 1024;
    // The body is written on only while less than this waits in the socket.
    static constexpr qint64 kWriteBufferBytes = 1024 * 1024;

    // The socket is deleted once it has disconnected.
    explicit MediaProxyExchange(QTcpSocket* socket, QObject* parent = nullptr);
    ~MediaProxyExchange() override;

    // Reads the request line and headers. False when they do not arrive in time,
    // are malformed or too large (the exchange is then answered or closed).
    QCoro::Task<bool> readHead(std::chrono::milliseconds timeout);

    QByteArray method() const { return m_method; }
    QString path() const { return m_path; }
    const QUrlQuery& query() const { return m_query; }
    QByteArray header(const QByteArray& lowerCaseName) const { return m_headers.value(lowerCaseName); }
    bool hasHeader(const QByteArray& lowerCaseName) const { return m_headers.contains(lowerCaseName); }
    bool isHead() const { return m_method == "HEAD"; }

    // Status line and headers ("Connection: close" is added).
    void writeHead(int status, const OvHttpHeaders& headers);
    bool headersSent() const { return m_headersSent; }
    // Sends body bytes (nothing for a HEAD request); waits while the player is
    // behind. False when the player has gone.
    QCoro::Task<bool> writeBody(QByteArray data);
    // A whole answer with a small body, then close.
    void respond(int status, const QByteArray& body = {}, OvHttpHeaders headers = {});
    // Ends the answer: pending bytes are flushed, then the connection closes.
    void close();
    bool isGone() const;

    static QByteArray reasonPhrase(int status);

private:
    QCoro::Task<bool> waitForActivity(std::chrono::milliseconds timeout);
    bool parseHead(const QByteArray& head);

    QPointer<QTcpSocket> m_socket;
    // Woken by data, written bytes and the end of the connection.
    ActivityWaiter m_activity;
    QByteArray m_buffer;
    QByteArray m_method;
    QString m_path;
    QUrlQuery m_query;
    QHash<QByteArray, QByteArray> m_headers;
    bool m_headersSent = false;
    bool m_closed = false;
};
