/*
 * Keeps a column of cards in step with a list of packs and turns a drag on a card's handle into a
 * request for a new order. setPacks reuses cards by pack id and builds new ones where the shown
 * content differs. A drag runs through startDrag, moveDrag and finishDrag over shared lift state,
 * which endLift clears. A drop leaves m_cards and the layout order as they are, so a new order
 * shows once setPacks is called with it.
 */
#include "features/stickers/owned_pack_list.h"

#include "features/stickers/owned_pack_card.h"

#include <QGraphicsDropShadowEffect>
#include <QHash>
#include <QVBoxLayout>

namespace {

// What makes a card worth building again: anything it shows.
QString ownedCardSignature(const StickerPack& pack)
{
    // The separator keeps neighbouring parts apart: name "ab" with description "c" must not equal
    // name "a" with description "bc".
    QStringList parts{pack.name, pack.description};
    for (const StickerItem& sticker : pack.stickers)
        parts << sticker.fileHash + u'/' + sticker.fileType;
    return parts.join(QChar(0x1f));
}

} // namespace

OwnedPackList::OwnedPackList(OnRemove onRemove, QWidget* parent) : QWidget(parent), m_onRemove(std::move(onRemove))
{
    setObjectName(QStringLiteral("ownedPackList"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(16, 0, 16, 16);
    m_layout->setSpacing(8);
    m_layout->addStretch(1);
}

void OwnedPackList::setPacks(const QList<OwnedStickerPack>& packs)
{
    // A running drag holds an index and centres that describe the old cards, so it ends before the
    // list changes.
    endLift();
    QHash<QString, OwnedPackCard*> kept;
    for (OwnedPackCard* card : std::as_const(m_cards)) {
        m_layout->removeWidget(card);
        kept.insert(card->pack().id, card);
    }
    m_cards.clear();
    for (const OwnedStickerPack& owned : packs) {
        OwnedPackCard* card = kept.take(owned.packId);
        if (card && ownedCardSignature(card->pack()) != ownedCardSignature(owned.pack)) {
            kept.insert(owned.packId, card); // dropped below
            card = nullptr;
        }
        if (!card) {
            const StickerPack pack = owned.pack;
            QPointer<OwnedPackList> self(this);
            card = new OwnedPackCard(
                pack,
                [self, pack] {
                    if (self && self->m_onRemove) self->m_onRemove(pack);
                },
                this);
            connect(card, &OwnedPackCard::dragStarted, this, [this, card](QPointF pos) { startDrag(card, pos); });
            connect(card, &OwnedPackCard::dragMoved, this, [this, card](QPointF pos) { moveDrag(card, pos); });
            connect(card, &OwnedPackCard::dragFinished, this, [this, card](QPointF pos) { finishDrag(card, pos); });
        }
        // The last layout item is the stretch, so count() - 1 puts each card just above it: with
        // two cards placed, count is 3 and the next goes in at 2.
        m_layout->insertWidget(m_layout->count() - 1, card);
        card->show();
        m_cards << card;
    }
    // Left here are cards of packs no longer listed and cards replaced above. Deletion waits for
    // the event loop, in case a card's own signal led here.
    for (OwnedPackCard* gone : std::as_const(kept)) {
        gone->hide();
        gone->deleteLater();
    }
}

void OwnedPackList::startDrag(OwnedPackCard* card, QPointF globalPos)
{
    m_dragIndex = int(m_cards.indexOf(card));
    if (m_dragIndex < 0) return;
    m_dragged = card;
    m_dragStartY = globalPos.y();
    m_dragTop = card->y();
    m_restingMids.clear();
    // Measured once, before the card moves; the indexes match m_cards.
    for (OwnedPackCard* each : std::as_const(m_cards))
        m_restingMids << each->geometry().center().y();
    // Lifted while it moves.
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 90));
    card->setGraphicsEffect(shadow);
    card->raise();
}

void OwnedPackList::moveDrag(OwnedPackCard* card, QPointF globalPos)
{
    if (card != m_dragged) return;
    // Counted from the start of the drag, not from the last move, so rounding does not add up.
    // Half the card may stick out: one 80 high in a list 400 high stays between -40 and 360.
    const int top = m_dragTop + qRound(globalPos.y() - m_dragStartY);
    card->move(card->x(), std::clamp(top, -card->height() / 2, height() - card->height() / 2));
}

void OwnedPackList::finishDrag(OwnedPackCard* card, QPointF globalPos)
{
    if (card != m_dragged || m_dragIndex < 0) {
        endLift();
        return;
    }
    const int oldIndex = m_dragIndex;
    const int mid = m_dragTop + qRound(globalPos.y() - m_dragStartY) + card->height() / 2;
    int above = 0; // the other cards that end up above it
    for (int i = 0; i < m_restingMids.size(); ++i) {
        if (i != oldIndex && m_restingMids.at(i) < mid) ++above;
    }
    endLift();
    // The card was moved by hand, so the layout has to be forced to put it back in its slot,
    // before the signal goes out.
    m_layout->invalidate();
    m_layout->activate();
    if (above == oldIndex) return;
    // With centres 40, 120 and 200, card 0 dropped at 130 has one card above it and reports (0,
    // 2), since its own old slot still counts. Card 2 dropped at 50 reports (2, 1).
    Q_EMIT reorderRequested(oldIndex, above > oldIndex ? above + 1 : above);
}

void OwnedPackList::endLift()
{
    // Taking the effect off also deletes it, so the shadow needs no cleanup of its own.
    if (m_dragged) m_dragged->setGraphicsEffect(nullptr);
    m_dragged = nullptr;
    m_dragIndex = -1;
    m_restingMids.clear();
}
