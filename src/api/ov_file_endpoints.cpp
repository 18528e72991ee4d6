// File, thumbnail and sticker addresses, file metadata and the request console.
#include "api/ov_file_endpoints.h"
#include "api/api_error_from.h"
#include "api/url_component.h"

#include "api/ov_sealed_envelope.h"
#include "api/ov_server_config.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QUrlQuery>

// One fixed text for all masked values, so the mask does not reveal how long a value was.
const QString OvFileEndpoints::kConsoleMask = QStringLiteral("********");

namespace {

template <typename Map, typename Value>
void insertBounded(Map& map, const QString& key, const Value& value)
{
    // A full map is emptied as a whole instead of evicting single entries, so a new key then ends
    // up alone in it. Overwriting a key that is already present does not grow the map and clears
    // nothing.
    if (map.size() >= OvFileEndpoints::kMetadataCacheLimit && !map.contains(key)) map.clear();
    map.insert(key, value);
}

// An absolute address inside free text, such as an error message.
const QRegularExpression& addressPattern()
{
    // The match runs to the next white space, so punctuation directly after an address counts as
    // part of it.
    static const QRegularExpression pattern(QStringLiteral("[A-Za-z][A-Za-z0-9+.-]*://\\S+"));
    return pattern;
}

// path without its query and fragment: what the console may write to the log.
QString pathForLog(const QString& path)
{
    // The cut is at whichever of the two marks comes first: "/a/b?x=1#top" gives "/a/b". A path
    // with neither is returned whole.
    const qsizetype cut = path.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    return cut < 0 ? path : path.left(cut);
}

} // namespace

bool OvFileEndpoints::isConsoleSecretKey(QStringView key)
{
    // Any name with a secret word in it: "target_password", "captcha_secret", "api_key" ...
    for (const char* secret : {"password", "secret", "token", "captcha", "key"}) {
        // A substring test in any letter case, so it hides too much rather than too little:
        // "keyboard" is masked as well because it contains "key".
        if (key.contains(QLatin1String(secret), Qt::CaseInsensitive)) return true;
    }
    return false;
}

OvJson OvFileEndpoints::maskConsoleJson(OvJson value)
{
    if (value.is_object()) {
        for (auto& [key, member] : value.items()) {
            // A secret name masks its whole value, even an object or array, so nothing below it is
            // visited. Other members are moved into the recursive call and assigned back, which
            // avoids copying subtrees.
            if (isConsoleSecretKey(fromStd(key)))
                member = toStd(kConsoleMask);
            else
                member = maskConsoleJson(std::move(member));
        }
    } else if (value.is_array()) {
        for (auto& item : value)
            item = maskConsoleJson(std::move(item));
    }
    return value;
}

QString OvFileEndpoints::maskConsoleText(const QString& text)
{
    const auto json = parseJson(text);
    // Text that is not JSON, or is a bare JSON number, string or literal, has no member names to
    // judge by and is returned unchanged.
    if (!json || !(json->is_object() || json->is_array())) return text;
    const OvJson masked = maskConsoleJson(*json);
    // Text without secrets stays exactly as it came.
    return masked == *json ? text : dumpJson(masked);
}

QString OvFileEndpoints::maskConsoleUrl(const QUrl& url)
{
    if (!url.hasQuery()) return url.toString();
    QUrlQuery query(url);
    QList<std::pair<QString, QString>> items;
    // Names are compared fully decoded, so "pass%77ord" is recognised as "password". A value under
    // a harmless name may itself be JSON text, so it goes through maskConsoleText. Working on a
    // list keeps the order and repeated names.
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded))
        items.append({name, isConsoleSecretKey(name) ? kConsoleMask : maskConsoleText(value)});
    QUrlQuery shown;
    shown.setQueryItems(items);
    QUrl result = url;
    result.setQuery(shown);
    return result.toString();
}

QString OvFileEndpoints::maskConsoleAddresses(const QString& text)
{
    QString result = text;
    QRegularExpressionMatchIterator it = addressPattern().globalMatch(text);
    // Prepending puts the last match first. The offsets refer to the original text, and a masked
    // address can differ in length, so replacing from the end keeps the offsets of the earlier
    // matches valid.
    QList<QRegularExpressionMatch> matches;
    while (it.hasNext())
        matches.prepend(it.next());
    for (const QRegularExpressionMatch& match : matches)
        result.replace(match.capturedStart(), match.capturedLength(), maskConsoleUrl(QUrl(match.captured())));
    return result;
}

QCoro::Task<QString> OvFileEndpoints::getFileUrl(QString fileHash)
{
    // co_await binds tighter than +, so the base address is awaited first and the path is then
    // appended to it.
    co_return co_await m_api.getBaseUrl() + QStringLiteral("/file/get_file/") + encodeComponent(fileHash);
}

QCoro::Task<QString> OvFileEndpoints::getThumbnailUrl(QString fileHash)
{
    co_return co_await m_api.getBaseUrl() + QStringLiteral("/file/get_thumbnail/") + encodeComponent(fileHash);
}

// Swaps the path part where it first occurs and keeps what surrounds it: "/file/get_file/ab12"
// becomes "/file/get_thumbnail/ab12". An address without that part gives nullopt.
std::optional<QString> OvFileEndpoints::thumbnailUrlFromFileUrl(const QString& fileUrl)
{
    static const QString from = QStringLiteral("/file/get_file/");
    const qsizetype at = fileUrl.indexOf(from);
    if (at < 0) return std::nullopt;
    QString result = fileUrl;
    result.replace(at, from.size(), QStringLiteral("/file/get_thumbnail/"));
    return result;
}

QCoro::Task<QString> OvFileEndpoints::getStickerUrl(QString stickerId)
{
    co_return co_await m_api.getBaseUrl() + QStringLiteral("/sticker/get/") + encodeComponent(stickerId);
}

// Looks in the lasting cache, then among the recent incomplete answers, then asks the info
// endpoint and, if that yields nothing, falls back to a HEAD request. The hash is taken by value
// because the coroutine may resume after the caller's string is gone.
QCoro::Task<std::optional<FileAttachment>> OvFileEndpoints::getFileMetadata(QString fileHash)
{
    if (fileHash.isEmpty()) co_return std::nullopt;
    if (const auto it = m_fileInfoCache.constFind(fileHash); it != m_fileInfoCache.constEnd()) co_return *it;
    // An answer without a BlurHash is not asked for again within the retry
    // time; it is given again meanwhile, so a later caller still gets the name.
    if (const auto it = m_fileInfoRetryAfter.constFind(fileHash); it != m_fileInfoRetryAfter.constEnd()) {
        if (it->fetchedAt.secsTo(now()) < kMetadataRetryAfter.count()) co_return it->answer;
    }
    std::optional<FileAttachment> result = co_await _fetchFileInfo(fileHash);
    if (!result) result = co_await _headFileMetadata(fileHash);
    // A failure of both requests is not stored, so the next call asks again at once.
    if (!result) co_return std::nullopt;
    if (!result->blurhash) {
        // The HEAD fallback sets no BlurHash, so its answers are kept here, and the info endpoint
        // gets another chance once the retry time is over.
        insertBounded(m_fileInfoRetryAfter, fileHash, PendingInfo{now(), *result});
    } else {
        insertBounded(m_fileInfoCache, fileHash, *result);
        // The complete answer replaces the provisional one; the cache above is consulted first
        // from now on.
        m_fileInfoRetryAfter.remove(fileHash);
    }
    co_return result;
}

QCoro::Task<std::optional<FileAttachment>> OvFileEndpoints::_fetchFileInfo(QString fileHash)
{
    // This function is not a coroutine, so its parameter ends when it returns. The lambda
    // therefore captures fileHash by copy, while `this` must outlive the task.
    return OvApiTransport::attempt<std::optional<FileAttachment>>(
        QStringLiteral("getFileInfo ") + fileHash, std::nullopt,
        [=, this]() mutable -> QCoro::Task<std::optional<FileAttachment>> {
            const QString base = co_await m_api.getBaseUrl();
            const QUrl url(base + QStringLiteral("/file/get_file_info/") + encodeComponent(fileHash));
            const OvHttpHeaders headers{{"User-Agent", m_api._officialUserAgent().toUtf8()}};
            const OvHttpReply reply =
                co_await m_api.httpClient()->send("GET", url, headers, {}, OvApiTransport::kGetTimeout);
            if (reply.statusCode < 200 || reply.statusCode > 399) co_return std::nullopt;
            auto json = parseJson(reply.text());
            // An empty object counts as no answer, which lets getFileMetadata go on to the HEAD
            // request.
            if (!json || !json->is_object() || json->empty()) co_return std::nullopt;
            (*json)["hash"] = toStd(fileHash);
            co_return FileAttachment::fromMap(*json);
        },
        QtWarningMsg);
}

QCoro::Task<std::optional<FileAttachment>> OvFileEndpoints::_headFileMetadata(QString fileHash)
{
    return OvApiTransport::attempt<std::optional<FileAttachment>>(
        QStringLiteral("getFileMetadata ") + fileHash, std::nullopt,
        [=, this]() mutable -> QCoro::Task<std::optional<FileAttachment>> {
            const QUrl url(co_await getFileUrl(fileHash));
            const OvHttpHeaders headers{{"User-Agent", m_api._officialUserAgent().toUtf8()}};
            const OvHttpReply reply =
                co_await m_api.httpClient()->send("HEAD", url, headers, {}, OvApiTransport::kGetTimeout);
            if (reply.statusCode < 200 || reply.statusCode > 399) co_return std::nullopt;

            const QString disposition = QString::fromUtf8(reply.header("content-disposition"));
            // The encoded form wins over the plain one, and only it is percent-decoded:
            // filename*=UTF-8''a%20b.txt gives "a b.txt". The plain pattern takes the name with or
            // without quotes. If neither matches, the hash serves as the name.
            static const QRegularExpression encoded(QStringLiteral("filename\\*=UTF-8''([^;]+)"),
                                                    QRegularExpression::CaseInsensitiveOption);
            static const QRegularExpression plain(QStringLiteral("filename=\"?([^\";]+)"),
                                                  QRegularExpression::CaseInsensitiveOption);
            QString name = fileHash;
            if (const auto m = encoded.match(disposition); m.hasMatch()) {
                name = QUrl::fromPercentEncoding(m.captured(1).toUtf8());
            } else if (const auto p = plain.match(disposition); p.hasMatch()) {
                name = p.captured(1);
            }
            FileAttachment attachment;
            attachment.fileHash = fileHash;
            attachment.fileName = name;
            bool ok = false;
            // A missing or malformed length leaves ok false, and the size is then left unset
            // instead of being reported as 0.
            const qint64 size = reply.header("content-length").toLongLong(&ok);
            if (ok) attachment.fileSize = size;
            const QByteArray type = reply.header("content-type");
            // Parameters after the semicolon are dropped: "text/plain; charset=utf-8" gives
            // "text/plain".
            if (!type.isEmpty()) attachment.mimeType = QString::fromUtf8(type.split(';').first()).trimmed();
            attachment.hasThumb = false;
            co_return attachment;
        },
        QtWarningMsg);
}

QCoro::Task<ApiResult<QString>> OvFileEndpoints::getTextFile(QString url)
{
    return apiResultOf(getTextFileRaw(std::move(url)));
}

QCoro::Task<QString> OvFileEndpoints::getTextFileRaw(QString url)
{
    const OvHttpReply reply = co_await m_api.getRequest(QUrl(url));
    // Only 2xx counts as success here, whereas the metadata requests also accept 3xx. Failure is
    // an exception, which getTextFile leaves to apiResultOf.
    if (reply.statusCode < 200 || reply.statusCode > 299) {
        throw std::runtime_error(
            QStringLiteral("Unable to load text file (%1) %2").arg(reply.statusCode).arg(url).toStdString());
    }
    co_return reply.text();
}

QCoro::Task<std::optional<qint64>> OvFileEndpoints::getMaxFileSize()
{
    if (!m_server.cachedServerConfig()) co_await m_server.fetchServerInfo();
    // Read again after the await, because the fetch may have filled the cache. It can still be
    // null if the fetch brought no configuration. A limit of -1 is reported as nullopt, just like
    // an absent one.
    const OvServerConfig* config = m_server.cachedServerConfig();
    if (!config || !config->maxFileSize || *config->maxFileSize == -1) co_return std::nullopt;
    co_return std::as_const(config->maxFileSize);
}

void OvFileEndpoints::resetForTests()
{
    m_fileInfoCache.clear();
    m_fileInfoRetryAfter.clear();
    m_now = nullptr;
}

QCoro::Task<OvDebugRequestResult> OvFileEndpoints::debugRequest(OvDebugRequestMethod method, QString path, OvJson body,
                                                                bool encrypted, std::optional<QString> password,
                                                                std::optional<qint64> uid, bool includeToken)
{
    OvDebugRequestResult result;
    result.method = method;
    // `encrypted` counts for POST only; a GET with it set is still unsealed and falls under the
    // credentials check below.
    const bool sealed = method == OvDebugRequestMethod::post && encrypted;
    // The session's uid, password and token travel only inside an envelope:
    // never in an address (logged by proxies and servers) nor in a plain body.
    if (!sealed && (password || uid || includeToken)) {
        result.error = QStringLiteral("Credentials are only sent in an encrypted POST request.");
        co_return result;
    }
    try {
        const QString base = co_await m_api.getBaseUrl();
        // The check above has already returned if an unsealed request carried credentials, so the
        // two plain branches get a body built without password or uid and with the token skipped.
        const OvJson requestBody = m_api._buildRequestBody(body, password, !includeToken, uid);
        const OvHttpHeaders postHeaders{{"Content-Type", "application/json"},
                                        {"User-Agent", m_api._debugUserAgent().toUtf8()}};
        if (sealed) {
            OvSecretPostOptions options;
            options.uid = uid;
            options.password = password;
            options.skipToken = !includeToken;
            const auto prepared = co_await m_api._prepareSecretPostRequest(path, body, options);
            const OvHttpReply reply = co_await m_api.sendPlain("POST", QUrl(prepared.url), postHeaders,
                                                               prepared.envelope, OvApiTransport::kConsoleTimeout);
            result.encrypted = true;
            result.requestUrl = maskConsoleUrl(QUrl(prepared.url));
            // Shown exactly as sent and unmasked, since the key and content fields of the envelope
            // are cipher text.
            result.requestBody = QString::fromUtf8(prepared.envelope);
            result.statusCode = reply.statusCode;
            result.responseBody = maskConsoleText(reply.text());
            if (reply.statusCode == 200) {
                // Caught separately so that a failed decryption keeps the status and the raw reply
                // in the result; the outer handler would reset them.
                try {
                    result.decryptedBody =
                        maskConsoleText(OvApiTransport::decryptSecretResponse(reply.body, prepared.aesKey));
                } catch (const std::exception& e) {
                    result.error = QStringLiteral("Failed to decrypt response: ") + QString::fromUtf8(e.what());
                }
            }
        } else if (method == OvDebugRequestMethod::post) {
            const QUrl url = OvApiTransport::buildRequestUri(base, path);
            const OvHttpReply reply = co_await m_api.sendPlain("POST", url, postHeaders, dumpJsonBytes(requestBody),
                                                               OvApiTransport::kConsoleTimeout);
            result.requestUrl = maskConsoleUrl(url);
            // Masking works on a copy for display. The request above was sent with the real
            // values.
            result.requestBody = dumpJson(maskConsoleJson(requestBody));
            result.statusCode = reply.statusCode;
            result.responseBody = maskConsoleText(reply.text());
        } else {
            const QUrl url = OvApiTransport::buildRequestUri(base, path, requestBody);
            const OvHttpHeaders headers{{"User-Agent", m_api._debugUserAgent().toUtf8()}};
            const OvHttpReply reply =
                co_await m_api.sendPlain("GET", url, headers, {}, OvApiTransport::kConsoleTimeout);
            result.requestUrl = maskConsoleUrl(url);
            // A GET carries its body as query parameters of the address, so this field only shows
            // what was put there and stays empty if there was nothing.
            result.requestBody = requestBody.empty() ? QString() : dumpJson(maskConsoleJson(requestBody));
            result.statusCode = reply.statusCode;
            result.responseBody = maskConsoleText(reply.text());
        }
    } catch (const std::exception& e) {
        const QString what = QString::fromUtf8(e.what());
        // Neither the address nor the body reaches the log.
        QString logged = what;
        // The log loses whole addresses, while the error shown in the console keeps them with
        // their secret query values masked.
        logged.replace(addressPattern(), QStringLiteral("<address>"));
        qCCritical(lcApi).noquote() << "debugRequest " + pathForLog(path) + " failed:" << logged;
        // The exception may have struck before or after fields were filled, so the result is
        // brought to one known state: only method, encrypted and error say something about a
        // failed request.
        result.encrypted = sealed;
        result.requestUrl.clear();
        result.requestBody.clear();
        result.statusCode.reset();
        result.responseBody.reset();
        result.decryptedBody.reset();
        result.error = maskConsoleAddresses(what);
    }
    co_return result;
}
