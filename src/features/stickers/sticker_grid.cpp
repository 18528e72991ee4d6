/*
 * Places tiles by hand in rows of square cells, without a layout object. The cell side comes from
 * the width alone, and heightForWidth and resizeEvent share that calculation, so the height asked
 * for fits the places given. The size policy makes a surrounding layout ask for the height at its
 * width.
 */
#include "features/stickers/sticker_grid.h"

#include "features/stickers/drag_scroll.h"
#include "features/stickers/sticker_tile.h"

#include <QScrollArea>

StickerGrid::StickerGrid(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("stickerGrid"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void StickerGrid::addTile(StickerTile* tile)
{
    tile->setParent(this);
    m_tiles.append(tile);
    tile->show();
    updateGeometry();
}

int StickerGrid::cellSize(int width) const
{
    // At width 360 this is (360 - 24 - 32) / 5 = 60, and the 4 px left over stay at the right. The
    // lower bound keeps cells from vanishing in a very narrow grid.
    return std::max(1, (width - 2 * kMargin - (kColumns - 1) * kSpacing) / kColumns);
}

int StickerGrid::heightForWidth(int width) const
{
    // Rounds up: 6 tiles give (6 + 4) / 5 = 2 rows, which at width 360 need 24 + 120 + 8 = 152.
    const int rows = (static_cast<int>(m_tiles.size()) + kColumns - 1) / kColumns;
    if (rows == 0) return 2 * kMargin;
    return 2 * kMargin + rows * cellSize(width) + (rows - 1) * kSpacing;
}

QSize StickerGrid::sizeHint() const
{
    const int width = 360;
    return {width, heightForWidth(width)};
}

void StickerGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int cell = cellSize(width());
    for (int i = 0; i < m_tiles.size(); ++i) {
        const int row = i / kColumns;
        const int column = i % kColumns;
        m_tiles[i]->setGeometry(kMargin + column * (cell + kSpacing), kMargin + row * (cell + kSpacing), cell, cell);
    }
}

QScrollArea* StickerGrid::scrolling(StickerGrid* grid, QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setObjectName(QStringLiteral("stickerGridScroll"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    area->setWidget(grid);
    // Must follow setWidget, which turns the fill on.
    grid->setAutoFillBackground(false);
    enableDragScroll(area);
    return area;
}
