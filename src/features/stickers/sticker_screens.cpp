#include "features/stickers/sticker_screens.h"

#include "shell/route_screen_registry.h"

void registerStickerScreens()
{
    [[maybe_unused]] RouteScreenRegistry& registry = RouteScreenRegistry::instance();
}
