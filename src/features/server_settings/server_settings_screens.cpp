#include "features/server_settings/server_settings_screens.h"

#include "shell/route_screen_registry.h"

void registerServerSettingsScreens()
{
    [[maybe_unused]] RouteScreenRegistry& registry = RouteScreenRegistry::instance();
}
