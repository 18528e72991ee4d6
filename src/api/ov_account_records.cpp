/*
 * Turns account replies, already parsed as JSON, into plain records for sign-in results, devices
 * and sessions. Two local readers set the common rule: a missing or null field is nullopt, and one
 * of the wrong kind throws; the record builders then put an empty text or 0 where nothing was
 * sent. A token reply is judged first by its "token", and without a usable one it gives nullopt
 * before its numbers are looked at. No state is kept between calls.
 */
#include "api/ov_account_records.h"
#include "models/record_readers.h"

#include <stdexcept>

namespace {

using record_json::present;

// A text field: nullopt when missing or null; throws on another kind.
std::optional<QString> textField(const OvJson& object, const char* key)
{
    const OvJson* value = present(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) throw std::runtime_error(std::string("\"") + key + "\" is not a text");
    return fromStd(value->get_ref<const std::string&>());
}

// A number field truncated towards zero: nullopt when missing or null; throws on another kind.
std::optional<qint64> numberField(const OvJson& object, const char* key)
{
    const OvJson* value = present(object, key);
    if (!value) return std::nullopt;
    if (!value->is_number()) throw std::runtime_error(std::string("\"") + key + "\" is not a number");
    // Fractions are cut, so 3.9 gives 3 and -3.9 gives -3. A number such as 1e30 does not fit 64
    // bits and throws rather than being clamped.
    const std::optional<qint64> whole = LenientReaders::integerPartOf(*value);
    if (!whole) throw std::runtime_error(std::string("\"") + key + "\" is out of range");
    return whole;
}

} // namespace

OvLoginResult OvLoginResult::failure(const QString& code)
{
    OvLoginResult result;
    result.error = code;
    return result;
}

std::optional<OvLoginResult> OvLoginResult::fromTokenReply(const OvJson& reply)
{
    if (!reply.is_object()) return std::nullopt;
    const auto token = jsonString(reply, "token");
    if (!token || token->isEmpty()) return std::nullopt;

    OvLoginResult result;
    result.mode = OvAuthMode::jwt;
    result.token = *token;
    result.expiresAt = numberField(reply, "expires_at");
    const std::optional<qint64> refreshIn = numberField(reply, "refresh_expires_in");
    if (const auto refresh = jsonString(reply, "refresh_token"); refresh && !refresh->isEmpty())
        result.refreshToken = *refresh;
    // "refresh_expires_in" counts from the access token's expiry: 1000 and 500 give 1500. Without
    // "expires_at" there is nothing to add to, and the refresh expiry stays unset. Signed overflow
    // is undefined in C++, hence the checked addition.
    if (result.expiresAt && refreshIn) {
        qint64 refreshAt = 0;
        if (__builtin_add_overflow(*result.expiresAt, *refreshIn, &refreshAt))
            throw std::runtime_error("\"refresh_expires_in\" is out of range");
        result.refreshExpiresAt = refreshAt;
    }
    return result;
}

QString OvDeviceInfo::displayName() const
{
    if (!label.isEmpty()) return label;
    if (!deviceName.isEmpty()) return deviceName;
    return deviceId;
}

OvDeviceInfo OvDeviceInfo::fromJson(const OvJson& json)
{
    OvDeviceInfo device;
    device.deviceId = textField(json, "device_id").value_or(QString());
    device.deviceName = textField(json, "device_name").value_or(QString());
    device.label = textField(json, "label").value_or(QString());
    device.platform = numberField(json, "platform").value_or(0);
    // The second key is read only when the first is missing or null, so a "last_seen" of 0 is kept
    // and "last_seen_at" is then not even checked.
    std::optional<qint64> lastSeen = numberField(json, "last_seen");
    if (!lastSeen) lastSeen = numberField(json, "last_seen_at");
    device.lastSeenAt = lastSeen.value_or(0);
    return device;
}

OvAuthTokenInfo OvAuthTokenInfo::fromJson(const OvJson& json)
{
    OvAuthTokenInfo info;
    const std::optional<QString> sessionId = textField(json, "session_id");
    const std::optional<QString> jti = textField(json, "jti");
    // An empty "session_id" counts as missing and gives way to "jti". Both were read above, so a
    // "jti" of the wrong kind throws even when it is not needed.
    info.id = sessionId && !sessionId->isEmpty() ? *sessionId : jti.value_or(QString());
    std::optional<qint64> created = numberField(json, "issued_at");
    if (!created) created = numberField(json, "created_at");
    info.createdAt = created.value_or(0);
    std::optional<qint64> lastSeen = numberField(json, "last_seen_at");
    if (!lastSeen) lastSeen = numberField(json, "last_seen");
    info.lastSeen = lastSeen.value_or(0);
    info.ip = textField(json, "ip").value_or(QString());
    info.ua = textField(json, "ua").value_or(QString());
    // Read more leniently than the other fields: a value that is not a boolean gives false instead
    // of an exception.
    const auto current = json.find("is_current");
    info.isCurrent = current != json.end() && current->is_boolean() && current->get<bool>();
    info.deviceId = textField(json, "device_id").value_or(QString());
    info.deviceName = textField(json, "device_name").value_or(QString());
    info.label = textField(json, "label").value_or(QString());
    info.platform = numberField(json, "platform").value_or(0);
    numberField(json, "expires_at"); // checked, not kept
    return info;
}
