/*
 * Maps permission kinds and statuses to what the user sees and to the fixed names written to the
 * log. The functions keep no state: texts come from the AppLocalizations passed in, and colours
 * from the caller or from KitStyle. The switches over the enums have no default branch; a value
 * that matches no case drops to the return at the end of its function, which gives an empty result
 * or the unknown status.
 */
#include "features/account/permission_presentation.h"

#include "base/app_localizations.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"

#include <QLabel>
#include <QPainter>

namespace PermissionPresentation {

// The glyph is drawn in the given colour, so a caller that wants another colour has to ask for a
// new icon. A value outside the enum gives a null QIcon, whose pixmap is empty.
QIcon icon(OvPermissionKind kind, const QColor& color)
{
    switch (kind) {
    case OvPermissionKind::notification:
        return kitGlyphIcon(KitGlyph::notificationsActive, color);
    case OvPermissionKind::batteryOptimization:
        return kitGlyphIcon(KitGlyph::batterySaver, color);
    case OvPermissionKind::camera:
        return kitGlyphIcon(KitGlyph::photoCamera, color);
    case OvPermissionKind::microphone:
        return kitGlyphIcon(KitGlyph::mic, color);
    }
    return {};
}

// The onboarding page also uses this text as the accessible name of the switch, so it has to make
// sense without the icon beside it.
QString title(OvPermissionKind kind, const AppLocalizations& l10n)
{
    switch (kind) {
    case OvPermissionKind::notification:
        return l10n.permNotificationName();
    case OvPermissionKind::batteryOptimization:
        return l10n.permBatteryName();
    case OvPermissionKind::camera:
        return l10n.permCameraName();
    case OvPermissionKind::microphone:
        return l10n.permMicrophoneName();
    }
    return {};
}

QString description(OvPermissionKind kind, const AppLocalizations& l10n)
{
    switch (kind) {
    case OvPermissionKind::notification:
        return l10n.permNotificationPurpose();
    case OvPermissionKind::batteryOptimization:
        return l10n.permBatteryPurpose();
    case OvPermissionKind::camera:
        return l10n.permCameraPurpose();
    case OvPermissionKind::microphone:
        return l10n.permMicrophonePurpose();
    }
    return {};
}

// unknown leaves the switch by break and so shares the last return with values outside the enum;
// the result is therefore taken from the localizations in every case.
QString statusLabel(OvPermissionStatus status, const AppLocalizations& l10n)
{
    switch (status) {
    case OvPermissionStatus::granted:
        return l10n.permStatusGranted();
    case OvPermissionStatus::denied:
        return l10n.permStatusDenied();
    case OvPermissionStatus::permanentlyDenied:
        return l10n.permStatusPermanentlyDenied();
    case OvPermissionStatus::restricted:
        return l10n.permStatusRestricted();
    case OvPermissionStatus::notApplicable:
        return l10n.permStatusNotApplicable();
    case OvPermissionStatus::unknown:
        break;
    }
    return l10n.permStatusUnknown();
}

// Not localized, so log lines read the same in every interface language. A value outside the enum
// gives an empty string, unlike the status overload, which falls back to its unknown name.
QString qualifiedName(OvPermissionKind kind)
{
    switch (kind) {
    case OvPermissionKind::notification:
        return QStringLiteral("OvPermissionKind.notification");
    case OvPermissionKind::batteryOptimization:
        return QStringLiteral("OvPermissionKind.batteryOptimization");
    case OvPermissionKind::camera:
        return QStringLiteral("OvPermissionKind.camera");
    case OvPermissionKind::microphone:
        return QStringLiteral("OvPermissionKind.microphone");
    }
    return {};
}

QString qualifiedName(OvPermissionStatus status)
{
    switch (status) {
    case OvPermissionStatus::granted:
        return QStringLiteral("OvPermissionStatus.granted");
    case OvPermissionStatus::denied:
        return QStringLiteral("OvPermissionStatus.denied");
    case OvPermissionStatus::permanentlyDenied:
        return QStringLiteral("OvPermissionStatus.permanentlyDenied");
    case OvPermissionStatus::restricted:
        return QStringLiteral("OvPermissionStatus.restricted");
    case OvPermissionStatus::notApplicable:
        return QStringLiteral("OvPermissionStatus.notApplicable");
    case OvPermissionStatus::unknown:
        break;
    }
    return QStringLiteral("OvPermissionStatus.unknown");
}

// The parent owns the label and is also the widget the colour is looked up for. The colour is read
// once, at creation; a caller can still replace it through the palette, as the onboarding page
// does for granted permissions.
QLabel* mutedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    // QLabel would otherwise guess the format and could render text that looks like markup as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(parent, KitRole::onSurfaceVariant));
    label->setPalette(palette);
    return label;
}

} // namespace PermissionPresentation
