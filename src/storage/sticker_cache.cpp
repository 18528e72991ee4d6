/*
 * Stores sticker bytes as one file per key, without an index: the name is computed from the key,
 * so a lookup is a check for that file. put() and get() reach the disk through pathFor() and
 * folder(), which creates the directory when needed. Storage failures are not reported; a sticker
 * that could not be stored is simply not found later.
 */
#include "storage/sticker_cache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

StickerCache& StickerCache::instance()
{
    static StickerCache cache;
    return cache;
}

QString StickerCache::fileNameFor(const QString& key)
{
    // The hash gives 64 hex digits whatever the key contains, so slashes or great length in a key
    // cannot affect the path.
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex()) +
           QStringLiteral(".sticker");
}

QString StickerCache::folderPath()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty()) return {};
    return QDir(documents).filePath(QStringLiteral("sticker_cache"));
}

std::optional<QString> StickerCache::folder()
{
    if (!m_folder) {
        const QString path = folderPath();
        if (path.isEmpty()) return std::nullopt;
        m_folder = path;
    }
    // Repeated on each call, so a directory deleted meanwhile is created again.
    if (!QDir().mkpath(*m_folder)) return std::nullopt;
    return m_folder;
}

std::optional<QString> StickerCache::pathFor(const QString& key)
{
    const auto dir = folder();
    if (!dir) return std::nullopt;
    return QDir(*dir).filePath(fileNameFor(key));
}

QCoro::Task<void> StickerCache::put(QString key, QByteArray bytes)
{
    const auto path = pathFor(key);
    if (!path) co_return;
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly)) co_return;
    // After a short write the new data is discarded and a file already stored under the key stays.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        co_return;
    }
    file.commit();
}

QCoro::Task<std::optional<QString>> StickerCache::get(QString key)
{
    const auto path = pathFor(key);
    if (!path || !QFileInfo(*path).isFile()) co_return std::nullopt;
    co_return path;
}

QCoro::Task<void> StickerCache::clear()
{
    const QString path = m_folder.value_or(folderPath());
    if (!path.isEmpty()) QDir(path).removeRecursively();
    // Forgets the path, so the next folder() call works it out afresh.
    m_folder.reset();
    co_return;
}

QCoro::Task<qint64> StickerCache::sizeBytes()
{
    const QString path = m_folder.value_or(folderPath());
    qint64 total = 0;
    if (path.isEmpty()) co_return 0;
    // Counts files directly in the folder, without creating it; a missing folder gives 0.
    const QFileInfoList entries = QDir(path).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries)
        total += entry.size();
    co_return total;
}
