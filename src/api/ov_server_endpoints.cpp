// The server document and the real-time port.
#include "api/ov_server_endpoints.h"

#include "api/server_connection_status_service.h"

// Answers questions about the selected server from one JSON document, read from "/info" and held
// by the transport under the base address it came from. Both public reads go through
// readServerInfo, which returns the held copy or requests, parses, stores and announces a new one.
// The port lookup and the probe of the server in use lean on that same held document.
QCoro::Task<std::optional<OvServerConfig>> OvServerEndpoints::fetchServerInfo()
{
    return readServerInfo(false);
}

QCoro::Task<std::optional<OvServerConfig>> OvServerEndpoints::refreshServerInfo()
{
    return readServerInfo(true);
}

QCoro::Task<std::optional<OvServerConfig>> OvServerEndpoints::readServerInfo(bool askAgain)
{
    return OvApiTransport::attempt<std::optional<OvServerConfig>>(
        QStringLiteral("fetchServerInfo"), std::nullopt,
        [this, askAgain]() -> QCoro::Task<std::optional<OvServerConfig>> {
            const QString base = co_await m_api.getBaseUrl();
            // The document does not change while the server stays the same.
            if (const OvServerConfig* held = m_api.serverConfigFor(base); held && !askAgain) {
                // The pointer leads into the transport's own storage, which a later document may
                // replace, so the caller gets a value of its own.
                const OvServerConfig copy = *held;
                co_return copy;
            }
            const OvHttpReply reply = co_await m_api.sharedGetRequest(QUrl(base + QStringLiteral("/info")));
            if (reply.statusCode != 200) co_return std::nullopt;
            const auto json = parseJson(reply.body);
            if (!json || !json->is_object()) throw std::runtime_error("server document is not a JSON object");
            OvServerConfig config = OvServerConfig::fromJson(*json);
            // The address was read before the request, so the document is filed under the server
            // it came from even if the selection changed during the wait. Storing comes before the
            // hook, so a hook that reads the cached document finds the new one.
            m_api.setCachedServerConfig(config, base);
            if (m_onFeatureFlags) m_onFeatureFlags(config.features);
            co_return config;
        });
}

QCoro::Task<bool> OvServerEndpoints::probeServer(ServerInfo entry)
{
    const std::optional<ServerInfo> inUse = m_api.loadSelectedServer();
    if (!inUse || *inUse != entry) {
        const bool reachable = co_await m_api.probeServer(entry);
        co_return reachable;
    }
    try {
        const QString base = co_await m_api.getBaseUrl();
        // The server in use answered its document and no request to it has failed since.
        const bool lost =
            ServerConnectionStatusService::instance().phase() == ServerConnectionBannerPhase::disconnected;
        // After a lost connection the held document proves nothing, so the server is asked again.
        if (m_api.serverConfigFor(base) && !lost) co_return true;
        // Otherwise the document's own request, shared with those reading it now.
        const OvHttpReply reply = co_await m_api.sharedGetRequest(QUrl(base + QStringLiteral("/info")));
        co_return reply.statusCode == 200;
    } catch (const std::exception&) {
        co_return false;
    }
}

// Tries the document's port, then the entry's text, then the default. With detection on, a failed
// fetch and "9000" in the entry, the result is 9000; with "abc" it is the default.
QCoro::Task<int> OvServerEndpoints::resolveTcpPort()
{
    const std::optional<ServerInfo> entry = m_api.loadSelectedServer();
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
