#pragma once

#include "models/sticker_records.h"

#include <QAbstractButton>

// A choice chip of the pack strip: the pack's icon at 20 px (its icon file,
// else its first sticker, else a note symbol) and its name on one line.
class StickerPackChip : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int kMaxNameWidth = 140;

    explicit StickerPackChip(const StickerPack& pack, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_icon = nullptr;
    QString m_name;
};
