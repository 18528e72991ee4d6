/*
 * Carries the endpoint families' requests to the selected server, as plain GETs or as sealed
 * POSTs. A sealed POST runs from secretPost through _secretPostInternal to
 * _prepareSecretPostRequest, which resolves the base address, gets the RSA key, adds the
 * credentials and seals the body; the reply is opened with the AES key of that same request. The
 * base address, RSA key and server configuration are cached for one server and must be dropped
 * together, which invalidateCache does. setAuthContext decides whether a token or a password goes
 * out.
 */
#include "api/ov_api_transport.h"

#include "api/ov_sealed_envelope.h"
#include "api/ov_selected_server.h"
#include "api/ov_server_config.h"
#include "api/rsa_key_trust_service.h"
#include "api/security_notice_service.h"
#include "api/server_connection_status_service.h"
#include "models/api_error.h"
#include "models/settings_service.h"
#include "platform/app_identity.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>

Q_LOGGING_CATEGORY(lcApi, "OvApiClient")

const QString OvApiTransport::kDefaultApiPort = QStringLiteral("7001");
// The host used when the selected entry is missing or has no address, both for requests and in
// resolveServerHost.
const QString OvApiTransport::kOfficialHost = QStringLiteral("chat.orvane.net");

namespace {
// Test-only observer of the thread that seals a large body.
std::function<void()>& offThreadSealHook()
{
    static std::function<void()> hook;
    return hook;
}

// The probe of a lost connection; it outlives no transport.
QCoro::Task<bool> probeThrough(QPointer<OvApiTransport> transport)
{
    // The QPointer turns null once the transport is destroyed, so a probe started later answers
    // false instead of calling through a dead pointer.
    if (!transport) co_return false;
    const bool reachable = co_await transport->probeServerConnection();
    co_return reachable;
}
} // namespace

// Both credentials are handed over, but _buildRequestBody chooses: when a token is sent, the
// password stays out of the body.
OvSecretPostOptions OvSecretPostOptions::signedIn(std::optional<qint64> uid, std::optional<QString> password)
{
    OvSecretPostOptions options;
    options.uid = uid;
    options.password = std::move(password);
    return options;
}

OvSecretPostOptions OvSecretPostOptions::withoutToken()
{
    OvSecretPostOptions options;
    options.skipToken = true;
    return options;
}

// No address is resolved here; the first getBaseUrl does that.
OvApiTransport::OvApiTransport(QObject* parent) : QObject(parent), m_httpClient(OvHttpClient::createHttpClient(this)) {}

OvApiTransport::~OvApiTransport() = default;

void OvApiTransport::resetForTests()
{
    // Also drops the address, key and configuration caches through invalidateCache. The off-thread
    // seal hook is static and survives; a test clears it through its own setter.
    rebuildHttpClient();
    m_cachedServerConfig.reset();
    m_cachedServerConfigBase.clear();
    m_appVersion.reset();
    m_token.reset();
    m_legacyMode = false;
    m_onRelogin = nullptr;
    m_onAuthNote = nullptr;
}

void OvApiTransport::logFailure(QtMsgType level, const QString& operation, const std::exception& error)
{
    const QString text = operation + QStringLiteral(" failed");
    switch (level) {
    case QtDebugMsg:
        qCDebug(lcApi).noquote() << text << error.what();
        break;
    case QtInfoMsg:
        qCInfo(lcApi).noquote() << text << error.what();
        break;
    case QtWarningMsg:
        qCWarning(lcApi).noquote() << text << error.what();
        break;
    // Takes the fatal level too, which is logged as critical and so does not end the program.
    default:
        qCCritical(lcApi).noquote() << text << error.what();
        break;
    }
}

// Mode and token are replaced together; nullopt removes the token. In legacy mode a stored token
// is kept but not sent.
void OvApiTransport::setAuthContext(bool legacyMode, std::optional<QString> token)
{
    m_legacyMode = legacyMode;
    m_token = std::move(token);
}

// --- user agents ----------------------------------------------------------

QString OvApiTransport::_appVersion()
{
    // Read once and then kept, so the application version has to be set before the first request
    // needs a user agent.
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

QString OvApiTransport::platformLabel()
{
    return AppIdentity::platformLabel();
}

QString OvApiTransport::_officialUserAgent()
{
    return QStringLiteral("Orvane-Client/") + _appVersion() + QStringLiteral(" (official, qt6, ") + platformLabel() +
           u')';
}

QString OvApiTransport::_debugUserAgent()
{
    return QStringLiteral("Orvane-Client-API-Debug/") + _appVersion();
}

// --- URLs -------------------------------------------------------------------

QString OvApiTransport::normalizeApiPath(const QString& path)
{
    // " info " becomes "/info", "/info" stays as it is, and blank text becomes "/".
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty()) return QStringLiteral("/");
    return trimmed.startsWith(u'/') ? trimmed : u'/' + trimmed;
}

QUrl OvApiTransport::buildRequestUri(const QString& baseUrl, const QString& path,
                                     const std::optional<OvJson>& queryParameters)
{
    // The base address ends without a slash, as _resolveBaseUrlFor builds it; the slash
    // normalizeApiPath ensures is the separator.
    QUrl url(baseUrl + normalizeApiPath(path));
    if (queryParameters && queryParameters->is_object() && !queryParameters->empty()) {
        // Starts from the query already in the path, so its parameters survive unless the map
        // names them again.
        QUrlQuery query(url);
        for (const auto& [key, value] : queryParameters->items()) {
            QString text;
            // Null is sent as an empty value and a string without its JSON quotes; the rest goes
            // as JSON text, so true becomes true.
            if (value.is_null())
                text = QString();
            else if (value.is_string())
                text = fromStd(value.get_ref<const std::string&>());
            else if (value.is_number() || value.is_boolean())
                text = dumpJson(value);
            else
                text = dumpJson(value);
            const QString name = fromStd(key);
            // Removing the name first makes the map win: "/x?page=1" with {"page":2} ends as
            // "/x?page=2" and not with two pages.
            query.removeAllQueryItems(name);
            query.addQueryItem(name, text);
        }
        url.setQuery(query);
    }
    return url;
}

// --- plain requests -----------------------------------------------------------

QCoro::Task<OvHttpReply> OvApiTransport::sendPlain(QByteArray method, QUrl url, OvHttpHeaders headers, QByteArray body,
                                                   std::chrono::milliseconds timeout)
{
    try {
        OvHttpReply reply = co_await m_httpClient->send(method, url, headers, body, timeout);
        // Any reply counts as reachable, whatever its status code; only an OvHttpError is treated
        // as a lost connection.
        ServerConnectionStatusService::instance().reportReachable();
        co_return reply;
    } catch (const OvHttpError&) {
        _handleConnectivityFailure();
        // Rethrown so that the caller still sees the failure; reporting it does not replace
        // handling it.
        throw;
    }
}

QCoro::Task<OvHttpReply> OvApiTransport::getRequest(QUrl url, std::chrono::milliseconds timeout,
                                                    std::optional<QString> userAgent)
{
    const OvHttpHeaders headers{{"User-Agent", userAgent.value_or(_officialUserAgent()).toUtf8()}};
    const OvHttpReply reply = co_await sendPlain("GET", url, headers, {}, timeout);
    co_return reply;
}

QCoro::Task<OvHttpReply> OvApiTransport::sharedGetRequest(QUrl url, std::chrono::milliseconds timeout)
{
    // (Not a coroutine: GCC 12 mishandles temporaries inside co_await.)
    const QString agent = _officialUserAgent();
    // Requests with equal URL and user agent share one answer. The timeout is not part of the key,
    // so a caller that joins waits under the timeout of the request already running.
    QString key = url.toString(QUrl::FullyEncoded) + u'\n' + agent;
    // A coroutine lambda reads its captures from the closure object and not from its own frame, so
    // the closure is moved into share instead of staying a local here.
    auto fetch = [this, url, agent, timeout]() -> QCoro::Task<OvHttpReply> {
        const OvHttpHeaders headers{{"User-Agent", agent.toUtf8()}};
        const OvHttpReply answer = co_await sendPlain("GET", url, headers, {}, timeout);
        co_return answer;
    };
    return m_getsInFlight.share(std::move(key), std::move(fetch));
}

QCoro::Task<OvHttpReply> OvApiTransport::_postRequest(QUrl url, QByteArray body, OvHttpHeaders headers,
                                                      std::optional<QString> userAgent)
{
    headers.append({"User-Agent", userAgent.value_or(_officialUserAgent()).toUtf8()});
    co_return co_await sendPlain("POST", url, headers, body, kPostTimeout);
}

void OvApiTransport::_handleConnectivityFailure()
{
    auto& status = ServerConnectionStatusService::instance();
    // The probe itself goes through sendPlain, so its failure lands here again. Without this check
    // a failing probe would start the next one.
    if (status.probing()) return;
    status.reportConnectionLost([self = QPointer<OvApiTransport>(this)] { return probeThrough(self); });
}

// --- the envelope -------------------------------------------------------------

OvJson OvApiTransport::_buildRequestBody(const OvJson& body, const std::optional<QString>& password, bool skipToken,
                                         const std::optional<qint64>& uid,
                                         const std::optional<QString>& tokenOverride) const
{
    // Works on a copy, and a body that is not an object counts as empty because the credentials
    // need named keys.
    OvJson inner = body.is_object() ? body : OvJson::object();
    std::optional<QString> tokenToSend = tokenOverride;
    // An override comes first and is used even in legacy mode; the stored token is taken only
    // outside it.
    if (!tokenToSend && !m_legacyMode) tokenToSend = m_token;
    // With token T, uid 7 and a password, the body gets {"token":"T","uid":7}. In legacy mode the
    // same call gets uid and password. These keys replace any of the same name in the body.
    if (tokenToSend && !skipToken) {
        inner["token"] = toStd(*tokenToSend);
        if (uid) inner["uid"] = *uid;
    } else {
        if (uid) inner["uid"] = *uid;
        if (password) inner["password"] = toStd(*password);
    }
    return inner;
}

QCoro::Task<OvPreparedSecretPostRequest> OvApiTransport::_prepareSecretPostRequest(QString path, OvJson body,
                                                                                   SecretPostOptions options)
{
    // The address comes first because the key is looked up by it, and because getBaseUrl sets the
    // fallback flag that guardInsecureFallback reads.
    const QString baseUrl = co_await getBaseUrl();
    const QString url = buildRequestUri(baseUrl, path).toString();
    const OvRsaPublicKey key = co_await _getRsaPublicKey(baseUrl);
    if (options.sealOffThread) {
        // The credentials come after the body's own keys, as _buildRequestBody puts them.
        OvJson credentials = _buildRequestBody(OvJson::object(), options.password, options.skipToken, options.uid,
                                               options.tokenOverride);
        credentials["detail_error"] = true;
        guardInsecureFallback(credentials, baseUrl);
        // The worker merges by key, so anything but an object is replaced by an empty one, as
        // _buildRequestBody does.
        if (!body.is_object()) body = OvJson::object();
        // Made in its own statement: GCC 12 destroys a lambda temporary inside a co_await expression twice.
        QFuture<OvSealedEnvelope> sealing =
            QtConcurrent::run([body = std::move(body), credentials = std::move(credentials), key]() mutable {
                if (const auto& hook = offThreadSealHook()) hook();
                // Written over the body's keys, so a credential wins over a body key of the same
                // name, just as on the direct path.
                for (auto& [name, value] : credentials.items())
                    body[name] = std::move(value);
                return OvEnvelope::seal(dumpJsonBytes(body), key);
            });
        // The coroutine is suspended while a pool thread serialises and seals. Body and
        // credentials were moved into that job and must not be used here any more.
        const OvSealedEnvelope sealed = co_await sealing;
        co_return OvPreparedSecretPostRequest{url, sealed.envelope, sealed.aesKey};
    }
    OvJson inner = _buildRequestBody(body, options.password, options.skipToken, options.uid, options.tokenOverride);
    inner["detail_error"] = true;
    // Runs before sealing, so a refusal leaves as an exception with nothing posted; secretPost
    // logs it and answers null.
    guardInsecureFallback(inner, baseUrl);
    OvSealedEnvelope sealed = OvEnvelope::seal(dumpJsonBytes(inner), key);
    co_return OvPreparedSecretPostRequest{url, sealed.envelope, sealed.aesKey};
}

void OvApiTransport::setOffThreadSealHookForTests(std::function<void()> hook)
{
    offThreadSealHook() = std::move(hook);
}

void OvApiTransport::guardInsecureFallback(const OvJson& innerBody, const QString& baseUrl) const
{
    // A password or an external sign-in token never travels over a silent HTTP
    // fallback unless the server's key is pinned: without a pin the key itself
    // came over plain HTTP.
    if (!m_insecureFallback || !(innerBody.contains("password") || innerBody.contains("external_token"))) return;
    const QString authority = RsaKeyTrustService::authorityOfBaseUrl(baseUrl);
    const auto pinned = RsaKeyTrustService::instance().savedKeyFor(authority);
    // A blank pin counts as none, the same test _getRsaPublicKey makes, so when this passes the
    // body is sealed with the pinned key.
    if (!pinned || pinned->trimmed().isEmpty()) {
        throw OvInsecureTransportError(
            "refusing to send credentials over an HTTP fallback to a server whose key is not pinned");
    }
}

QString OvApiTransport::decryptSecretResponse(const QByteArray& body, const QByteArray& aesKey)
{
    return OvEnvelope::open(body, aesKey);
}

QCoro::Task<QString> OvApiTransport::_secretPostInternal(QString path, OvJson body, SecretPostOptions options)
{
    // The AES key in the prepared request opens this reply and no other, so the two stay together
    // until the text is read.
    const OvPreparedSecretPostRequest prepared = co_await _prepareSecretPostRequest(path, body, options);
    OvHttpHeaders headers{{"Content-Type", "application/json"}};
    const OvHttpReply reply = co_await _postRequest(QUrl(prepared.url), prepared.envelope, headers);
    // Called before the reply is opened, so the caller learns the status code even if decryption
    // then throws.
    if (options.onStatus) options.onStatus(reply.statusCode);
    const QString text = decryptSecretResponse(reply.body, prepared.aesKey);
    _captureAuthNote(parseJsonMap(text));
    co_return text;
}

QCoro::Task<std::optional<QString>> OvApiTransport::secretPost(QString path, OvJson body, SecretPostOptions options)
{
    try {
        // Remembered before sending, to notice a renewal by another request during the wait. Say A
        // and B both go out with T1 and B renews to T2: when A's expired reply arrives, m_token
        // differs from T1 and A is resent without a second sign-in.
        const std::optional<QString> tokenBefore = m_token;
        SecretPostOptions first = options;
        first.skipToken = false;
        first.tokenOverride.reset();
        QString result = co_await _secretPostInternal(path, body, first);
        const auto reply = parseJsonMap(result);
        if (reply && ApiError::fromResponse(*reply).isTokenExpired()) {
            // Needs a token from before: a request that went out with none does not count a token
            // set meanwhile as a renewal.
            const bool tokenChanged = tokenBefore.has_value() && m_token != tokenBefore;
            if (m_onRelogin && !tokenChanged) {
                const bool renewed = co_await m_onRelogin();
                // When the renewal fails, the first reply is returned, so the caller sees the
                // server's own expiry error and not null.
                if (!renewed) co_return result;
            }
            // Sent again once; this reply is not checked for expiry, which rules out a loop.
            // _buildRequestBody reads m_token afresh, so the new token goes out.
            if (tokenChanged || m_onRelogin) co_return co_await _secretPostInternal(path, body, first);
        }
        co_return result;
    } catch (const std::exception& e) {
        qCCritical(lcApi).noquote() << "secretPost" << path << "failed:" << e.what();
        // Whatever standard exception was thrown on the way, the caller gets null and no
        // exception; the reason is in the log.
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> OvApiTransport::sharedSecretPost(QString path, OvJson body,
                                                                     SecretPostOptions options)
{
    // The path is normalised so that "info" and "/info" share one request. onStatus and
    // sealOffThread are not in the key: a caller that joins gets the answer of a request running
    // with the first caller's options.
    QString key = normalizeApiPath(path) + u'\n' + fromStd(body.dump()) + u'\n' +
                  (options.uid ? QString::number(*options.uid) : QString()) + u'\n' +
                  QString::number(options.skipToken) + u'\n' + options.tokenOverride.value_or(QString());
    if (options.password) {
        // Different passwords must not share an answer, so the password belongs in the key, but as
        // a digest to keep its plain text out of it.
        const QByteArray digest = QCryptographicHash::hash(options.password->toUtf8(), QCryptographicHash::Sha256);
        key += u'\n' + QString::fromLatin1(digest.toHex());
    }
    auto post = [this, path, body, options]() -> QCoro::Task<std::optional<QString>> {
        const std::optional<QString> answer = co_await secretPost(path, body, options);
        co_return answer;
    };
    return m_postsInFlight.share(std::move(key), std::move(post));
}

void OvApiTransport::_captureAuthNote(const std::optional<OvJson>& reply)
{
    if (!reply || !m_onAuthNote) return;
    // An absent or empty note is not reported. The hook may run twice for one secretPost, once for
    // the expired reply and once for the resent one.
    if (const auto note = jsonString(*reply, "note"); note && !note->isEmpty()) m_onAuthNote(*note);
}

// --- reply conventions ------------------------------------------------------------

std::optional<OvJson> OvApiTransport::parseJsonMap(const std::optional<QString>& text)
{
    if (!text) return std::nullopt;
    const QString trimmed = text->trimmed();
    // Plain-text replies such as "True" stop here with none; the parser below would throw on them.
    if (!trimmed.startsWith(u'{')) return std::nullopt;
    OvJson value = OvJson::parse(toStd(trimmed)); // throws on invalid JSON
    if (!value.is_object()) return std::nullopt;
    return value;
}

bool OvApiTransport::parseBool(const std::optional<QString>& text)
{
    // Looks at the end of the text and minds the case: "True" counts, "true" does not, and the
    // text is not trimmed first.
    return text && text->endsWith(u"True");
}

bool OvApiTransport::isSuccessFlag(const std::optional<OvJson>& reply)
{
    if (!reply || !reply->is_object()) return false;
    const auto it = reply->find("success");
    // Only a JSON true counts; 1 or the string "true" gives false.
    return it != reply->end() && it->is_boolean() && it->get<bool>();
}

std::optional<QString> OvApiTransport::readRestrictionError(const std::optional<QString>& text)
{
    // Answers just for the three codes below. Any other error, a reply that is no object and
    // broken JSON all give null, so null does not mean the request succeeded.
    try {
        const auto reply = parseJsonMap(text);
        if (!reply) return std::nullopt;
        const auto code = jsonString(*reply, "error");
        if (code && (*code == u"account_muted" || *code == u"account_banned" || *code == u"pending_activation"))
            return code;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// --- the server key -----------------------------------------------------------------

QCoro::Task<OvRsaPublicKey> OvApiTransport::_getRsaPublicKey(QString baseUrl)
{
    const QString authority = RsaKeyTrustService::authorityOfBaseUrl(baseUrl);
    const std::optional<QString> pinned = RsaKeyTrustService::instance().savedKeyFor(authority);
    if (pinned && !pinned->trimmed().isEmpty()) {
        // The PEM text is compared, not the address: an unchanged pin means the parsed key still
        // fits, and a changed pin is parsed anew.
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
    // Relies on invalidateCache clearing key and address together. A key left behind from another
    // server would match as soon as getBaseUrl stored the new address.
    if (m_cachedRsaKey && m_cachedBaseUrl == baseUrl) co_return std::as_const(*m_cachedRsaKey);

    const OvHttpReply reply = co_await sharedGetRequest(QUrl(baseUrl + QStringLiteral("/get_rsa_pub")));
    const QString pem = reply.text();
    // Parsed before the cache fields are written, so text that is not a key throws and leaves them
    // as they were.
    OvRsaPublicKey key = OvCrypto::parseRsaPublicKey(pem);
    m_cachedRsaKey = key;
    m_cachedBaseUrl = baseUrl;
    m_cachedRsaPem = pem;
    co_return key;
}

QCoro::Task<OvRsaPublicKey> OvApiTransport::getRsaPublicKey()
{
    const QString baseUrl = co_await getBaseUrl();
    co_return co_await _getRsaPublicKey(baseUrl);
}

QCoro::Task<std::optional<QString>> OvApiTransport::fetchRsaPublicKeyPem()
{
    try {
        const QString baseUrl = co_await getBaseUrl();
        const OvHttpReply reply = co_await sharedGetRequest(QUrl(baseUrl + QStringLiteral("/get_rsa_pub")));
        // An error page is not taken for a key.
        if (reply.statusCode != 200) co_return std::nullopt;
        const QString pem = reply.text();
        // The live key just read also seals this server's next requests (a
        // pinned key still comes first), so it is not fetched a second time.
        try {
            OvRsaPublicKey key = OvCrypto::parseRsaPublicKey(pem);
            // Checked after the wait: if the server was switched or the cache dropped meanwhile,
            // the key is not stored. A PEM that cannot be parsed is still returned, just not
            // cached.
            if (m_cachedBaseUrl == baseUrl) {
                m_cachedRsaKey = key;
                m_cachedRsaPem = pem;
            }
        } catch (const OvCryptoError&) {
        }
        co_return pem;
    } catch (const std::exception& e) {
        qCWarning(lcApi) << "fetchRsaPublicKeyPem failed" << e.what();
        co_return std::nullopt;
    }
}

// --- base address, probes -------------------------------------------------------------

std::optional<ServerInfo> OvApiTransport::loadSelectedServer() const
{
    return OvSelectedServer::load();
}

QCoro::Task<QString> OvApiTransport::getBaseUrl()
{
    // co_return of a member must name a const lvalue: QCoro moves from any other.
    if (m_cachedBaseUrl) co_return std::as_const(*m_cachedBaseUrl);
    // Reached only without a cached address, so the HTTPS probe is not repeated for each request
    // but runs again after invalidateCache.
    const std::optional<ServerInfo> entry = loadSelectedServer();
    const QString base = co_await _resolveBaseUrlFor(entry);
    m_cachedBaseUrl = base;
    // Sets m_insecureFallback for the address just cached. It must be done before credentials go
    // out, which holds because _prepareSecretPostRequest awaits getBaseUrl first.
    _reportTransportSecurity(entry, base);
    co_return base;
}

QCoro::Task<QString> OvApiTransport::_resolveBaseUrlFor(std::optional<ServerInfo> entry)
{
    // Host and port fall back separately: an entry with address "h" and no port gives h:7001.
    const QString host = entry && !entry->address.isEmpty() ? entry->address : kOfficialHost;
    const QString port = entry && !entry->apiPort.isEmpty() ? entry->apiPort : kDefaultApiPort;
    // HTTPS is used only when /info answers 200 over it. Otherwise the same host and port are
    // returned with http, without an error; _reportTransportSecurity makes that visible.
    if (entry && entry->useHttps) {
        const QString candidate = QStringLiteral("https://") + host + u':' + port;
        if (co_await _canReachUrl(candidate + QStringLiteral("/info"))) co_return candidate;
    }
    co_return QStringLiteral("http://") + host + u':' + port;
}

QCoro::Task<bool> OvApiTransport::_canReachUrl(QString url)
{
    try {
        const OvHttpHeaders headers{{"User-Agent", _officialUserAgent().toUtf8()}};
        // Sent straight through the client and not through sendPlain, so trying an address does
        // not change the reported connection status.
        const OvHttpReply reply = co_await m_httpClient->send("GET", QUrl(url), headers, {}, kProbeTimeout);
        co_return reply.statusCode == 200;
    } catch (const std::exception&) {
        co_return false;
    }
}

void OvApiTransport::_reportTransportSecurity(const std::optional<ServerInfo>& entry, const QString& baseUrl)
{
    // Plain HTTP counts as a fallback only when the entry asked for HTTPS; an entry set to HTTP
    // raises no notice.
    m_insecureFallback = entry && entry->useHttps && !baseUrl.startsWith(u"https://");
    if (m_insecureFallback)
        SecurityNoticeService::instance().reportHttpsFallback();
    else
        SecurityNoticeService::instance().clearHttpsFallback();
}

QCoro::Task<bool> OvApiTransport::probeServer(ServerInfo entry)
{
    try {
        // Resolves the given entry without touching the cached address, so a server can be tried
        // before it is selected. An HTTPS entry that answers only over HTTP still counts as
        // reachable.
        const QString base = co_await _resolveBaseUrlFor(entry);
        co_return co_await _canReachUrl(base + QStringLiteral("/info"));
    } catch (const std::exception&) {
        co_return false;
    }
}

QCoro::Task<bool> OvApiTransport::probeServerConnection()
{
    try {
        const QString base = co_await getBaseUrl();
        // Goes through sendPlain, so any reply also marks the server reachable, even when its
        // status makes this probe answer false.
        const OvHttpReply reply = co_await getRequest(QUrl(base + QStringLiteral("/info")), kProbeTimeout);
        co_return reply.statusCode == 200;
    } catch (const std::exception&) {
        co_return false;
    }
}

void OvApiTransport::invalidateCache()
{
    // Requests already sent went to the old address: later callers send anew.
    m_getsInFlight.forget();
    m_postsInFlight.forget();
    // Key, address and configuration describe one server, and leaving one behind would pair it
    // with the next. The token, the mode and the hooks are not touched.
    m_cachedRsaKey.reset();
    m_cachedBaseUrl.reset();
    m_cachedRsaPem.reset();
    m_cachedServerConfig.reset();
    m_cachedServerConfigBase.clear();
    // The flag and its notice go together; the next getBaseUrl works both out again.
    m_insecureFallback = false;
    SecurityNoticeService::instance().clearHttpsFallback();
}

void OvApiTransport::rebuildHttpClient()
{
    OvHttpClient* old = m_httpClient;
    // The new client is in place before the old one is closed, so code that runs during the close
    // already finds a usable m_httpClient.
    m_httpClient = OvHttpClient::createHttpClient(this);
    if (old) {
        old->close();
        // Deletion waits for the event loop, so calls still returning from the old client do not
        // run in a destroyed object.
        old->deleteLater();
    }
    invalidateCache();
}

bool OvApiTransport::shouldTryWss() const
{
    // No selected server and a failed load both mean false.
    try {
        const auto entry = loadSelectedServer();
        return entry && entry->tryWss;
    } catch (const std::exception&) {
        return false;
    }
}

QString OvApiTransport::resolveServerHost() const
{
    // Chooses the host by the same rule as _resolveBaseUrlFor; a failed load also ends at the
    // official host.
    try {
        const auto entry = loadSelectedServer();
        if (entry && !entry->address.isEmpty()) return entry->address;
    } catch (const std::exception&) {
    }
    return kOfficialHost;
}

const OvServerConfig* OvApiTransport::serverConfigFor(const QString& baseUrl) const
{
    // The transport keeps ownership: the pointer dangles once the configuration is forgotten or
    // replaced, so it must not be held across a co_await. Null means nothing is cached for this
    // address.
    return m_cachedServerConfigBase == baseUrl ? m_cachedServerConfig.get() : nullptr;
}

void OvApiTransport::forgetServerConfig()
{
    // Drops the configuration only; address and key stay, so the next request needs no new probe.
    m_cachedServerConfig.reset();
    m_cachedServerConfigBase.clear();
}

void OvApiTransport::setCachedServerConfig(const OvServerConfig& config, const QString& baseUrl)
{
    // A configuration that arrives after the server was switched, or after the address cache was
    // cleared, is ignored instead of being filed under the wrong server.
    if (m_cachedBaseUrl != baseUrl) return;
    m_cachedServerConfig = std::make_unique<OvServerConfig>(config);
    m_cachedServerConfigBase = baseUrl;
}
