/*
 * Maps a StickerMarketGlyph to a symbol name and passes that symbol, with a KitRole, to
 * Symbols::icon to get the QIcon.
 */
#include "features/stickers/sticker_market_glyphs.h"

Symbols::Symbol stickerMarketSymbol(StickerMarketGlyph glyph)
{
    switch (glyph) {
    case StickerMarketGlyph::sticker:
        return {"sticky_note_2"};
    case StickerMarketGlyph::brokenImage:
        return {"broken_image"};
    case StickerMarketGlyph::sortByUsage:
        return {"whatshot"};
    case StickerMarketGlyph::sortByDate:
        return {"schedule"};
    case StickerMarketGlyph::dragHandle:
        return {"drag_indicator"};
    case StickerMarketGlyph::add:
        return {"add"};
    case StickerMarketGlyph::remove:
        return {"remove"};
    case StickerMarketGlyph::expand:
        return {"keyboard_arrow_down"};
    case StickerMarketGlyph::collapse:
        return {"keyboard_arrow_up"};
    case StickerMarketGlyph::deleteBin:
        return {"delete"};
    }
    // The switch has no default, so a compiler can warn when a new enumerator lacks a case; a
    // value outside the enum ends here with an empty symbol.
    return {};
}

QIcon stickerMarketIcon(StickerMarketGlyph glyph, KitRole role)
{
    return Symbols::icon(stickerMarketSymbol(glyph), role);
}
