#pragma once

// Small helpers of the record tests: JSON from text, an object's keys, a time in UTC.
// Header only; a test file takes the names it uses with `using recordtest::...`.

#include "base/ov_json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace recordtest {

inline OvJson json(const char* text)
{
    return OvJson::parse(text);
}

inline OvJson json(const QString& text)
{
    return OvJson::parse(text.toStdString());
}

// The object's keys in their order.
inline QStringList keysOf(const OvJson& object)
{
    QStringList keys;
    for (const auto& [key, value] : object.items())
        keys << fromStd(key);
    return keys;
}

inline QDateTime utc(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

} // namespace recordtest
