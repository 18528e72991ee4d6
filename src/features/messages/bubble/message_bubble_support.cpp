/*
 * Turns raw message data into the short texts and colours a conversation shows: the display style,
 * the time label, the sender line and the name colour. The functions keep no message state and
 * take the language, the clock and the user's own profile name as arguments. Missing names and ids
 * fall back step by step instead of failing.
 */
#include "features/messages/bubble/message_bubble_support.h"

#include "base/app_localizations.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <cstdlib>

MessageDisplayStyle messageDisplayStyleFrom(const QString& value)
{
    if (value == u"column") return MessageDisplayStyle::column;
    if (value == u"compact") return MessageDisplayStyle::compact;
    return MessageDisplayStyle::bubble;
}

namespace {

QLocale localeOf(const AppLocalizations& l10n)
{
    // The classical variant formats dates like simplified Chinese.
    return l10n.kind() == AppLocalizations::Kind::En ? QLocale(QLocale::English, QLocale::UnitedStates)
                                                     : QLocale(QLocale::Chinese, QLocale::China);
}

} // namespace

QString formatMessageTime(const QDateTime& timestamp, const AppLocalizations& l10n, const QDateTime& now)
{
    const QDateTime local = timestamp.toLocalTime();
    const QDateTime localNow = now.toLocalTime();
    const QString hm = local.toString(QStringLiteral("HH:mm"));
    const QDate today = localNow.date();
    if (local.date() == today) return hm;
    if (local.date() == today.addDays(-1)) return l10n.bubbleYesterday() + u' ' + hm;
    const QLocale locale = localeOf(l10n);
    // Yesterday goes by calendar date, but this limit goes by elapsed time. With now at Wednesday
    // 10:00, last Wednesday 11:00 is 6 days 23 hours old and still reads as a weekday, while last
    // Wednesday 09:00 gets month and day.
    if (local.msecsTo(localNow) >= qint64(7) * 24 * 3600 * 1000) {
        const QString monthDay = l10n.kind() == AppLocalizations::Kind::En
                                     ? locale.toString(local.date(), QStringLiteral("MMM d"))
                                     : locale.toString(local.date(), QStringLiteral("M月d日"));
        return monthDay + u' ' + hm;
    }
    return locale.toString(local.date(), QStringLiteral("ddd")) + u' ' + hm;
}

QString bubbleSenderName(const ChatMessage& message, const AppLocalizations& l10n,
                         const std::optional<QString>& ownProfileName)
{
    // A name of nothing but spaces counts as missing; a usable one is returned untrimmed.
    if (message.senderName && !message.senderName->trimmed().isEmpty()) return *message.senderName;
    if (message.isMe) return ownProfileName && !ownProfileName->isEmpty() ? *ownProfileName : l10n.bubbleMe();
    if (!message.senderUid) return l10n.bubbleUnknown();
    return l10n.bubbleUserUid(QString::number(*message.senderUid));
}

QString linearSenderName(const ChatMessage& message, const std::optional<QString>& ownProfileName)
{
    if (message.senderName && !message.senderName->trimmed().isEmpty()) return *message.senderName;
    if (message.isMe) return ownProfileName && !ownProfileName->isEmpty() ? *ownProfileName : QStringLiteral("Me");
    return QStringLiteral("User ") + (message.senderUid ? QString::number(*message.senderUid) : QString());
}

QColor linearSenderColor(std::optional<qint64> uid, bool dark)
{
    const double u = static_cast<double>(std::llabs(uid.value_or(0)));
    // The step of 137.508 degrees spreads neighbouring uids around the colour wheel: uid 1 gives
    // hue 137.508, uid 3 gives 412.524 - 360 = 52.524. A missing uid counts as 0.
    const double hue = std::fmod(u * 137.508, 360.0);
    return QColor::fromHslF(static_cast<float>(hue / 360.0), dark ? 0.55f : 0.6f, dark ? 0.78f : 0.34f, 1.0f);
}

bool containsStickerCode(const QString& text)
{
    // The plus sign needs at least one character on each side, and a hyphen is accepted only after
    // it, so ":ok:" does not match.
    static const QRegularExpression pattern(QStringLiteral(":[A-Za-z0-9_]+\\+[A-Za-z0-9_-]+:"));
    return pattern.match(text).hasMatch();
}
