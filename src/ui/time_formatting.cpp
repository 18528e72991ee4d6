/*
 * Turns times and durations into display text. Relative times are cut down unit by unit from a
 * millisecond difference, and absolute times pass through toQtPattern() before the default QLocale
 * formats them. formatTimestamp() filters out values that have no sensible date and then hands
 * over to formatDateTime(). Unusable timestamps come back as the shared dash in kMissing.
 */
#include "ui/time_formatting.h"

#include "base/app_localizations.h"

#include <QLocale>

#include <cmath>

namespace {

const QString kMissing = QStringLiteral("\u2014");

// Date pattern letters as the common date-format syntax writes them, turned into
// QDateTime's: "a" is the AM/PM marker, "E" the weekday, "S" fractions of a second.
QString toQtPattern(const QString& pattern)
{
    QString out;
    qsizetype i = 0;
    while (i < pattern.size()) {
        const QChar c = pattern.at(i);
        if (c == u'\'') {
            // Quoted literal: copied with its quotes ('' is a single quote in both).
            const qsizetype end = pattern.indexOf(u'\'', i + 1);
            // A quote that is not closed takes the rest of the pattern with it, unchanged.
            const qsizetype stop = end < 0 ? pattern.size() : end + 1;
            out += pattern.mid(i, stop - i);
            i = stop;
            continue;
        }
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern.at(i + run) == c)
            ++run;
        if (c == u'a') {
            out += QStringLiteral("AP");
        } else if (c == u'E') {
            out += run >= 4 ? QStringLiteral("dddd") : QStringLiteral("ddd");
        } else if (c == u'S') {
            // The length of the run is dropped here: "S" and "SSS" both give three millisecond
            // digits.
            out += QStringLiteral("zzz");
        } else if (c.isLetter() && QStringLiteral("yMdHhmsz").contains(c)) {
            out += QString(run, c);
        } else if (c.isLetter()) {
            // Letters QDateTime does not know are kept as literal text.
            out += u'\'' + QString(run, c) + u'\'';
        } else {
            out += QString(run, c);
        }
        i += run;
    }
    return out;
}

} // namespace

QString formatTimeAgo(const AppLocalizations& l10n, qint64 unixSeconds)
{
    return formatTimeAgo(l10n, unixSeconds, QDateTime::currentDateTime());
}

QString formatTimeAgo(const AppLocalizations& l10n, qint64 unixSeconds, const QDateTime& now)
{
    // The divisions below round down, so 90 minutes read as 1 hour, 13 days as 1 week and 364 days
    // as 12 months. Each limit is tested before the next larger unit is derived.
    if (unixSeconds <= 0) return kMissing;
    const QDateTime then = QDateTime::fromMSecsSinceEpoch(unixSeconds * 1000);
    const qint64 diffMs = then.msecsTo(now);
    if (diffMs < 60'000) return l10n.kitTimeJustNow();
    const qint64 minutes = diffMs / 60'000;
    if (minutes < 60) return l10n.kitTimeMinutesAgo(QString::number(minutes));
    const qint64 hours = minutes / 60;
    if (hours < 24) return l10n.kitTimeHoursAgo(QString::number(hours));
    const qint64 days = hours / 24;
    if (days < 7) return l10n.kitTimeDaysAgo(QString::number(days));
    if (days < 30) return l10n.kitTimeWeeksAgo(QString::number(days / 7));
    if (days < 365) return l10n.kitTimeMonthsAgo(QString::number(days / 30));
    return l10n.kitTimeYearsAgo(QString::number(days / 365));
}

QString formatDateTime(const QDateTime& dateTime, const std::optional<QString>& pattern)
{
    static const QString defaultPattern = toQtPattern(QStringLiteral("yyyy-MM-dd HH:mm"));
    return QLocale().toString(dateTime, pattern ? toQtPattern(*pattern) : defaultPattern);
}

QString formatTimestamp(std::optional<double> unixSeconds, const std::optional<QString>& pattern)
{
    // NaN and infinity must go before the cast below, because converting a double outside the
    // range of qint64 is undefined.
    if (!unixSeconds || !std::isfinite(*unixSeconds)) return kMissing;
    const double whole = std::trunc(*unixSeconds);
    // The fraction is already cut off here, so 0.9 counts as 0 and gives the dash.
    if (whole <= 0 || whole > 253402300799.0) return kMissing; // beyond year 9999 there is no date to show
    const QDateTime local = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(whole)).toLocalTime();
    return formatDateTime(local, pattern);
}

QString formatDuration(std::chrono::milliseconds duration)
{
    qint64 total = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    if (total < 0) total = 0;
    // Hours are not wrapped into days: 90000 seconds give "25:00:00". Fractions of a second were
    // dropped above, so 59999 ms show as "00:59".
    const qint64 hours = total / 3600;
    const qint64 minutes = (total % 3600) / 60;
    const qint64 seconds = total % 60;
    const QString mm = QStringLiteral("%1").arg(minutes, 2, 10, QLatin1Char('0'));
    const QString ss = QStringLiteral("%1").arg(seconds, 2, 10, QLatin1Char('0'));
    if (hours == 0) return mm + u':' + ss;
    return QString::number(hours) + u':' + mm + u':' + ss;
}
