/*
 * Holds decoded pictures and waveforms for the whole process and fills them on demand. picture()
 * and waveform() answer at once from memory or return nothing and start a load: fetchBytes finds
 * the bytes, a pool thread does the decoding, and a queued call brings the result back to the
 * store's thread. There it is stored, and changed tells widgets to ask again. The sets of loading
 * and failed keys stop repeated paints from starting the same load twice. The containers have no
 * lock, so these methods belong on the user-interface thread.
 */
#include "features/messages/media/bubble_media_store.h"

#include "api/ov_api_client.h"
#include "features/messages/media/voice_waveform.h"
#include "storage/file_cache_service.h"
#include "ui/image_content_format.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLoggingCategory>
#include <QPointer>
#include <QThreadPool>

Q_LOGGING_CATEGORY(lcBubbleMedia, "BubbleMediaStore")

BubbleMediaStore::BubbleMediaStore()
{
    // Deliveries come back to the user-interface thread whoever asks first.
    if (QCoreApplication::instance()) moveToThread(QCoreApplication::instance()->thread());
}

BubbleMediaStore& BubbleMediaStore::instance()
{
    static BubbleMediaStore store;
    return store;
}

std::optional<QByteArray> BubbleMediaStore::readRegularFile(const QString& path, qint64 maxBytes)
{
    if (path.isEmpty()) return std::nullopt;
    const QFileInfo info(path);
    // QFileInfo follows links; the target must be a plain file of bounded size.
    if (!info.exists() || !info.isFile() || info.size() > maxBytes) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return std::nullopt;
    // A sequential source such as a pipe has no size that could have been checked above.
    if (file.isSequential()) return std::nullopt;
    // Reading one byte past the limit reveals a file that grew after the size check.
    QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes) return std::nullopt;
    return bytes;
}

QImage BubbleMediaStore::decodeScaled(const QByteArray& bytes, const QSize& decodeSize)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    ImageContentFormat::apply(reader);
    reader.setAutoTransform(true);
    // The size normally comes from the image header, before any pixels are decoded. A format that
    // cannot tell gives an invalid size and is decoded in full.
    const QSize full = reader.size();
    // Images are only ever shrunk here, and the result still covers the requested box: 4000 by
    // 3000 for a 400 by 400 box becomes 533 by 400.
    if (full.isValid() && !decodeSize.isEmpty() &&
        (full.width() > decodeSize.width() || full.height() > decodeSize.height()))
        reader.setScaledSize(full.scaled(decodeSize, Qt::KeepAspectRatioByExpanding));
    return reader.read();
}

void BubbleMediaStore::storePicture(const QString& key, const QImage& image)
{
    m_pictures.insert(key, image);
    // Removing the key first keeps it in the list once, now as the newest. Lookups do not touch
    // the order, so eviction goes by time of storing, not by last use.
    m_order.removeAll(key);
    m_order.append(key);
    while (m_order.size() > kMaxPictures)
        m_pictures.remove(m_order.takeFirst());
}

// The callback may run before this returns, when the bytes are in memory or there is no source, or
// later from the event loop. Callers must have their state ready first.
void BubbleMediaStore::fetchBytes(const QString& key, const Source& source,
                                  std::function<void(std::optional<QByteArray>)> done)
{
    if (source.bytes && !source.bytes->isEmpty()) {
        done(source.bytes);
        return;
    }
    // A local path is final: if it cannot be read the result is null, with no fallback to the
    // address.
    if (!source.localPath.isEmpty()) {
        const QString path = source.localPath;
        QPointer<BubbleMediaStore> self(this);
        QThreadPool::globalInstance()->start([self, path, done] {
            std::optional<QByteArray> bytes = readRegularFile(path, kMaxLocalFileBytes);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [done, bytes] { done(bytes); }, Qt::QueuedConnection);
        });
        return;
    }
    if (source.url.isEmpty() && source.fileHash.isEmpty()) {
        done(std::nullopt);
        return;
    }
    // The coroutine takes everything as parameters and captures nothing. Parameters are copied
    // into its frame, while captures would die with the temporary lambda at the first suspension.
    [](QString url, QString hash, bool thumbnail, QString key,
       std::function<void(std::optional<QByteArray>)> done) -> QCoro::Task<void> {
        try {
            if (thumbnail) {
                if (!url.isEmpty()) {
                    // Only file-download addresses have a thumbnail address.
                    const std::optional<QString> thumb = OvFileEndpoints::thumbnailUrlFromFileUrl(url);
                    if (!thumb) {
                        done(std::nullopt);
                        co_return;
                    }
                    url = *thumb;
                } else {
                    url = co_await OvApiClient::instance().files().getThumbnailUrl(hash);
                }
            }
            // Reached with only a hash, or when the thumbnail lookup gave an empty address; the
            // full file is then used.
            if (url.isEmpty()) url = co_await OvApiClient::instance().files().getFileUrl(hash);
            const std::optional<QString> path = co_await FileCacheService::instance().getFile(url);
            if (!path) {
                done(std::nullopt);
                co_return;
            }
            const QString filePath = *path;
            QThreadPool::globalInstance()->start([filePath, done] {
                std::optional<QByteArray> bytes = readRegularFile(filePath, 512LL * 1024 * 1024);
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [done, bytes] { done(bytes); }, Qt::QueuedConnection);
            });
        } catch (const std::exception& error) {
            // Nothing awaits this task, so the error has to end here. Without the callback the key
            // would stay marked as loading and never be requested again.
            qCWarning(lcBubbleMedia) << "media fetch failed:" << error.what();
            done(std::nullopt);
        }
    }(source.url, source.fileHash, source.thumbnail, key, std::move(done));
}

// The decode size counts only for the call that starts the load; later calls get the stored
// picture whatever size they ask for.
QImage BubbleMediaStore::picture(const QString& key, const Source& source, const QSize& decodeSize)
{
    const auto it = m_pictures.constFind(key);
    if (it != m_pictures.constEnd()) return *it;
    if (m_loading.contains(key) || m_failed.contains(key)) return {};
    // Marked before fetching, because the callback can run inside fetchBytes and has to find the
    // key to remove it.
    m_loading.insert(key);
    fetchBytes(key, source, [this, key, decodeSize](std::optional<QByteArray> bytes) {
        if (!bytes || bytes->isEmpty()) {
            m_loading.remove(key);
            m_failed.insert(key);
            Q_EMIT changed(key);
            return;
        }
        const QByteArray data = *bytes;
        // The key stays in m_loading through this second step, so paints during the decode do not
        // start another.
        QThreadPool::globalInstance()->start([this, key, data, decodeSize] {
            const QImage image = decodeScaled(data, decodeSize);
            QMetaObject::invokeMethod(
                this,
                [this, key, image] {
                    m_loading.remove(key);
                    if (image.isNull())
                        m_failed.insert(key);
                    else
                        storePicture(key, image);
                    Q_EMIT changed(key);
                },
                Qt::QueuedConnection);
        });
    });
    return {};
}

std::optional<QList<double>> BubbleMediaStore::waveform(const QString& key, const Source& source)
{
    const auto it = m_waveforms.constFind(key);
    if (it != m_waveforms.constEnd()) return *it;
    // The prefix keeps a waveform and a picture of the same key apart in the shared loading and
    // failed sets.
    const QString loadingKey = QStringLiteral("wave:") + key;
    if (m_loading.contains(loadingKey) || m_failed.contains(loadingKey)) return std::nullopt;
    m_loading.insert(loadingKey);
    fetchBytes(loadingKey, source, [this, key, loadingKey](std::optional<QByteArray> bytes) {
        if (!bytes || bytes->isEmpty()) {
            m_loading.remove(loadingKey);
            m_failed.insert(loadingKey);
            return;
        }
        const QByteArray data = *bytes;
        QThreadPool::globalInstance()->start([this, key, loadingKey, data] {
            const QList<double> bars = computeVoiceWaveform(data);
            QMetaObject::invokeMethod(
                this,
                [this, key, loadingKey, bars] {
                    m_loading.remove(loadingKey);
                    // Whatever was computed is stored, even an empty list; only missing bytes
                    // count as a failure.
                    m_waveforms.insert(key, bars);
                    Q_EMIT changed(key);
                },
                Qt::QueuedConnection);
        });
    });
    return std::nullopt;
}

void BubbleMediaStore::clear()
{
    m_pictures.clear();
    // The order list must go together with the pictures, since eviction relies on both naming the
    // same keys.
    m_order.clear();
    m_waveforms.clear();
    m_loading.clear();
    // Forgetting failures lets those keys be requested again.
    m_failed.clear();
}
