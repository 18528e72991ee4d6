#pragma once

#include "base/ov_json.h"

#include <QDateTime>
#include <QString>

#include <optional>

// Lenient readers for server values whose JSON type varies between replies:
// numbers that arrive as texts, times as seconds, milliseconds or ISO-8601
// texts. Pure functions; none of them throws.
//
// Missing values: the JSON readers take a pointer, nullptr meaning "no value"
// (use jsonField() to look a key up). A JSON null is read exactly like a
// missing value. The text readers take std::optional<QString>.
//
// Times come back as QDateTime in UTC holding the right instant; callers show
// it in local time as they need.
namespace LenientReaders {

// The value of key in object, or nullptr when object is not an object or has no such key.
const OvJson* jsonField(const OvJson& object, const char* key);

// The text form of a JSON value: a string's own text, "null", "true"/"false",
// an integer in decimal, a double as its shortest round-trip decimal with ".0"
// when whole ("12.0"), and compact JSON text for lists and objects.
QString jsonTextForm(const OvJson& value);

// Integer text: optional surrounding white space and sign, then decimal digits
// or hexadecimal digits after "0x"; nullopt when it does not parse or leaves
// the 64-bit range.
std::optional<qint64> parseIntText(const QString& text);

// A double's integer part (towards zero); nullopt for NaN, an infinity or a
// value outside the 64-bit range, whose conversion would be undefined.
std::optional<qint64> truncatedToInt(double value);

// A JSON number's integer part: an integer as it is read, a float through
// truncatedToInt. nullopt for a float that does not fit or a value that is no number.
std::optional<qint64> integerPartOf(const OvJson& value);

// A number gives its integer part (towards zero); any other value is read as
// integer text. nullopt for a missing value, text that does not parse, or a
// number outside the 64-bit range.
std::optional<qint64> _notificationInt(const OvJson* value);

// A number gives itself; any other value is read as decimal text (exponent
// allowed). nullopt for a missing value, text that does not parse, or a text
// that is not a finite number ("NaN", "Infinity").
std::optional<double> _notificationDouble(const OvJson* value);

// The lenient time: a number is milliseconds since the epoch when above 1e11,
// otherwise seconds, truncated to whole milliseconds; any other value is read
// as an ISO-8601 date-time text (no zone means local time). nullopt when missing
// or unreadable.
std::optional<QDateTime> notificationDateTime(const OvJson* value);

// The server time of a message packet: nothing gives the epoch; numeric text
// follows the 1e11 rule above; other text is read as ISO-8601; the epoch when
// that fails.
QDateTime _serverDateTime(const std::optional<QString>& value);

// The sender id of a message packet: "U123" gives 123, "G5U77" gives 77 (the
// part after the last "U"), "88" gives 88; nothing or empty text gives nullopt.
std::optional<qint64> _parseSenderUid(const std::optional<QString>& value);

// An ISO-8601 date-time text (date alone, or date and time with optional
// seconds, fraction and zone "Z"/"+hh:mm"); nullopt when it does not parse.
// The fraction is truncated to milliseconds.
std::optional<QDateTime> parseIsoDateTime(const QString& text);

} // namespace LenientReaders
