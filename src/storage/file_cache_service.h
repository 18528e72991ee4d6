#pragma once

#include "storage/orvane_image_cache_manager.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

struct CacheStats {
    qint64 fileCount = 0;
    qint64 totalBytes = 0;
};

// One index entry as the size limit sees it.
struct EvictionEntry {
    qint64 bytes = 0;
    QDateTime touched; // last use; the earliest possible time when unknown
    QString url;
};

// The disk cache of files and images fetched from the server: a file is
// downloaded once and then served from disk. Content-hash addresses are trusted
// for a year, everything else for at least half an hour; the cache is trimmed by
// least recent use to the user's size limit at start-up, every 300 s and when
// the limit changes. Also saves cached files or bytes into the downloads folder.
class FileCacheService : public QObject
{
    Q_OBJECT
public:
    static inline const QString kStoreKey = QStringLiteral("orvane_file_cache");
    static constexpr std::chrono::seconds kStalePeriod{2'592'000};
    static constexpr int kMaxObjects = 100'000;
    static constexpr qint64 kDefaultMaxBytes = 524'288'000;
    static constexpr std::chrono::seconds kTrimInterval{300};

    static FileCacheService& instance();

    QCoro::Task<void> warmup();
    QCoro::Task<std::optional<QString>> getFile(QString url);
    QCoro::Task<std::optional<QString>> getFileFromCache(QString url);
    QCoro::Task<void> clearCache();
    QCoro::Task<CacheStats> getCacheStats();
    QCoro::Task<void> setMaxCacheSize(qint64 bytes);
    // The addresses to remove, least recently used first, until the rest fits.
    static QStringList computeEvictions(QList<EvictionEntry> entries, qint64 limit);
    // The saved file's path in the downloads folder, or null.
    QCoro::Task<std::optional<QString>> saveFilePermanently(QString url, QString fileName);
    QCoro::Task<std::optional<QString>> saveBytesPermanently(QByteArray bytes, QString fileName);

    // The manager (created on first need), or null when it cannot be created.
    QCoro::Task<OrvaneImageCacheManager*> _ensureCacheManager();
    OrvaneImageCacheManager* cacheManager() const { return m_manager.get(); }
    QCoro::Task<void> _enforceSizeLimit();

    qint64 maxCacheSizeBytes() const;
    bool isCacheLimitEnabled() const { return maxCacheSizeBytes() > 0; }
    static QString _cacheDirectory();
    // A target in the downloads folder for a name from elsewhere: the name is cut
    // to a safe base name and numbered so that nothing is overwritten. Null when
    // there is no downloads folder; throws when the result would lie outside it.
    static std::optional<QString> _uniqueDownloadTarget(const QString& fileName);

    bool isTrimTimerActive() const { return m_trimTimer.isActive(); }
    // Test-only: forget the manager (the files stay) and use this clock for it.
    void resetForTests(std::function<QDateTime()> clock = {});

private:
    FileCacheService();

    std::unique_ptr<OrvaneImageCacheManager> m_manager;
    bool m_creationFailed = false;
    QTimer m_trimTimer;
    std::function<QDateTime()> m_clock;
};
