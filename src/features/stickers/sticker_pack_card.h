#pragma once

#include "models/sticker_records.h"
#include "ui/clickable_frame.h"

class QLabel;

// One pack of the user's own packs: its icon in a 44 px box, the name, the
// line "{count} stickers  :{prefix}:" and a chevron. A click or Enter opens it.
class StickerPackCard : public ClickableFrame
{
    Q_OBJECT
public:
    explicit StickerPackCard(const StickerPack& pack, QWidget* parent = nullptr);

    const StickerPack& pack() const { return m_pack; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* subtitleLabel() const { return m_subtitle; }

    // The pack's picture: the icon's sticker, or the sticker symbol without one.
    static QWidget* packIcon(const StickerPack& pack, int size, int radius, QWidget* parent);

Q_SIGNALS:
    void activated();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StickerPack m_pack;
    QLabel* m_name = nullptr;
    QLabel* m_subtitle = nullptr;
};
