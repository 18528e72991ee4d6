// Base address selection, HTTPS probe and fallback, the server document and
// the real-time port.
#include "api/ov_api_client.h"

#include "api/ov_server_config.h"
#include "api/security_notice_service.h"
#include "models/settings_service.h"

#include <QLoggingCategory>

#include <algorithm>

Q_DECLARE_LOGGING_CATEGORY(lcApi)

const QString OvApiClient::kOfficialHost = QStringLiteral("chat.orvane.net");

std::optional<ServerInfo> OvApiClient::_loadSelectedServer() const
{
    // Reads the list the way the server selector does: an entry that does not
    // decode is skipped with a warning, and the stored index counts only the
    // entries before it that do, so both pick the same server. With no entry
    // left the built-in server is used.
    const auto& settings = SettingsService::instance();
    const auto list = settings.getStringList(QStringLiteral("serversV2"));
    if (!list || list->isEmpty()) return std::nullopt;
    const qint64 rawIndex =
        std::clamp<qint64>(settings.getValue<qint64>(QStringLiteral("selectedServerIndex"), 0), 0, list->size() - 1);
    QList<ServerInfo> entries;
    qsizetype selected = 0;
    for (qsizetype i = 0; i < list->size(); ++i) {
        try {
            const auto json = parseJson(list->at(i));
            if (!json) throw ServerInfoTypeError("not JSON");
            entries.append(ServerInfo::fromJson(*json));
        } catch (const std::exception& e) {
            qCWarning(lcApi).noquote()
                << QStringLiteral("Skipping saved server entry %1: %2").arg(i).arg(QString::fromUtf8(e.what()));
            continue;
        }
        if (i < rawIndex) ++selected;
    }
    if (entries.isEmpty()) return std::nullopt;
    return entries.at(std::min(selected, entries.size() - 1));
}

QCoro::Task<QString> OvApiClient::getBaseUrl()
{
    // co_return of a member must name a const lvalue: QCoro moves from any other.
    if (m_cachedBaseUrl) co_return std::as_const(*m_cachedBaseUrl);
    const std::optional<ServerInfo> entry = _loadSelectedServer();
    const QString base = co_await _resolveBaseUrlFor(entry);
    m_cachedBaseUrl = base;
    _reportTransportSecurity(entry, base);
    co_return base;
}

QCoro::Task<QString> OvApiClient::_resolveBaseUrlFor(std::optional<ServerInfo> entry)
{
    const QString host = entry && !entry->address.isEmpty() ? entry->address : kOfficialHost;
    const QString port = entry && !entry->apiPort.isEmpty() ? entry->apiPort : kDefaultApiPort;
    if (entry && entry->useHttps) {
        const QString candidate = QStringLiteral("https://") + host + u':' + port;
        if (co_await _canReachUrl(candidate + QStringLiteral("/info"))) co_return candidate;
    }
    co_return QStringLiteral("http://") + host + u':' + port;
}

QCoro::Task<bool> OvApiClient::_canReachUrl(QString url)
{
    try {
        const OvHttpHeaders headers{{"User-Agent", _officialUserAgent().toUtf8()}};
        const OvHttpReply reply = co_await m_httpClient->send("GET", QUrl(url), headers, {}, kProbeTimeout);
        co_return reply.statusCode == 200;
    } catch (const std::exception&) {
        co_return false;
    }
}

void OvApiClient::_reportTransportSecurity(const std::optional<ServerInfo>& entry, const QString& baseUrl)
{
    m_insecureFallback = entry && entry->useHttps && !baseUrl.startsWith(u"https://");
    if (m_insecureFallback)
        SecurityNoticeService::instance().reportHttpsFallback();
    else
        SecurityNoticeService::instance().clearHttpsFallback();
}

QCoro::Task<bool> OvApiClient::probeServer(ServerInfo entry)
{
    try {
        const QString base = co_await _resolveBaseUrlFor(entry);
        co_return co_await _canReachUrl(base + QStringLiteral("/info"));
    } catch (const std::exception&) {
        co_return false;
    }
}

QCoro::Task<bool> OvApiClient::_probeServerConnection()
{
    try {
        const QString base = co_await getBaseUrl();
        const OvHttpReply reply = co_await _getRequest(QUrl(base + QStringLiteral("/info")), kProbeTimeout);
        co_return reply.statusCode == 200;
    } catch (const std::exception&) {
        co_return false;
    }
}

void OvApiClient::invalidateCache()
{
    m_cachedRsaKey.reset();
    m_cachedBaseUrl.reset();
    m_cachedRsaPem.reset();
    m_cachedServerConfig.reset();
    m_insecureFallback = false;
    SecurityNoticeService::instance().clearHttpsFallback();
}

void OvApiClient::rebuildHttpClient()
{
    OvHttpClient* old = m_httpClient;
    m_httpClient = OvHttpClient::createHttpClient(this);
    if (old) {
        old->close();
        old->deleteLater();
    }
    invalidateCache();
}

bool OvApiClient::shouldTryWss() const
{
    try {
        const auto entry = _loadSelectedServer();
        return entry && entry->tryWss;
    } catch (const std::exception&) {
        return false;
    }
}

QString OvApiClient::resolveServerHost() const
{
    try {
        const auto entry = _loadSelectedServer();
        if (entry && !entry->address.isEmpty()) return entry->address;
    } catch (const std::exception&) {
    }
    return kOfficialHost;
}

const OvServerConfig* OvApiClient::cachedServerConfig() const
{
    return m_cachedServerConfig.get();
}

QCoro::Task<std::optional<OvServerConfig>> OvApiClient::fetchServerInfo()
{
    try {
        const QString base = co_await getBaseUrl();
        const OvHttpReply reply = co_await _getRequest(QUrl(base + QStringLiteral("/info")));
        if (reply.statusCode != 200) co_return std::nullopt;
        const auto json = parseJson(reply.body);
        if (!json || !json->is_object()) throw std::runtime_error("server document is not a JSON object");
        OvServerConfig config = OvServerConfig::fromJson(*json);
        m_cachedServerConfig = std::make_unique<OvServerConfig>(config);
        if (m_onFeatureFlags) m_onFeatureFlags(config.features);
        co_return config;
    } catch (const std::exception& e) {
        qCCritical(lcApi) << "fetchServerInfo failed" << e.what();
        co_return std::nullopt;
    }
}

QCoro::Task<int> OvApiClient::resolveTcpPort()
{
    std::optional<ServerInfo> entry;
    try {
        entry = _loadSelectedServer();
    } catch (const std::exception&) {
    }
    if (!entry || entry->autoDetectTcpPort) {
        const auto config = co_await fetchServerInfo();
        if (config) co_return static_cast<int>(config->portTcp);
    }
    if (entry) {
        bool ok = false;
        const int port = entry->tcpPort.toInt(&ok);
        if (ok) co_return port;
    }
    co_return kDefaultTcpPort;
}
