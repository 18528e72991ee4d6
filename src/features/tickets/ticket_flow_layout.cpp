/*
 * Lays items out in rows that wrap at the width given. One pass, arrange(), serves both steps:
 * heightForWidth() runs it to measure and setGeometry() runs it again to place, so both follow the
 * same wrapping rules. The layout owns the items it is handed and deletes those still in it at the
 * end.
 */
#include "features/tickets/ticket_flow_layout.h"

#include <QWidget>

#include <algorithm>

TicketFlowLayout::TicketFlowLayout(int horizontalSpacing, int verticalSpacing, QWidget* parent)
    : QLayout(parent), m_hSpacing(horizontalSpacing), m_vSpacing(verticalSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

TicketFlowLayout::~TicketFlowLayout()
{
    // takeAt(0) returns null once the list is empty, which ends the loop. Deleting a widget's item
    // leaves the widget itself to its parent.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void TicketFlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

int TicketFlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem* TicketFlowLayout::itemAt(int index) const
{
    return m_items.value(index);
}

QLayoutItem* TicketFlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations TicketFlowLayout::expandingDirections() const
{
    return {};
}

bool TicketFlowLayout::hasHeightForWidth() const
{
    return true;
}

int TicketFlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

void TicketFlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

QSize TicketFlowLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint();
        // Spacing goes between items only: hints of 50 and 30 with a spacing of 6 give 86.
        width += hint.width() + (width > 0 ? m_hSpacing : 0);
        height = std::max(height, hint.height());
    }
    return QSize(width, height);
}

QSize TicketFlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem* item : m_items) {
        if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
    }
    return size;
}

int TicketFlowLayout::arrange(const QRect& rect, bool place) const
{
    int x = rect.x();
    int y = rect.y();
    int lineHeight = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty()) continue;
        QSize hint = item->sizeHint();
        hint.setWidth(std::min(hint.width(), std::max(rect.width(), 1)));
        // The first item of a line is never wrapped. right() is x + width - 1, hence the + 1: in a
        // width of 100 with a spacing of 6, a 60 wide item puts the next at 66, where 34 still
        // fits and 35 wraps.
        if (x > rect.x() && x + hint.width() > rect.right() + 1) {
            x = rect.x();
            y += lineHeight + m_vSpacing;
            lineHeight = 0;
        }
        if (place) item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + m_hSpacing;
        lineHeight = std::max(lineHeight, hint.height());
    }
    return y + lineHeight - rect.y();
}
