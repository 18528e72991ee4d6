/*
 * Builds a colour scheme by moving between sRGB and CIE LCh. hueChromaOf takes the seed apart into
 * hue and chroma, fromSeed makes palettes from them, and each role is a palette read at a fixed
 * tone for light or dark. Every such read ends in tone, which lowers chroma until lchToRgb reports
 * a displayable colour. withCustomColors then works on a copy of a finished scheme.
 */
#include "ui/ov_color_scheme.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
// D65 reference white.
constexpr double kXn = 0.95047, kYn = 1.0, kZn = 1.08883;

double srgbToLinear(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double linearToSrgb(double c)
{
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

double labF(double t)
{
    // The cube root and the straight line meet at 216/24389, where both give 6/29. labFInverse
    // tests the cube against the same limit, so the two functions undo each other on either side
    // of it.
    return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0;
}

double labFInverse(double t)
{
    const double cube = t * t * t;
    return cube > 216.0 / 24389.0 ? cube : (116.0 * t - 16.0) / (24389.0 / 27.0);
}

// LCh to linear sRGB; false when outside the gamut.
bool lchToRgb(double l, double c, double hDeg, double rgb[3])
{
    const double h = hDeg * kPi / 180.0;
    const double a = c * std::cos(h);
    const double b = c * std::sin(h);
    // Lightness alone sets fy, and a and b shift x and z around it. For l = 50 and c = 0, fy is
    // 66/116 = 0.569 and its cube 0.184, so all three channels come out near 0.184, which toColor
    // turns into grey 119.
    const double fy = (l + 16.0) / 116.0;
    const double x = kXn * labFInverse(fy + a / 500.0);
    const double y = kYn * labFInverse(fy);
    const double z = kZn * labFInverse(fy - b / 200.0);
    rgb[0] = 3.2404542 * x - 1.5371385 * y - 0.4985314 * z;
    rgb[1] = -0.9692660 * x + 1.8760108 * y + 0.0415560 * z;
    rgb[2] = 0.0556434 * x - 0.2040259 * y + 1.0572252 * z;
    // Rounding can push a colour on the gamut's edge slightly outside 0..1; the tolerance accepts
    // it and toColor clamps the excess.
    constexpr double eps = 1e-4;
    return std::all_of(rgb, rgb + 3, [](double v) { return v >= -eps && v <= 1.0 + eps; });
}

QColor toColor(const double rgb[3])
{
    auto channel = [](double v) {
        return std::clamp(static_cast<int>(std::lround(linearToSrgb(std::clamp(v, 0.0, 1.0)) * 255.0)), 0, 255);
    };
    return QColor(channel(rgb[0]), channel(rgb[1]), channel(rgb[2]));
}

struct Palette {
    double hue;
    double chroma;
    QColor at(double t) const { return OvColorScheme::tone(hue, chroma, t); }
};

} // namespace

QColor OvColorScheme::tone(double hue, double chroma, double toneValue)
{
    const double l = std::clamp(toneValue, 0.0, 100.0);
    double rgb[3];
    // Black and white have no room for chroma, so both ends return before the search.
    if (l <= 0.0) return QColor(0, 0, 0);
    if (l >= 100.0) return QColor(255, 255, 255);
    // Reduce chroma until the colour fits: binary search over 0..chroma.
    if (lchToRgb(l, chroma, hue, rgb)) return toColor(rgb);
    // lo always holds a chroma that fits, as 0 is a plain grey, and hi one that does not. After 24
    // halvings a range of 84 has shrunk to about 0.000005.
    double lo = 0.0, hi = chroma;
    for (int i = 0; i < 24; ++i) {
        const double mid = (lo + hi) / 2.0;
        if (lchToRgb(l, mid, hue, rgb))
            lo = mid;
        else
            hi = mid;
    }
    // The last try may have failed and left its values in rgb, so the fitting chroma is converted
    // again.
    lchToRgb(l, lo, hue, rgb);
    return toColor(rgb);
}

void OvColorScheme::hueChromaOf(QColor color, double* hue, double* chroma)
{
    const double r = srgbToLinear(color.redF());
    const double g = srgbToLinear(color.greenF());
    const double b = srgbToLinear(color.blueF());
    const double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
    const double fx = labF(x / kXn), fy = labF(y / kYn), fz = labF(z / kZn);
    const double a = 500.0 * (fx - fy);
    const double bb = 200.0 * (fy - fz);
    *chroma = std::hypot(a, bb);
    double h = std::atan2(bb, a) * 180.0 / kPi;
    // atan2 gives -180..180 degrees; -30 becomes 330.
    if (h < 0) h += 360.0;
    *hue = h;
}

OvColorScheme OvColorScheme::fromSeed(QColor seed, Brightness brightness)
{
    double hue = 0, chroma = 0;
    hueChromaOf(seed, &hue, &chroma);
    // Chroma here is CIE Lab chroma; the accents keep at least a clearly coloured level.
    const Palette primary{hue, std::max(chroma, 48.0)};
    // Only primary follows the seed's chroma: 20 is raised to 48, while 70 stays. The other
    // palettes fix theirs, so a vivid seed does not tint the surfaces strongly.
    const Palette secondary{hue, 16.0};
    // Wraps past the full circle: a hue of 330 gives 390, which becomes 30.
    const Palette tertiary{std::fmod(hue + 60.0, 360.0), 24.0};
    const Palette neutral{hue, 4.0};
    const Palette neutralVariant{hue, 8.0};
    // Independent of the seed, so errors look the same in every generated scheme.
    const Palette error{30.0, 84.0};

    OvColorScheme s;
    s.brightness = brightness;
    const bool dark = brightness == Brightness::dark;
    auto accent = [dark](const Palette& p, QColor& role, QColor& on, QColor& container, QColor& onContainer) {
        // Each role and its partner lie far apart in tone to keep text readable: 40 under 100 in
        // light, 80 under 20 in dark. Change them as pairs.
        role = p.at(dark ? 80 : 40);
        on = p.at(dark ? 20 : 100);
        container = p.at(dark ? 30 : 90);
        onContainer = p.at(dark ? 90 : 10);
    };
    accent(primary, s.primary, s.onPrimary, s.primaryContainer, s.onPrimaryContainer);
    accent(secondary, s.secondary, s.onSecondary, s.secondaryContainer, s.onSecondaryContainer);
    accent(tertiary, s.tertiary, s.onTertiary, s.tertiaryContainer, s.onTertiaryContainer);
    accent(error, s.error, s.onError, s.errorContainer, s.onErrorContainer);
    s.background = neutral.at(dark ? 6 : 98);
    s.onBackground = neutral.at(dark ? 90 : 10);
    s.surface = neutral.at(dark ? 6 : 98);
    s.onSurface = neutral.at(dark ? 90 : 10);
    s.surfaceVariant = neutralVariant.at(dark ? 30 : 90);
    s.onSurfaceVariant = neutralVariant.at(dark ? 80 : 30);
    s.surfaceContainerLowest = neutral.at(dark ? 4 : 100);
    s.surfaceContainerLow = neutral.at(dark ? 10 : 96);
    s.surfaceContainer = neutral.at(dark ? 12 : 94);
    s.surfaceContainerHigh = neutral.at(dark ? 17 : 92);
    s.surfaceContainerHighest = neutral.at(dark ? 22 : 90);
    s.outline = neutralVariant.at(dark ? 60 : 50);
    s.outlineVariant = neutralVariant.at(dark ? 30 : 80);
    s.inverseSurface = neutral.at(dark ? 90 : 20);
    s.onInverseSurface = neutral.at(dark ? 20 : 95);
    s.inversePrimary = primary.at(dark ? 40 : 80);
    s.shadow = QColor(0, 0, 0);
    s.scrim = QColor(0, 0, 0);
    return s;
}

OvColorScheme OvColorScheme::withCustomColors(const QMap<QString, quint32>& colors) const
{
    OvColorScheme s = *this;
    // Only these six roles are replaced. Their partners, such as onPrimary and primaryContainer,
    // keep the tones made from the seed and are not adapted to the new colour.
    const std::pair<const char*, QColor OvColorScheme::*> roles[] = {
        {"primary", &OvColorScheme::primary},       {"secondary", &OvColorScheme::secondary},
        {"tertiary", &OvColorScheme::tertiary},     {"error", &OvColorScheme::error},
        {"background", &OvColorScheme::background}, {"surface", &OvColorScheme::surface},
    };
    for (const auto& [name, member] : roles) {
        const auto it = colors.constFind(QString::fromLatin1(name));
        // fromRgba keeps the alpha byte, which fromRgb would drop: 0x80FF0000 stays half
        // transparent.
        if (it != colors.constEnd()) s.*member = QColor::fromRgba(*it);
    }
    return s;
}
