#include "ui/kit_glyphs.h"

#include "ui/glyph_painting.h"
#include "ui/transfer_glyphs.h"

#include <cmath>

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <utility>

namespace {

const QRectF kRing(3, 3, 18, 18);

// A cloud outline on the 24 grid.
void addCloud(QPainterPath& path)
{
    path.moveTo(7, 19);
    path.cubicTo(4, 19, 2.5, 17, 2.5, 15);
    path.cubicTo(2.5, 12.8, 4.2, 11, 6.4, 11);
    path.cubicTo(7, 7.6, 9.4, 5.5, 12.3, 5.5);
    path.cubicTo(15.4, 5.5, 17.8, 7.8, 18.1, 10.9);
    path.cubicTo(20.1, 11.1, 21.5, 12.9, 21.5, 15);
    path.cubicTo(21.5, 17.2, 19.7, 19, 17.5, 19);
    path.closeSubpath();
}

QPainterPath glyphPath(KitGlyph glyph)
{
    QPainterPath path;
    switch (glyph) {
    case KitGlyph::info:
        path.addEllipse(kRing);
        path.moveTo(12, 11);
        path.lineTo(12, 17);
        path.moveTo(12, 7.5);
        path.lineTo(12, 8);
        break;
    case KitGlyph::cloudOff:
        addCloud(path);
        path.moveTo(3, 3);
        path.lineTo(21, 21);
        break;
    case KitGlyph::cloudDone:
        addCloud(path);
        path.moveTo(8.5, 13);
        path.lineTo(11, 15.5);
        path.lineTo(15.5, 11);
        break;
    case KitGlyph::deleteForever:
        path.moveTo(4, 6);
        path.lineTo(20, 6);
        path.moveTo(9, 6);
        path.lineTo(9, 3.5);
        path.lineTo(15, 3.5);
        path.lineTo(15, 6);
        path.moveTo(6, 6);
        path.lineTo(7, 20.5);
        path.lineTo(17, 20.5);
        path.lineTo(18, 6);
        path.moveTo(9.5, 10.5);
        path.lineTo(14.5, 15.5);
        path.moveTo(14.5, 10.5);
        path.lineTo(9.5, 15.5);
        break;
    case KitGlyph::refresh:
        path.arcMoveTo(QRectF(4, 4, 16, 16), 45);
        path.arcTo(QRectF(4, 4, 16, 16), 45, 300);
        path.moveTo(18.5, 3.5);
        path.lineTo(18.5, 8.5);
        path.lineTo(13.5, 8.5);
        break;
    case KitGlyph::chevronRight:
        path.moveTo(9.5, 6);
        path.lineTo(15.5, 12);
        path.lineTo(9.5, 18);
        break;
    case KitGlyph::search:
        path.addEllipse(QRectF(4, 4, 11, 11));
        path.moveTo(13.5, 13.5);
        path.lineTo(20, 20);
        break;
    case KitGlyph::lockOpen:
        path.addRoundedRect(QRectF(5, 10.5, 14, 10), 2, 2);
        path.moveTo(8, 10.5);
        path.lineTo(8, 7);
        path.cubicTo(8, 4.8, 9.8, 3, 12, 3);
        path.cubicTo(14.2, 3, 16, 4.8, 16, 7);
        path.moveTo(12, 14.5);
        path.lineTo(12, 16.5);
        break;
    case KitGlyph::noEncryption:
        path.addRoundedRect(QRectF(5, 10.5, 14, 10), 2, 2);
        path.moveTo(8, 10.5);
        path.lineTo(8, 7);
        path.cubicTo(8, 4.8, 9.8, 3, 12, 3);
        path.cubicTo(14.2, 3, 16, 4.8, 16, 7);
        path.lineTo(16, 10.5);
        path.moveTo(3, 3);
        path.lineTo(21, 21);
        break;
    case KitGlyph::radioUnchecked:
        path.addEllipse(kRing);
        break;
    case KitGlyph::cancel:
        path.addEllipse(kRing);
        path.moveTo(9, 9);
        path.lineTo(15, 15);
        path.moveTo(15, 9);
        path.lineTo(9, 15);
        break;
    case KitGlyph::chatBubble:
        path.moveTo(4, 4.5);
        path.lineTo(20, 4.5);
        path.lineTo(20, 16);
        path.lineTo(8, 16);
        path.lineTo(4, 20);
        path.closeSubpath();
        break;
    case KitGlyph::campaign:
        path.moveTo(4, 9);
        path.lineTo(9, 9);
        path.lineTo(16, 5);
        path.lineTo(16, 19);
        path.lineTo(9, 15);
        path.lineTo(4, 15);
        path.closeSubpath();
        path.moveTo(19, 12);
        path.lineTo(21, 12);
        break;
    case KitGlyph::forum:
        path.moveTo(3, 3.5);
        path.lineTo(15, 3.5);
        path.lineTo(15, 12);
        path.lineTo(7, 12);
        path.lineTo(3, 15.5);
        path.closeSubpath();
        path.moveTo(18, 7.5);
        path.lineTo(21, 7.5);
        path.lineTo(21, 20.5);
        path.lineTo(17.5, 17);
        path.lineTo(8, 17);
        path.lineTo(8, 15);
        break;
    case KitGlyph::accountCircle:
        path.addEllipse(kRing);
        path.addEllipse(QRectF(9, 6.5, 6, 6));
        path.moveTo(6.5, 18);
        path.cubicTo(8, 15.5, 16, 15.5, 17.5, 18);
        break;
    case KitGlyph::adminPanel:
        path.moveTo(12, 2.5);
        path.lineTo(19.5, 5.5);
        path.lineTo(19.5, 11);
        path.cubicTo(19.5, 15.5, 16.5, 19.5, 12, 21.5);
        path.cubicTo(7.5, 19.5, 4.5, 15.5, 4.5, 11);
        path.lineTo(4.5, 5.5);
        path.closeSubpath();
        path.moveTo(9, 12);
        path.lineTo(11.2, 14.2);
        path.lineTo(15.2, 10);
        break;
    case KitGlyph::settings:
        path.addEllipse(QRectF(9, 9, 6, 6));
        for (int i = 0; i < 8; ++i) {
            const double angle = i * M_PI / 4.0;
            path.moveTo(12 + 5.5 * std::cos(angle), 12 + 5.5 * std::sin(angle));
            path.lineTo(12 + 8.5 * std::cos(angle), 12 + 8.5 * std::sin(angle));
        }
        path.addEllipse(QRectF(6.5, 6.5, 11, 11));
        break;
    case KitGlyph::groups:
        path.addEllipse(QRectF(9.5, 5, 5, 5));
        path.moveTo(6.5, 19);
        path.cubicTo(6.5, 14, 17.5, 14, 17.5, 19);
        path.addEllipse(QRectF(3, 8, 3.5, 3.5));
        path.addEllipse(QRectF(17.5, 8, 3.5, 3.5));
        path.moveTo(2, 17);
        path.cubicTo(2, 14.5, 4, 13.5, 6, 14);
        path.moveTo(22, 17);
        path.cubicTo(22, 14.5, 20, 13.5, 18, 14);
        break;
    case KitGlyph::personAdd:
        path.addEllipse(QRectF(5.5, 4, 7, 7));
        path.moveTo(2.5, 20);
        path.cubicTo(2.5, 14, 15.5, 14, 15.5, 20);
        path.moveTo(19, 8);
        path.lineTo(19, 14);
        path.moveTo(16, 11);
        path.lineTo(22, 11);
        break;
    case KitGlyph::person:
        path.addEllipse(QRectF(8, 4, 8, 8));
        path.moveTo(4.5, 20);
        path.cubicTo(4.5, 13.5, 19.5, 13.5, 19.5, 20);
        break;
    case KitGlyph::block:
        path.addEllipse(kRing);
        path.moveTo(5.6, 5.6);
        path.lineTo(18.4, 18.4);
        break;
    case KitGlyph::errorOutline:
    case KitGlyph::checkCircle:
    case KitGlyph::close:
        break;
    }
    return path;
}

} // namespace

void paintKitGlyph(QPainter& painter, const QRectF& rect, KitGlyph glyph, const QColor& color)
{
    // The symbols the transfer views already draw keep one shape everywhere.
    switch (glyph) {
    case KitGlyph::errorOutline:
        paintTransferGlyph(painter, rect, TransferGlyph::error, color);
        return;
    case KitGlyph::checkCircle:
        paintTransferGlyph(painter, rect, TransferGlyph::checkCircle, color);
        return;
    case KitGlyph::close:
        paintTransferGlyph(painter, rect, TransferGlyph::close, color);
        return;
    default:
        break;
    }
    GlyphPainting::paintPath(painter, rect, glyphPath(glyph), color);
}

void paintKitGlyphFilled(QPainter& painter, const QRectF& rect, KitGlyph glyph, const QColor& color)
{
    GlyphPainting::paintPath(painter, rect, glyphPath(glyph), color, 2.0, 0.35f);
}

QIcon kitGlyphIcon(KitGlyph glyph, const QColor& color, int size)
{
    return GlyphPainting::icon([glyph](QPainter& painter, const QRectF& rect,
                                       const QColor& shade) { paintKitGlyph(painter, rect, glyph, shade); },
                               color, size);
}

void paintTintedIcon(QPainter& painter, const QRect& rect, const QIcon& icon, const QColor& color)
{
    if (icon.isNull() || rect.isEmpty()) return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QPixmap pixmap = icon.pixmap(rect.size(), ratio);
    if (pixmap.isNull()) return;
    {
        QPainter tint(&pixmap);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(QRect(QPoint(0, 0), pixmap.size()), color);
    }
    const QSizeF shown = pixmap.deviceIndependentSize();
    const QPointF topLeft(rect.x() + (rect.width() - shown.width()) / 2,
                          rect.y() + (rect.height() - shown.height()) / 2);
    painter.drawPixmap(topLeft, pixmap);
}
