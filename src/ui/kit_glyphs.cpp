#include "ui/kit_glyphs.h"

#include "ui/transfer_glyphs.h"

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
    const qreal side = std::min(rect.width(), rect.height());
    if (side <= 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
    painter.scale(side / 24.0, side / 24.0);
    painter.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(glyphPath(glyph));
    painter.restore();
}

QIcon kitGlyphIcon(KitGlyph glyph, const QColor& color, int size)
{
    QIcon icon;
    for (const auto& [mode, alpha] : {std::pair{QIcon::Normal, 1.0}, std::pair{QIcon::Disabled, 0.38}}) {
        QPixmap pixmap(size * 2, size * 2);
        pixmap.setDevicePixelRatio(2.0);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        QColor shade = color;
        shade.setAlphaF(shade.alphaF() * static_cast<float>(alpha));
        paintKitGlyph(painter, QRectF(0, 0, size, size), glyph, shade);
        painter.end();
        icon.addPixmap(pixmap, mode);
    }
    return icon;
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
