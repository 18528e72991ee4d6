/*
 * Converts loosely typed server values into integers, doubles and UTC times, reporting failure as
 * an empty optional. The pointer readers rule out a missing value, take a JSON number directly and
 * turn anything else into text for the parsers. Numeric times have their unit chosen by size and
 * end in fromEpochMilliseconds, while calendar texts go to parseIsoDateTime. Ranges are tested
 * before a double is cast or seconds are multiplied, since overflow there would be undefined.
 */
#include "models/lenient_readers.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace LenientReaders {

namespace {

// The comparison with it is strict, so exactly 1e11 still counts as seconds: 1700000000 is
// seconds, 1700000000000 is milliseconds, and negative values are seconds too.
constexpr double kMillisecondsThreshold = 100000000000.0; // 1e11

bool isMissing(const OvJson* value)
{
    return value == nullptr || value->is_null() || value->is_discarded();
}

// The value must be a JSON integer. An unsigned one above 2^63 - 1 is turned away first, because
// reading it as qint64 would wrap to a negative number.
std::optional<qint64> jsonIntegerValue(const OvJson& value)
{
    if (value.is_number_unsigned()) {
        const auto u = value.get<quint64>();
        if (u > static_cast<quint64>(std::numeric_limits<qint64>::max())) return std::nullopt;
        return static_cast<qint64>(u);
    }
    return value.get<qint64>();
}

std::optional<double> parseDoubleText(const QString& text)
{
    bool ok = false;
    const double result = text.toDouble(&ok); // C locale, surrounding white space allowed
    if (!ok || !std::isfinite(result)) return std::nullopt;
    return result;
}

std::optional<QDateTime> fromEpochMilliseconds(qint64 ms)
{
    const QDateTime result = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    if (!result.isValid()) return std::nullopt;
    return result;
}

// The 1e11 rule for an integer number of seconds or milliseconds.
std::optional<QDateTime> fromEpochInteger(qint64 value)
{
    if (static_cast<double>(value) > kMillisecondsThreshold) return fromEpochMilliseconds(value);
    // Only the lower side needs a guard before the multiplication: a value that gets here is at
    // most 1e11, so its product stays within 1e14.
    if (value < std::numeric_limits<qint64>::min() / 1000) return std::nullopt;
    return fromEpochMilliseconds(value * 1000);
}

std::optional<QDateTime> fromEpochDouble(double value)
{
    // Scaling comes before truncation so the fraction survives: 1.5 seconds becomes 1500 ms, not
    // 1000. NaN fails the comparison, stays NaN when multiplied and is refused by truncatedToInt.
    const auto ms = truncatedToInt(value > kMillisecondsThreshold ? value : value * 1000.0);
    if (!ms) return std::nullopt;
    return fromEpochMilliseconds(*ms);
}

std::optional<QDateTime> fromEpochJson(const OvJson& number)
{
    if (number.is_number_float()) return fromEpochDouble(number.get<double>());
    if (number.is_number_unsigned() && number.get<quint64>() > static_cast<quint64>(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return fromEpochInteger(number.get<qint64>());
}

QDateTime epoch()
{
    return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
}

} // namespace

std::optional<qint64> truncatedToInt(double value)
{
    if (!std::isfinite(value)) return std::nullopt;
    const double whole = std::trunc(value);
    // 2^63 is exactly representable; anything at or above it does not fit.
    if (whole >= 9223372036854775808.0 || whole < -9223372036854775808.0) return std::nullopt;
    return static_cast<qint64>(whole);
}

std::optional<qint64> integerPartOf(const OvJson& value)
{
    if (value.is_number_integer()) return value.get<qint64>();
    if (value.is_number_float()) return truncatedToInt(value.get<double>());
    return std::nullopt;
}

const OvJson* jsonField(const OvJson& object, const char* key)
{
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

QString jsonTextForm(const OvJson& value)
{
    if (value.is_string()) return fromStd(value.get_ref<const std::string&>());
    return dumpJson(value);
}

// Builds an unsigned magnitude and applies the sign last. "-0x1F" sets negative, loses its sign
// and prefix, then gives 1 * 16 + 15 = 31 and returns -31.
std::optional<qint64> parseIntText(const QString& text)
{
    const QString trimmed = text.trimmed();
    QStringView body(trimmed);
    bool negative = false;
    if (!body.isEmpty() && (body.front() == u'+' || body.front() == u'-')) {
        negative = body.front() == u'-';
        body = body.mid(1);
    }
    int base = 10;
    if (body.size() > 2 && body[0] == u'0' && (body[1] == u'x' || body[1] == u'X')) {
        base = 16;
        body = body.mid(2);
    }
    if (body.isEmpty()) return std::nullopt;

    // The magnitude may reach 2^63 for a negative value.
    const quint64 limit = negative ? quint64(1) << 63 : quint64(std::numeric_limits<qint64>::max());
    quint64 magnitude = 0;
    for (const QChar c : body) {
        int digit = -1;
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (base == 16 && u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (base == 16 && u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        if (digit < 0) return std::nullopt;
        // Tested before multiplying, so magnitude never passes limit. With the positive decimal
        // limit 9223372036854775807, a magnitude of 922337203685477580 may take a further 7 but
        // not an 8, as (limit - 8) / 10 is one smaller.
        if (magnitude > (limit - quint64(digit)) / quint64(base)) return std::nullopt;
        magnitude = magnitude * quint64(base) + quint64(digit);
    }
    // 2^63 has no positive qint64 form to negate, so the smallest value is returned directly.
    if (negative) return magnitude == (quint64(1) << 63) ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
    return qint64(magnitude);
}

std::optional<qint64> _notificationInt(const OvJson* value)
{
    if (isMissing(value)) return std::nullopt;
    if (value->is_number_float()) return truncatedToInt(value->get<double>());
    if (value->is_number()) return jsonIntegerValue(*value);
    return parseIntText(jsonTextForm(*value));
}

std::optional<double> _notificationDouble(const OvJson* value)
{
    if (isMissing(value)) return std::nullopt;
    if (value->is_number()) return value->get<double>();
    return parseDoubleText(jsonTextForm(*value));
}

std::optional<QDateTime> notificationDateTime(const OvJson* value)
{
    if (isMissing(value)) return std::nullopt;
    if (value->is_number()) return fromEpochJson(*value);
    return parseIsoDateTime(jsonTextForm(*value));
}

QDateTime _serverDateTime(const std::optional<QString>& value)
{
    if (!value) return epoch();
    std::optional<QDateTime> result;
    // The order decides ambiguous texts: "20240102" is taken as that many seconds, not as a date,
    // because integers are tried before ISO. Integers beyond 64 bits and forms such as "1.7e9"
    // reach the double branch. Once a number has parsed, a failed conversion gives the epoch
    // without trying the next branch.
    if (const auto asInt = parseIntText(*value)) {
        result = fromEpochInteger(*asInt);
    } else if (const auto asDouble = parseDoubleText(*value)) {
        result = fromEpochDouble(*asDouble);
    } else {
        result = parseIsoDateTime(*value);
    }
    return result ? *result : epoch();
}

std::optional<qint64> _parseSenderUid(const std::optional<QString>& value)
{
    if (!value || value->isEmpty()) return std::nullopt;
    const QString& text = *value;
    if (text.startsWith(u'U')) return parseIntText(text.mid(1));
    const qsizetype lastU = text.lastIndexOf(u'U');
    if (lastU >= 0) return parseIntText(text.mid(lastU + 1));
    return parseIntText(text);
}

std::optional<QDateTime> parseIsoDateTime(const QString& text)
{
    // date [ (T|space) hh [:mm [:ss [.fraction]]] [zone] ]; separators optional
    static const QRegularExpression pattern(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) return std::nullopt;

    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // The pattern only counts digits, so impossible days such as 30 February are refused here.
    if (!date.isValid()) return std::nullopt;
    int ms = 0;
    // Pads or cuts to three digits: "5" becomes 500 ms and "123987" becomes 123.
    if (m.hasCaptured(7)) ms = m.captured(7).left(3).leftJustified(3, u'0').toInt();
    // Groups that took no part in the match convert to 0, so a date alone means midnight.
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    if (!time.isValid()) return std::nullopt;

    QDateTime result;
    if (m.hasCaptured(8)) {
        int offsetSeconds = 0;
        if (m.hasCaptured(9)) {
            const int hours = m.captured(10).toInt();
            const int minutes = m.captured(11).toInt();
            if (hours > 23 || minutes > 59) return std::nullopt;
            offsetSeconds = (hours * 3600 + minutes * 60) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
        }
        // The offset is subtracted to reach UTC: 10:00+02:00 has 7200 seconds and gives 08:00.
        result = QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
    } else {
        result = QDateTime(date, time, Qt::LocalTime).toUTC();
    }
    if (!result.isValid()) return std::nullopt;
    return result;
}

} // namespace LenientReaders
