#pragma once

// Reading the loosely typed values of group replies and search rows.
#include "base/ov_json.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace GroupValues {

// A flag of the group settings: a boolean is itself, a number is true when not
// 0, a text is true for "1" or "true" in any case (false otherwise); any other
// value, and a missing one, gives nothing.
std::optional<bool> looseBool(const QVariant& value);

// A policy flag of a search row: as looseBool, with nothing counting as false.
bool truthy(const QVariant& value);

// A group id as a route or a request may carry it: a positive decimal integer,
// else 0.
qint64 parseGroupId(const QString& text);

// A whole number held by a JSON-like value (an integral number only).
std::optional<qint64> wholeNumber(const QVariant& value);

// The value of a reply as the variants a route's extra map holds.
QVariant toVariant(const OvJson& value);

} // namespace GroupValues
