#include "features/people/group_values.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <cmath>

namespace GroupValues {

std::optional<bool> looseBool(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toLongLong() != 0;
    case QMetaType::Double:
        return value.toDouble() != 0.0;
    case QMetaType::QString: {
        const QString text = value.toString();
        return text == u"1" || text.toLower() == u"true";
    }
    default:
        return std::nullopt;
    }
}

bool truthy(const QVariant& value)
{
    return looseBool(value).value_or(false);
}

qint64 parseGroupId(const QString& text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
    if (!digits.match(text).hasMatch()) return 0;
    const qint64 gid = text.toLongLong();
    return gid > 0 ? gid : 0;
}

std::optional<qint64> wholeNumber(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::Double: {
        const double number = value.toDouble();
        if (std::isfinite(number) && std::trunc(number) == number && std::abs(number) < 9.0e15)
            return static_cast<qint64>(number);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

QVariant toVariant(const OvJson& value)
{
    // Wrapped so that a bare value parses as a document.
    const QJsonDocument document = QJsonDocument::fromJson(dumpJsonBytes(OvJson::array({value})));
    const QVariantList list = document.toVariant().toList();
    return list.isEmpty() ? QVariant() : list.first();
}

} // namespace GroupValues
