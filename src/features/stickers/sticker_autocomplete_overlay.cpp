/*
 * Builds the suggestion card: a scrolling column with one row per sticker that matches the query.
 * A changed query or a change in the collected packs ends in rebuild, which finds the matches
 * again, replaces the rows and emits contentChanged, so that the owner can take the new cardSize.
 * A tap goes from the row's release handler through its callback to choose, which hands the code
 * to the owner. The owner may close the card during that call, so old rows are deleted later and
 * the callbacks check that the card still exists.
 */
#include "features/stickers/sticker_autocomplete_overlay.h"

#include "features/messages/stickers/recent_stickers.h"
#include "features/messages/stickers/sticker_image.h"
#include "features/stickers/drag_scroll.h"
#include "ui/elided_label.h"
#include "ui/kit_style.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
constexpr int kRowPicture = 40;
// The picture plus the row's margins of 6 above and below: 40 + 12 = 52. Rows are fixed to this
// height because cardSize multiplies by it instead of measuring them.
constexpr int kRowHeight = 52;
constexpr int kListPadding = 4;
} // namespace

StickerMatchTile::StickerMatchTile(StickerMatch match, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), m_match(std::move(match)), m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("stickerMatchTile"));
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(kRowHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(10);
    m_image = new StickerImage(m_match.sticker.fileHash, m_match.sticker.fileType, this);
    m_image->setFixedSize(kRowPicture, kRowPicture);
    row->addWidget(m_image);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    // This stretch and the one after the texts keep them vertically centred, whether there is one
    // line or two.
    texts->addStretch();
    auto* code = new ElidedLabel(this);
    code->setObjectName(QStringLiteral("stickerMatchCode"));
    code->setText(m_match.code());
    texts->addWidget(code);
    const QString name = m_match.sticker.name.value_or(QString());
    if (!name.isEmpty()) {
        auto* label = new ElidedLabel(this);
        label->setObjectName(QStringLiteral("stickerMatchName"));
        QFont small = label->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        label->setFont(small);
        label->setColor(KitStyle::color(this, KitRole::onSurfaceVariant));
        label->setText(name);
        texts->addWidget(label);
    }
    texts->addStretch();
    row->addLayout(texts, 1);
}

void StickerMatchTile::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_pressed = true;
    update();
    event->accept();
}

void StickerMatchTile::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed) return QWidget::mouseReleaseEvent(event);
    // Cleared before the tap runs, since the row may not be usable afterwards.
    m_pressed = false;
    update();
    event->accept();
    // The tap may close the card that holds this row.
    if (rect().contains(event->position().toPoint()) && m_onTap) {
        // Runs on a local copy, so the function object survives even if the tap destroys the row
        // and m_onTap with it. Nothing after the call may touch the members.
        const std::function<void()> tap = m_onTap;
        tap();
    }
}

void StickerMatchTile::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void StickerMatchTile::leaveEvent(QEvent* event)
{
    m_hovered = false;
    // Forgetting the press means that a release arriving after the pointer has left is not taken
    // as a tap.
    m_pressed = false;
    update();
    QWidget::leaveEvent(event);
}

void StickerMatchTile::paintEvent(QPaintEvent*)
{
    if (!m_hovered && !m_pressed) return;
    QPainter painter(this);
    // A press wins over hovering and gives the stronger tint.
    painter.fillRect(rect(), KitStyle::withAlpha(KitStyle::color(this, KitRole::onSurface), m_pressed ? 0.12 : 0.06));
}

StickerAutocompleteOverlay::StickerAutocompleteOverlay(QString query, std::function<void(const QString&)> onSelected,
                                                       QWidget* parent)
    : QFrame(parent), m_query(std::move(query)), m_onSelected(std::move(onSelected))
{
    setObjectName(QStringLiteral("stickerAutocomplete"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_StyledBackground, true);
    const QColor card = KitStyle::color(this, KitRole::surfaceContainerHigh);
    // The id selector limits the rule to the card itself; a bare declaration would also reach the
    // child widgets. The colour is fixed when the card is built.
    setStyleSheet(QStringLiteral("#stickerAutocomplete { background: %1; border-radius: 12px; }").arg(card.name()));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 90));
    setGraphicsEffect(shadow);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("stickerAutocompleteList"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
    m_rows = new QWidget(m_scroll);
    m_rowLayout = new QVBoxLayout(m_rows);
    m_rowLayout->setContentsMargins(0, kListPadding, 0, kListPadding);
    m_rowLayout->setSpacing(0);
    m_scroll->setWidget(m_rows);
    m_rows->setAutoFillBackground(false); // after setWidget, which turns it on
    column->addWidget(m_scroll);
    enableDragScroll(m_scroll);

    // m_watch was constructed before this body, so a load it started may already have changed the
    // state. The rebuild below reads the state as it is now. Its contentChanged reaches no owner,
    // who cannot connect before the constructor returns, so the owner must place a new card
    // itself.
    connect(&MyStickerPacks::instance(), &MyStickerPacks::changed, this, &StickerAutocompleteOverlay::rebuild);
    rebuild();
}

void StickerAutocompleteOverlay::setQuery(const QString& query)
{
    // An unchanged query keeps the rows, and with them the scroll position.
    if (query == m_query) return;
    m_query = query;
    rebuild();
}

QSize StickerAutocompleteOverlay::cardSize() const
{
    // The empty size tells the owner that there is nothing to show.
    if (m_matches.isEmpty()) return {};
    int width = 0;
    for (StickerMatchTile* tile : std::as_const(m_tiles))
        width = std::max(width, tile->sizeHint().width());
    // Three matches need 3 * 52 + 8 = 164. Five would need 268, which is cut to 240, and the list
    // scrolls. The width follows the widest row, between 200 and 300.
    const int height = static_cast<int>(m_matches.size()) * kRowHeight + 2 * kListPadding;
    return {std::clamp(width, 200, kMaxWidth), std::min(height, kMaxHeight)};
}

void StickerAutocompleteOverlay::choose(const StickerMatch& match)
{
    // Recorded first, because the callback may close this card.
    RecentStickers::instance().recordUsage(match.pack, match.sticker);
    if (m_onSelected) m_onSelected(match.code());
}

void StickerAutocompleteOverlay::rebuild()
{
    const MyStickerPacks& holder = MyStickerPacks::instance();
    // In any state but data the matches are empty, so the code below clears the rows and still
    // reports the change.
    m_matches = holder.state() == MyStickerPacks::State::data ? findStickerMatches(holder.packs(), m_query)
                                                              : QList<StickerMatch>();
    // A row may be the one whose tap got here: it goes later.
    while (QLayoutItem* item = m_rowLayout->takeAt(0)) {
        // takeAt hands over the layout item but not its widget, so both need deleting. The stretch
        // at the end has no widget. Rows are hidden at once because their deletion waits.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    m_tiles.clear();
    for (const StickerMatch& match : std::as_const(m_matches)) {
        QPointer<StickerAutocompleteOverlay> self(this);
        auto* tile = new StickerMatchTile(
            match,
            [self, match] {
                if (self) self->choose(match);
            },
            m_rows);
        m_rowLayout->addWidget(tile);
        m_tiles.append(tile);
    }
    // Takes up spare height so that the rows stay at the top.
    m_rowLayout->addStretch();
    Q_EMIT contentChanged();
}
