#pragma once

#include <QList>
#include <QWidget>

class QScrollArea;
class StickerTile;

// Square cells in five columns, 8 px apart and 12 px from the edges, as tall
// as its cells need at the width it gets.
class StickerGrid : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kColumns = 5;
    static constexpr int kSpacing = 8;
    static constexpr int kMargin = 12;

    explicit StickerGrid(QWidget* parent = nullptr);

    void addTile(StickerTile* tile);
    const QList<StickerTile*>& tiles() const { return m_tiles; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // The grid in a vertical scroll area that also scrolls by dragging.
    static QScrollArea* scrolling(StickerGrid* grid, QWidget* parent);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int cellSize(int width) const;

    QList<StickerTile*> m_tiles;
};
