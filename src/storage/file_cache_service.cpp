/*
 * Serves server files from a disk cache, trims that cache and copies files into the downloads
 * folder. Requests go through _ensureCacheManager(), which creates the one shared manager; a
 * failure there or in a download is logged and comes back as an empty result, not as an exception.
 * warmup() does a first trim and starts the repeating timer, so nothing is trimmed on a schedule
 * before it has run. The statistics read the folder directly and need no manager. Both save
 * methods get their target from _uniqueDownloadTarget().
 */
#include "storage/file_cache_service.h"

#include "base/format_bytes.h"
#include "models/settings_service.h"
#include "storage/file_service.h"
#include "storage/hash_immutable_file_service.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcFileCache, "FileCacheService")

namespace {

const QString kMaxSizeKey = QStringLiteral("fileCacheMaxSizeBytes");
// Stands for "never used": 0001-01-01.
const QDateTime kEarliest = QDateTime::fromMSecsSinceEpoch(-62135596800000LL, Qt::UTC);

} // namespace

FileCacheService& FileCacheService::instance()
{
    static FileCacheService* service = new FileCacheService();
    return *service;
}

FileCacheService::FileCacheService()
{
    // QTimer counts in milliseconds, so 300 s becomes 300,000. The timer is only set up here;
    // warmup() starts it.
    m_trimTimer.setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(kTrimInterval));
    connect(&m_trimTimer, &QTimer::timeout, this, [this] { _enforceSizeLimit(); });
}

// Drops the manager and the failure mark, so that the next request creates a manager with the new
// clock. The timer stops too and runs again only after another warmup().
void FileCacheService::resetForTests(std::function<QDateTime()> clock)
{
    m_trimTimer.stop();
    m_manager.reset();
    m_creationFailed = false;
    m_clock = std::move(clock);
}

qint64 FileCacheService::maxCacheSizeBytes() const
{
    return SettingsService::instance().getValue<qint64>(kMaxSizeKey, kDefaultMaxBytes);
}

QString FileCacheService::_cacheDirectory()
{
    const QString temp = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    if (temp.isEmpty()) return {};
    return QDir(temp).filePath(kStoreKey);
}

QCoro::Task<OrvaneImageCacheManager*> FileCacheService::_ensureCacheManager()
{
    // Creation opens a local index and finishes before anyone else runs, so
    // concurrent first users share one manager.
    if (m_manager || m_creationFailed) co_return m_manager.get();
    CacheManagerConfig config;
    config.storeKey = kStoreKey;
    config.stalePeriod = kStalePeriod;
    config.maxNrOfCacheObjects = kMaxObjects;
    config.fileService = std::make_shared<HashImmutableFileService>(m_clock);
    QString error;
    m_manager = OrvaneImageCacheManager::create(std::move(config), m_clock, &error);
    if (!m_manager) {
        // A failed creation is remembered: later calls return null at once rather than try again,
        // until resetForTests() clears the mark.
        m_creationFailed = true;
        qCCritical(lcFileCache).noquote() << "Failed to initialize FileCacheService" << error;
        co_return nullptr;
    }
    const QString limit = isCacheLimitEnabled() ? formatBytes(maxCacheSizeBytes()) : QStringLiteral("unlimited");
    qCInfo(lcFileCache).noquote() << QStringLiteral("FileCacheService initialized: limit=") + limit +
                                         QStringLiteral(" objects=") + QString::number(kMaxObjects);
    co_return m_manager.get();
}

QCoro::Task<void> FileCacheService::warmup()
{
    OrvaneImageCacheManager* manager = co_await _ensureCacheManager();
    if (!manager) co_return;
    // Trim before starting the timer, or an oversized cache would stay until the first tick 300 s
    // later.
    co_await _enforceSizeLimit();
    m_trimTimer.stop();
    m_trimTimer.start();
}

// Takes one of two routes: a content-hash address looks in the store first and downloads only on a
// miss, while any other address leaves that choice to getSingleFile(). Errors from either route
// end as null.
QCoro::Task<std::optional<QString>> FileCacheService::getFile(QString url)
{
    OrvaneImageCacheManager* manager = co_await _ensureCacheManager();
    if (!manager) co_return std::nullopt;
    try {
        if (HashImmutableFileService::_isImmutableUrl(url)) {
            // Content-hash addresses never change: a stored copy is always good.
            const std::optional<CachedFile> cached = manager->getFileFromCache(url);
            if (cached) co_return cached->path;
            const CachedFile fetched = co_await manager->downloadFile(url);
            co_return fetched.path;
        }
        const CachedFile file = co_await manager->getSingleFile(url);
        co_return file.path;
    } catch (const CacheDownloadStatusError& e) {
        // The server has no such file (an avatar never uploaded, a removed
        // attachment): the caller shows its placeholder.
        qCWarning(lcFileCache).noquote() << QStringLiteral("Failed to get cached file: ") + url << e.what();
        co_return std::nullopt;
    } catch (const std::exception& e) {
        qCCritical(lcFileCache).noquote() << QStringLiteral("Failed to get cached file: ") + url << e.what();
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> FileCacheService::getFileFromCache(QString url)
{
    OrvaneImageCacheManager* manager = co_await _ensureCacheManager();
    if (!manager) co_return std::nullopt;
    try {
        const std::optional<CachedFile> cached = manager->getFileFromCache(url);
        if (cached) co_return cached->path;
    } catch (const std::exception& e) {
        qCCritical(lcFileCache).noquote() << QStringLiteral("Failed to read cached file: ") + url << e.what();
    }
    co_return std::nullopt;
}

QCoro::Task<void> FileCacheService::clearCache()
{
    OrvaneImageCacheManager* manager = co_await _ensureCacheManager();
    if (!manager) co_return;
    try {
        manager->emptyCache();
        qCInfo(lcFileCache) << "FileCacheService: cache cleared";
    } catch (const std::exception& e) {
        qCCritical(lcFileCache) << "Failed to clear file cache" << e.what();
    }
}

// Counts the files on disk rather than the index entries, so the total can differ from the sum
// that _enforceSizeLimit() compares with the limit.
QCoro::Task<CacheStats> FileCacheService::getCacheStats()
{
    CacheStats stats;
    const QString folder = _cacheDirectory();
    if (folder.isEmpty()) {
        qCCritical(lcFileCache) << "Failed to locate cache directory";
        co_return stats;
    }
    if (!QFileInfo(folder).isDir()) co_return stats;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++stats.fileCount;
        stats.totalBytes += std::max<qint64>(0, it.fileInfo().size());
    }
    co_return stats;
}

QCoro::Task<void> FileCacheService::setMaxCacheSize(qint64 bytes)
{
    // Store first, because _enforceSizeLimit() reads the limit back from the settings. Zero or a
    // negative value turns the limit off. Without a manager the new limit waits for a later trim.
    SettingsService::instance().setValue(kMaxSizeKey, bytes);
    co_await _enforceSizeLimit();
}

// Sorts by last use, adds up all sizes, then drops entries from the old end until the total fits.
// With a limit of 100 and sizes 40, 50 and 30 from oldest to newest, the total is 120; dropping
// the 40 leaves 80, so one address is returned.
QStringList FileCacheService::computeEvictions(QList<EvictionEntry> entries, qint64 limit)
{
    // Zero and below mean no limit; without this line a limit of 0 would read as an order to empty
    // the cache.
    if (limit < 1) return {};
    std::sort(entries.begin(), entries.end(),
              [](const EvictionEntry& a, const EvictionEntry& b) { return a.touched < b.touched; });
    qint64 total = 0;
    for (const EvictionEntry& entry : std::as_const(entries))
        total += entry.bytes;
    QStringList result;
    for (const EvictionEntry& entry : std::as_const(entries)) {
        if (total <= limit) break;
        result.append(entry.url);
        total -= entry.bytes;
    }
    return result;
}

QCoro::Task<void> FileCacheService::_enforceSizeLimit()
{
    const qint64 limit = maxCacheSizeBytes();
    if (limit <= 0 || !m_manager) co_return;
    try {
        const QList<CacheObject> objects = m_manager->getAllObjects();
        qint64 total = 0;
        for (const CacheObject& object : objects)
            total += object.length.value_or(0);
        if (total <= limit) co_return;
        QList<EvictionEntry> entries;
        entries.reserve(objects.size());
        // An entry with no recorded use gets kEarliest and so goes before the dated ones. One with
        // no recorded length counts as 0 bytes, and its removal brings the total no nearer to the
        // limit.
        for (const CacheObject& object : objects)
            entries.append(EvictionEntry{object.length.value_or(0), object.touched.value_or(kEarliest), object.url});
        const QStringList evicted = computeEvictions(entries, limit);
        for (const QString& url : evicted) {
            try {
                // Each removal has its own handler, so that one file that cannot be removed does
                // not keep the rest from being evicted.
                m_manager->removeFile(url);
            } catch (const std::exception&) {
            }
        }
        if (!evicted.isEmpty()) {
            qCInfo(lcFileCache).noquote() << QStringLiteral("FileCacheService: size limit exceeded, evicted ") +
                                                 QString::number(evicted.size()) + QStringLiteral(" file(s) (") +
                                                 formatBytes(limit) + QStringLiteral(" limit)");
        }
    } catch (const std::exception& e) {
        qCCritical(lcFileCache) << "Failed to enforce cache size limit" << e.what();
    }
}

std::optional<QString> FileCacheService::_uniqueDownloadTarget(const QString& fileName)
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (downloads.isEmpty() || !QDir().mkpath(downloads)) {
        qCCritical(lcFileCache) << "Downloads directory not available";
        return std::nullopt;
    }
    // Names come from messages and servers: only a safe base name is ever used
    // ("/" and "\" become "_", and a name of dots becomes "download").
    const QString name = sanitizeDownloadFileName(fileName);
    // The number goes before the last dot: "report.pdf" becomes "report (1).pdf" and "a.tar.gz"
    // becomes "a.tar (1).gz". A dot in first place starts no extension, so ".profile" becomes
    // ".profile (1)".
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    const QDir dir(downloads);
    QString target = dir.filePath(name);
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = dir.filePath(stem + QStringLiteral(" (") + QString::number(n) + u')' + extension);
    // Both sides are resolved through symbolic links, so a linked downloads folder still matches
    // itself. The folder exists by now because of mkpath(); for a missing one canonicalPath()
    // would be empty. Both callers catch the exception.
    if (QFileInfo(target).absoluteDir().canonicalPath() != dir.canonicalPath())
        throw std::runtime_error("the file name leads outside the downloads folder");
    return target;
}

QCoro::Task<std::optional<QString>> FileCacheService::saveFilePermanently(QString url, QString fileName)
{
    const std::optional<QString> cached = co_await getFile(url);
    if (!cached) co_return std::nullopt;
    try {
        const std::optional<QString> target = _uniqueDownloadTarget(fileName);
        if (!target) co_return std::nullopt;
        // QFile::copy() refuses to overwrite, so a file that took the name since the check makes
        // this fail instead of being lost.
        if (!QFile::copy(*cached, *target)) throw std::runtime_error("copy failed");
        qCInfo(lcFileCache).noquote() << QStringLiteral("FileCacheService: saved permanently to ") + *target;
        co_return target;
    } catch (const std::exception& e) {
        qCCritical(lcFileCache) << "Failed to save file permanently" << e.what();
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> FileCacheService::saveBytesPermanently(QByteArray bytes, QString fileName)
{
    try {
        const std::optional<QString> target = _uniqueDownloadTarget(fileName);
        if (!target) co_return std::nullopt;
        QFile file(*target);
        // NewOnly makes the open fail if the name was taken after _uniqueDownloadTarget() looked,
        // so no existing file is truncated.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) throw std::runtime_error("cannot create the file");
        // After a short write or a failed flush, as on a full disk, the partial file is removed so
        // that no damaged copy stays in the downloads folder.
        if (file.write(bytes) != bytes.size() || !file.flush()) {
            file.close();
            QFile::remove(*target);
            throw std::runtime_error("write failed");
        }
#ifdef Q_OS_UNIX
        ::fsync(file.handle());
#endif
        file.close();
        qCInfo(lcFileCache).noquote() << QStringLiteral("FileCacheService: saved bytes to ") + *target;
        co_return target;
    } catch (const std::exception& e) {
        qCCritical(lcFileCache) << "Failed to save bytes permanently" << e.what();
        co_return std::nullopt;
    }
}
