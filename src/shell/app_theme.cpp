#include "shell/app_theme.h"

#include "models/app_state.h"
#include "platform/desktop_color_scheme.h"

#include <QApplication>
#include <QFont>

namespace {
// The platform's brightness as it was before the program installed its own palette.
bool g_systemDark = false;
bool g_systemRead = false;
} // namespace

bool AppTheme::systemPrefersDark()
{
    if (!g_systemRead && qApp) {
        g_systemRead = true;
        // The desktop's own setting first; the palette tells where it is not offered.
        g_systemDark = DesktopColorScheme::sessionPrefersDark().value_or(
            QApplication::palette().color(QPalette::Window).lightness() < 128);
    }
    return g_systemDark;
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
    systemPrefersDark(); // remember the platform's brightness before replacing the palette
    QApplication::setPalette(theme.palette());
    QFont font = QApplication::font();
    if (theme.fontFamily)
        font.setFamilies({*theme.fontFamily, QFont().defaultFamily()});
    else
        font.setFamilies({QFont().defaultFamily()});
    QApplication::setFont(font);
    qApp->setStyleSheet(theme.styleSheet());
}
