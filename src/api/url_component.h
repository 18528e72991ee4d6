#pragma once

#include <QString>
#include <QUrl>

// A value as one percent-encoded component of a request path or query.
inline QString encodeComponent(const QString& value)
{
    return QString::fromUtf8(QUrl::toPercentEncoding(value));
}
