#pragma once

#include <QColor>
#include <QPalette>

class ColorSchemeSource;
struct OvColorScheme;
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
// the widgets' QPalette; a role is read from the theme's colour scheme of the
// palette's brightness (light or dark), else from tones derived from the palette.
class KitStyle
{
public:
    static QColor color(const QWidget* widget, KitRole role);
    static QColor color(const QPalette& palette, KitRole role);
    // The role's colour in a scheme.
    static QColor color(const OvColorScheme& scheme, KitRole role);

    // The theme the roles are read from (nullptr: none, colours derived from the
    // palette). The schemes are asked for once and kept until colorSchemesChanged().
    static void setColorSchemeSource(const ColorSchemeSource* source);
    static const ColorSchemeSource* colorSchemeSource();
    static void colorSchemesChanged();

    // True when animations are turned off (OVMotion: the setting, or the system
    // asking for reduced motion).
    static bool reducedMotion();

    // a mixed towards b by t (0 = a, 1 = b), alpha included.
    static QColor mix(const QColor& a, const QColor& b, double t);
    static QColor withAlpha(QColor color, double alpha);
    static bool isDark(const QPalette& palette);
};
