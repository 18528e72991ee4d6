#include "models/server_info.h"

namespace {

const OvJson* field(const OvJson& json, const char* key)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) return nullptr;
    return &*it;
}

QString readText(const OvJson& json, const char* key)
{
    const OvJson* value = field(json, key);
    if (!value) return QString();
    if (!value->is_string()) throw ServerInfoTypeError(std::string("ServerInfo: \"") + key + "\" is not a text");
    return fromStd(value->get_ref<const std::string&>());
}

bool readBool(const OvJson& json, const char* key, bool defaultValue)
{
    const OvJson* value = field(json, key);
    if (!value) return defaultValue;
    if (!value->is_boolean()) throw ServerInfoTypeError(std::string("ServerInfo: \"") + key + "\" is not a boolean");
    return value->get<bool>();
}

} // namespace

ServerInfo ServerInfo::fromJson(const OvJson& json)
{
    if (!json.is_object()) throw ServerInfoTypeError("ServerInfo: not a JSON object");
    ServerInfo info;
    info.displayName = readText(json, "displayName");
    info.address = readText(json, "address");
    info.apiPort = readText(json, "apiPort");
    info.tcpPort = readText(json, "tcpPort");
    info.useHttps = readBool(json, "useHttps", false);
    info.tryWss = readBool(json, "tryWss", false);
    info.autoDetectTcpPort = readBool(json, "autoDetectTcpPort", true);
    return info;
}

OvJson ServerInfo::toJson() const
{
    OvJson json = OvJson::object();
    json["displayName"] = toStd(displayName);
    json["address"] = toStd(address);
    json["apiPort"] = toStd(apiPort);
    json["tcpPort"] = toStd(tcpPort);
    json["useHttps"] = useHttps;
    json["tryWss"] = tryWss;
    json["autoDetectTcpPort"] = autoDetectTcpPort;
    return json;
}
