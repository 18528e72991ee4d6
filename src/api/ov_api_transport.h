#pragma once

#include "api/ov_crypto.h"
#include "api/ov_http_client.h"
#include "api/ov_in_flight.h"
#include "api/ov_server_access.h"
#include "api/ov_server_config.h"
#include "base/ov_json.h"
#include "models/server_info.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QObject>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

Q_DECLARE_LOGGING_CATEGORY(lcApi)

// The envelope of one request with what is needed to read its reply.
struct OvPreparedSecretPostRequest {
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
    // A large body (a file or one block of it): it is written out and sealed on
    // a worker thread, so the user interface does not stall meanwhile.
    bool sealOffThread = false;

    // The options of every wrapper that acts for the signed-in user.
    static OvSecretPostOptions signedIn(std::optional<qint64> uid, std::optional<QString> password);
    // The session's own calls: no token, no credentials unless set afterwards.
    static OvSecretPostOptions withoutToken();
};

// The transport core of the chat server's API: the base address and its
// probes, the server key, the encrypted envelope and the credentials it
// carries, the time limits and user agents, the reply conventions, and the
// one HTTP client every request of the endpoint families goes through.
class OvApiTransport : public QObject, public OvServerAccess
{
    Q_OBJECT
public:
    explicit OvApiTransport(QObject* parent = nullptr);
    ~OvApiTransport() override;

    using SecretPostOptions = OvSecretPostOptions;

    static constexpr std::chrono::milliseconds kGetTimeout{10000};
    static constexpr std::chrono::milliseconds kPostTimeout{15000};
    static constexpr std::chrono::milliseconds kProbeTimeout{5000};
    static constexpr std::chrono::milliseconds kConsoleTimeout{15000};
    static const QString kOfficialHost;
    static const QString kDefaultApiPort;
    static constexpr int kDefaultTcpPort = 21474;

    // --- credentials and session hooks ----------------------------------
    void setAuthContext(bool legacyMode, std::optional<QString> token);
    std::optional<QString> token() const { return m_token; }
    bool legacyMode() const { return m_legacyMode; }
    void setOnRelogin(std::function<QCoro::Task<bool>()> hook) { m_onRelogin = std::move(hook); }
    void setOnAuthNote(std::function<void(const QString&)> hook) { m_onAuthNote = std::move(hook); }

    // --- the four call shapes -------------------------------------------
    // Encrypted, for the signed-in user: one re-login and one retry on an
    // expired token; null on any failure (logged).
    QCoro::Task<std::optional<QString>> secretPost(QString path, OvJson body, SecretPostOptions options = {});
    // The same for a request that only reads: callers asking the same thing at
    // the same time (path, body and credentials) share one request.
    QCoro::Task<std::optional<QString>> sharedSecretPost(QString path, OvJson body, SecretPostOptions options = {});
    QCoro::Task<OvHttpReply> getRequest(QUrl url, std::chrono::milliseconds timeout = kGetTimeout,
                                        std::optional<QString> userAgent = std::nullopt);
    // A GET of something that does not change while it is asked (the server's
    // description, its key): callers asking for the same address at the same
    // time share one request.
    QCoro::Task<OvHttpReply> sharedGetRequest(QUrl url, std::chrono::milliseconds timeout = kGetTimeout);
    // A plain request with the given headers only (no user agent added), that
    // reports reachability and connectivity failures like the two above.
    QCoro::Task<OvHttpReply> sendPlain(QByteArray method, QUrl url, OvHttpHeaders headers, QByteArray body,
                                       std::chrono::milliseconds timeout);

    // Test-only: called on the thread that seals a body with sealOffThread set.
    static void setOffThreadSealHookForTests(std::function<void()> hook);
    static QString decryptSecretResponse(const QByteArray& body, const QByteArray& aesKey);
    static QUrl buildRequestUri(const QString& baseUrl, const QString& path,
                                const std::optional<OvJson>& queryParameters = std::nullopt);
    static QString normalizeApiPath(const QString& path);

    // --- the server key -------------------------------------------------
    QCoro::Task<OvRsaPublicKey> getRsaPublicKey();
    QCoro::Task<std::optional<QString>> fetchRsaPublicKeyPem();

    // The platform named in the user agent.
    static QString platformLabel();

    // --- reply conventions shared by the endpoint families --------------
    static std::optional<OvJson> parseJsonMap(const std::optional<QString>& text); // throws on "{" + bad JSON
    static bool parseBool(const std::optional<QString>& text);
    static std::optional<QString> readRestrictionError(const std::optional<QString>& text);
    static bool isSuccessFlag(const std::optional<OvJson>& reply);

    // --- base address, probes -------------------------------------------
    QCoro::Task<QString> getBaseUrl() override;
    std::optional<QString> cachedBaseUrl() const { return m_cachedBaseUrl; }
    std::optional<ServerInfo> loadSelectedServer() const; // skips (and logs) malformed entries
    QCoro::Task<bool> probeServer(ServerInfo entry);
    QCoro::Task<bool> probeServerConnection();
    void invalidateCache();
    void rebuildHttpClient() override;
    bool shouldTryWss() const;
    QString resolveServerHost() const;
    // True while the base address is a plain-HTTP fallback of an HTTPS entry.
    bool isInsecureFallback() const { return m_insecureFallback; }

    // The last server document read; cleared with the other caches.
    const OvServerConfig* cachedServerConfig() const { return m_cachedServerConfig.get(); }
    // The document read from this base address, if it is the one held.
    const OvServerConfig* serverConfigFor(const QString& baseUrl) const;
    // Kept only while baseUrl is still the address in use (the server may have
    // been switched while the document was on its way).
    void setCachedServerConfig(const OvServerConfig& config, const QString& baseUrl);
    // The document changed at the server: the next reader asks again.
    void forgetServerConfig();

    // The client every request goes through; replaced by rebuildHttpClient.
    OvHttpClient* httpClient() const { return m_httpClient; }

    // --- the call helper of the endpoint wrappers -----------------------
    // Runs one wrapper's work; any exception it throws is logged once as
    // "<operation> failed <error>" (at the given level) and gives fallback.
    // The work is a callable returning QCoro::Task<T>; it is kept alive until
    // it finishes, so it may capture by value and use `this` of its family.
    template <typename T, typename Work>
    static QCoro::Task<T> attempt(QString operation, T fallback, Work work, QtMsgType level = QtCriticalMsg)
    {
        try {
            T result = co_await work();
            co_return result;
        } catch (const std::exception& e) {
            logFailure(level, operation, e);
        }
        co_return fallback;
    }
    // The same for the synchronous part of a wrapper (reading a reply that
    // has arrived): work() gives the result, or throws for the fallback.
    template <typename T, typename Work>
    static T attemptNow(const QString& operation, T fallback, Work&& work, QtMsgType level = QtCriticalMsg)
    {
        try {
            return work();
        } catch (const std::exception& e) {
            logFailure(level, operation, e);
        }
        return fallback;
    }
    static void logFailure(QtMsgType level, const QString& operation, const std::exception& error);

    // Test-only: forget every cache, hook and context.
    void resetForTests();

private:
    // The envelope and request internals, used by the endpoint families only.
    friend class OvAccountEndpoints;
    friend class OvFileEndpoints;
    friend class OvUploadEndpoints;
    // Checks the envelope's inner keys on the raw call, without the retry.
    friend class TestOvApiClient;

    // The same envelope without the retry; throws.
    QCoro::Task<QString> _secretPostInternal(QString path, OvJson body, SecretPostOptions options = {});
    QCoro::Task<OvHttpReply> _postRequest(QUrl url, QByteArray body, OvHttpHeaders headers,
                                          std::optional<QString> userAgent = std::nullopt);
    QCoro::Task<OvPreparedSecretPostRequest> _prepareSecretPostRequest(QString path, OvJson body,
                                                                       SecretPostOptions options);
    OvJson _buildRequestBody(const OvJson& body, const std::optional<QString>& password, bool skipToken,
                             const std::optional<qint64>& uid,
                             const std::optional<QString>& tokenOverride = std::nullopt) const;
    // Hands a reply's "note" to the session.
    void _captureAuthNote(const std::optional<OvJson>& reply);
    // Reports a lost connection (with a probe) unless a probe already runs.
    void _handleConnectivityFailure();
    QCoro::Task<OvRsaPublicKey> _getRsaPublicKey(QString baseUrl);
    QString _officialUserAgent();
    QString _debugUserAgent();
    QString _appVersion();

    QCoro::Task<QString> _resolveBaseUrlFor(std::optional<ServerInfo> entry);
    QCoro::Task<bool> _canReachUrl(QString url);
    void _reportTransportSecurity(const std::optional<ServerInfo>& entry, const QString& baseUrl);
    void guardInsecureFallback(const OvJson& innerBody, const QString& baseUrl) const;

    OvHttpClient* m_httpClient = nullptr;
    OvInFlight<OvHttpReply> m_getsInFlight;
    OvInFlight<std::optional<QString>> m_postsInFlight;
    std::optional<OvRsaPublicKey> m_cachedRsaKey;
    std::optional<QString> m_cachedRsaPem;
    std::optional<QString> m_cachedBaseUrl;
    std::unique_ptr<OvServerConfig> m_cachedServerConfig;
    QString m_cachedServerConfigBase;
    std::optional<QString> m_appVersion;
    std::optional<QString> m_token;
    bool m_legacyMode = false;
    bool m_insecureFallback = false;
    std::function<QCoro::Task<bool>()> m_onRelogin;
    std::function<void(const QString&)> m_onAuthNote;
};
