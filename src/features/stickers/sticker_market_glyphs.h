/*
 * Lets callers ask for a picture by its purpose, such as sortByDate, so the symbol names stay in
 * one function.
 */
#pragma once

#include "ui/symbol_icons.h"

// The symbols of the sticker market page.
enum class StickerMarketGlyph {
    sticker,
    brokenImage,
    sortByUsage,
    sortByDate,
    dragHandle,
    add,
    remove,
    expand,
    collapse,
    deleteBin
};

Symbols::Symbol stickerMarketSymbol(StickerMarketGlyph glyph);
QIcon stickerMarketIcon(StickerMarketGlyph glyph, KitRole role = KitRole::onSurfaceVariant);
