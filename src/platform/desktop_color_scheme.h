#pragma once

#include <QVariant>

#include <optional>

class QDBusConnection;

// The desktop's light or dark preference from the freedesktop settings portal
// (namespace "org.freedesktop.appearance", key "color-scheme"). Windows reads
// "AppsUseLightTheme" instead; callers fall back to the palette when there is
// no answer.
namespace DesktopColorScheme {

// The portal's value, however deeply wrapped in variants: 1 prefers dark,
// 2 prefers light; 0 (no preference) and anything else give none.
std::optional<bool> fromPortalValue(QVariant value);

// Asks the portal on the bus, waiting at most timeoutMs; none without a bus,
// a portal or a preference.
std::optional<bool> prefersDark(const QDBusConnection& bus, int timeoutMs = 300);

// The same on the user's session bus.
std::optional<bool> sessionPrefersDark();

} // namespace DesktopColorScheme
