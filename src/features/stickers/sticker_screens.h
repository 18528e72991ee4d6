#pragma once

// Registers the sticker pages ("/stickers", "/stickers/mine") with the router.
// Call once at start-up, before the root view is built.
void registerStickerScreens();
