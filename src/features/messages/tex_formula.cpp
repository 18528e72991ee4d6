/*
 * Combines typeset boxes into larger ones by copying their items, then draws the flat result with
 * a painter.
 */
#include "features/messages/tex_formula.h"

#include <QPainter>

void TexFormula::place(const TexFormula& other, double x, double shiftUp)
{
    // Qt's y axis points down, so raising means subtracting. Placing a box of ascent 5 and descent
    // 2 with shiftUp 4 needs ascent 9 and descent -2; the maxima below never shrink the extent.
    const QPointF offset(x, -shiftUp);
    for (Item item : other.items) {
        item.position += offset;
        item.line.translate(offset);
        item.path.translate(offset);
        items.append(item);
    }
    width = qMax(width, x + other.width);
    ascent = qMax(ascent, other.ascent + shiftUp);
    descent = qMax(descent, other.descent - shiftUp);
}

void TexFormula::paint(QPainter& painter, const QPointF& topLeft, const QColor& color) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Items are stored relative to the baseline, which lies one ascent below the top edge.
    painter.translate(topLeft.x(), topLeft.y() + ascent);
    for (const Item& item : items) {
        switch (item.kind) {
        case Item::Kind::Text:
            painter.setPen(color);
            painter.setFont(item.font);
            painter.drawText(item.position, item.text);
            break;
        case Item::Kind::Line:
            painter.setPen(QPen(color, item.thickness, Qt::SolidLine, Qt::FlatCap));
            painter.drawLine(item.line);
            break;
        case Item::Kind::Path:
            painter.setPen(QPen(color, item.thickness, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            // Keeps open paths such as a root sign from being filled.
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(item.path);
            break;
        }
    }
    painter.restore();
}
