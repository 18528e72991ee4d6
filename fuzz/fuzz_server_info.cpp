// The server information document ("/info") and the saved server entries fed
// arbitrary JSON. The document reader refuses only with OvServerConfigError, the
// entry reader only with ServerInfoTypeError; what they accept is written back
// and read again unchanged.

#include "fuzz_support.h"

#include "api/ov_server_config.h"
#include "models/server_info.h"

namespace {

void readDocument(const OvJson& document)
{
    try {
        const OvServerConfig config = OvServerConfig::fromJson(document);
        config.isThirdPartyCaptcha();
        fuzz::check(OvFeatureFlags::fromJson(config.features.toJson()) == config.features,
                    "the feature switches do not read back");
    } catch (const OvServerConfigError&) {
    }
    OvExternalAuthProvider::parseList(document);
    if (document.is_object()) {
        const auto features = document.find("features");
        if (features != document.end()) OvFeatureFlags::fromJson(&*features);
    }
}

void readSavedServer(const OvJson& entry)
{
    try {
        const ServerInfo server = ServerInfo::fromJson(entry);
        fuzz::check(ServerInfo::fromJson(server.toJson()) == server, "a saved server does not read back");
        ServerInfo::validatePort(server.apiPort);
        ServerInfo::checkDuplicatePorts(server.apiPort, server.tcpPort);
        if (ServerInfo::isValidAddress(server.address)) server.serverAuthority();
        ServerInfo::extractDisplayName(server.address);
        ServerInfo::fromLegacyAddress(server.address);
    } catch (const ServerInfoTypeError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<OvJson> json = fuzz::json(data, size);
    if (!json) return 0;
    readDocument(*json);
    readSavedServer(*json);
    return 0;
}
