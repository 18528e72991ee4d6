/*
 * Turns a JSON document describing external sign-in into value objects.
 * ExternalAuthConfig::tryParse checks the required top-level texts, reads the response modes, then
 * hands the objects in "methods" to ExternalAuthMethod::tryParse and keeps the enabled results.
 * Missing required data yields nullopt, while a non-boolean "enabled" throws and so ends the parse
 * of the whole document. methodById and supportsLoopback later search the stored lists by exact
 * comparison.
 */
#include "models/external_auth_config.h"

namespace {

// Text elements of a list, trimmed and lower-cased, empty ones dropped.
QStringList lowerTextElements(const OvJson& list)
{
    QStringList out;
    for (const OvJson& element : list) {
        if (!element.is_string()) continue;
        const QString text = fromStd(element.get_ref<const std::string&>()).trimmed().toLower();
        if (!text.isEmpty()) out << text;
    }
    return out;
}

bool isNonEmptyText(const OvJson& object, const char* key)
{
    const auto text = jsonString(object, key);
    return text && !text->isEmpty();
}

} // namespace

std::optional<ExternalAuthMethod> ExternalAuthMethod::tryParse(const OvJson& json)
{
    if (!json.is_object()) return std::nullopt;
    // "kind" only decides whether the entry counts; its value is not stored.
    if (!isNonEmptyText(json, "id") || !isNonEmptyText(json, "kind")) return std::nullopt;

    ExternalAuthMethod method;
    method.id = *jsonString(json, "id");
    const auto displayName = jsonString(json, "display_name");
    method.displayName = displayName && !displayName->trimmed().isEmpty() ? displayName->trimmed() : method.id;

    if (const auto it = json.find("enabled"); it != json.end()) {
        // An explicit null also lands here, because find reports the key as present.
        if (!it->is_boolean()) throw ExternalAuthConfigError("external sign-in method: \"enabled\" is not a boolean");
        method.enabled = it->get<bool>();
    }
    if (const auto startUrl = jsonString(json, "start_url"); startUrl && !startUrl->isEmpty())
        method.startUrl = *startUrl;
    if (const auto it = json.find("allowed_hosts"); it != json.end() && it->is_array())
        method.allowedHosts = lowerTextElements(*it);
    return method;
}

std::optional<ExternalAuthConfig> ExternalAuthConfig::tryParse(const OvJson& json)
{
    if (!json.is_object()) return std::nullopt;
    const auto issuer = jsonString(json, "issuer");
    const auto authorization = jsonString(json, "authorization_endpoint");
    const auto ticket = jsonString(json, "ticket_endpoint");
    if (!issuer || !authorization || !ticket) return std::nullopt;

    ExternalAuthConfig config;
    config.authorizationEndpoint = *authorization;
    config.ticketEndpoint = *ticket;

    if (const auto it = json.find("response_modes"); it != json.end() && it->is_array())
        config.responseModes = lowerTextElements(*it);
    // Covers a missing key, a non-list and a list whose elements were all dropped, so the modes
    // are never empty.
    if (config.responseModes.isEmpty()) config.responseModes = {QStringLiteral("bridge")};

    if (const auto it = json.find("methods"); it != json.end() && it->is_array()) {
        for (const OvJson& element : *it) {
            if (!element.is_object()) continue;
            auto method = ExternalAuthMethod::tryParse(element);
            // Disabled methods are dropped here, so methodById cannot return them.
            if (method && method->enabled) config.methods.append(std::move(*method));
        }
    }
    return config;
}

std::optional<ExternalAuthMethod> ExternalAuthConfig::methodById(const QString& id) const
{
    for (const ExternalAuthMethod& method : methods) {
        if (method.id == id) return method;
    }
    return std::nullopt;
}

bool ExternalAuthConfig::supportsLoopback() const
{
    // Exact match suffices because parsing normalised the modes: " Loopback" was stored as
    // "loopback".
    return responseModes.contains(QStringLiteral("loopback"));
}
