/*
 * Translates the text, number and JSON entries of the settings store into the types the interface
 * uses. Colours pass through a chain: themeColor reads the key and, for a custom theme, asks
 * customSeedColor, which picks one entry from the map customColors builds. Unknown texts fall back
 * to a default in themeMode and themeColor, while fontFamily and locale pass them on as they are.
 */
#include "models/app_state.h"

#include "models/settings_service.h"

namespace {

constexpr QRgb kRed = 0xFFF44336;
constexpr QRgb kGreen = 0xFF4CAF50;
constexpr QRgb kPurple = 0xFF9C27B0;
constexpr QRgb kOrange = 0xFFFF9800;
constexpr QRgb kDefaultSeed = 0xFF6750A4;

SettingsService& settings()
{
    return SettingsService::instance();
}

} // namespace

AppState::AppState()
{
    // One signal is connected straight to the other; the handle is kept so that dispose() can cut
    // exactly this link.
    m_subscription = connect(&settings(), &SettingsService::changed, this, &AppState::changed);
}

AppState& AppState::instance()
{
    // Created on first use and never deleted, so no destructor of it runs while the program shuts
    // down.
    static AppState* const state = new AppState();
    return *state;
}

// The getters go on working afterwards; only the signal stops.
void AppState::dispose()
{
    disconnect(m_subscription);
}

AppState::ThemeMode AppState::themeMode() const
{
    const QString theme = settings().getValue(QStringLiteral("theme"), QStringLiteral("system"));
    if (theme == QLatin1String("light")) return ThemeMode::light;
    if (theme == QLatin1String("dark")) return ThemeMode::dark;
    return ThemeMode::system;
}

std::optional<QString> AppState::fontFamily() const
{
    // An unset entry gives the font named here, not the platform's font, which needs the exact
    // text "System Default".
    const QString family = settings().getValue(QStringLiteral("fontFamily"), QStringLiteral("HarmonyOS Sans SC"));
    if (family == QLatin1String("System Default")) return std::nullopt;
    if (family == QLatin1String("__custom__")) {
        const QString custom = settings().getValue(QStringLiteral("customFontName"), QString());
        if (custom.isEmpty()) return std::nullopt;
        return custom;
    }
    return family;
}

QString AppState::backgroundImagePath() const
{
    return settings().getValue(QStringLiteral("backgroundImagePath"), QString());
}

double AppState::cardOpacity() const
{
    return settings().getValue(QStringLiteral("cardOpacity"), 1.0);
}

std::optional<QMap<QString, quint32>> AppState::customColors() const
{
    const std::optional<OvJson> object = settings().getJsonValue(QStringLiteral("customColors"));
    if (!object) return std::nullopt;
    QMap<QString, quint32> colors;
    for (const auto& [name, value] : object->items()) {
        if (!value.is_number_integer()) continue;
        // A JSON integer may be held as unsigned or as signed, so each form gets its own range
        // test before narrowing. Without it, 4294967296 would turn into 0, a fully transparent
        // black.
        if (value.is_number_unsigned()) {
            const auto argb = value.get<std::uint64_t>();
            if (argb <= 0xFFFFFFFFu) colors.insert(fromStd(name), static_cast<quint32>(argb));
        } else {
            const auto argb = value.get<std::int64_t>();
            if (argb >= 0 && argb <= 0xFFFFFFFF) colors.insert(fromStd(name), static_cast<quint32>(argb));
        }
    }
    return colors;
}

std::optional<quint32> AppState::customSeedColor() const
{
    const auto colors = customColors();
    if (!colors) return std::nullopt;
    const auto it = colors->constFind(QStringLiteral("seedColor"));
    if (it == colors->cend()) return std::nullopt;
    return *it;
}

QColor AppState::themeColor() const
{
    const QString key = themeColorKey();
    if (key == QLatin1String("red")) return QColor::fromRgba(kRed);
    if (key == QLatin1String("green")) return QColor::fromRgba(kGreen);
    if (key == QLatin1String("purple")) return QColor::fromRgba(kPurple);
    if (key == QLatin1String("orange")) return QColor::fromRgba(kOrange);
    if (key == QLatin1String("custom")) {
        // fromRgba keeps the alpha of the seed, which the QColor constructor for a QRgb would
        // ignore.
        if (const auto seed = customSeedColor()) return QColor::fromRgba(*seed);
    }
    // Reached for "blue", for an unknown key, and for "custom" without a usable "seedColor" entry.
    return QColor::fromRgba(kDefaultSeed);
}

QString AppState::themeColorKey() const
{
    return settings().getValue(QStringLiteral("themeColor"), QStringLiteral("blue"));
}

bool AppState::animationsEnabled() const
{
    return settings().getValue(QStringLiteral("enableAnimations"), true);
}

std::optional<QString> AppState::locale() const
{
    const QString language = settings().getValue(QStringLiteral("language"), QStringLiteral("system"));
    if (language == QLatin1String("system")) return std::nullopt;
    return language;
}
