/*
 * Fetches the external sign-in configuration in two steps, first the server's own information,
 * which names the external address, then the document under that address. The result stays in
 * members that the address builders and the ticket exchange read, so these give nothing until a
 * load has succeeded. Both builders share one query helper, and the provider address wraps the
 * authorisation address as its return path. Failed requests and unusable replies end as an empty
 * result rather than as an exception.
 */
#include "session/external_auth_service.h"

#include "api/ov_api_client.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcExternalAuth, "ExternalAuthService")

const QString ExternalAuthService::kClientId = QStringLiteral("orvane");
const QString ExternalAuthService::kConfigPath = QStringLiteral("/.well-known/auth-config");
const QString ExternalAuthService::kProviderStartPrefix = QStringLiteral("/api/auth/oauth/");

namespace {

// The paths appended to an address begin with "/", so a slash left at its end would be doubled.
// The loop also handles several: "base//" becomes "base".
QString withoutTrailingSlashes(QString text)
{
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

// An absolute address with a scheme and a host; nullopt otherwise.
std::optional<QUrl> parseAddress(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) return std::nullopt;
    return url;
}

QString encodeQueryPart(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Sets name=value in the url's query: in place when the name is already
// there (later duplicates are dropped), appended otherwise. The other
// parameters keep their text exactly.
void setQueryParameter(QUrl& url, const QString& name, const QString& value)
{
    // The split works on the encoded query, where an "&" inside a value is still "%26" and cannot
    // cut that value in two. Setting state to z in "a=1&state=x&state=y" gives "a=1&state=z".
    QStringList parts = url.query(QUrl::FullyEncoded).split(u'&', Qt::SkipEmptyParts);
    const QString encoded = encodeQueryPart(name) + u'=' + encodeQueryPart(value);
    bool replaced = false;
    for (qsizetype i = 0; i < parts.size();) {
        const QString key = parts.at(i).section(u'=', 0, 0);
        if (QUrl::fromPercentEncoding(key.toLatin1()) == name) {
            if (replaced) {
                // The next part moves into this index, so i must not advance.
                parts.removeAt(i);
                continue;
            }
            parts[i] = encoded;
            replaced = true;
        }
        ++i;
    }
    if (!replaced) parts << encoded;
    url.setQuery(parts.join(u'&'), QUrl::TolerantMode);
}

} // namespace

ExternalAuthService& ExternalAuthService::instance()
{
    // Created on first use and never deleted, so it stays usable while other static objects are
    // destroyed at exit.
    static ExternalAuthService* service = new ExternalAuthService();
    return *service;
}

void ExternalAuthService::resetForTests()
{
    m_config.reset();
    m_configBaseUrl.reset();
    m_configuredBaseUrl.reset();
    m_loadInFlight.reset();
    m_providers.clear();
}

QCoro::Task<std::optional<ExternalAuthConfig>> ExternalAuthService::load(bool force)
{
    if (m_loadInFlight) {
        // The copy is needed because the running load resets the member when it ends, possibly
        // before this coroutine resumes. A caller that joins here gets the running load's result;
        // its own force value has no effect.
        const auto pending = *m_loadInFlight;
        const std::optional<ExternalAuthConfig> shared = co_await pending;
        co_return shared;
    }
    SharedPending<std::optional<ExternalAuthConfig>> pending;
    m_loadInFlight = pending;
    std::optional<ExternalAuthConfig> result;
    // An exception must not skip complete() below, or the callers that joined this load would wait
    // forever. They get an empty result instead.
    try {
        result = co_await _load(force);
    } catch (const std::exception& e) {
        qCWarning(lcExternalAuth) << "ExternalAuthService.load failed" << e.what();
    }
    pending.complete(result);
    // resetForTests() may have cleared the member during the wait and a newer load may have filled
    // it; the comparison keeps that newer entry in place.
    if (m_loadInFlight && *m_loadInFlight == pending) m_loadInFlight.reset();
    co_return result;
}

// The members must be up to date before this call, because directly connected listeners read them
// during the signal. The result is held by value, so a listener that changes m_config does not
// alter what the caller gets.
std::optional<ExternalAuthConfig> ExternalAuthService::finishLoad(std::optional<ExternalAuthConfig> config)
{
    Q_EMIT changed();
    return config;
}

QCoro::Task<std::optional<ExternalAuthConfig>> ExternalAuthService::_load(bool force)
{
    auto& client = OvApiClient::instance();
    const std::optional<OvServerConfig> document = co_await client.server().fetchServerInfo();
    // Without a server document nothing is known to have changed, so the previous configuration,
    // addresses and providers all stay.
    if (!document) co_return finishLoad(std::as_const(m_config));
    m_providers = document->externalAuthProviders;

    const std::optional<QString> address = document->externalAuthUrl;
    if (!address || address->isEmpty()) {
        m_configuredBaseUrl.reset();
        m_config.reset();
        m_configBaseUrl.reset();
        co_return finishLoad(std::nullopt);
    }
    // Stored before the configuration is fetched, so isConfigured() holds even when that fetch
    // fails and isAvailable() is false.
    m_configuredBaseUrl = *address;
    // A kept configuration counts only for the address it came from; a new address or force
    // fetches it again.
    if (!force && m_config && m_configBaseUrl == *address) co_return std::as_const(m_config);

    try {
        const QUrl url(withoutTrailingSlashes(*address) + kConfigPath);
        const OvHttpReply reply = co_await client.transport().httpClient()->send("GET", url, {}, {}, kRequestTimeout);
        if (reply.statusCode != 200) {
            m_config.reset();
            m_configBaseUrl.reset();
            co_return finishLoad(std::nullopt);
        }
        const std::optional<OvJson> json = parseJson(reply.body);
        if (!json) throw std::runtime_error("the configuration document is not JSON");
        if (!json->is_object()) {
            m_config.reset();
            co_return finishLoad(std::nullopt);
        }
        m_config = ExternalAuthConfig::tryParse(*json);
        // Should tryParse() yield nothing, the address is still recorded, but the reuse check
        // above also needs m_config, so the next load fetches again.
        m_configBaseUrl = *address;
        co_return finishLoad(std::as_const(m_config));
    } catch (const std::exception&) {
        m_config.reset();
        m_configBaseUrl.reset();
        co_return finishLoad(std::nullopt);
    }
}

// Returns null without a configuration or when its endpoint lacks a scheme or host. A non-empty
// redirectUri selects the "loopback" mode; otherwise the mode is "bridge" and a given
// codeChallenge is left out. Query parameters already in the endpoint survive unless they share a
// name with one set here.
std::optional<QUrl> ExternalAuthService::buildAuthorizeUri(const QString& state, const QString& target,
                                                           const std::optional<QString>& redirectUri,
                                                           const std::optional<QString>& codeChallenge) const
{
    if (!m_config) return std::nullopt;
    std::optional<QUrl> url = parseAddress(m_config->authorizationEndpoint);
    if (!url) return std::nullopt;
    const bool loopback = redirectUri && !redirectUri->isEmpty();
    setQueryParameter(*url, QStringLiteral("client_id"), kClientId);
    setQueryParameter(*url, QStringLiteral("state"), state);
    setQueryParameter(*url, QStringLiteral("response_mode"),
                      loopback ? QStringLiteral("loopback") : QStringLiteral("bridge"));
    if (!target.isEmpty()) setQueryParameter(*url, QStringLiteral("target"), target);
    if (loopback) {
        setQueryParameter(*url, QStringLiteral("redirect"), *redirectUri);
        if (codeChallenge) {
            setQueryParameter(*url, QStringLiteral("code_challenge"), *codeChallenge);
            setQueryParameter(*url, QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
        }
    }
    return url;
}

std::optional<QUrl> ExternalAuthService::buildProviderStartUri(const QString& providerId, const QString& state,
                                                               const QString& target,
                                                               const std::optional<QString>& redirectUri,
                                                               const std::optional<QString>& codeChallenge) const
{
    if (!m_config || !m_configBaseUrl) return std::nullopt;
    const std::optional<QUrl> authorize = buildAuthorizeUri(state, target, redirectUri, codeChallenge);
    if (!authorize) return std::nullopt;
    // Only path and query are passed on, without scheme and host. setQueryParameter() encodes this
    // text once more, so its own "&" and "=" stay inside the one value: "/authorize?state=x" is
    // sent as "redirect=%2Fauthorize%3Fstate%3Dx".
    QString returnPath = authorize->path(QUrl::FullyEncoded);
    if (authorize->hasQuery()) returnPath += u'?' + authorize->query(QUrl::FullyEncoded);

    QString start;
    const std::optional<ExternalAuthMethod> method = m_config->methodById(providerId);
    if (method && method->startUrl) {
        start = *method->startUrl;
    } else {
        // Used for an unknown provider as well as for one without its own start address. Encoding
        // keeps the id within one path segment: "a/b" becomes "a%2Fb".
        start = withoutTrailingSlashes(*m_configBaseUrl) + kProviderStartPrefix +
                QString::fromLatin1(QUrl::toPercentEncoding(providerId)) + QStringLiteral("/start");
    }
    std::optional<QUrl> url = parseAddress(start);
    if (!url) return std::nullopt;
    setQueryParameter(*url, QStringLiteral("redirect"), returnPath);
    return url;
}

// An empty list can mean no configuration, an unknown method, or a method that lists no hosts.
QStringList ExternalAuthService::allowedHostsFor(const QString& methodId) const
{
    if (!m_config) return {};
    const auto method = m_config->methodById(methodId);
    return method ? method->allowedHosts : QStringList();
}

// The parameters are taken by value because the coroutine can outlive the caller's strings once it
// suspends. A null result covers a missing configuration, a failed request, a status other than
// 200 and a reply without a non-empty "external_token", so callers cannot tell these apart.
QCoro::Task<std::optional<QString>> ExternalAuthService::exchangeTicket(QString ticket,
                                                                        std::optional<QString> codeVerifier)
{
    if (!m_config) co_return std::nullopt;
    try {
        OvJson body = OvJson::object();
        body["ticket"] = toStd(ticket);
        body["client_id"] = toStd(kClientId);
        if (codeVerifier) body["code_verifier"] = toStd(*codeVerifier);
        const OvHttpHeaders headers{{"Content-Type", "application/json"}};
        const QUrl endpoint(m_config->ticketEndpoint);
        const OvHttpReply reply = co_await OvApiClient::instance().transport().httpClient()->send(
            "POST", endpoint, headers, dumpJsonBytes(body), kRequestTimeout);
        if (reply.statusCode != 200) co_return std::nullopt;
        const std::optional<OvJson> json = parseJson(reply.body);
        if (!json || !json->is_object()) co_return std::nullopt;
        const auto token = jsonString(*json, "external_token");
        if (!token || token->isEmpty()) co_return std::nullopt;
        co_return *token;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}
