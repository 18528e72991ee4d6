#include "features/forums/forum_screens.h"

#include "shell/route_screen_registry.h"

void registerForumScreens()
{
    [[maybe_unused]] RouteScreenRegistry& registry = RouteScreenRegistry::instance();
}
