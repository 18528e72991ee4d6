#pragma once

#include "api/ov_crypto.h"
#include "api/ov_http_client.h"
#include "api/ov_server_config.h"
#include "base/ov_json.h"
#include "models/file_attachment.h"
#include "models/server_info.h"
// family records
#include "api/ov_account_records.h"
#include "api/ov_admin_records.h"
#include "api/ov_forum_records.h"
#include "api/ov_group_records.h"
#include "api/ov_message_records.h"
#include "api/ov_user_records.h"
#include "models/notification_records.h"
#include "models/sticker_records.h"
#include "models/ticket_records.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

// The envelope of one request with what is needed to read its reply.
struct _PreparedSecretPostRequest {
    QString url;
    QByteArray envelope; // JSON text {"iv","key","content"}
    QByteArray aesKey;   // the request's own key; the reply is encrypted with it
};

// Raised when a request would carry a password over a plain-HTTP fallback to
// a server whose key is not pinned (the HTTPS probe failed for an HTTPS entry).
class OvInsecureTransportError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// How a request authenticates: the signed-in user's id and password, and the
// session's own overrides (skip the token, or send another one).
struct OvSecretPostOptions {
    std::optional<qint64> uid;
    std::optional<QString> password;
    bool skipToken = false;
    std::optional<QString> tokenOverride;
    std::function<void(int)> onStatus;
};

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

// The only client of the chat server's HTTP API: plain reads and writes, and
// the encrypted envelope every request made on behalf of a user travels in.
class OvApiClient : public QObject
{
    Q_OBJECT
public:
    static OvApiClient& instance();

    using SecretPostOptions = OvSecretPostOptions;

    static constexpr std::chrono::milliseconds kGetTimeout{10000};
    static constexpr std::chrono::milliseconds kPostTimeout{15000};
    static constexpr std::chrono::milliseconds kProbeTimeout{5000};
    static constexpr std::chrono::milliseconds kConsoleTimeout{15000};
    static const QString kOfficialHost;
    static const QString kDefaultApiPort;
    static constexpr int kDefaultTcpPort = 21474;

    // --- session hooks -----------------------------------------------------
    void setAuthContext(bool legacyMode, std::optional<QString> token);
    std::optional<QString> token() const { return m_token; }
    bool legacyMode() const { return m_legacyMode; }
    void setOnRelogin(std::function<QCoro::Task<bool>()> hook) { m_onRelogin = std::move(hook); }
    void setOnAuthNote(std::function<void(const QString&)> hook) { m_onAuthNote = std::move(hook); }
    // The feature-flag holder of the shell takes every server document's flags.
    void setOnFeatureFlags(std::function<void(const OvFeatureFlags&)> hook) { m_onFeatureFlags = std::move(hook); }

    // --- the four call shapes ---------------------------------------------
    // Encrypted, for the signed-in user: one re-login and one retry on an
    // expired token; null on any failure (logged).
    QCoro::Task<std::optional<QString>> secretPost(QString path, OvJson body, SecretPostOptions options = {});
    // The same envelope without the retry; throws.
    QCoro::Task<QString> _secretPostInternal(QString path, OvJson body, SecretPostOptions options = {});
    QCoro::Task<OvHttpReply> _getRequest(QUrl url, std::chrono::milliseconds timeout = kGetTimeout,
                                         std::optional<QString> userAgent = std::nullopt);
    QCoro::Task<OvHttpReply> _postRequest(QUrl url, QByteArray body, OvHttpHeaders headers,
                                          std::optional<QString> userAgent = std::nullopt);

    QCoro::Task<_PreparedSecretPostRequest> _prepareSecretPostRequest(QString path, OvJson body,
                                                                      SecretPostOptions options);
    OvJson _buildRequestBody(const OvJson& body, const std::optional<QString>& password, bool skipToken,
                             const std::optional<qint64>& uid,
                             const std::optional<QString>& tokenOverride = std::nullopt) const;
    static QString _decryptSecretResponse(const QByteArray& body, const QByteArray& aesKey);
    static QUrl _buildRequestUri(const QString& baseUrl, const QString& path,
                                 const std::optional<OvJson>& queryParameters = std::nullopt);
    static QString _normalizeApiPath(const QString& path);

    QCoro::Task<OvRsaPublicKey> _getRsaPublicKey(QString baseUrl);
    QCoro::Task<OvRsaPublicKey> getRsaPublicKey();
    QCoro::Task<std::optional<QString>> fetchRsaPublicKeyPem();

    QString _officialUserAgent();
    QString _debugUserAgent();
    QString _appVersion();
    static QString _platformLabel();

    // Reply conventions shared by the endpoint wrappers.
    static std::optional<OvJson> _parseJsonMap(const std::optional<QString>& text); // throws on "{" + bad JSON
    static bool _parseBool(const std::optional<QString>& text);
    static std::optional<QString> _readRestrictionError(const std::optional<QString>& text);
    static bool isSuccessFlag(const std::optional<OvJson>& reply);

    // --- base address, probes ---------------------------------------------
    QCoro::Task<QString> getBaseUrl();
    std::optional<QString> cachedBaseUrl() const { return m_cachedBaseUrl; }
    std::optional<ServerInfo> _loadSelectedServer() const; // skips (and logs) malformed entries
    QCoro::Task<QString> _resolveBaseUrlFor(std::optional<ServerInfo> entry);
    QCoro::Task<bool> _canReachUrl(QString url);
    void _reportTransportSecurity(const std::optional<ServerInfo>& entry, const QString& baseUrl);
    QCoro::Task<bool> probeServer(ServerInfo entry);
    QCoro::Task<bool> _probeServerConnection();
    void invalidateCache();
    void rebuildHttpClient();
    bool shouldTryWss() const;
    QString resolveServerHost() const;
    // True while the base address is a plain-HTTP fallback of an HTTPS entry.
    bool isInsecureFallback() const { return m_insecureFallback; }

    // --- server document --------------------------------------------------
    QCoro::Task<std::optional<OvServerConfig>> fetchServerInfo();
    QCoro::Task<int> resolveTcpPort();
    const OvServerConfig* cachedServerConfig() const;

    // --- files, metadata, console ----------------------------------------
    QCoro::Task<QString> getFileUrl(QString fileHash);
    QCoro::Task<QString> getThumbnailUrl(QString fileHash);
    static std::optional<QString> thumbnailUrlFromFileUrl(const QString& fileUrl);
    QCoro::Task<QString> getStickerUrl(QString stickerId);
    QCoro::Task<std::optional<FileAttachment>> getFileMetadata(QString fileHash);
    QCoro::Task<std::optional<FileAttachment>> _fetchFileInfo(QString fileHash);
    QCoro::Task<std::optional<FileAttachment>> _headFileMetadata(QString fileHash);
    QCoro::Task<QString> getTextFile(QString url);
    QCoro::Task<std::optional<qint64>> getMaxFileSize();
    QCoro::Task<OvDebugRequestResult> debugRequest(OvDebugRequestMethod method, QString path, OvJson body,
                                                   bool encrypted, std::optional<QString> password,
                                                   std::optional<qint64> uid, bool includeToken);
    static constexpr int kMetadataCacheLimit = 512;
    static constexpr std::chrono::seconds kMetadataRetryAfter{300};
    static const QString kConsoleMask;

    // --- endpoint families (declarations in one file each) --------------
#include "api/ov_api_client_account.inc"
#include "api/ov_api_client_admin.inc"
#include "api/ov_api_client_forums.inc"
#include "api/ov_api_client_groups.inc"
#include "api/ov_api_client_messages.inc"
#include "api/ov_api_client_notifications.inc"
#include "api/ov_api_client_stickers.inc"
#include "api/ov_api_client_tickets.inc"
#include "api/ov_api_client_uploads.inc"
#include "api/ov_api_client_users.inc"

    // The client every request goes through; replaced by rebuildHttpClient.
    OvHttpClient* httpClient() const
    {
        return m_httpClient;
    }

    // Test-only: forget every cache, hook and context; a clock for the metadata gate.
    void resetForTests();
    void setClockForTests(std::function<QDateTime()> now)
    {
        m_now = std::move(now);
    }

private:
    OvApiClient();
    ~OvApiClient() override;
    void _handleConnectivityFailure();
    void _captureAuthNote(const std::optional<OvJson>& reply);
    QCoro::Task<OvHttpReply> sendPlain(QByteArray method, QUrl url, OvHttpHeaders headers, QByteArray body,
                                       std::chrono::milliseconds timeout);
    void guardInsecureFallback(const OvJson& innerBody, const QString& baseUrl) const;
    QDateTime now() const
    {
        return m_now ? m_now() : QDateTime::currentDateTimeUtc();
    }

    OvHttpClient* m_httpClient = nullptr;
    std::optional<OvRsaPublicKey> m_cachedRsaKey;
    std::optional<QString> m_cachedRsaPem;
    std::optional<QString> m_cachedBaseUrl;
    std::unique_ptr<OvServerConfig> m_cachedServerConfig;
    std::optional<QString> m_appVersion;
    std::optional<QString> m_token;
    bool m_legacyMode = false;
    bool m_insecureFallback = false;
    std::function<QCoro::Task<bool>()> m_onRelogin;
    std::function<void(const QString&)> m_onAuthNote;
    std::function<void(const OvFeatureFlags&)> m_onFeatureFlags;
    QHash<QString, FileAttachment> m_fileInfoCache;
    QHash<QString, QDateTime> m_fileInfoRetryAfter;
    std::function<QDateTime()> m_now;
};
