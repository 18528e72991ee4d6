/*
 * Turns a notification's event name into a label, glyph and accent colour, and a timestamp into a
 * short localised age. The functions keep no state; l10nOf finds the text catalogue that the other
 * two take as a parameter.
 */
#include "features/notifications/notification_presentation.h"

#include "base/app_localizations.h"

#include <QWidget>

namespace NotificationPresentation {

Category categoryOf(const AppLocalizations& l10n, const QString& event)
{
    // The dot is part of the prefix: "friend.request" matches, while "friends" falls through to
    // the default at the end.
    if (event.startsWith(u"friend."))
        return {l10n.notifCategoryFriends(), NotificationGlyph::personAdd, KitRole::primary};
    if (event.startsWith(u"forum."))
        return {l10n.notifCategoryForum(), NotificationGlyph::forum, KitRole::onTertiaryContainer};
    if (event.startsWith(u"group."))
        return {l10n.notifCategoryGroups(), NotificationGlyph::group, KitRole::onSecondaryContainer};
    if (event.startsWith(u"punishment."))
        return {l10n.notifCategoryPunishments(), NotificationGlyph::gavel, KitRole::error};
    if (event.startsWith(u"announcement."))
        return {l10n.notifCategoryAnnounce(), NotificationGlyph::campaign, KitRole::primary};
    if (event.startsWith(u"auth.")) return {l10n.notifCategorySystem(), NotificationGlyph::adminShield, KitRole::error};
    return {l10n.notifCategoryOther(), NotificationGlyph::bell, KitRole::primary};
}

QString relativeTime(const AppLocalizations& l10n, const QDateTime& moment, const QDateTime& now)
{
    // Negative when moment lies after now, so a slightly fast remote clock still reads as just
    // now; an invalid date gives 0 and reads the same.
    const qint64 seconds = moment.secsTo(now);
    if (seconds < 60) return l10n.notifJustNow();
    const qint64 minutes = seconds / 60;
    if (minutes < 60) return minutes == 1 ? l10n.notifMinuteAgo() : l10n.notifMinutesAgo(QString::number(minutes));
    const qint64 hours = minutes / 60;
    if (hours < 24) return hours == 1 ? l10n.notifHourAgo() : l10n.notifHoursAgo(QString::number(hours));
    // Counts elapsed 24-hour spans, not calendar days: 47 hours give 1 and read as yesterday.
    const qint64 days = hours / 24;
    if (days == 1) return l10n.notifYesterday();
    if (days < 7) return l10n.notifDaysAgo(QString::number(days));
    return moment.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

const AppLocalizations& l10nOf(const QWidget* context)
{
    if (const AppLocalizations* l10n = AppLocalizations::of(context)) return *l10n;
    return AppLocalizations::forKind(AppLocalizations::Kind::En);
}

} // namespace NotificationPresentation
