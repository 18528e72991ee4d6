#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

// Measures and clears the rendering cache: the decoded images the toolkit holds
// in memory and the program's own "cache" folder in the application-data folder.
class CacheService
{
public:
    static CacheService& instance();

    // Clears the in-memory image cache, then deletes the contents of the folder;
    // entries that cannot be deleted are skipped.
    QCoro::Task<void> clearAppCache();
    // The image cache's size plus the size of every file in the folder tree.
    QCoro::Task<qint64> getAppCacheSize();

    // The image views report the bytes of decoded images they keep (the toolkit's
    // pixmap cache does not tell its own size).
    void setImageCacheSizeProvider(std::function<qint64()> provider) { m_imageCacheSize = std::move(provider); }

    static QString appCacheDirectory();
    // Deletes what a folder holds without following links; the folder stays.
    static void _deleteDirectoryContents(const QString& path);
    // The summed length of every file under a folder, links not followed; 0 when missing.
    static qint64 _directorySize(const QString& path);

private:
    CacheService() = default;
    std::function<qint64()> m_imageCacheSize;
};
