/*
 * Fetches a sticker's bytes by file hash and turns them into a typed payload. load() tries the
 * disk cache first, without taking a download slot; on a miss it waits for a slot, asks the API
 * for the URL, streams the body under a size limit, stores it and hands it to fromBytes(). The
 * slots are shared by the whole program, and each acquire() must be matched by one release(),
 * which load() leaves to a guard object.
 */
#include "features/messages/stickers/sticker_loader.h"

#include "api/ov_api_client.h"
#include "base/file_type_detection.h"
#include "base/gzip_reader.h"
#include "features/messages/media/bubble_media_store.h"
#include "storage/sticker_cache.h"
#include "storage/transfer_http_client.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QThreadPool>

#include <qcoro/qcorosignal.h>

#include <chrono>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcStickerLoader, "StickerLoader")

StickerPayload StickerPayload::fromBytes(const QByteArray& bytes)
{
    StickerPayload payload;
    payload.bytes = bytes;
    payload.type = detectFileType(bytes, QString());
    if (payload.type == DetectedFileType::tgs) {
        // The limit applies to the inflated size, since a small gzip file can expand to far more
        // than its own length.
        payload.animationJson = GzipReader::inflate(bytes, StickerLoader::kMaxAnimationBytes);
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
    // No increment after waking: release() has already counted the slot for this waiter.
    co_await qCoro(waiter.get(), &StickerSlotWaiter::woken);
}

void StickerDownloadSlots::release()
{
    m_running = std::max(0, m_running - 1);
    if (m_queue.empty()) return;
    // The slot is counted again before the waiter runs. With 2 running and one waiting the count
    // goes 2, 1, 2, so a newcomer calling acquire() meanwhile still queues.
    ++m_running;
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

// A hash of another shape is still downloaded by load(), but neither read from nor written to the
// cache.
bool StickerLoader::isCacheableKey(const QString& fileHash)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    return pattern.match(fileHash).hasMatch();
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
            if (const std::optional<QByteArray> bytes = BubbleMediaStore::readRegularFile(*cached, kMaxFileBytes))
                co_return StickerPayload::fromBytes(*bytes);
        }
    }
    co_await StickerDownloadSlots::instance().acquire();
    // Must follow the finished acquire(). From here the slot is given back on return and on a
    // throw alike.
    const SlotGuard guard;
    const QString url = co_await OvApiClient::instance().files().getStickerUrl(fileHash);
    // Through the program's one network path (address overrides included).
    const std::chrono::milliseconds stall(kTimeoutMs);
    QByteArray body;
    bool unavailable = false;
    bool failed = false;
    try {
        std::unique_ptr<TransferReply> reply = TransferHttpClient::shared()->start("GET", QUrl(url));
        const bool answered = co_await reply->waitForHeaders(stall);
        const int status = answered ? reply->statusCode() : 0;
        const std::optional<qint64> length = answered ? reply->contentLength() : std::nullopt;
        if (!answered) {
            failed = true;
        } else if (status < 200 || status > 299) {
            unavailable = true;
        } else if (length && *length > kMaxFileBytes) {
            // Refuses by the announced length before reading. The loop below checks again, because
            // the length may be absent or wrong.
            failed = true;
        } else {
            while (true) {
                const std::optional<QByteArray> chunk = co_await reply->readChunk(stall);
                if (!chunk) break;
                body.append(*chunk);
                if (body.size() > kMaxFileBytes) {
                    failed = true;
                    break;
                }
            }
        }
    } catch (const OvHttpError& error) {
        qCDebug(lcStickerLoader) << "Sticker download failed:" << error.what();
        failed = true;
    }
    // Thrown after the try block, when the reply has been destroyed and before anything reaches
    // the cache.
    if (unavailable) throw std::runtime_error("Sticker unavailable");
    if (failed) throw std::runtime_error("Sticker download failed");
    if (cacheable) StickerCache::instance().put(fileHash, body);
    co_return StickerPayload::fromBytes(body);
}
