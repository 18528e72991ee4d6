/*
 * Draws glyph paths given in 24-unit coordinates at any size, and renders a paint function into
 * the pixmaps of an icon.
 */
#include "ui/glyph_painting.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <utility>

namespace GlyphPainting {

void paintPath(QPainter& painter, const QRectF& rect, const QPainterPath& path, const QColor& color, qreal strokeWidth,
               std::optional<float> fillAlpha)
{
    const qreal side = std::min(rect.width(), rect.height());
    if (side <= 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Centres the square: a 40 by 20 rectangle has side 20, so the origin moves 10 to the right
    // and the scale is 20/24. The pen scales too, making a stroke of 2 about 1.7 wide.
    painter.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
    painter.scale(side / 24.0, side / 24.0);
    painter.setPen(QPen(color, strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (fillAlpha) {
        QColor fill = color;
        // Multiplied by the colour's own alpha, so a dimmed colour dims its fill as well.
        fill.setAlphaF(fill.alphaF() * *fillAlpha);
        painter.setBrush(fill);
    } else {
        painter.setBrush(Qt::NoBrush);
    }
    painter.drawPath(path);
    painter.restore();
}

QIcon icon(const std::function<void(QPainter&, const QRectF&, const QColor&)>& paint, const QColor& color, int size)
{
    QIcon result;
    for (const auto& [mode, alpha] : {std::pair{QIcon::Normal, 1.0f}, std::pair{QIcon::Disabled, 0.38f}}) {
        QPixmap pixmap(size * 2, size * 2);
        pixmap.setDevicePixelRatio(2.0);
        // A new pixmap's contents are undefined until filled.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        QColor shade = color;
        shade.setAlphaF(shade.alphaF() * alpha);
        paint(painter, QRectF(0, 0, size, size), shade);
        painter.end();
        result.addPixmap(pixmap, mode);
    }
    return result;
}

} // namespace GlyphPainting
