#include "api/ov_api_client.h"

#include "api/ov_envelope.h"
#include "api/ov_server_config.h"
#include "api/rsa_key_trust_service.h"
#include "api/server_connection_status_service.h"
#include "models/api_error.h"
#include "platform/app_identity.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QUrlQuery>

Q_LOGGING_CATEGORY(lcApi, "OvApiClient")

const QString OvApiClient::kDefaultApiPort = QStringLiteral("7001");

OvApiClient& OvApiClient::instance()
{
    static OvApiClient* client = new OvApiClient();
    return *client;
}

OvApiClient::OvApiClient() : m_httpClient(OvHttpClient::createHttpClient(this)) {}

OvApiClient::~OvApiClient() = default;

void OvApiClient::resetForTests()
{
    rebuildHttpClient();
    m_cachedServerConfig.reset();
    m_appVersion.reset();
    m_token.reset();
    m_legacyMode = false;
    m_onRelogin = nullptr;
    m_onAuthNote = nullptr;
    m_onFeatureFlags = nullptr;
    m_fileInfoCache.clear();
    m_fileInfoRetryAfter.clear();
    m_now = nullptr;
}

void OvApiClient::setAuthContext(bool legacyMode, std::optional<QString> token)
{
    m_legacyMode = legacyMode;
    m_token = std::move(token);
}

// --- user agents ----------------------------------------------------------

QString OvApiClient::_appVersion()
{
    if (!m_appVersion) {
        const QString version = QCoreApplication::applicationVersion();
        if (version.isEmpty()) {
            qCWarning(lcApi) << "Failed to load package info";
            m_appVersion = QStringLiteral("0.5.1");
        } else {
            m_appVersion = version;
        }
    }
    return *m_appVersion;
}

QString OvApiClient::_platformLabel()
{
    return AppIdentity::platformLabel();
}

QString OvApiClient::_officialUserAgent()
{
    return QStringLiteral("Orvane-Client/") + _appVersion() + QStringLiteral(" (official, qt6, ") + _platformLabel() +
           u')';
}

QString OvApiClient::_debugUserAgent()
{
    return QStringLiteral("Orvane-Client-API-Debug/") + _appVersion();
}

// --- URLs -------------------------------------------------------------------

QString OvApiClient::_normalizeApiPath(const QString& path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty()) return QStringLiteral("/");
    return trimmed.startsWith(u'/') ? trimmed : u'/' + trimmed;
}

QUrl OvApiClient::_buildRequestUri(const QString& baseUrl, const QString& path,
                                   const std::optional<OvJson>& queryParameters)
{
    QUrl url(baseUrl + _normalizeApiPath(path));
    if (queryParameters && queryParameters->is_object() && !queryParameters->empty()) {
        QUrlQuery query(url);
        for (const auto& [key, value] : queryParameters->items()) {
            QString text;
            if (value.is_null())
                text = QString();
            else if (value.is_string())
                text = fromStd(value.get_ref<const std::string&>());
            else if (value.is_number() || value.is_boolean())
                text = dumpJson(value);
            else
                text = dumpJson(value);
            const QString name = fromStd(key);
            query.removeAllQueryItems(name);
            query.addQueryItem(name, text);
        }
        url.setQuery(query);
    }
    return url;
}

// --- plain requests -----------------------------------------------------------

QCoro::Task<OvHttpReply> OvApiClient::sendPlain(QByteArray method, QUrl url, OvHttpHeaders headers, QByteArray body,
                                                std::chrono::milliseconds timeout)
{
    try {
        OvHttpReply reply = co_await m_httpClient->send(method, url, headers, body, timeout);
        ServerConnectionStatusService::instance().reportReachable();
        co_return reply;
    } catch (const OvHttpError&) {
        _handleConnectivityFailure();
        throw;
    }
}

QCoro::Task<OvHttpReply> OvApiClient::_getRequest(QUrl url, std::chrono::milliseconds timeout,
                                                  std::optional<QString> userAgent)
{
    OvHttpHeaders headers{{"User-Agent", userAgent.value_or(_officialUserAgent()).toUtf8()}};
    co_return co_await sendPlain("GET", url, headers, {}, timeout);
}

QCoro::Task<OvHttpReply> OvApiClient::_postRequest(QUrl url, QByteArray body, OvHttpHeaders headers,
                                                   std::optional<QString> userAgent)
{
    headers.append({"User-Agent", userAgent.value_or(_officialUserAgent()).toUtf8()});
    co_return co_await sendPlain("POST", url, headers, body, kPostTimeout);
}

void OvApiClient::_handleConnectivityFailure()
{
    auto& status = ServerConnectionStatusService::instance();
    if (status.probing()) return;
    status.reportConnectionLost(
        []() -> QCoro::Task<bool> { co_return co_await OvApiClient::instance()._probeServerConnection(); });
}

// --- the envelope -------------------------------------------------------------

OvJson OvApiClient::_buildRequestBody(const OvJson& body, const std::optional<QString>& password, bool skipToken,
                                      const std::optional<qint64>& uid,
                                      const std::optional<QString>& tokenOverride) const
{
    OvJson inner = body.is_object() ? body : OvJson::object();
    std::optional<QString> tokenToSend = tokenOverride;
    if (!tokenToSend && !m_legacyMode) tokenToSend = m_token;
    if (tokenToSend && !skipToken) {
        inner["token"] = toStd(*tokenToSend);
        if (uid) inner["uid"] = *uid;
    } else {
        if (uid) inner["uid"] = *uid;
        if (password) inner["password"] = toStd(*password);
    }
    return inner;
}

QCoro::Task<_PreparedSecretPostRequest> OvApiClient::_prepareSecretPostRequest(QString path, OvJson body,
                                                                               SecretPostOptions options)
{
    const QString baseUrl = co_await getBaseUrl();
    const QString url = _buildRequestUri(baseUrl, path).toString();
    const OvRsaPublicKey key = co_await _getRsaPublicKey(baseUrl);
    OvJson inner = _buildRequestBody(body, options.password, options.skipToken, options.uid, options.tokenOverride);
    inner["detail_error"] = true;
    guardInsecureFallback(inner, baseUrl);
    OvSealedEnvelope sealed = OvEnvelope::seal(dumpJsonBytes(inner), key);
    co_return _PreparedSecretPostRequest{url, sealed.envelope, sealed.aesKey};
}

void OvApiClient::guardInsecureFallback(const OvJson& innerBody, const QString& baseUrl) const
{
    // A password or an external sign-in token never travels over a silent HTTP
    // fallback unless the server's key is pinned: without a pin the key itself
    // came over plain HTTP.
    if (!m_insecureFallback || !(innerBody.contains("password") || innerBody.contains("external_token"))) return;
    const QString authority = RsaKeyTrustService::authorityOfBaseUrl(baseUrl);
    const auto pinned = RsaKeyTrustService::instance().savedKeyFor(authority);
    if (!pinned || pinned->trimmed().isEmpty()) {
        throw OvInsecureTransportError(
            "refusing to send credentials over an HTTP fallback to a server whose key is not pinned");
    }
}

QString OvApiClient::_decryptSecretResponse(const QByteArray& body, const QByteArray& aesKey)
{
    return OvEnvelope::open(body, aesKey);
}

QCoro::Task<QString> OvApiClient::_secretPostInternal(QString path, OvJson body, SecretPostOptions options)
{
    const _PreparedSecretPostRequest prepared = co_await _prepareSecretPostRequest(path, body, options);
    OvHttpHeaders headers{{"Content-Type", "application/json"}};
    const OvHttpReply reply = co_await _postRequest(QUrl(prepared.url), prepared.envelope, headers);
    if (options.onStatus) options.onStatus(reply.statusCode);
    const QString text = _decryptSecretResponse(reply.body, prepared.aesKey);
    _captureAuthNote(_parseJsonMap(text));
    co_return text;
}

QCoro::Task<std::optional<QString>> OvApiClient::secretPost(QString path, OvJson body, SecretPostOptions options)
{
    try {
        const std::optional<QString> tokenBefore = m_token;
        SecretPostOptions first = options;
        first.skipToken = false;
        first.tokenOverride.reset();
        QString result = co_await _secretPostInternal(path, body, first);
        const auto reply = _parseJsonMap(result);
        if (reply && ApiError::fromResponse(*reply).isTokenExpired()) {
            const bool tokenChanged = tokenBefore.has_value() && m_token != tokenBefore;
            if (m_onRelogin && !tokenChanged) {
                const bool renewed = co_await m_onRelogin();
                if (!renewed) co_return result;
            }
            if (tokenChanged || m_onRelogin) co_return co_await _secretPostInternal(path, body, first);
        }
        co_return result;
    } catch (const std::exception& e) {
        qCCritical(lcApi).noquote() << "secretPost" << path << "failed:" << e.what();
        co_return std::nullopt;
    }
}

void OvApiClient::_captureAuthNote(const std::optional<OvJson>& reply)
{
    if (!reply || !m_onAuthNote) return;
    if (const auto note = jsonString(*reply, "note"); note && !note->isEmpty()) m_onAuthNote(*note);
}

// --- reply conventions ------------------------------------------------------------

std::optional<OvJson> OvApiClient::_parseJsonMap(const std::optional<QString>& text)
{
    if (!text) return std::nullopt;
    const QString trimmed = text->trimmed();
    if (!trimmed.startsWith(u'{')) return std::nullopt;
    OvJson value = OvJson::parse(toStd(trimmed)); // throws on invalid JSON
    if (!value.is_object()) return std::nullopt;
    return value;
}

bool OvApiClient::_parseBool(const std::optional<QString>& text)
{
    return text && text->endsWith(u"True");
}

bool OvApiClient::isSuccessFlag(const std::optional<OvJson>& reply)
{
    if (!reply || !reply->is_object()) return false;
    const auto it = reply->find("success");
    return it != reply->end() && it->is_boolean() && it->get<bool>();
}

std::optional<QString> OvApiClient::_readRestrictionError(const std::optional<QString>& text)
{
    try {
        const auto reply = _parseJsonMap(text);
        if (!reply) return std::nullopt;
        const auto code = jsonString(*reply, "error");
        if (code && (*code == u"account_muted" || *code == u"account_banned" || *code == u"pending_activation"))
            return code;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// --- the server key -----------------------------------------------------------------

QCoro::Task<OvRsaPublicKey> OvApiClient::_getRsaPublicKey(QString baseUrl)
{
    const QString authority = RsaKeyTrustService::authorityOfBaseUrl(baseUrl);
    const std::optional<QString> pinned = RsaKeyTrustService::instance().savedKeyFor(authority);
    if (pinned && !pinned->trimmed().isEmpty()) {
        if (m_cachedRsaKey && m_cachedRsaPem == pinned) co_return std::as_const(*m_cachedRsaKey);
        try {
            OvRsaPublicKey key = OvCrypto::parseRsaPublicKey(*pinned);
            m_cachedRsaKey = key;
            m_cachedBaseUrl = baseUrl;
            m_cachedRsaPem = pinned;
            co_return key;
        } catch (const OvCryptoError& e) {
            // A pin that cannot be read fails the request: falling back to the
            // live key would silently defeat the pin.
            qCWarning(lcApi) << "Failed to parse saved RSA public key" << e.what();
            throw;
        }
    }
    if (m_cachedRsaKey && m_cachedBaseUrl == baseUrl) co_return std::as_const(*m_cachedRsaKey);

    const OvHttpReply reply = co_await _getRequest(QUrl(baseUrl + QStringLiteral("/get_rsa_pub")));
    const QString pem = reply.text();
    OvRsaPublicKey key = OvCrypto::parseRsaPublicKey(pem);
    m_cachedRsaKey = key;
    m_cachedBaseUrl = baseUrl;
    m_cachedRsaPem = pem;
    co_return key;
}

QCoro::Task<OvRsaPublicKey> OvApiClient::getRsaPublicKey()
{
    const QString baseUrl = co_await getBaseUrl();
    co_return co_await _getRsaPublicKey(baseUrl);
}

QCoro::Task<std::optional<QString>> OvApiClient::fetchRsaPublicKeyPem()
{
    try {
        const QString baseUrl = co_await getBaseUrl();
        const OvHttpReply reply = co_await _getRequest(QUrl(baseUrl + QStringLiteral("/get_rsa_pub")));
        if (reply.statusCode != 200) co_return std::nullopt;
        co_return reply.text();
    } catch (const std::exception& e) {
        qCWarning(lcApi) << "fetchRsaPublicKeyPem failed" << e.what();
        co_return std::nullopt;
    }
}
