#include "features/stickers/sticker_screens.h"

#include "features/stickers/my_sticker_packs_screen.h"
#include "shell/route_screen_registry.h"

void registerStickerScreens()
{
    [[maybe_unused]] RouteScreenRegistry& registry = RouteScreenRegistry::instance();

    // The packs the user created, and their editor laid over the list.
    registry.registerScreen(QStringLiteral("/stickers/mine"), [](const RouteState&, const QVariantMap&) -> QWidget* {
        return new MyStickerPacksScreen();
    });
}
