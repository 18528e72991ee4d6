#include "ui/transfer_glyphs.h"

#include "ui/glyph_painting.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <utility>

namespace {

// Every glyph is drawn on a 24 × 24 grid with 2-unit strokes.
QPainterPath glyphPath(TransferGlyph glyph)
{
    QPainterPath path;
    const QRectF ring(5, 5, 14, 14);
    switch (glyph) {
    case TransferGlyph::sync:
        path.arcMoveTo(ring, 30);
        path.arcTo(ring, 30, 150);
        path.moveTo(17.5, 4.5);
        path.lineTo(18.1, 8.5);
        path.lineTo(14.2, 9.2);
        path.arcMoveTo(ring, 210);
        path.arcTo(ring, 210, 150);
        path.moveTo(6.5, 19.5);
        path.lineTo(5.9, 15.5);
        path.lineTo(9.8, 14.8);
        break;
    case TransferGlyph::upload:
        path.moveTo(12, 16);
        path.lineTo(12, 4);
        path.moveTo(7, 9);
        path.lineTo(12, 4);
        path.lineTo(17, 9);
        path.moveTo(5, 20);
        path.lineTo(19, 20);
        break;
    case TransferGlyph::download:
        path.moveTo(12, 4);
        path.lineTo(12, 16);
        path.moveTo(7, 11);
        path.lineTo(12, 16);
        path.lineTo(17, 11);
        path.moveTo(5, 20);
        path.lineTo(19, 20);
        break;
    case TransferGlyph::checkCircle:
        path.addEllipse(QRectF(3, 3, 18, 18));
        path.moveTo(8, 12.5);
        path.lineTo(11, 15.5);
        path.lineTo(16.5, 9);
        break;
    case TransferGlyph::error:
        path.addEllipse(QRectF(3, 3, 18, 18));
        path.moveTo(12, 7);
        path.lineTo(12, 13.5);
        path.moveTo(12, 16.5);
        path.lineTo(12, 17);
        break;
    case TransferGlyph::doneAll:
        path.moveTo(2, 12.5);
        path.lineTo(6.5, 17);
        path.lineTo(15, 7);
        path.moveTo(9.5, 16);
        path.lineTo(10.5, 17);
        path.lineTo(19.5, 7);
        break;
    case TransferGlyph::sweep:
        path.moveTo(20, 3);
        path.lineTo(12, 11);
        path.moveTo(10, 10);
        path.lineTo(14, 14);
        path.lineTo(9, 21);
        path.lineTo(3, 15);
        path.closeSubpath();
        break;
    case TransferGlyph::inbox:
        path.addRoundedRect(QRectF(4, 4, 16, 16), 2, 2);
        path.moveTo(4, 14);
        path.lineTo(8.5, 14);
        path.lineTo(9.5, 16.5);
        path.lineTo(14.5, 16.5);
        path.lineTo(15.5, 14);
        path.lineTo(20, 14);
        break;
    case TransferGlyph::expandLess:
        path.moveTo(7, 14.5);
        path.lineTo(12, 9.5);
        path.lineTo(17, 14.5);
        break;
    case TransferGlyph::expandMore:
        path.moveTo(7, 9.5);
        path.lineTo(12, 14.5);
        path.lineTo(17, 9.5);
        break;
    case TransferGlyph::close:
        path.moveTo(6, 6);
        path.lineTo(18, 18);
        path.moveTo(18, 6);
        path.lineTo(6, 18);
        break;
    }
    return path;
}

} // namespace

void paintTransferGlyph(QPainter& painter, const QRectF& rect, TransferGlyph glyph, const QColor& color)
{
    GlyphPainting::paintPath(painter, rect, glyphPath(glyph), color);
}

QIcon transferGlyphIcon(TransferGlyph glyph, const QColor& color, int size)
{
    return GlyphPainting::icon([glyph](QPainter& painter, const QRectF& rect,
                                       const QColor& shade) { paintTransferGlyph(painter, rect, glyph, shade); },
                               color, size);
}
