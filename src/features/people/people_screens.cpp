#include "features/people/people_screens.h"

#include "shell/route_screen_registry.h"

void registerPeopleScreens()
{
    [[maybe_unused]] RouteScreenRegistry& registry = RouteScreenRegistry::instance();
}
