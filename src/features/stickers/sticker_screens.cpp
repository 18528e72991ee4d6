#include "features/stickers/sticker_screens.h"

#include "features/stickers/my_sticker_packs_screen.h"
#include "features/stickers/sticker_marketplace_screen.h"
#include "features/stickers/sticker_pack_editor_screen.h"
#include "shell/route_screen_registry.h"

void registerStickerScreens()
{
    RouteScreenRegistry& registry = RouteScreenRegistry::instance();

    // The sticker market with the user's collection.
    registry.registerScreen(QStringLiteral("/stickers"), [](const RouteState&, const QVariantMap&) -> QWidget* {
        return new StickerMarketplaceScreen();
    });

    // The packs the user created, and their editor laid over the list.
    registry.registerScreen(QStringLiteral("/stickers/mine"), [](const RouteState&, const QVariantMap&) -> QWidget* {
        return new MyStickerPacksScreen();
    });
}
