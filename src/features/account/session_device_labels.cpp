/*
 * Turns session and device data into the glyphs, names, times and counts shown to the user. The
 * functions keep no state and work on their arguments alone. The platform number is consulted
 * first and the user agent serves as a fallback, with a neutral glyph or text at the end. Session
 * lists arrive as optionals, and a missing list is treated like an empty one.
 */
#include "features/account/session_device_labels.h"

#include "base/app_localizations.h"

#include <QDateTime>

namespace SessionDeviceLabels {

namespace {

// Counted in UTF-16 units, without the ellipsis: 60 units are shown whole, 61 become the first 60
// plus "…".
constexpr qsizetype kUserAgentLabelLength = 60;

// The comparison is case-sensitive, so callers pass lower-cased text and lower-case needles.
bool containsAny(const QString& text, std::initializer_list<const char*> needles)
{
    for (const char* needle : needles) {
        if (text.contains(QLatin1String(needle))) return true;
    }
    return false;
}

} // namespace

KitGlyph platformGlyph(qint64 platform, const QString& userAgent)
{
    switch (platform) {
    case windowsOs:
        return KitGlyph::desktopWindows;
    case macOs:
        return KitGlyph::laptopMac;
    case linuxOs:
        return KitGlyph::computer;
    case androidOs:
        return KitGlyph::android;
    case iOs:
        return KitGlyph::mobile;
    case webBrowser:
        return KitGlyph::language;
    case notStated:
        break;
    // Only notStated goes on to the user agent; a number outside the list gets the neutral glyph
    // straight away.
    default:
        return KitGlyph::devicesOther;
    }
    // Not stated: the user agent decides; a browser's names its system too,
    // so the browser comes first.
    const QString ua = userAgent.toLower();
    if (ua.contains(u"mozilla")) return KitGlyph::language;
    if (ua.contains(u"windows")) return KitGlyph::desktopWindows;
    if (containsAny(ua, {"macos", "mac os", "darwin"})) return KitGlyph::laptopMac;
    if (ua.contains(u"linux")) return KitGlyph::computer;
    if (ua.contains(u"android")) return KitGlyph::android;
    if (containsAny(ua, {"iphone", "ipad", "ios"})) return KitGlyph::mobile;
    return KitGlyph::devicesOther;
}

// Unlike platformGlyph(), this sends unlisted numbers to the user agent too and tests for a
// browser last. With no platform stated, "Mozilla/5.0 (Windows NT 10.0)" is labelled Windows
// there, while its glyph is the browser one.
QString platformLabel(const AppLocalizations& l10n, qint64 platform, const QString& userAgent)
{
    switch (platform) {
    case windowsOs:
        return QStringLiteral("Windows");
    case macOs:
        return QStringLiteral("macOS");
    case linuxOs:
        return QStringLiteral("Linux");
    case androidOs:
        return QStringLiteral("Android");
    case iOs:
        return QStringLiteral("iOS");
    case webBrowser:
        return l10n.sessDevWeb();
    default:
        break;
    }
    const QString ua = userAgent.toLower();
    if (ua.contains(u"windows")) return QStringLiteral("Windows");
    if (containsAny(ua, {"macos", "mac os"})) return QStringLiteral("macOS");
    if (ua.contains(u"linux")) return QStringLiteral("Linux");
    if (ua.contains(u"android")) return QStringLiteral("Android");
    if (containsAny(ua, {"iphone", "ipad", "ios"})) return QStringLiteral("iOS");
    if (ua.contains(u"mozilla")) return l10n.sessDevWeb();
    return l10n.sessDevUnknownPlatform();
}

// Takes the first text that is not empty: label, device name, user agent, then the localized
// fallback. Only the user agent is trimmed, so one made up of spaces counts as empty.
QString deviceLabel(const AppLocalizations& l10n, const OvAuthTokenInfo& session)
{
    if (!session.label.isEmpty()) return session.label;
    if (!session.deviceName.isEmpty()) return session.deviceName;
    const QString ua = session.ua.trimmed();
    if (ua.size() > kUserAgentLabelLength) return ua.left(kUserAgentLabelLength) + QStringLiteral("…");
    if (!ua.isEmpty()) return ua;
    return l10n.sessDevUnknownDevice();
}

// Zero and negative values count as no time and give a dash; others are shown in the local time
// zone, to the minute.
QString formatTime(qint64 unixSeconds)
{
    if (unixSeconds <= 0) return QStringLiteral("—");
    return QDateTime::fromSecsSinceEpoch(unixSeconds).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Zero or less means no limit.
QString maxPerUserLabel(const AppLocalizations& l10n, qint64 maxPerUser)
{
    return maxPerUser > 0 ? QString::number(maxPerUser) : l10n.sessDevUnlimited();
}

// Two sessions with a limit of 5 end in "2 / 5"; with a limit of 0 the unlimited text takes the
// place of the 5.
QString usageText(const AppLocalizations& l10n, qsizetype sessions, qint64 maxPerUser)
{
    return l10n.sessDevLoggedIn() + u' ' + QString::number(sessions) + QStringLiteral(" / ") +
           maxPerUserLabel(l10n, maxPerUser);
}

// Sessions without a device id are left out, so the counts can add up to less than the number of
// sessions. The first session of a device creates its entry at 0 before the increment: ids A, B, A
// and an empty one give A = 2, B = 1.
QHash<QString, int> sessionCountByDevice(const std::optional<OvTokenListResult>& sessions)
{
    QHash<QString, int> counts;
    if (!sessions) return counts;
    for (const OvAuthTokenInfo& session : sessions->sessions) {
        if (!session.deviceId.isEmpty()) ++counts[session.deviceId];
    }
    return counts;
}

// True if a session marked as current carries this device id; other sessions of the same device do
// not matter.
bool isCurrentDevice(const std::optional<OvTokenListResult>& sessions, const QString& deviceId)
{
    if (!sessions) return false;
    for (const OvAuthTokenInfo& session : sessions->sessions) {
        if (session.isCurrent && session.deviceId == deviceId) return true;
    }
    return false;
}

} // namespace SessionDeviceLabels
