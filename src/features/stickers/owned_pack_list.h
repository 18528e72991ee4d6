#pragma once

#include "models/sticker_records.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class OwnedPackCard;
class QVBoxLayout;

// The user's collection as a column of cards that can be put in another order
// by dragging a card's handle. A drop reports the card's old position and the
// position in the old order before which it was dropped (so a card dropped
// below the card after it reports old + 2); the owner decides the new order.
class OwnedPackList : public QWidget
{
    Q_OBJECT
public:
    using OnRemove = std::function<void(const StickerPack&)>;

    explicit OwnedPackList(OnRemove onRemove, QWidget* parent = nullptr);

    // Shows the packs in this order. Cards of packs shown before are kept (with
    // their open or closed sticker strip) unless the pack changed.
    void setPacks(const QList<OwnedStickerPack>& packs);
    QList<OwnedPackCard*> cards() const { return m_cards; }
    // The card being dragged; null when none.
    OwnedPackCard* draggedCard() const { return m_dragged; }

Q_SIGNALS:
    void reorderRequested(int oldIndex, int newIndex);

private:
    void startDrag(OwnedPackCard* card, QPointF globalPos);
    void moveDrag(OwnedPackCard* card, QPointF globalPos);
    void finishDrag(OwnedPackCard* card, QPointF globalPos);
    void endLift();

    OnRemove m_onRemove;
    QVBoxLayout* m_layout = nullptr;
    QList<OwnedPackCard*> m_cards;
    QPointer<OwnedPackCard> m_dragged;
    int m_dragIndex = -1;
    int m_dragTop = 0;
    double m_dragStartY = 0.0;
    QList<int> m_restingMids; // the cards' vertical centres when the drag started
};
