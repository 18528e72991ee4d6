#pragma once

#include "base/ov_json.h"
#include "models/chat_message.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>

// The stored form of a message: the cache JSON of ChatMessage as compact text, and
// the readers the store, its imports and snapshots share. The text of a recalled
// message is never stored or indexed.
namespace StoredPayload {

// Compact JSON text; invalid UTF-8 inside strings is replaced.
std::string compact(const OvJson& payload);

// The message a payload holds, read with the scope's uid as the current uid; nullopt
// (with the reason in `error`, never the payload's content) when it is not a JSON
// object or a value has the wrong kind.
std::optional<ChatMessage> decode(const QByteArray& payload, qint64 uid, QString* error);

// The payload with "text" and "content" emptied when it is a recalled message
// ("isDeleted": true); otherwise unchanged.
OvJson withoutRecalledText(const OvJson& payload);
// The same for payload text of unknown shape: rewritten only when it is a recalled message.
QByteArray withoutRecalledText(const QByteArray& payload);

// The text the search indexes: "text", else "content", else empty; empty for a recalled message.
QString searchText(const OvJson& payload);

// The same rule in SQL over the "payload" column (used where rows are filled in bulk).
// A payload that is not valid JSON gives the empty text instead of failing the statement.
inline constexpr const char* kSearchTextSql =
    "CASE WHEN NOT json_valid(payload) THEN '' "
    "WHEN json_type(payload, '$.isDeleted') IS 'true' THEN '' "
    "ELSE COALESCE(json_extract(payload, '$.text'), json_extract(payload, '$.content'), '') END";

// A snapshot element's member as text: a text as it is, another present non-null
// value as its JSON text; nullopt when absent or null.
std::optional<QString> snapshotText(const OvJson& element, const char* key);
// A snapshot element's "timestamp": a number truncated to an integer, a text of
// decimal digits parsed, anything else 0.
qint64 snapshotTimestamp(const OvJson& element);

} // namespace StoredPayload
