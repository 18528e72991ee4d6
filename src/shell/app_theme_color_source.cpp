/*
 * Feeds the widget kit colours from the settings-based theme; each query builds the whole theme
 * for the requested brightness and keeps just its colour scheme.
 */
#include "shell/app_theme_color_source.h"

#include "models/app_state.h"
#include "shell/app_theme.h"
#include "ui/kit_style.h"

#include <QObject>

void AppThemeColorSource::install()
{
    static const AppThemeColorSource source;
    // Being static, the connection is made once, however often install() runs.
    static const QMetaObject::Connection subscription =
        QObject::connect(&AppState::instance(), &AppState::changed, [] { KitStyle::colorSchemesChanged(); });
    Q_UNUSED(subscription);
    KitStyle::setColorSchemeSource(&source);
}

OvColorScheme AppThemeColorSource::colorScheme(OvColorScheme::Brightness brightness) const
{
    return (brightness == OvColorScheme::Brightness::dark ? AppTheme::dark() : AppTheme::light()).colorScheme;
}
