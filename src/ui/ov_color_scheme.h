#pragma once

#include <QColor>
#include <QMap>
#include <QString>

// The colour roles of one brightness, generated from a seed colour by tonal
// palettes: the seed's hue at fixed tones (perceptual lightness) per role.
struct OvColorScheme {
    enum class Brightness { light, dark };

    Brightness brightness = Brightness::light;
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor background, onBackground;
    QColor surface, onSurface, surfaceVariant, onSurfaceVariant;
    QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh, surfaceContainerHighest;
    QColor outline, outlineVariant;
    QColor inverseSurface, onInverseSurface, inversePrimary;
    QColor shadow, scrim;

    bool isDark() const { return brightness == Brightness::dark; }

    static OvColorScheme fromSeed(QColor seed, Brightness brightness);
    // The user's colours ("primary", "secondary", "tertiary", "error",
    // "background", "surface", ARGB) replace those roles; other names are ignored.
    OvColorScheme withCustomColors(const QMap<QString, quint32>& colors) const;

    // A colour of hue and chroma (CIE LCh) at a tone 0..100, chroma reduced until
    // it fits sRGB.
    static QColor tone(double hue, double chroma, double tone);
    // Hue (degrees) and chroma of a colour in CIE LCh.
    static void hueChromaOf(QColor color, double* hue, double* chroma);
};
