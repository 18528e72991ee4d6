#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The bytes of sticker images on disk, one file per sticker, so that a sticker
// is downloaded once. Files live in "sticker_cache" in the documents folder and
// are named by the SHA-256 of the caller's key, never by the key itself.
class StickerCache
{
public:
    static StickerCache& instance();

    // Writes the sticker's file, replacing an older one; failures are swallowed.
    QCoro::Task<void> put(QString key, QByteArray bytes);
    // The file's path when it exists, else null.
    QCoro::Task<std::optional<QString>> get(QString key);
    // Deletes the folder with everything in it; the next use creates it again.
    QCoro::Task<void> clear();
    // The summed size of the files directly in the folder; 0 when it is missing.
    QCoro::Task<qint64> sizeBytes();

    // "<sha-256 of key>.sticker"
    static QString fileNameFor(const QString& key);
    static QString folderPath();
    // Test-only: forget the remembered folder.
    void resetForTests() { m_folder.reset(); }
    // Test-only: keep the files in this folder (a test's own, so that test
    // programs running side by side never see each other's stickers).
    void useFolderForTests(const QString& path) { m_folder = path; }

private:
    StickerCache() = default;
    std::optional<QString> folder();
    std::optional<QString> pathFor(const QString& key);

    std::optional<QString> m_folder;
};
