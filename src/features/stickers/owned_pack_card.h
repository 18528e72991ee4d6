#pragma once

#include "features/stickers/rounded_panel.h"
#include "models/sticker_records.h"

#include <QList>
#include <QPointF>

#include <functional>

class ElidedLabel;
class QPropertyAnimation;
class QScrollArea;
class QToolButton;
class StickerImage;

// One pack of the user's collection: a drag handle, the name and description,
// a button that opens a strip of all its stickers and one that takes the pack
// out of the collection. The handle's drag is reported by the signals; the
// list moves the card.
class OwnedPackCard : public RoundedPanel
{
    Q_OBJECT
public:
    static constexpr int kStripHeight = 64;
    static constexpr int kStripBottom = 12;
    static constexpr int kExpandMs = 200;

    OwnedPackCard(const StickerPack& pack, std::function<void()> onRemove, QWidget* parent = nullptr);

    const StickerPack& pack() const { return m_pack; }
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    QWidget* dragHandle() const { return m_handle; }
    QToolButton* expandButton() const { return m_expand; }
    QToolButton* removeButton() const { return m_remove; }
    ElidedLabel* nameLabel() const { return m_name; }
    ElidedLabel* descriptionLabel() const { return m_description; } // null when there is none
    // The box that opens and closes around the sticker strip; null for a pack without stickers.
    QWidget* stripHolder() const { return m_stripHolder; }
    const QList<StickerImage*>& stripImages() const { return m_stripImages; }

Q_SIGNALS:
    void dragStarted(QPointF globalPos);
    void dragMoved(QPointF globalPos);
    void dragFinished(QPointF globalPos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildStrip();
    void showExpandState();

    StickerPack m_pack;
    bool m_expanded = false;
    bool m_dragging = false;
    QWidget* m_handle = nullptr;
    ElidedLabel* m_name = nullptr;
    ElidedLabel* m_description = nullptr;
    QToolButton* m_expand = nullptr;
    QToolButton* m_remove = nullptr;
    QWidget* m_stripHolder = nullptr;
    QScrollArea* m_strip = nullptr;
    QList<StickerImage*> m_stripImages;
    QPropertyAnimation* m_animation = nullptr;
};
