/*
 * Serializes message payloads and reads them back leniently, with one shared test for a recalled
 * message. That test guards both the step that blanks text before storage and the step that picks
 * the search text, so the two agree on what is hidden. The functions keep no state, and malformed
 * input to the readers yields null, empty text or 0.
 */
#include "storage/stored_payload.h"

#include <cmath>
#include <limits>

namespace StoredPayload {

std::string compact(const OvJson& payload)
{
    return payload.dump(-1, ' ', false, OvJson::error_handler_t::replace);
}

std::optional<ChatMessage> decode(const QByteArray& payload, qint64 uid, QString* error)
{
    const std::optional<OvJson> json = parseJson(payload);
    if (!json || !json->is_object()) {
        if (error) *error = QStringLiteral("payload is not a JSON object");
        return std::nullopt;
    }
    try {
        return ChatMessage::fromJson(*json, uid);
    } catch (const OvJson::exception& e) {
        // The readers' messages name keys and expected kinds, not values.
        if (error) *error = QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

// Only a JSON boolean true counts; 1 or "true" does not, which matches the json_type test in
// kSearchTextSql.
static bool isRecalled(const OvJson& payload)
{
    if (!payload.is_object()) return false;
    const auto it = payload.find("isDeleted");
    return it != payload.end() && it->is_boolean() && it->get<bool>();
}

OvJson withoutRecalledText(const OvJson& payload)
{
    if (!isRecalled(payload)) return payload;
    OvJson copy = payload;
    for (const char* key : {"text", "content"}) {
        if (copy.contains(key)) copy[key] = "";
    }
    return copy;
}

QByteArray withoutRecalledText(const QByteArray& payload)
{
    const std::optional<OvJson> json = parseJson(payload);
    // Returning the original bytes keeps a payload's spacing and key order, which parsing and
    // dumping again could change.
    if (!json || !isRecalled(*json)) return payload;
    return QByteArray::fromStdString(compact(withoutRecalledText(*json)));
}

static std::optional<QString> presentText(const OvJson& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return fromStd(it->get_ref<const std::string&>());
    return fromStd(compact(*it));
}

QString searchText(const OvJson& payload)
{
    if (!payload.is_object() || isRecalled(payload)) return QString();
    // An empty "text" is still present and wins: {"text": "", "content": "a"} gives "", while a
    // null "text" falls through to "a".
    if (auto text = presentText(payload, "text")) return *text;
    if (auto content = presentText(payload, "content")) return *content;
    return QString();
}

std::optional<QString> snapshotText(const OvJson& element, const char* key)
{
    if (!element.is_object()) return std::nullopt;
    return presentText(element, key);
}

qint64 snapshotTimestamp(const OvJson& element)
{
    const auto it = element.find("timestamp");
    if (it == element.end()) return 0;
    if (it->is_number_integer()) {
        // 9223372036854775808 is one above the signed maximum and does not fit the result type, so
        // it gives 0.
        if (it->is_number_unsigned() && it->get<quint64>() > quint64(std::numeric_limits<qint64>::max())) return 0;
        return it->get<qint64>();
    }
    if (it->is_number_float()) {
        const double value = std::trunc(it->get<double>());
        // Outside the 64-bit range (or not finite) the number cannot be a time.
        if (!std::isfinite(value) || value >= 9.2e18 || value <= -9.2e18) return 0;
        // The limit of 9.2e18 lies just below 2^63 (about 9.223e18), so this cast cannot overflow;
        // 12.9 arrives here as 12.
        return static_cast<qint64>(value);
    }
    if (it->is_string()) {
        bool ok = false;
        const qint64 value = fromStd(it->get_ref<const std::string&>()).toLongLong(&ok, 10);
        return ok ? value : 0;
    }
    return 0;
}

} // namespace StoredPayload
