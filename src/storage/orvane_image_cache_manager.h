#pragma once

#include "storage/activity_waiter.h"
#include "storage/http_file_service.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

struct sqlite3;

// One stored object of the disk cache's index.
struct CacheObject {
    QString url;
    QString relativePath; // the file's name inside the cache folder
    std::optional<qint64> length;
    QDateTime validTill;
    std::optional<QDateTime> touched; // last use
    QString eTag;
};

// A file the cache holds for an address.
struct CachedFile {
    QString path;
    QString originalUrl;
    QDateTime validTill;
};

// The server answered a download with a status other than 200 (a missing
// avatar, an expired file): an everyday answer, not a fault of the cache.
class CacheDownloadStatusError : public std::runtime_error
{
public:
    explicit CacheDownloadStatusError(int statusCode)
        : std::runtime_error("Invalid statusCode: " + std::to_string(statusCode)), m_statusCode(statusCode)
    {}
    int statusCode() const { return m_statusCode; }

private:
    int m_statusCode;
};

struct CacheManagerConfig {
    QString storeKey; // also the folder's name under the temporary folder
    std::chrono::seconds stalePeriod{0};
    int maxNrOfCacheObjects = 0;
    std::shared_ptr<HttpFileService> fileService;
};

// The disk cache of fetched files: each address's bytes in a file of the folder,
// an index (address, length, valid-until, last use) in a small SQLite database
// beside it. Objects unused for the stale period, and the least recently used
// beyond the object limit, are dropped.
class OrvaneImageCacheManager : public QObject
{
    Q_OBJECT
public:
    ~OrvaneImageCacheManager() override;

    // Opens (creating when needed) the folder and its index and drops stale
    // objects. Null when either cannot be opened; the reason goes to error.
    static std::unique_ptr<OrvaneImageCacheManager> create(CacheManagerConfig config, std::function<QDateTime()> clock,
                                                           QString* error);

    // A stored copy while it is valid, else a download. Throws on failure.
    QCoro::Task<CachedFile> getSingleFile(QString url);
    // Always downloads (one download per address at a time). Throws on failure.
    QCoro::Task<CachedFile> downloadFile(QString url);
    // The stored copy regardless of its validity; null when there is none.
    std::optional<CachedFile> getFileFromCache(const QString& url);
    void emptyCache();
    void removeFile(const QString& url);
    QList<CacheObject> getAllObjects() const;

    QString folder() const { return m_folder; }
    static QString indexPathFor(const QString& storeKey);

private:
    OrvaneImageCacheManager(CacheManagerConfig config, std::function<QDateTime()> clock);
    QDateTime now() const;
    bool openIndex(QString* error);
    std::optional<CacheObject> lookup(const QString& url) const;
    void upsert(const CacheObject& object);
    void touch(const QString& url);
    void deleteObject(const CacheObject& object);
    void dropStaleAndSurplus();
    QString filePath(const CacheObject& object) const;

    CacheManagerConfig m_config;
    std::function<QDateTime()> m_clock;
    QString m_folder;
    sqlite3* m_db = nullptr;
    QSet<QString> m_downloading;
    // Woken whenever a download ends.
    ActivityWaiter m_downloadEnded;
};
