/*
 * Answers which colour a role has. With a ColorSchemeSource registered, the answer comes from its
 * light or dark scheme, cached for the process; without one it is derived from the widget's
 * QPalette. In both cases the palette's window colour decides between light and dark. Whoever
 * changes the source's schemes must call colorSchemesChanged, or the cached ones stay in use.
 */
#include "ui/kit_style.h"

#include "ui/color_scheme_source.h"
#include "ui/ov_color_scheme.h"
#include "ui/ov_motion.h"

#include <QWidget>

#include <algorithm>
#include <optional>

namespace {

// The theme's colour schemes, asked for only when the appearance settings change.
struct SchemeCache {
    // Not owned; null selects the palette-derived colours.
    const ColorSchemeSource* source = nullptr;
    std::optional<OvColorScheme> light;
    std::optional<OvColorScheme> dark;

    // Fetches a scheme on first use and keeps it. Needs a source, which color checks beforehand.
    // The reference is valid only until the slot is reset.
    const OvColorScheme& scheme(bool isDark)
    {
        std::optional<OvColorScheme>& slot = isDark ? dark : light;
        if (!slot)
            slot = source->colorScheme(isDark ? OvColorScheme::Brightness::dark : OvColorScheme::Brightness::light);
        return *slot;
    }
};

SchemeCache& schemeCache()
{
    static SchemeCache cache;
    return cache;
}

// Builds the roles from three palette colours: window, window text and highlight. Containers and
// outlines are blends of these, so they fit whatever palette is set.
QColor derived(const QPalette& palette, KitRole role)
{
    const bool dark = KitStyle::isDark(palette);
    const QColor surface = palette.color(QPalette::Window);
    const QColor onSurface = palette.color(QPalette::WindowText);
    const QColor primary = palette.color(QPalette::Highlight);
    switch (role) {
    case KitRole::primary:
        return primary;
    case KitRole::onPrimary:
        return palette.color(QPalette::HighlightedText);
    case KitRole::primaryContainer:
        // Dark themes take a larger share of the primary colour. On a white surface at 0.22, a
        // channel that is 0 in the primary becomes 1 - 0.22 = 0.78.
        return KitStyle::mix(surface, primary, dark ? 0.45 : 0.22);
    case KitRole::onPrimaryContainer:
        // Pushed towards white or black, away from the container's tone, to keep the text readable
        // on it.
        return dark ? KitStyle::mix(primary, QColor(Qt::white), 0.7) : KitStyle::mix(primary, QColor(Qt::black), 0.55);
    case KitRole::secondaryContainer:
        return KitStyle::mix(surface, primary, dark ? 0.3 : 0.14);
    case KitRole::onSecondaryContainer:
        return onSurface;
    case KitRole::tertiaryContainer:
        // Tertiary and error colours are fixed pairs, as the three base colours offer nothing to
        // blend them from.
        return dark ? QColor(0x63, 0x3B, 0x48) : QColor(0xFF, 0xD8, 0xE4);
    case KitRole::onTertiaryContainer:
        return dark ? QColor(0xFF, 0xD8, 0xE4) : QColor(0x31, 0x11, 0x1D);
    case KitRole::error:
        return dark ? QColor(0xF2, 0xB8, 0xB5) : QColor(0xB3, 0x26, 0x1E);
    case KitRole::onError:
        return dark ? QColor(0x60, 0x14, 0x10) : QColor(Qt::white);
    case KitRole::errorContainer:
        return dark ? QColor(0x8C, 0x1D, 0x18) : QColor(0xF9, 0xDE, 0xDC);
    case KitRole::onErrorContainer:
        return dark ? QColor(0xF9, 0xDE, 0xDC) : QColor(0x41, 0x0E, 0x0B);
    case KitRole::surface:
        return surface;
    case KitRole::onSurface:
    case KitRole::onBackground:
        return onSurface;
    case KitRole::onSurfaceVariant:
        return KitStyle::mix(surface, onSurface, 0.72);
    case KitRole::surfaceContainerLow:
        // The container levels move steadily from the surface towards the text colour: black on
        // white gives channels of 0.97, 0.92 and 0.87 for low, high and highest.
        return KitStyle::mix(surface, onSurface, 0.03);
    case KitRole::surfaceContainerHigh:
        return KitStyle::mix(surface, onSurface, 0.08);
    case KitRole::surfaceContainerHighest:
        return KitStyle::mix(surface, onSurface, 0.13);
    case KitRole::outline:
        return KitStyle::mix(surface, onSurface, 0.5);
    case KitRole::outlineVariant:
        return KitStyle::mix(surface, onSurface, 0.22);
    case KitRole::inverseSurface:
        // The inverse pair simply swaps surface and text.
        return onSurface;
    case KitRole::onInverseSurface:
        return surface;
    }
    return onSurface;
}

} // namespace

QColor KitStyle::color(const QPalette& palette, KitRole role)
{
    SchemeCache& cache = schemeCache();
    // Once a source is set, the palette serves only to choose the light or dark scheme; its other
    // colours are ignored.
    if (cache.source) return color(cache.scheme(isDark(palette)), role);
    return derived(palette, role);
}

// Copies the matching field without blending. A new role needs a case here as well as in derived,
// or the two paths will disagree.
QColor KitStyle::color(const OvColorScheme& s, KitRole role)
{
    switch (role) {
    case KitRole::primary:
        return s.primary;
    case KitRole::onPrimary:
        return s.onPrimary;
    case KitRole::primaryContainer:
        return s.primaryContainer;
    case KitRole::onPrimaryContainer:
        return s.onPrimaryContainer;
    case KitRole::secondaryContainer:
        return s.secondaryContainer;
    case KitRole::onSecondaryContainer:
        return s.onSecondaryContainer;
    case KitRole::tertiaryContainer:
        return s.tertiaryContainer;
    case KitRole::onTertiaryContainer:
        return s.onTertiaryContainer;
    case KitRole::error:
        return s.error;
    case KitRole::onError:
        return s.onError;
    case KitRole::errorContainer:
        return s.errorContainer;
    case KitRole::onErrorContainer:
        return s.onErrorContainer;
    case KitRole::surface:
        return s.surface;
    case KitRole::onSurface:
        return s.onSurface;
    case KitRole::onSurfaceVariant:
        return s.onSurfaceVariant;
    case KitRole::onBackground:
        return s.onBackground;
    case KitRole::surfaceContainerLow:
        return s.surfaceContainerLow;
    case KitRole::surfaceContainerHigh:
        return s.surfaceContainerHigh;
    case KitRole::surfaceContainerHighest:
        return s.surfaceContainerHighest;
    case KitRole::outline:
        return s.outline;
    case KitRole::outlineVariant:
        return s.outlineVariant;
    case KitRole::inverseSurface:
        return s.inverseSurface;
    case KitRole::onInverseSurface:
        return s.onInverseSurface;
    }
    // A value outside the enum gives an invalid colour here, whereas derived falls back to the
    // text colour.
    return {};
}

QColor KitStyle::color(const QWidget* widget, KitRole role)
{
    // A null widget is allowed and uses a default-constructed palette.
    return color(widget ? widget->palette() : QPalette(), role);
}

const ColorSchemeSource* KitStyle::colorSchemeSource()
{
    return schemeCache().source;
}

void KitStyle::setColorSchemeSource(const ColorSchemeSource* source)
{
    // Replaces the whole cache, so schemes of the former source cannot be served for the new one.
    schemeCache() = SchemeCache{source, std::nullopt, std::nullopt};
}

// Drops both schemes but keeps the source; the next lookup fetches again. Nothing is repainted
// from here.
void KitStyle::colorSchemesChanged()
{
    SchemeCache& cache = schemeCache();
    cache.light.reset();
    cache.dark.reset();
}

bool KitStyle::reducedMotion()
{
    return !OVMotion::programAnimationsEnabled();
}

QColor KitStyle::mix(const QColor& a, const QColor& b, double t)
{
    // Clamped, so a t outside the range gives one of the two end colours instead of channels out
    // of bounds.
    t = std::clamp(t, 0.0, 1.0);
    const auto lerp = [t](double x, double y) { return x + (y - x) * t; };
    return QColor::fromRgbF(
        static_cast<float>(lerp(a.redF(), b.redF())), static_cast<float>(lerp(a.greenF(), b.greenF())),
        static_cast<float>(lerp(a.blueF(), b.blueF())), static_cast<float>(lerp(a.alphaF(), b.alphaF())));
}

QColor KitStyle::withAlpha(QColor color, double alpha)
{
    // Replaces the alpha instead of scaling it; KitIcon multiplies by the old alpha itself before
    // calling.
    color.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return color;
}

bool KitStyle::isDark(const QPalette& palette)
{
    // Lightness runs from 0 to 255, so a grey window of 127 counts as dark and one of 128 as
    // light.
    return palette.color(QPalette::Window).lightness() < 128;
}
