#pragma once

#include "api/ov_http_client.h"
#include "storage/activity_waiter.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class QNetworkReply;

// One streaming HTTP exchange: the status and headers first, then the body
// piece by piece, so that large bodies go to disk or to a socket without being
// held in memory whole. Owns its network reply; destroying it aborts a running
// transfer. A negative duration below means no time limit.
class TransferReply : public QObject
{
    Q_OBJECT
public:
    // How much body is buffered before reading from the socket pauses.
    static constexpr qint64 kReadBufferBytes = 1024 * 1024;

    explicit TransferReply(QNetworkReply* reply, QObject* parent = nullptr);
    ~TransferReply() override;

    // Waits for the final status line and headers (after redirects). False when
    // the time ran out first. Throws OvHttpError when the request ended without
    // any HTTP answer (refused, reset, TLS failure, closed client).
    QCoro::Task<bool> waitForHeaders(std::chrono::milliseconds timeout);

    int statusCode() const;
    QByteArray header(const QByteArray& name) const;
    OvHttpHeaders headers() const;
    // The announced body length; nullopt without a Content-Length.
    std::optional<qint64> contentLength() const;

    // The next piece of the body, nullopt at its end. Throws OvHttpError of kind
    // Timeout when nothing arrives within `gap`, and of kind Network when the
    // transfer broke off.
    QCoro::Task<std::optional<QByteArray>> readChunk(std::chrono::milliseconds gap);
    // The whole remaining body within `timeout` (for small bodies).
    QCoro::Task<QByteArray> readAll(std::chrono::milliseconds timeout);

    qint64 bytesRead() const { return m_bytesRead; }
    void abort();

private:
    bool headersReady() const;
    void throwIfFailed() const;
    QCoro::Task<bool> waitForActivity(std::chrono::milliseconds timeout);

    QPointer<QNetworkReply> m_reply;
    // Woken by anything that happens on the reply (headers, data, end).
    ActivityWaiter m_activity;
    qint64 m_bytesRead = 0;
};
