/*
 * Maps the transfer views' glyph values to names in the icon set; painting and icon creation both
 * go through that one mapping, so they show the same symbol.
 */
#include "ui/transfer_glyphs.h"

Symbols::Symbol transferGlyphSymbol(TransferGlyph glyph)
{
    switch (glyph) {
    case TransferGlyph::sync:
        return {"sync"};
    case TransferGlyph::upload:
        return {"upload"};
    case TransferGlyph::download:
        return {"download"};
    case TransferGlyph::checkCircle:
        return {"check_circle"};
    case TransferGlyph::error:
        return {"error"};
    case TransferGlyph::doneAll:
        return {"done_all"};
    case TransferGlyph::sweep:
        return {"delete_sweep"};
    case TransferGlyph::inbox:
        return {"inbox"};
    case TransferGlyph::expandLess:
        return {"keyboard_arrow_up"};
    case TransferGlyph::expandMore:
        return {"keyboard_arrow_down"};
    case TransferGlyph::close:
        return {"close"};
    }
    // Reached by a value cast from a number outside the enumerators. The switch has no default
    // label, which lets compilers warn about an enumerator without a case.
    return {};
}

void paintTransferGlyph(QPainter& painter, const QRectF& rect, TransferGlyph glyph, const QColor& color)
{
    Symbols::paint(painter, rect, transferGlyphSymbol(glyph), color);
}

QIcon transferGlyphIcon(TransferGlyph glyph, const QColor& color, int)
{
    return Symbols::icon(transferGlyphSymbol(glyph), color);
}
