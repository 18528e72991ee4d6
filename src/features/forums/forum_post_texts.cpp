/*
 * Turns a post's times, text and author id into the strings that are shown, copied or used as
 * routes. The functions keep no state, and the current time is passed in, so equal arguments and
 * settings give equal results.
 */
#include "features/forums/forum_post_texts.h"

#include "base/app_localizations.h"
#include "features/forums/forum_post_detail_controller.h"

namespace ForumPostTexts {

QString dateTime(const QDateTime& time)
{
    const QDateTime local = time.toLocalTime();
    const QDate date = local.date();
    const QTime clock = local.time();
    // Month, day, hour and minute are padded to two digits, so 7 March at 9:05 ends in 03-07
    // 09:05.
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(clock.hour(), 2, 10, QLatin1Char('0'))
        .arg(clock.minute(), 2, 10, QLatin1Char('0'));
}

QString relativeTime(const QDateTime& time, const QDateTime& now, const AppLocalizations& l10n)
{
    const qint64 ms = time.msecsTo(now);
    constexpr qint64 minute = 60 * 1000;
    constexpr qint64 hour = 60 * minute;
    constexpr qint64 day = 24 * hour;
    // The largest unit is tested first and division drops the remainder: 47 hours is past one day
    // and gives 1 day, 90 minutes gives 1 hour. A time later than now makes ms negative and ends
    // up as just now.
    if (ms >= 7 * day) return dateTime(time);
    if (ms >= day) return l10n.postPageDaysAgo(QString::number(ms / day));
    if (ms >= hour) return l10n.postPageHoursAgo(QString::number(ms / hour));
    if (ms < minute) return l10n.postPageJustNow();
    return l10n.postPageMinutesAgo(QString::number(ms / minute));
}

QString shareText(const ForumPost& post, const AppLocalizations& l10n)
{
    QString text;
    if (!post.title.isEmpty()) text += post.title + QStringLiteral("\n\n");
    text += post.content + QStringLiteral("\n\n---\n") + l10n.postPageFooter() + u'\n';
    return text;
}

std::optional<QString> userRoute(const QString& uid)
{
    // The parsed number serves only as a check; the route keeps the uid as written.
    if (!ForumPostDetailController::decimalId(uid)) return std::nullopt;
    return QStringLiteral("/user/") + uid;
}

} // namespace ForumPostTexts
