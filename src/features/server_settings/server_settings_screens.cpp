#include "features/server_settings/server_settings_screens.h"

#include "features/server_settings/server_settings_screen.h"
#include "shell/route_screen_registry.h"

void registerServerSettingsScreens()
{
    RouteScreenRegistry& registry = RouteScreenRegistry::instance();
    // The route table sends everybody but root elsewhere; the screen checks again when it draws.
    registry.registerScreen(
        QStringLiteral("/admin/server-settings"),
        [](const RouteState&, const QVariantMap&) -> QWidget* { return new ServerSettingsScreen(); });
}
