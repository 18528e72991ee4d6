#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>

#include <optional>

// Where a painted bubble gets its pictures and waveforms: decoded off the user
// interface thread at the size they are drawn, kept in a small memory cache,
// and announced through changed() so that the painted rows draw again.
//
// A source is in-memory bytes, a network address (through the file cache) or a
// local file. Local files are read only when the caller vouches that the
// message was made on this machine by the user; even then only regular files
// under a size cap are read.
class BubbleMediaStore : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxLocalFileBytes = 64LL * 1024 * 1024;
    static constexpr int kMaxPictures = 300;

    struct Source {
        std::optional<QByteArray> bytes;
        QString url;       // http(s) address
        QString localPath; // only for own locally created messages
        QString fileHash;  // resolved to the server's file address
        // The server's thumbnail of the file (url or fileHash) instead of the file.
        bool thumbnail = false;
    };

    static BubbleMediaStore& instance();

    // The decoded picture of the key, or a null image; a miss starts loading.
    QImage picture(const QString& key, const Source& source, const QSize& decodeSize);
    // The picture when it is already decoded (no loading).
    QImage cachedPicture(const QString& key) const { return m_pictures.value(key); }
    bool pictureFailed(const QString& key) const { return m_failed.contains(key); }

    // The 64 waveform bars of an audio file, or none yet; a miss starts loading.
    std::optional<QList<double>> waveform(const QString& key, const Source& source);

    // Reads a regular file of at most maxBytes; none for anything else (FIFOs,
    // devices, folders, missing or larger files). Safe to call off the UI thread.
    static std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes);
    // Decodes bytes scaled to fit inside decodeSize (keeping the aspect ratio;
    // an empty size keeps the full size), applying the EXIF orientation.
    static QImage decodeScaled(const QByteArray& bytes, const QSize& decodeSize);

    // Test-only: forget everything.
    void clear();

Q_SIGNALS:
    void changed(const QString& key);

private:
    BubbleMediaStore();
    void storePicture(const QString& key, const QImage& image);
    void fetchBytes(const QString& key, const Source& source, std::function<void(std::optional<QByteArray>)> done);

    QHash<QString, QImage> m_pictures;
    QList<QString> m_order; // least recently stored first
    QHash<QString, QList<double>> m_waveforms;
    QSet<QString> m_loading;
    QSet<QString> m_failed;
};
