#include "features/stickers/sticker_screens.h"

#include "features/stickers/sticker_marketplace_screen.h"
#include "shell/route_screen_registry.h"

void registerStickerScreens()
{
    [[maybe_unused]] RouteScreenRegistry& registry = RouteScreenRegistry::instance();

    // The sticker market with the user's collection.
    registry.registerScreen(QStringLiteral("/stickers"), [](const RouteState&, const QVariantMap&) -> QWidget* {
        return new StickerMarketplaceScreen();
    });
}
