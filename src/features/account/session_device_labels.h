#pragma once

#include "api/ov_account_records.h"
#include "ui/kit_glyphs.h"

#include <QHash>
#include <QString>

class AppLocalizations;

// How the devices page names and draws what the server says about a sign-in:
// the platform (by its code, else by the user agent), the device's name, the
// times and the usage line.
namespace SessionDeviceLabels {

// Platform codes as the server sends them (0: not stated).
enum Platform { notStated = 0, windowsOs = 1, macOs = 2, linuxOs = 3, androidOs = 4, iOs = 5, webBrowser = 6 };

// The symbol for a platform. Code 0 reads the user agent; any other code
// outside 1..6 gives the generic symbol.
KitGlyph platformGlyph(qint64 platform, const QString& userAgent);
// The platform's name. Codes outside 1..6 (0 included) read the user agent.
QString platformLabel(const AppLocalizations& l10n, qint64 platform, const QString& userAgent);
// The session's label, else its device name, else its user agent (trimmed,
// cut to 60 characters and "…"), else "Unknown device".
QString deviceLabel(const AppLocalizations& l10n, const OvAuthTokenInfo& session);
// "yyyy-MM-dd HH:mm" in local time; "—" for 0 or less.
QString formatTime(qint64 unixSeconds);
// The server's limit, or "Unlimited" when it sends none (0 or less).
QString maxPerUserLabel(const AppLocalizations& l10n, qint64 maxPerUser);
// "Logged in 3 / 5".
QString usageText(const AppLocalizations& l10n, qsizetype sessions, qint64 maxPerUser);
// Sessions per device id; sessions without a device id count for none.
QHash<QString, int> sessionCountByDevice(const std::optional<OvTokenListResult>& sessions);
// Whether the session the page was asked from runs on the device.
bool isCurrentDevice(const std::optional<OvTokenListResult>& sessions, const QString& deviceId);

} // namespace SessionDeviceLabels
