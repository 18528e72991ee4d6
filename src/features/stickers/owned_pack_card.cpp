/*
 * Builds the card for a pack in the user's collection: a row with drag handle, texts and buttons,
 * above a sticker strip that slides open and shut. Expanding is handled inside the card by
 * animating the maximum height of a holder around the strip. Dragging and removing are only
 * reported, through signals with global positions and through a callback, so moving or deleting
 * the card is up to its owner. A pack without stickers has no strip, yet still keeps an expanded
 * state.
 */
#include "features/stickers/owned_pack_card.h"

#include "base/app_localizations.h"
#include "features/messages/stickers/sticker_image.h"
#include "features/stickers/sticker_market_glyphs.h"
#include "ui/elided_label.h"
#include "ui/kit_icon.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kOwnedCellWidth = 52;
constexpr int kOwnedCellGap = 8;
constexpr int kOwnedSidePadding = 16;

// The buttons show only an icon, so the tip also serves as the accessible name.
QToolButton* ownedCardButton(const QIcon& icon, const QString& tip, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(icon);
    button->setIconSize(QSize(22, 22));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

OwnedPackCard::OwnedPackCard(const StickerPack& pack, std::function<void()> onRemove, QWidget* parent)
    : RoundedPanel(KitRole::surfaceContainerHighest, 16, parent), m_pack(pack)
{
    setObjectName(QStringLiteral("ownedPackCard"));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* row = new QHBoxLayout();
    row->setContentsMargins(kOwnedSidePadding, 8, 8, 8);
    row->setSpacing(12);
    m_handle = new QWidget(this);
    m_handle->setObjectName(QStringLiteral("ownedPackDragHandle"));
    m_handle->setFixedSize(28, 40);
    m_handle->setCursor(Qt::OpenHandCursor);
    m_handle->setToolTip(l10n.stickerMarketDragHandle());
    auto* handleLayout = new QVBoxLayout(m_handle);
    handleLayout->setContentsMargins(0, 0, 0, 0);
    handleLayout->addWidget(
        new KitIcon(stickerMarketIcon(StickerMarketGlyph::dragHandle), 24, KitRole::onSurfaceVariant, m_handle), 0,
        Qt::AlignCenter);
    // Sends the handle's mouse events through eventFilter() below, so the handle needs no class of
    // its own.
    m_handle->installEventFilter(this);
    row->addWidget(m_handle, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    m_name = new ElidedLabel(this);
    m_name->setObjectName(QStringLiteral("ownedPackName"));
    m_name->setText(m_pack.name);
    texts->addWidget(m_name);
    if (!m_pack.description.isEmpty()) {
        m_description = new ElidedLabel(this);
        m_description->setObjectName(QStringLiteral("ownedPackDescription"));
        m_description->setText(m_pack.description);
        m_description->setColor(KitStyle::color(this, KitRole::onSurfaceVariant));
        texts->addWidget(m_description);
    }
    row->addLayout(texts, 1);

    m_expand = ownedCardButton(stickerMarketIcon(StickerMarketGlyph::expand), l10n.stickerMarketExpand(),
                               QStringLiteral("ownedPackExpand"), this);
    // The new state is worked out at the click, so one button both opens and closes.
    connect(m_expand, &QToolButton::clicked, this, [this] { setExpanded(!m_expanded); });
    row->addWidget(m_expand, 0, Qt::AlignVCenter);
    m_remove = ownedCardButton(stickerMarketIcon(StickerMarketGlyph::deleteBin, KitRole::error),
                               l10n.stickerMarketRemovePack(), QStringLiteral("ownedPackRemove"), this);
    connect(m_remove, &QToolButton::clicked, this, [onRemove = std::move(onRemove)] {
        // An empty callback is skipped, because calling it would throw.
        if (onRemove) onRemove();
    });
    row->addWidget(m_remove, 0, Qt::AlignVCenter);
    column->addLayout(row);

    // With no stickers neither the holder nor the animation is created; setExpanded() checks the
    // holder before it uses either.
    if (!m_pack.stickers.isEmpty()) column->addWidget(buildStrip());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QWidget* OwnedPackCard::buildStrip()
{
    // The holder's maximum height is what opens and closes; the strip inside keeps its size.
    m_stripHolder = new QWidget(this);
    m_stripHolder->setObjectName(QStringLiteral("ownedPackStrip"));
    // Starts closed. A maximum of zero hides the strip completely, although its own height is
    // fixed.
    m_stripHolder->setMaximumHeight(0);
    m_stripHolder->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* holderLayout = new QVBoxLayout(m_stripHolder);
    // The bottom margin belongs to the height that is revealed: setExpanded() opens to
    // kStripHeight + kStripBottom, so the two places must agree.
    holderLayout->setContentsMargins(kOwnedSidePadding, 0, kOwnedSidePadding, kStripBottom);
    holderLayout->setSpacing(0);

    m_strip = new QScrollArea(m_stripHolder);
    m_strip->setFrameShape(QFrame::NoFrame);
    m_strip->setFixedHeight(kStripHeight);
    m_strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The cells keep their natural width, and a long row scrolls sideways instead of being
    // squeezed.
    m_strip->setWidgetResizable(false);
    m_strip->viewport()->setAutoFillBackground(false);
    auto* cells = new QWidget();
    cells->setAutoFillBackground(false);
    auto* cellRow = new QHBoxLayout(cells);
    cellRow->setContentsMargins(0, 0, 0, 0);
    cellRow->setSpacing(kOwnedCellGap);
    // Unlike a short preview, this creates a picture for every sticker in the pack, even while the
    // strip is closed.
    for (const StickerItem& sticker : std::as_const(m_pack.stickers)) {
        auto* cell = new RoundedPanel(KitRole::surfaceContainerLow, 8, cells);
        cell->setFixedSize(kOwnedCellWidth, kOwnedCellWidth);
        auto* inside = new QVBoxLayout(cell);
        inside->setContentsMargins(0, 0, 0, 0);
        auto* image = new StickerImage(sticker.fileHash, sticker.fileType, cell);
        image->setObjectName(QStringLiteral("ownedPackStripImage"));
        inside->addWidget(image);
        m_stripImages << image;
        cellRow->addWidget(cell, 0, Qt::AlignTop);
    }
    // Done after the cells are in the row, so that the size covers them all. Five stickers need 5
    // * 52 + 4 * 8 = 292 pixels. The scroll area will not resize the widget to fit, but it does
    // take ownership of it.
    cells->adjustSize();
    m_strip->setWidget(cells);
    holderLayout->addWidget(m_strip);

    // Animates the property by name, so each step sets the holder's maximum height and the layout
    // follows.
    m_animation = new QPropertyAnimation(m_stripHolder, "maximumHeight", this);
    m_animation->setDuration(kExpandMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    return m_stripHolder;
}

void OwnedPackCard::setExpanded(bool expanded)
{
    // Repeating the current state must not restart the animation.
    if (m_expanded == expanded) return;
    m_expanded = expanded;
    // Comes before the holder check, so the button changes even on a card without a strip.
    showExpandState();
    if (!m_stripHolder) return;
    const int open = kStripHeight + kStripBottom;
    // Stopping leaves the height where it was, and the next run starts from there. Closing a strip
    // that is only half open therefore continues from the half-open height without a jump.
    m_animation->stop();
    m_animation->setStartValue(m_stripHolder->maximumHeight());
    m_animation->setEndValue(expanded ? open : 0);
    // With reduced motion the final height is set at once. The earlier stop() matters here too,
    // since a running animation would overwrite it.
    if (KitStyle::reducedMotion()) {
        m_stripHolder->setMaximumHeight(expanded ? open : 0);
        return;
    }
    m_animation->start();
}

void OwnedPackCard::showExpandState()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // Icon and tip name what the next click will do, so m_expanded must be updated before this is
    // called.
    m_expand->setIcon(stickerMarketIcon(m_expanded ? StickerMarketGlyph::collapse : StickerMarketGlyph::expand));
    m_expand->setToolTip(m_expanded ? l10n.stickerMarketCollapse() : l10n.stickerMarketExpand());
    m_expand->setAccessibleName(m_expand->toolTip());
}

bool OwnedPackCard::eventFilter(QObject* watched, QEvent* event)
{
    // Events of other watched objects go to the base class. For the handle, returning true
    // consumes the event and false lets the handle process it as usual.
    if (watched != m_handle) return RoundedPanel::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        // This flag gates the other two cases, so dragMoved and dragFinished are emitted only
        // after a dragStarted.
        m_dragging = true;
        m_handle->setCursor(Qt::ClosedHandCursor);
        // Global positions stay meaningful even if the card itself is moved during the drag.
        Q_EMIT dragStarted(mouse->globalPosition());
        return true;
    }
    case QEvent::MouseMove:
        if (!m_dragging) return false;
        Q_EMIT dragMoved(static_cast<QMouseEvent*>(event)->globalPosition());
        return true;
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Releasing another button leaves the drag running; only the left one ends it.
        if (!m_dragging || mouse->button() != Qt::LeftButton) return false;
        // Flag and cursor are reset before the signal, so a connected slot finds the card no
        // longer dragging.
        m_dragging = false;
        m_handle->setCursor(Qt::OpenHandCursor);
        Q_EMIT dragFinished(mouse->globalPosition());
        return true;
    }
    default:
        return false;
    }
}
