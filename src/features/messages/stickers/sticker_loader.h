#pragma once

#include "base/file_type_detection.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <deque>
#include <memory>
#include <optional>

// One loaded sticker file and the kind its bytes show.
struct StickerPayload {
    QByteArray bytes;
    DetectedFileType type = DetectedFileType::unknown;
    std::optional<QByteArray> animationJson; // inflated Lottie document of a tgs file

    // Detects the kind from the content alone; inflates tgs files (capped).
    static StickerPayload fromBytes(const QByteArray& bytes);
};

// A waiter for a download slot; woken in arrival order.
class StickerSlotWaiter : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void woken();
};

// At most two sticker downloads run at a time in the whole program; the rest
// wait first in, first out. A woken waiter owns the slot its releaser gave up.
class StickerDownloadSlots
{
public:
    static constexpr int kMaxRunning = 2;
    static StickerDownloadSlots& instance();
    QCoro::Task<void> acquire();
    void release();
    int running() const { return m_running; }
    int waiting() const { return static_cast<int>(m_queue.size()); }
    void resetForTests();

private:
    int m_running = 0;
    std::deque<std::shared_ptr<StickerSlotWaiter>> m_queue;
};

// Finds a sticker file in the sticker cache or downloads it from the server.
class StickerLoader
{
public:
    static constexpr int kTimeoutMs = 15000;
    // Larger sticker files (and larger inflated animations) are refused.
    static constexpr qint64 kMaxFileBytes = 16LL * 1024 * 1024;
    static constexpr qint64 kMaxAnimationBytes = 16LL * 1024 * 1024;

    // Only hashes of this shape name a cache entry: [A-Za-z0-9_-]{1,128}.
    static bool isCacheableKey(const QString& fileHash);

    // The sticker's payload; throws std::runtime_error ("Sticker unavailable"
    // for a refused download) on any failure.
    static QCoro::Task<StickerPayload> load(QString fileHash);
};
