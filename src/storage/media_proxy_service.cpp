/*
 * Gives players loopback addresses for remote media and answers them from an on-disk cache or from
 * upstream. resolveUrl starts the listener on demand and records a token for the target; _route
 * admits a media request only when its token maps back to the same target, then splits on the
 * Range header. A complete data file is served from disk, while other requests go upstream, and a
 * range answer that continues the file's prefix is written to it as it streams to the player. The
 * coroutines share the entry, token and m_appending tables without locks and can interleave at a
 * co_await, so checks and updates that belong together must not have one between them.
 */
#include "storage/media_proxy_service.h"

#include "api/ip_override_service.h"
#include "models/settings_service.h"
#include "storage/media_proxy_exchange.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcMediaProxy, "MediaProxyService")

namespace {

constexpr qint64 kFileBlock = 64 * 1024;

// The upstream headers that reach the player; others are dropped. content-length and content-range
// describe the body exactly, which holds because _openOutbound asks for an unencoded body.
const char* const kCopiedHeaders[] = {"content-type",  "content-length", "content-range",
                                      "accept-ranges", "etag",           "last-modified"};

QPair<QByteArray, QByteArray> headerPair(const QByteArray& name, const QByteArray& value)
{
    return qMakePair(name, value);
}

// Drops parameters and case, so "Video/MP4; codecs=x" becomes "video/mp4", the form _isMedia's
// prefix tests need. An empty header gives an empty type, which is not media.
QByteArray mediaTypeOf(const QByteArray& contentType)
{
    return contentType.split(';').first().trimmed().toLower();
}

// "bytes <start>-<end>/<total>": the start, when the header has that shape.
std::optional<qint64> contentRangeStart(const QByteArray& value)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*bytes\\s+(\\d+)-(\\d+)/"));
    const auto match = pattern.match(QString::fromLatin1(value));
    if (!match.hasMatch()) return std::nullopt;
    bool ok = false;
    const qint64 start = match.captured(1).toLongLong(&ok);
    return ok ? std::optional<qint64>(start) : std::nullopt;
}

QString randomToken()
{
    // Four 32-bit words from the system generator make 128 random bits, written as 32 hexadecimal
    // digits that need no escaping in a query string.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toHex());
}

QByteArray contentTypeOr(const std::optional<QString>& type)
{
    return type ? type->toUtf8() : QByteArrayLiteral("application/octet-stream");
}

std::runtime_error failure(const QString& text)
{
    return std::runtime_error(text.toStdString());
}

} // namespace

MediaProxyService& MediaProxyService::instance()
{
    // Created on first use and never deleted, so the rebuild hook registered by the constructor
    // cannot outlive the service.
    static MediaProxyService* service = new MediaProxyService();
    return *service;
}

MediaProxyService::MediaProxyService() : m_client(new TransferHttpClient(this))
{
    // The lambda looks the service up when it runs instead of capturing it. It must not run inside
    // this constructor, because instance() would then be re-entered while its static is still
    // being initialised.
    IpOverrideService::instance().addRebuildHook([] { MediaProxyService::instance().rebuildHttpClient(); });
}

quint16 MediaProxyService::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

// --- names and formats ------------------------------------------------------------

QString MediaProxyService::_cacheKeyFor(const QString& target)
{
    // The hexadecimal digest also serves as the base name of the .cache and .meta files. It
    // contains no dot, so _trimCache can get the key back from a file name.
    return QString::fromLatin1(QCryptographicHash::hash(target.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString MediaProxyService::_cacheDirectory()
{
    const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                             .filePath(QStringLiteral("orvane_media_proxy"));
    // The folder is created on every call, so it comes back by itself after clearCache has removed
    // it.
    QDir().mkpath(path);
    return path;
}

// "bytes=100-199" gives 100 and 199; "bytes=100-" gives 100 and no end. Digits that overflow
// qint64 give null, which _route answers with 400. An end before the start is not rejected here;
// _serveSlice answers that with 416.
std::optional<MediaProxyRange> MediaProxyService::_parseRangeHeader(const QByteArray& value)
{
    static const QRegularExpression pattern(QStringLiteral("bytes=(\\d+)-(\\d*)"));
    const auto match = pattern.match(QString::fromLatin1(value));
    if (!match.hasMatch()) return std::nullopt;
    bool ok = false;
    MediaProxyRange range;
    range.start = match.captured(1).toLongLong(&ok);
    if (!ok) return std::nullopt;
    if (!match.captured(2).isEmpty()) {
        range.end = match.captured(2).toLongLong(&ok);
        if (!ok) return std::nullopt;
    }
    return range;
}

std::optional<qint64> MediaProxyService::_parseContentRangeTotal(const QByteArray& value)
{
    static const QRegularExpression pattern(QStringLiteral("/(\\d+)$"));
    const auto match = pattern.match(QString::fromLatin1(value));
    if (!match.hasMatch()) return std::nullopt;
    bool ok = false;
    const qint64 total = match.captured(1).toLongLong(&ok);
    return ok ? std::optional<qint64>(total) : std::nullopt;
}

bool MediaProxyService::_isMedia(const QByteArray& mediaType)
{
    return mediaType.startsWith("video/") || mediaType.startsWith("audio/");
}

OvHttpHeaders MediaProxyService::copiedHeaders(const TransferReply& reply)
{
    OvHttpHeaders headers;
    for (const char* name : kCopiedHeaders) {
        // An empty value counts as absent, so the player does not get a header with nothing in it.
        const QByteArray value = reply.header(name);
        if (!value.isEmpty()) headers.append(headerPair(name, value));
    }
    return headers;
}

// --- server lifecycle ---------------------------------------------------------------

QString MediaProxyService::resolveUrl(const QString& address)
{
    if (!SettingsService::instance().getValue<bool>(QStringLiteral("mediaProxyEnabled"), true)) return address;
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https")) return address;
    if (!_ensureStarted()) return address;

    // _route rebuilds the address with the same encoding before comparing, so the stored string
    // must be this normalised form and not the caller's text.
    const QString target = url.toString(QUrl::FullyEncoded);
    // A target keeps its token until stop() clears both tables, so repeated calls give a player
    // the same address while the server runs. The two tables mirror each other and must be changed
    // together.
    QString token = m_tokenByTarget.value(target);
    if (token.isEmpty()) {
        token = randomToken();
        m_tokenByTarget.insert(target, token);
        m_targetByToken.insert(token, target);
    }
    // The target is percent-encoded as a whole. Otherwise an "&" in its own query would end the
    // url parameter early, and the token check would see a different address.
    return QStringLiteral("http://127.0.0.1:") + QString::number(port()) + QStringLiteral("/media?url=") +
           QString::fromLatin1(QUrl::toPercentEncoding(target)) + QStringLiteral("&token=") + token;
}

bool MediaProxyService::_ensureStarted()
{
    if (m_server) return true;
    auto* server = new QTcpServer(this);
    // Port 0 lets the system pick a free port, so the port may differ after a stop and a restart;
    // port() reads the actual one.
    if (!server->listen(QHostAddress::LocalHost, 0)) {
        qCCritical(lcMediaProxy) << "Media proxy failed to start" << server->errorString();
        delete server;
        return false;
    }
    connect(server, &QTcpServer::newConnection, this, &MediaProxyService::_acceptConnections);
    connect(server, &QTcpServer::acceptError, this, [server](QAbstractSocket::SocketError) {
        qCCritical(lcMediaProxy) << "Media proxy listener error" << server->errorString();
    });
    m_server = server;
    return true;
}

void MediaProxyService::stop()
{
    if (m_server) {
        QTcpServer* server = m_server;
        // Cleared first, so that isRunning() and port() already report a stopped server while the
        // sockets are being aborted.
        m_server = nullptr;
        server->close();
        // Open connections are children of the server and go with it.
        const auto sockets = server->findChildren<QTcpSocket*>();
        for (QTcpSocket* socket : sockets)
            socket->abort();
        server->deleteLater();
    }
    // m_appending is left alone: a range transfer still in progress removes its own key through
    // its scope guard.
    m_entries.clear();
    m_targetByToken.clear();
    m_tokenByTarget.clear();
}

void MediaProxyService::rebuildHttpClient()
{
    if (m_client) {
        m_client->close();
        m_client->deleteLater();
    }
    m_client = new TransferHttpClient(this);
}

QCoro::Task<void> MediaProxyService::clearCache()
{
    // Only the table lets go of the entries. A request in progress holds its own shared pointer,
    // so its entry stays valid until it finishes.
    m_entries.clear();
    QDir(_cacheDirectory()).removeRecursively();
    co_return;
}

QCoro::Task<qint64> MediaProxyService::cacheSize()
{
    qint64 total = 0;
    const QFileInfoList files = QDir(_cacheDirectory()).entryInfoList({QStringLiteral("*.cache")}, QDir::Files);
    for (const QFileInfo& file : files)
        total += file.size();
    co_return total;
}

void MediaProxyService::_acceptConnections()
{
    // One signal may stand for several waiting connections, so the queue is emptied. The task from
    // _handle is not awaited, so a slow request does not hold up the next; the shared pointer
    // passed by value keeps the exchange alive in the coroutine's frame.
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        _handle(std::make_shared<MediaProxyExchange>(socket));
    }
}

// --- requests ------------------------------------------------------------------------

QCoro::Task<void> MediaProxyService::_handle(std::shared_ptr<MediaProxyExchange> exchange)
{
    // Nobody awaits this task, so failures have to end here. _route borrows the exchange by
    // reference, which is valid because this frame owns it until the await returns.
    try {
        co_await _route(*exchange);
    } catch (const std::exception& e) {
        qCCritical(lcMediaProxy) << "Media proxy request failed" << e.what();
        // A status can be sent only while no head has gone out. Later, for example when reading a
        // cached file fails in the middle of an answer, closing the connection is all that is
        // left.
        if (!exchange->headersSent())
            exchange->respond(502);
        else
            exchange->close();
    }
}

// Checks run from the connection inwards: Host, method, path, target, token. /health therefore
// needs the right Host but no token. Each refusal answers and returns before an upstream request
// is opened or a cache entry is created.
QCoro::Task<void> MediaProxyService::_route(MediaProxyExchange& exchange)
{
    const bool read = co_await exchange.readHead(kRequestHeadTimeout);
    if (!read) co_return;
    // Only requests addressed to this server by name: a page that rebinds its own
    // host name to 127.0.0.1 still sends its own name.
    if (exchange.header("host") != "127.0.0.1:" + QByteArray::number(port())) {
        exchange.respond(403);
        co_return;
    }
    if (exchange.method() != "GET" && exchange.method() != "HEAD") {
        exchange.respond(405, {}, {headerPair("Allow", "GET, HEAD")});
        co_return;
    }
    if (exchange.path() == u"/health") {
        exchange.respond(200, "OK");
        co_return;
    }
    if (exchange.path() != u"/media") {
        exchange.respond(400);
        co_return;
    }
    const QUrl url(exchange.query().queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https")) {
        exchange.respond(400);
        co_return;
    }
    const QString target = url.toString(QUrl::FullyEncoded);
    const QString token = exchange.query().queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    // An unknown token looks up as an empty string, which cannot equal a validated target. A token
    // issued for one address does not open another.
    if (token.isEmpty() || m_targetByToken.value(token) != target) {
        exchange.respond(403);
        co_return;
    }
    const QString key = _cacheKeyFor(target);
    if (exchange.hasHeader("range")) {
        const std::optional<MediaProxyRange> range = _parseRangeHeader(exchange.header("range"));
        if (!range) {
            exchange.respond(400);
            co_return;
        }
        co_await _handleRangeRequest(exchange, target, key, *range);
    } else {
        co_await _handleFullRequest(exchange, target, key);
    }
}

// Returns once the upstream headers are in, with the body still to be read by the caller. If they
// don't arrive within kOpenTimeout it throws, and since callers have not yet written a head,
// _handle turns that into a 502.
QCoro::Task<std::unique_ptr<TransferReply>> MediaProxyService::_openOutbound(QString target, QByteArray method,
                                                                             OvHttpHeaders headers)
{
    if (!m_client) m_client = new TransferHttpClient(this);
    // Bodies pass through as they are: lengths and ranges must stay true.
    headers.append(headerPair("Accept-Encoding", "identity"));
    std::unique_ptr<TransferReply> reply = m_client->start(method, QUrl(target), headers);
    const bool opened = co_await reply->waitForHeaders(kOpenTimeout);
    if (!opened) {
        reply->abort();
        throw failure(QStringLiteral("Media proxy outbound timeout: ") + target);
    }
    co_return reply;
}

// Copies chunk by chunk and awaits each write before reading on, so the body is not collected in
// memory here. When the player has left, the upstream transfer is aborted instead of being read to
// its end.
QCoro::Task<void> MediaProxyService::_passBody(MediaProxyExchange& exchange, TransferReply& reply)
{
    while (true) {
        const std::optional<QByteArray> chunk = co_await reply.readChunk(kChunkGap);
        if (!chunk) break;
        co_await exchange.writeBody(*chunk);
        if (exchange.isGone()) {
            reply.abort();
            break;
        }
    }
}

QCoro::Task<void> MediaProxyService::_sendFile(MediaProxyExchange& exchange, QString path, qint64 start, qint64 end)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(start)) throw failure(QStringLiteral("Cannot read ") + path);
    // Both ends are inclusive: 0 to 99 means 100 bytes. The last read is cut to what remains, so a
    // slice of 70000 bytes goes out as 65536 and then 4464.
    qint64 remaining = end - start + 1;
    while (remaining > 0 && !exchange.isGone()) {
        const QByteArray block = file.read(std::min(kFileBlock, remaining));
        // An empty block means the file ended early or could not be read. Without this exit,
        // remaining would never shrink and the loop would not end.
        if (block.isEmpty()) break;
        remaining -= block.size();
        co_await exchange.writeBody(block);
    }
}

bool MediaProxyService::completeOnDisk(const ChunkCache& entry)
{
    // The flag alone is not enough, because _trimCache deletes files without touching m_entries.
    // Comparing the size on disk sends a request for a trimmed resource upstream again.
    if (!entry.complete) return false;
    const QFileInfo info(entry.path);
    return info.isFile() && info.size() == entry.total;
}

QCoro::Task<void> MediaProxyService::_handleFullRequest(MediaProxyExchange& exchange, QString target, QString key)
{
    const std::shared_ptr<ChunkCache> entry = _getOrCreateChunkCache(key, target);
    if (completeOnDisk(*entry)) {
        const qint64 size = QFileInfo(entry->path).size();
        const OvHttpHeaders headers{headerPair("Content-Type", contentTypeOr(entry->contentType)),
                                    headerPair("Content-Length", QByteArray::number(size)),
                                    headerPair("accept-ranges", "bytes"), headerPair("cache-control", kCacheControl)};
        exchange.writeHead(200, headers);
        if (size > 0) co_await _sendFile(exchange, entry->path, 0, size - 1);
        exchange.close();
        co_return;
    }
    // A request without a Range header is passed through and not stored; only _fetchRangeAndCache
    // fills data files. The player's method goes upstream as it is, so HEAD stays HEAD.
    const OvHttpHeaders noHeaders;
    std::unique_ptr<TransferReply> reply = co_await _openOutbound(target, exchange.method(), noHeaders);
    exchange.writeHead(reply->statusCode(), copiedHeaders(*reply));
    co_await _passBody(exchange, *reply);
    exchange.close();
}

QCoro::Task<void> MediaProxyService::_handleRangeRequest(MediaProxyExchange& exchange, QString target, QString key,
                                                         MediaProxyRange range)
{
    const std::shared_ptr<ChunkCache> entry = _getOrCreateChunkCache(key, target);
    if (completeOnDisk(*entry))
        co_await _serveSlice(exchange, entry, range);
    else
        co_await _fetchRangeAndCache(exchange, target, key, range);
}

QCoro::Task<void> MediaProxyService::_serveSlice(MediaProxyExchange& exchange, std::shared_ptr<ChunkCache> entry,
                                                 MediaProxyRange range)
{
    const qint64 length = QFileInfo(entry->path).size();
    const qint64 end = range.end && *range.end < length ? *range.end : length - 1;
    if (range.start >= length || end < range.start) {
        exchange.respond(416, {}, {headerPair("content-range", "bytes */" + QByteArray::number(length))});
        co_return;
    }
    const QByteArray contentRange =
        "bytes " + QByteArray::number(range.start) + '-' + QByteArray::number(end) + '/' + QByteArray::number(length);
    const OvHttpHeaders headers{headerPair("Content-Type", contentTypeOr(entry->contentType)),
                                headerPair("Content-Length", QByteArray::number(end - range.start + 1)),
                                headerPair("content-range", contentRange), headerPair("accept-ranges", "bytes"),
                                headerPair("cache-control", kCacheControl)};
    exchange.writeHead(206, headers);
    co_await _sendFile(exchange, entry->path, range.start, end);
    exchange.close();
}

// Runs in two stages: first decide whether the upstream answer may extend the data file, then
// either pass it through or send it to the player and the file together. Cache trouble is logged
// and costs only the caching, not the player's answer.
QCoro::Task<void> MediaProxyService::_fetchRangeAndCache(MediaProxyExchange& exchange, QString target, QString key,
                                                         MediaProxyRange range)
{
    const std::shared_ptr<ChunkCache> entry = _getOrCreateChunkCache(key, target);
    const QByteArray rangeHeader =
        "bytes=" + QByteArray::number(range.start) + '-' + (range.end ? QByteArray::number(*range.end) : QByteArray());
    const OvHttpHeaders rangeHeaders{headerPair(QByteArrayLiteral("range"), rangeHeader)};
    std::unique_ptr<TransferReply> reply = co_await _openOutbound(target, exchange.method(), rangeHeaders);

    const int status = reply->statusCode();
    // An undeclared length becomes -1 and so fails the contentLength > 0 test below.
    const qint64 contentLength = reply->contentLength().value_or(-1);
    const std::optional<qint64> total = _parseContentRangeTotal(reply->header("content-range"));
    const QByteArray mediaType = mediaTypeOf(reply->header("content-type"));
    // Bytes are appended only in order: the upstream range must begin where asked,
    // and only one answer appends to a resource at a time.
    const bool cacheable = !exchange.isHead() && status == 206 && contentLength > 0 && total && *total > 0 &&
                           *total <= kMaxCachedResource && _isMedia(mediaType) &&
                           contentRangeStart(reply->header("content-range")) == range.start &&
                           !m_appending.contains(key);

    // Suppose the file holds 400 of 1000 bytes. A range starting at 400 is appended; one starting
    // at 0 or 700 is only passed through. With no file yet, only a range from 0 creates one. This
    // keeps the file a prefix without gaps, whose size alone tells how much is present.
    bool append = false;
    if (cacheable) {
        try {
            QFileInfo info(entry->path);
            if (info.isFile() && entry->total > 0 && entry->total != *total) {
                // The resource changed size: the prefix on disk belongs to other content.
                QFile::remove(entry->path);
                QFile::remove(QDir(_cacheDirectory()).filePath(key + QStringLiteral(".meta")));
                // QFileInfo caches what it has read, so without a refresh the isFile() test below
                // would still see the file just deleted.
                info.refresh();
            }
            if (info.isFile()) {
                append = info.size() == range.start;
            } else if (range.start == 0) {
                QDir().mkpath(_cacheDirectory());
                QFile created(entry->path);
                if (!created.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw failure(created.errorString());
                // A fresh file starts a fresh entry (a trimmed complete one included).
                *entry = ChunkCache{entry->path, 0, 0, std::nullopt, false};
                append = true;
            }
            if (append) entry->total = *total;
        } catch (const std::exception& e) {
            qCCritical(lcMediaProxy) << "Media proxy range cache write failed" << e.what();
            append = false;
        }
    }

    // The upstream status is kept here. A server that ignores the range and answers 200 with the
    // whole body reaches the player as 200.
    if (!append) {
        exchange.writeHead(status, copiedHeaders(*reply));
        co_await _passBody(exchange, *reply);
        exchange.close();
        co_return;
    }

    // There is no co_await between the m_appending test in cacheable and this insert, so two
    // answers for the same key cannot both pass the test. Adding one in between would let both
    // write to the file.
    m_appending.insert(key);
    // The guard runs on every way out, including exceptions, so a key cannot stay locked. It is
    // declared before the file, which is therefore destroyed first. Trimming waits for the event
    // loop and so runs after this key is released, which makes the file just written a candidate
    // too.
    const auto release = qScopeGuard([this, key] {
        m_appending.remove(key);
        QTimer::singleShot(0, this, [this] { _trimCache(); });
    });
    QFile file(entry->path);
    bool writing = file.open(QIODevice::WriteOnly | QIODevice::Append);
    if (!writing) qCCritical(lcMediaProxy) << "Media proxy range cache write failed" << file.errorString();

    OvHttpHeaders headers = copiedHeaders(*reply);
    headers.append(headerPair("accept-ranges", "bytes"));
    exchange.writeHead(206, headers);
    while (true) {
        const std::optional<QByteArray> chunk = co_await reply->readChunk(kChunkGap);
        if (!chunk) break;
        // After a failed or short write the player still gets the rest of the stream; only the
        // copy to disk stops.
        if (writing && file.write(*chunk) != chunk->size()) {
            qCCritical(lcMediaProxy) << "Media proxy range cache write failed" << file.errorString();
            writing = false;
            file.close();
        }
        co_await exchange.writeBody(*chunk);
        // The bytes already written remain a valid prefix, and a later range that begins at the
        // file's new size can continue it.
        if (exchange.isGone()) {
            reply->abort();
            break;
        }
    }
    if (writing) {
        // Closing flushes buffered data, so the size read next is the real one. Completeness is
        // judged by that size and not by the stream's end: 1000 of 1000 bytes is complete, while
        // 700 simply remains a prefix.
        file.close();
        entry->contentType = QString::fromLatin1(mediaType);
        entry->length = QFileInfo(entry->path).size();
        if (entry->length == entry->total) {
            entry->markComplete();
            _writeMeta(key, *entry, target);
        } else if (entry->length > entry->total) {
            // More bytes than the resource has: the file cannot be trusted.
            QFile::remove(entry->path);
            *entry = ChunkCache{entry->path, 0, 0, std::nullopt, false};
        }
    }
    exchange.close();
}

// --- the cache on disk ----------------------------------------------------------------

std::shared_ptr<MediaProxyService::ChunkCache> MediaProxyService::_getOrCreateChunkCache(const QString& key,
                                                                                         const QString& target)
{
    // The disk is consulted only for a key not yet in the table; later callers share the same
    // entry object, so a change made by one request is seen by the others.
    if (const auto it = m_entries.constFind(key); it != m_entries.constEnd()) return *it;
    const QDir dir(_cacheDirectory());
    auto entry = std::make_shared<ChunkCache>();
    entry->path = dir.filePath(key + QStringLiteral(".cache"));
    const std::optional<MetaInfo> meta = _readMeta(key);
    const QFileInfo data(entry->path);
    if (meta && data.isFile()) {
        // The meta file must claim completeness and match both the data size and the address. If
        // any of these fails, both files go and the resource is fetched afresh.
        if (meta->complete && data.size() == meta->total && meta->url == target) {
            entry->total = meta->total;
            entry->length = meta->total;
            entry->contentType = meta->contentType;
            entry->complete = true;
        } else {
            QFile::remove(entry->path);
            QFile::remove(dir.filePath(key + QStringLiteral(".meta")));
        }
    } else if (meta) {
        QFile::remove(dir.filePath(key + QStringLiteral(".meta")));
    }
    m_entries.insert(key, entry);
    return entry;
}

std::optional<MediaProxyService::MetaInfo> MediaProxyService::_readMeta(const QString& key) const
{
    QFile file(QDir(_cacheDirectory()).filePath(key + QStringLiteral(".meta")));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const std::optional<OvJson> json = parseJson(file.readAll());
    if (!json || !json->is_object()) return std::nullopt;
    const auto total = json->find("total");
    const auto complete = json->find("complete");
    const auto contentType = json->find("contentType");
    const auto url = json->find("url");
    if (total == json->end() || !total->is_number_integer()) return std::nullopt;
    if (complete == json->end() || !complete->is_boolean()) return std::nullopt;
    // contentType may be absent or null, since a resource may have none recorded; the other three
    // fields are required. A wrong type anywhere makes the whole meta file count as absent.
    if (contentType != json->end() && !contentType->is_null() && !contentType->is_string()) return std::nullopt;
    if (url == json->end() || !url->is_string()) return std::nullopt;
    MetaInfo meta;
    meta.total = total->get<qint64>();
    meta.complete = complete->get<bool>();
    if (contentType != json->end() && contentType->is_string())
        meta.contentType = fromStd(contentType->get_ref<const std::string&>());
    meta.url = fromStd(url->get_ref<const std::string&>());
    return meta;
}

void MediaProxyService::_writeMeta(const QString& key, const ChunkCache& entry, const QString& target) const
{
    OvJson json = OvJson::object();
    json["total"] = entry.total;
    json["complete"] = entry.complete;
    json["contentType"] = entry.contentType ? OvJson(toStd(*entry.contentType)) : OvJson(nullptr);
    // The address beside the bytes: a cached file is served only for its own address.
    json["url"] = toStd(target);
    // QSaveFile replaces the target only on commit, so an interrupted write leaves no half-written
    // meta file. If saving fails, the entry in memory is still complete for this run.
    QSaveFile file(QDir(_cacheDirectory()).filePath(key + QStringLiteral(".meta")));
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(dumpJsonBytes(json));
    file.commit();
}

void MediaProxyService::_trimCache()
{
    const QDir dir(_cacheDirectory());
    QFileInfoList files = dir.entryInfoList({QStringLiteral("*.cache")}, QDir::Files);
    qint64 total = 0;
    for (const QFileInfo& file : std::as_const(files))
        total += file.size();
    // Oldest modification first. Serving a file does not change that time, so files go in the
    // order they were last written, not last played.
    std::sort(files.begin(), files.end(),
              [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() < b.lastModified(); });
    for (const QFileInfo& file : std::as_const(files)) {
        // With three files of 1 GiB, the total of 3 GiB exceeds the limit of 2 GiB. Removing the
        // oldest leaves exactly 2 GiB, which is allowed, and the loop stops.
        if (total <= kCacheFolderLimit) break;
        const QString key = file.completeBaseName();
        if (m_appending.contains(key)) continue; // being written right now
        QFile::remove(dir.filePath(key + QStringLiteral(".meta")));
        QFile::remove(file.absoluteFilePath());
        // The size was cached by QFileInfo when the total was summed, so it is still available
        // after the file has been deleted.
        total -= file.size();
    }
}
