/*
 * Asks the desktop settings portal for its colour scheme over D-Bus and reduces the answer to
 * dark, light or unknown. sessionPrefersDark() supplies the bus, prefersDark() makes the call, and
 * fromPortalValue() unwraps and interprets the result.
 */
#include "platform/desktop_color_scheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcColorScheme, "DesktopColorScheme")

namespace DesktopColorScheme {

std::optional<bool> fromPortalValue(QVariant value)
{
    // The portal's Read answers a variant holding the variant of the value.
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    // toUInt() also converts text such as "1", so the type is checked too and only real integers
    // count. A negative Int wraps to a large number and ends as no preference.
    if (!ok || (value.typeId() != QMetaType::UInt && value.typeId() != QMetaType::Int)) return std::nullopt;
    if (scheme == 1) return true;
    if (scheme == 2) return false;
    return std::nullopt;
}

std::optional<bool> prefersDark(const QDBusConnection& bus, int timeoutMs)
{
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    // Blocks the calling thread until the reply or the timeout, which bounds the delay when the
    // portal is slow.
    const QDBusMessage reply = QDBusConnection(bus).call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCDebug(lcColorScheme) << "No colour scheme from the settings portal:" << reply.errorName();
        return std::nullopt;
    }
    return fromPortalValue(reply.arguments().constFirst());
}

std::optional<bool> sessionPrefersDark()
{
    return prefersDark(QDBusConnection::sessionBus());
}

} // namespace DesktopColorScheme
