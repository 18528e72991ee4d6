/*
 * Turns the signals of a QNetworkReply into awaitable steps. Three signals wake one waiter, and
 * each waiting loop then looks at the reply's state again, since a wake-up does not say what
 * happened. Callers await the headers first, then pull the body with readChunk() or readAll(). The
 * reply is held by a QPointer, so its destruction elsewhere shows up as null, which those waits
 * report as a closed client.
 */
#include "storage/transfer_reply.h"

#include <QNetworkReply>

namespace {

using Clock = std::chrono::steady_clock;

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What is left of a limit that started at `started`; -1 (no limit) stays -1.
std::chrono::milliseconds remaining(std::chrono::milliseconds limit, Clock::time_point started)
{
    if (limit.count() < 0) return limit;
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    // Clamped at 0 because a negative value would mean no limit: 1000 ms with 1200 ms spent gives
    // 0, not -200.
    return std::max(std::chrono::milliseconds(0), limit - spent);
}

} // namespace

TransferReply::TransferReply(QNetworkReply* reply, QObject* parent) : QObject(parent), m_reply(reply)
{
    if (!reply) return;
    reply->setReadBufferSize(kReadBufferBytes);
    connect(reply, &QNetworkReply::metaDataChanged, &m_activity, &ActivityWaiter::notify);
    connect(reply, &QNetworkReply::readyRead, &m_activity, &ActivityWaiter::notify);
    connect(reply, &QNetworkReply::finished, &m_activity, &ActivityWaiter::notify);
}

TransferReply::~TransferReply()
{
    if (m_reply) {
        // abort() can emit finished at once; without disconnecting first it would wake the waiter
        // of an object that is being destroyed.
        disconnect(m_reply, nullptr, &m_activity, nullptr);
        if (!m_reply->isFinished()) m_reply->abort();
        m_reply->deleteLater();
    }
}

void TransferReply::abort()
{
    if (m_reply && !m_reply->isFinished()) m_reply->abort();
}

QCoro::Task<bool> TransferReply::waitForActivity(std::chrono::milliseconds timeout)
{
    co_return co_await m_activity.wait(timeout);
}

bool TransferReply::headersReady() const
{
    // An ended or vanished reply counts as ready, so that waitForHeaders() stops waiting and
    // throwIfFailed() can report the cause.
    if (!m_reply || m_reply->isFinished()) return true;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) return false;
    // A redirect that is being followed is not the final answer.
    return !isRedirect(status.toInt()) || !m_reply->hasRawHeader("Location");
}

void TransferReply::throwIfFailed() const
{
    if (!m_reply) throw OvHttpError(OvHttpError::Kind::Client, QStringLiteral("The HTTP client was closed"));
    if (!m_reply->isFinished()) return;
    // A 404 also sets error(), but its status shows that the server answered, so it is left for
    // the caller to judge by statusCode().
    if (m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) return;
    const bool client = m_reply->error() == QNetworkReply::ProtocolUnknownError ||
                        m_reply->error() == QNetworkReply::ProtocolInvalidOperationError ||
                        m_reply->error() == QNetworkReply::OperationCanceledError;
    throw OvHttpError(client ? OvHttpError::Kind::Client : OvHttpError::Kind::Network, m_reply->errorString());
}

QCoro::Task<bool> TransferReply::waitForHeaders(std::chrono::milliseconds timeout)
{
    const auto started = Clock::now();
    while (!headersReady()) {
        const auto left = remaining(timeout, started);
        if (left.count() == 0) co_return false;
        const bool woken = co_await waitForActivity(left);
        // Headers may arrive just as the time runs out, so the state is checked once more before
        // giving up.
        if (!woken && !headersReady()) co_return false;
    }
    throwIfFailed();
    co_return true;
}

int TransferReply::statusCode() const
{
    return m_reply ? m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
}

QByteArray TransferReply::header(const QByteArray& name) const
{
    return m_reply ? m_reply->rawHeader(name) : QByteArray();
}

OvHttpHeaders TransferReply::headers() const
{
    return m_reply ? m_reply->rawHeaderPairs() : OvHttpHeaders();
}

std::optional<qint64> TransferReply::contentLength() const
{
    bool ok = false;
    // A missing header reads as empty and fails to parse, so an unknown length stays distinct from
    // an announced 0.
    const qint64 length = header("Content-Length").trimmed().toLongLong(&ok);
    if (!ok || length < 0) return std::nullopt;
    return length;
}

QCoro::Task<std::optional<QByteArray>> TransferReply::readChunk(std::chrono::milliseconds gap)
{
    while (true) {
        if (!m_reply) throw OvHttpError(OvHttpError::Kind::Client, QStringLiteral("The HTTP client was closed"));
        // Buffered data is taken before the end is checked, because a finished reply can still
        // hold unread bytes and the tail would be lost.
        if (m_reply->bytesAvailable() > 0) {
            QByteArray chunk = m_reply->read(kReadBufferBytes);
            m_bytesRead += chunk.size();
            co_return chunk;
        }
        if (m_reply->isFinished()) {
            // Errors below the content range are transport errors: the body broke off.
            if (m_reply->error() != QNetworkReply::NoError && m_reply->error() < QNetworkReply::ContentAccessDenied)
                throw OvHttpError(OvHttpError::Kind::Network, m_reply->errorString());
            co_return std::nullopt;
        }
        const bool woken = co_await waitForActivity(gap);
        // If the reply vanished during the wait, the loop goes round and reports a closed client
        // rather than a timeout.
        if (!woken && m_reply && m_reply->bytesAvailable() == 0 && !m_reply->isFinished())
            throw OvHttpError(OvHttpError::Kind::Timeout,
                              QStringLiteral("No data for %1 ms").arg(static_cast<qint64>(gap.count())));
    }
}

QCoro::Task<QByteArray> TransferReply::readAll(std::chrono::milliseconds timeout)
{
    const auto started = Clock::now();
    QByteArray body;
    while (true) {
        const auto left = remaining(timeout, started);
        if (left.count() == 0)
            throw OvHttpError(
                OvHttpError::Kind::Timeout,
                QStringLiteral("Request timed out after %1 ms").arg(static_cast<qint64>(timeout.count())));
        // The time left serves as the gap, so a slow trickle cannot stretch the total: with 10000
        // ms allowed and 4000 spent, this piece gets at most 6000.
        const std::optional<QByteArray> chunk = co_await readChunk(left);
        if (!chunk) break;
        body += *chunk;
    }
    co_return body;
}
