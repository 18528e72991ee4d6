/*
 * Turns a sticker's file hash into a payload of bytes, detected type and, for compressed
 * animations, the unpacked JSON. A load tries the disk cache first, without taking a download
 * slot. On a miss it waits for a slot, asks the API for the address, downloads under a time and
 * size limit, caches the body and decodes it. The slots are one shared counter with a queue of
 * waiters, and each acquire must be matched by one release.
 */
#include "features/messages/sticker_loader.h"

#include "api/ov_api_client.h"
#include "base/file_type_detection.h"
#include "base/gzip_reader.h"
#include "features/messages/bubble_media_store.h"
#include "storage/sticker_cache.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QThreadPool>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorosignal.h>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcStickerLoader, "StickerLoader")

StickerPayload StickerPayload::fromBytes(const QByteArray& bytes)
{
    StickerPayload payload;
    payload.bytes = bytes;
    payload.type = detectFileType(bytes, QString());
    if (payload.type == DetectedFileType::tgs) {
        payload.animationJson = GzipReader::inflate(bytes, StickerLoader::kMaxAnimationBytes);
        // Throwing here means that a tgs payload built by this function has its JSON.
        if (!payload.animationJson) throw std::runtime_error("Sticker animation could not be inflated");
    }
    return payload;
}

StickerDownloadSlots& StickerDownloadSlots::instance()
{
    static StickerDownloadSlots slots;
    return slots;
}

QCoro::Task<void> StickerDownloadSlots::acquire()
{
    if (m_running < kMaxRunning) {
        ++m_running;
        co_return;
    }
    auto waiter = std::make_shared<StickerSlotWaiter>();
    m_queue.push_back(waiter);
    // The waiter resumes without touching the counter, because release has already counted its
    // slot.
    co_await qCoro(waiter.get(), &StickerSlotWaiter::woken);
}

void StickerDownloadSlots::release()
{
    m_running = std::max(0, m_running - 1);
    if (m_queue.empty()) return;
    // The slot passes straight to the first waiter. With two running and one queued the count goes
    // 2, 1, 2, so a new caller cannot slip in ahead of the queue.
    ++m_running;
    // The queued call below keeps its own reference, as the waiter has left the queue before the
    // signal is sent.
    std::shared_ptr<StickerSlotWaiter> next = m_queue.front();
    m_queue.pop_front();
    // Woken from the event loop so that the releaser finishes first.
    QMetaObject::invokeMethod(
        next.get(), [next] { Q_EMIT next->woken(); }, Qt::QueuedConnection);
}

void StickerDownloadSlots::resetForTests()
{
    m_running = 0;
    m_queue.clear();
}

bool StickerLoader::isCacheableKey(const QString& fileHash)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    return pattern.match(fileHash).hasMatch();
}

QNetworkAccessManager& StickerLoader::network()
{
    static QNetworkAccessManager* manager = new QNetworkAccessManager();
    return *manager;
}

namespace {

struct SlotGuard {
    ~SlotGuard() { StickerDownloadSlots::instance().release(); }
};

} // namespace

QCoro::Task<StickerPayload> StickerLoader::load(QString fileHash)
{
    const bool cacheable = isCacheableKey(fileHash);
    if (cacheable) {
        const std::optional<QString> cached = co_await StickerCache::instance().get(fileHash);
        if (cached) {
            // A cached file that cannot be read is no error; the load goes on to the download.
            if (const std::optional<QByteArray> bytes = BubbleMediaStore::readRegularFile(*cached, kMaxFileBytes))
                co_return StickerPayload::fromBytes(*bytes);
        }
    }
    co_await StickerDownloadSlots::instance().acquire();
    // Gives the slot back on every way out, exceptions included. It has to come after acquire, or
    // it would release a slot that was not taken.
    const SlotGuard guard;
    const QString url = co_await OvApiClient::instance().getStickerUrl(fileHash);
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(kTimeoutMs);
    QPointer<QNetworkReply> reply = network().get(request);
    // Stops an oversized transfer while it runs, not after the whole body has arrived.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxFileBytes && reply) reply->abort();
    });
    co_await reply.data();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    // Status 0 means that no HTTP answer came; that case is left to the error check below.
    if (status != 0 && (status < 200 || status > 299)) throw std::runtime_error("Sticker unavailable");
    if (error != QNetworkReply::NoError || body.size() > kMaxFileBytes)
        throw std::runtime_error("Sticker download failed");
    if (cacheable) StickerCache::instance().put(fileHash, body);
    co_return StickerPayload::fromBytes(body);
}
