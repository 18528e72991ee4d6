/*
 * Empties and measures one folder, "cache" below the application-data location, together with
 * images held in memory. Clearing drops Qt's pixmap cache and then the folder's contents;
 * measuring adds the folder's tree to the number the installed provider reports. Both run to their
 * end without suspending, despite their coroutine signatures.
 */
#include "storage/cache_service.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QPixmapCache>
#include <QStandardPaths>

CacheService& CacheService::instance()
{
    static CacheService service;
    return service;
}

QString CacheService::appCacheDirectory()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Without a writable location the path is empty, and both helpers below return at once for it.
    // QDir would take an empty path for the working directory, whose contents would then be
    // deleted.
    if (base.isEmpty()) return {};
    const QString path = QDir(base).filePath(QStringLiteral("cache"));
    QDir().mkpath(path);
    return path;
}

void CacheService::_deleteDirectoryContents(const QString& path)
{
    if (path.isEmpty()) return;
    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // A link is removed itself; what it points to is left alone.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
}

qint64 CacheService::_directorySize(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isDir()) return 0;
    qint64 total = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += std::max<qint64>(0, it.fileInfo().size());
    }
    return total;
}

QCoro::Task<void> CacheService::clearAppCache()
{
    QPixmapCache::clear();
    _deleteDirectoryContents(appCacheDirectory());
    co_return;
}

QCoro::Task<qint64> CacheService::getAppCacheSize()
{
    // Without a provider the images count as 0.
    const qint64 images = m_imageCacheSize ? m_imageCacheSize() : 0;
    co_return images + _directorySize(appCacheDirectory());
}
