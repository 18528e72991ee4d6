#include "features/admin/admin_screens.h"

#include "shell/route_screen_registry.h"

void registerAdminScreens()
{
    [[maybe_unused]] RouteScreenRegistry& registry = RouteScreenRegistry::instance();
}
