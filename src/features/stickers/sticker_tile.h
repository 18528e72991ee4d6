#pragma once

#include "models/sticker_records.h"

#include <QAbstractButton>

class StickerImage;

// One cell of a sticker grid: the sticker 4 px inside a square with rounded
// corners (on the middle surface colour when framed), rounded press feedback
// and the sticker's name (or its slug) as tooltip. Clicks do not take the
// keyboard focus, so a composer's field keeps its caret.
class StickerTile : public QAbstractButton
{
    Q_OBJECT
public:
    StickerTile(const QString& fileHash, const QString& fileType, bool framed, QWidget* parent = nullptr);
    // A cell of a pack's grid: framed, with the tooltip.
    StickerTile(const StickerItem& sticker, QWidget* parent = nullptr);

    StickerImage* image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    StickerImage* m_image = nullptr;
    bool m_framed = false;
    bool m_hovered = false;
};
