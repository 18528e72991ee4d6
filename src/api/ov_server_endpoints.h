#pragma once

#include "api/ov_api_transport.h"
#include "api/ov_server_config.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

// The server document (features, limits, the real-time port) and the port the
// real-time connection dials.
class OvServerEndpoints
{
public:
    explicit OvServerEndpoints(OvApiTransport& transport) : m_api(transport) {}

    // The feature-flag holder of the shell takes every server document's flags.
    void setOnFeatureFlags(std::function<void(const OvFeatureFlags&)> hook) { m_onFeatureFlags = std::move(hook); }

    // GET base address + "/info" once per server address: later calls get the
    // document already read. Null on a status other than 200 or any error (logged).
    QCoro::Task<std::optional<OvServerConfig>> fetchServerInfo();
    // The same, asking the server again (the user refreshed, or changed the document).
    QCoro::Task<std::optional<OvServerConfig>> refreshServerInfo();
    QCoro::Task<int> resolveTcpPort();
    // Can the entry's server be reached? For the server in use, its document
    // answers; any other entry is probed.
    QCoro::Task<bool> probeServer(ServerInfo entry);
    const OvServerConfig* cachedServerConfig() const { return m_api.cachedServerConfig(); }

    // Test-only: drops the feature-flag hook.
    void resetForTests() { m_onFeatureFlags = nullptr; }

private:
    QCoro::Task<std::optional<OvServerConfig>> readServerInfo(bool askAgain);

    OvApiTransport& m_api;
    std::function<void(const OvFeatureFlags&)> m_onFeatureFlags;
};
