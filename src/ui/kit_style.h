#pragma once

#include <QColor>
#include <QPalette>

#include <functional>
#include <optional>

class QWidget;

// The colour roles the kit's views paint with.
enum class KitRole {
    primary,
    onPrimary,
    primaryContainer,
    onPrimaryContainer,
    secondaryContainer,
    onSecondaryContainer,
    tertiaryContainer,
    onTertiaryContainer,
    error,
    onError,
    errorContainer,
    onErrorContainer,
    surface,
    onSurface,
    onSurfaceVariant,
    onBackground,
    surfaceContainerLow,
    surfaceContainerHigh,
    surfaceContainerHighest,
    outline,
    outlineVariant,
    inverseSurface,
    onInverseSurface,
};

// Where the kit takes its colours and motion preference from. The theme sets
// the widgets' QPalette; roles a palette has no place for come from the role
// resolver the theme installs, else from tones derived from the palette.
class KitStyle
{
public:
    using RoleResolver = std::function<std::optional<QColor>(KitRole, const QPalette&)>;

    static QColor color(const QWidget* widget, KitRole role);
    static QColor color(const QPalette& palette, KitRole role);
    static void setRoleResolver(RoleResolver resolver);

    // True when the platform asks for animations to be turned off.
    static bool reducedMotion();
    static void setReducedMotionQuery(std::function<bool()> query);

    // a mixed towards b by t (0 = a, 1 = b), alpha included.
    static QColor mix(const QColor& a, const QColor& b, double t);
    static QColor withAlpha(QColor color, double alpha);
    static bool isDark(const QPalette& palette);
};
