/*
 * Picks the short text for a row's time by counting whole 24-hour spans between time and now
 * rather than calendar dates, so a message sent at 23:00 still shows its clock time at 08:00 the
 * next morning.
 */
#include "features/conversation/room_time_format.h"

#include "base/app_localizations.h"

#include <QHash>
#include <QLocale>

namespace {

QString weekdayText(const QDateTime& local, const AppLocalizations& l10n)
{
    // The classical variant shows weekdays as simplified Chinese does.
    static QHash<QString, QLocale> locales;
    const QString name = l10n.languageCode() == u"och" || l10n.languageCode() == u"zh" ? QStringLiteral("zh_CN")
                                                                                       : QStringLiteral("en_US");
    auto it = locales.find(name);
    if (it == locales.end()) it = locales.insert(name, QLocale(name));
    return it->toString(local.date(), QStringLiteral("ddd"));
}

} // namespace

QString formatRoomTime(const QDateTime& time, const QDateTime& now, const AppLocalizations& l10n)
{
    const qint64 micros = (now.toMSecsSinceEpoch() - time.toMSecsSinceEpoch()) * 1000;
    // A time 47 hours old gives 1 and reads as yesterday; one 5 hours ahead gives 0 and shows its
    // clock time.
    const qint64 days = micros / 86400000000LL; // toward zero
    const QDateTime local = time.toLocalTime();
    if (days == 0) return local.toString(QStringLiteral("HH:mm"));
    if (days == 1) return l10n.convYesterday();
    if (days < 7) return weekdayText(local, l10n);
    return local.toString(QStringLiteral("MM/dd"));
}
