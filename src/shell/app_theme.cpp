#include "shell/app_theme.h"

#include "models/app_state.h"
#include "platform/desktop_color_scheme.h"

#include <QApplication>
#include <QFont>

#include <optional>

namespace {
// The palette's brightness as it was before the program installed its own palette.
std::optional<bool> g_paletteDark;
// The desktop's own setting, asked once when the system mode first needs it.
std::optional<std::optional<bool>> g_desktopDark;

void rememberPaletteBrightness()
{
    if (!g_paletteDark && qApp) g_paletteDark = QApplication::palette().color(QPalette::Window).lightness() < 128;
}
} // namespace

bool AppTheme::systemPrefersDark()
{
    rememberPaletteBrightness();
    if (!qApp) return g_paletteDark.value_or(false);
    // The desktop's own setting first; the palette tells where it is not offered.
    if (!g_desktopDark) g_desktopDark = DesktopColorScheme::sessionPrefersDark();
    return g_desktopDark->value_or(g_paletteDark.value_or(false));
}

OvThemeData AppTheme::build(OvColorScheme::Brightness brightness)
{
    const AppState& state = AppState::instance();
    OvColorScheme scheme = OvColorScheme::fromSeed(state.themeColor(), brightness);
    if (state.themeColorKey() == QLatin1String("custom")) {
        if (const auto colors = state.customColors()) scheme = scheme.withCustomColors(*colors);
    }
    return OVTheme::build(state.fontFamily(), scheme, !state.backgroundImagePath().isEmpty(), state.cardOpacity());
}

OvThemeData AppTheme::light()
{
    return build(OvColorScheme::Brightness::light);
}

OvThemeData AppTheme::dark()
{
    return build(OvColorScheme::Brightness::dark);
}

OvThemeData AppTheme::current()
{
    switch (AppState::instance().themeMode()) {
    case AppState::ThemeMode::light:
        return light();
    case AppState::ThemeMode::dark:
        return dark();
    case AppState::ThemeMode::system:
        break;
    }
    return systemPrefersDark() ? dark() : light();
}

void AppTheme::apply(const OvThemeData& theme)
{
    rememberPaletteBrightness(); // before the program's palette replaces it
    QApplication::setPalette(theme.palette());
    QFont font = QApplication::font();
    font.setFamilies(theme.fontFamilies());
    QApplication::setFont(font);
    qApp->setStyleSheet(theme.styleSheet());
}
