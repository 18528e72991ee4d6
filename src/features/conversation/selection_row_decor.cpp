/*
 * Works out and paints the selection look of a message row from its rectangle and context alone,
 * keeping no state. The width, the indicator's place and the painting use the same constants, so
 * the circle stays inside the slot that leadingWidth reserves.
 */
#include "features/conversation/selection_row_decor.h"

#include "ui/kit_glyphs.h"
#include "ui/symbol_icons.h"

#include <QPainter>

// In selection mode this is 3 + 10 + 22 + 2 = 37 px. The bar's width is counted for unselected
// rows too, so selecting a row does not shift its message.
int SelectionRowDecor::leadingWidth(const MessageRowContext& context)
{
    return context.selectionMode ? kBorder + kInsetLeft + kIndicator + kInsetRight : 0;
}

QRect SelectionRowDecor::indicatorRect(const QRect& row, const MessageRowContext& context)
{
    if (!context.selectionMode) return {};
    // For a row at (0, 100) that is 60 high, the circle's square starts at (13, 119).
    return {row.left() + kBorder + kInsetLeft, row.top() + (row.height() - kIndicator) / 2, kIndicator, kIndicator};
}

void SelectionRowDecor::paint(QPainter& painter, const QRect& row, const MessageRowContext& context,
                              const Colors& colors)
{
    if (!context.selectionMode) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (context.selected) {
        QColor fill = colors.primary;
        fill.setAlphaF(kFill);
        painter.fillRect(row, fill);
        painter.fillRect(QRect(row.left(), row.top(), kBorder, row.height()), colors.primary);
    }
    const QRectF circle = QRectF(indicatorRect(row, context)).adjusted(1, 1, -1, -1); // inside the 2 px border
    if (context.selected) {
        // A soft shadow one pixel below the filled circle.
        for (int ring = 3; ring >= 1; --ring) {
            QColor shade = colors.primary;
            // The widest ring is drawn first and faintest, at 0.07, and the narrowest last at
            // 0.14; where they overlap they add up, so the shadow fades outwards.
            shade.setAlphaF(0.28 / (ring + 1));
            painter.setPen(Qt::NoPen);
            painter.setBrush(shade);
            painter.drawEllipse(circle.translated(0, 1).adjusted(-ring, -ring, ring, ring));
        }
        painter.setPen(QPen(colors.primary, 2));
        painter.setBrush(colors.primary);
        painter.drawEllipse(circle);
        const QRectF check(circle.center().x() - kCheck / 2.0, circle.center().y() - kCheck / 2.0, kCheck, kCheck);
        Symbols::paint(painter, check, kitGlyphSymbol(KitGlyph::check), colors.onPrimary);
    } else {
        QColor ring = colors.outline;
        // Scales the colour's own alpha instead of replacing it: an outline at 0.5 is drawn at
        // 0.35.
        ring.setAlphaF(0.7 * ring.alphaF());
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle);
    }
    painter.restore();
}
