// The server document and the real-time port.
#include "api/ov_server_endpoints.h"

QCoro::Task<std::optional<OvServerConfig>> OvServerEndpoints::fetchServerInfo()
{
    return OvApiTransport::attempt<std::optional<OvServerConfig>>(
        QStringLiteral("fetchServerInfo"), std::nullopt, [this]() -> QCoro::Task<std::optional<OvServerConfig>> {
            const QString base = co_await m_api.getBaseUrl();
            const OvHttpReply reply = co_await m_api._getRequest(QUrl(base + QStringLiteral("/info")));
            if (reply.statusCode != 200) co_return std::nullopt;
            const auto json = parseJson(reply.body);
            if (!json || !json->is_object()) throw std::runtime_error("server document is not a JSON object");
            OvServerConfig config = OvServerConfig::fromJson(*json);
            m_api.setCachedServerConfig(config);
            if (m_onFeatureFlags) m_onFeatureFlags(config.features);
            co_return config;
        });
}

QCoro::Task<int> OvServerEndpoints::resolveTcpPort()
{
    std::optional<ServerInfo> entry;
    try {
        entry = m_api._loadSelectedServer();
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
    co_return OvApiTransport::kDefaultTcpPort;
}
