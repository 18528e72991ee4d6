#pragma once

#include "ui/symbol_icons.h"

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

// The symbols of the transfer views, valued by their code points in the
// outlined symbol font and drawn from the program's icon set.
enum class TransferGlyph : char16_t {
    sync = 0xE627,
    upload = 0xF09B,
    download = 0xF090,
    checkCircle = 0xF0BE,
    error = 0xF8B6,
    doneAll = 0xE877,
    sweep = 0xE16C,
    inbox = 0xE156,
    expandLess = 0xE5CE,
    expandMore = 0xE5CF,
    close = 0xE5CD,
};

// The icon-set symbol of a glyph; an empty name for a value that is no glyph.
Symbols::Symbol transferGlyphSymbol(TransferGlyph glyph);
// Draws the glyph into rect (kept square and centred) in the colour.
void paintTransferGlyph(QPainter& painter, const QRectF& rect, TransferGlyph glyph, const QColor& color);
// An icon of the glyph, with a paler disabled state.
QIcon transferGlyphIcon(TransferGlyph glyph, const QColor& color, int size = 24);
