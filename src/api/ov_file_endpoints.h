#pragma once

#include "api/ov_api_transport.h"
#include "api/ov_server_endpoints.h"
#include "models/api_error.h"
#include "models/file_attachment.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

enum class OvDebugRequestMethod { get, post };

struct OvDebugRequestResult {
    OvDebugRequestMethod method = OvDebugRequestMethod::get;
    bool encrypted = false;
    QString requestUrl;
    QString requestBody;
    std::optional<int> statusCode;
    std::optional<QString> responseBody;
    std::optional<QString> decryptedBody;
    std::optional<QString> error;
};

// The API's file endpoints: file, thumbnail and sticker addresses, file
// metadata with its small cache, text files, the upload limit and the
// developer request console.
class OvFileEndpoints
{
public:
    OvFileEndpoints(OvApiTransport& transport, OvServerEndpoints& server) : m_api(transport), m_server(server) {}

    static constexpr int kMetadataCacheLimit = 512;
    static constexpr std::chrono::seconds kMetadataRetryAfter{300};
    // What the console shows in place of a secret: eight asterisks.
    static const QString kConsoleMask;
    // A name with "password", "secret", "token", "captcha" or "key" in it, in any case.
    static bool isConsoleSecretKey(QStringView key);
    // value with every secret member, at any depth, replaced by the mask.
    static OvJson maskConsoleJson(OvJson value);
    // JSON text with its secrets masked; other text, and JSON without
    // secrets, unchanged.
    static QString maskConsoleText(const QString& text);
    // The address with the values of secret query parameters masked (and
    // secrets inside JSON-valued parameters).
    static QString maskConsoleUrl(const QUrl& url);
    // Free text with every absolute address in it masked as above.
    static QString maskConsoleAddresses(const QString& text);

    // The addresses, the metadata and the upload limit never fail: the metadata and the limit are null when they
    // cannot be had (logged).
    QCoro::Task<QString> getFileUrl(QString fileHash);
    QCoro::Task<QString> getThumbnailUrl(QString fileHash);
    static std::optional<QString> thumbnailUrlFromFileUrl(const QString& fileUrl);
    QCoro::Task<QString> getStickerUrl(QString stickerId);
    QCoro::Task<std::optional<FileAttachment>> getFileMetadata(QString fileHash);
    // The body of a text file as text. A status outside 2xx is an `unknown` error with the message
    // "Unable to load text file (<status>) <url>"; no reply is the transport's code (`network`, `timeout`, `refused`).
    QCoro::Task<ApiResult<QString>> getTextFile(QString url);
    QCoro::Task<std::optional<qint64>> getMaxFileSize();
    // The request console's one request. The uid, password and token are
    // sent only in an encrypted POST; otherwise nothing is sent and the
    // result says why. Secrets are masked in every text of the result, the
    // request itself carries the real values.
    QCoro::Task<OvDebugRequestResult> debugRequest(OvDebugRequestMethod method, QString path, OvJson body,
                                                   bool encrypted, std::optional<QString> password,
                                                   std::optional<qint64> uid, bool includeToken);

    // Test-only: forget the metadata caches; a clock for the metadata gate.
    void resetForTests();
    void setClockForTests(std::function<QDateTime()> now) { m_now = std::move(now); }

private:
    // getTextFile as it reads the reply; it throws what the public form turns into its error.
    QCoro::Task<QString> getTextFileRaw(QString url);
    QCoro::Task<std::optional<FileAttachment>> _fetchFileInfo(QString fileHash);
    QCoro::Task<std::optional<FileAttachment>> _headFileMetadata(QString fileHash);
    QDateTime now() const { return m_now ? m_now() : QDateTime::currentDateTimeUtc(); }

    OvApiTransport& m_api;
    OvServerEndpoints& m_server;
    QHash<QString, FileAttachment> m_fileInfoCache;
    // Answers without a BlurHash, with when they came: given again until a
    // new request may find one.
    struct PendingInfo {
        QDateTime fetchedAt;
        FileAttachment answer;
    };
    QHash<QString, PendingInfo> m_fileInfoRetryAfter;
    std::function<QDateTime()> m_now;
};
