#pragma once

#include "api/ov_http_client.h"
#include "storage/transfer_http_client.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class MediaProxyExchange;
class TransferReply;

// A byte range a player asked for; no end means to the end of the resource.
struct MediaProxyRange {
    qint64 start = 0;
    std::optional<qint64> end;
};

// The loopback HTTP server the audio and video players open instead of remote
// media addresses. It fetches the media with the program's own client (so the
// address overrides apply) and keeps an on-disk cache of audio and video: ranges
// fetched in order from the start are appended to one data file per resource,
// and a complete resource is served from disk. The folder is kept under 2 GiB.
//
// Only addresses handed out by resolveUrl are served (each carries an unguessable
// token), only GET and HEAD are accepted, and the Host header must name this
// server, so neither other local programs nor web pages can use it as a proxy.
class MediaProxyService : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxCachedResource = 2'147'483'648LL;
    static constexpr qint64 kCacheFolderLimit = 2'147'483'648LL;
    static constexpr std::chrono::seconds kOpenTimeout{60};
    static constexpr std::chrono::seconds kChunkGap{60};
    static constexpr std::chrono::seconds kRequestHeadTimeout{30};
    static inline const QByteArray kCacheControl = "public, max-age=31536000";

    static MediaProxyService& instance();

    // The address a player shall open: the proxy's own, or the given one unchanged
    // (proxy switched off, not http or https, or the server cannot start).
    QString resolveUrl(const QString& address);
    // Stops the server and forgets the cache entries and handed-out addresses; the data on disk stays.
    void stop();
    // Forgets the cache entries and deletes the cache folder with everything in it.
    QCoro::Task<void> clearCache();
    // The total length of the data files in the cache folder.
    QCoro::Task<qint64> cacheSize();
    // Closes the upstream client at once and creates a new one under the address overrides in force.
    void rebuildHttpClient();

    bool isRunning() const { return m_server != nullptr; }
    quint16 port() const;

    // SHA-256 of the address text, in lower-case hexadecimal.
    static QString _cacheKeyFor(const QString& target);
    static QString _cacheDirectory();
    // The first match of "bytes=(\d+)-(\d*)"; null when there is none.
    static std::optional<MediaProxyRange> _parseRangeHeader(const QByteArray& value);
    // The digits after the last "/" of a Content-Range; null when there are none.
    static std::optional<qint64> _parseContentRangeTotal(const QByteArray& value);
    static bool _isMedia(const QByteArray& mediaType);

private:
    struct ChunkCache {
        QString path;
        qint64 total = 0;
        qint64 length = 0;
        std::optional<QString> contentType;
        bool complete = false;
        void markComplete()
        {
            complete = true;
            length = total;
        }
    };
    struct MetaInfo {
        qint64 total = 0;
        bool complete = false;
        std::optional<QString> contentType;
        QString url;
    };

    MediaProxyService();
    bool _ensureStarted();
    void _acceptConnections();
    QCoro::Task<void> _handle(std::shared_ptr<MediaProxyExchange> exchange);
    QCoro::Task<void> _route(MediaProxyExchange& exchange);
    QCoro::Task<void> _handleFullRequest(MediaProxyExchange& exchange, QString target, QString key);
    QCoro::Task<void> _handleRangeRequest(MediaProxyExchange& exchange, QString target, QString key,
                                          MediaProxyRange range);
    QCoro::Task<void> _serveSlice(MediaProxyExchange& exchange, std::shared_ptr<ChunkCache> entry,
                                  MediaProxyRange range);
    QCoro::Task<void> _fetchRangeAndCache(MediaProxyExchange& exchange, QString target, QString key,
                                          MediaProxyRange range);
    QCoro::Task<std::unique_ptr<TransferReply>> _openOutbound(QString target, QByteArray method, OvHttpHeaders headers);
    QCoro::Task<void> _passBody(MediaProxyExchange& exchange, TransferReply& reply);
    QCoro::Task<void> _sendFile(MediaProxyExchange& exchange, QString path, qint64 start, qint64 end);
    std::shared_ptr<ChunkCache> _getOrCreateChunkCache(const QString& key, const QString& target);
    std::optional<MetaInfo> _readMeta(const QString& key) const;
    void _writeMeta(const QString& key, const ChunkCache& entry, const QString& target) const;
    void _trimCache();
    static OvHttpHeaders copiedHeaders(const TransferReply& reply);
    static bool completeOnDisk(const ChunkCache& entry);

    QPointer<QTcpServer> m_server;
    QPointer<TransferHttpClient> m_client;
    QHash<QString, std::shared_ptr<ChunkCache>> m_entries;
    // Keys whose data file is being appended to: one writer per key at a time.
    QSet<QString> m_appending;
    QHash<QString, QString> m_targetByToken;
    QHash<QString, QString> m_tokenByTarget;
};
