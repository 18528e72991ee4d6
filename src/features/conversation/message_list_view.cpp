/*
 * Joins the list's model, delegate, layout, scroller, entrances, overlays and pointer handling
 * into one Qt item view and answers Qt's geometry, selection and paint calls from the layout's row
 * heights. A change of the messages runs in three steps: beginChange notes where the list stands,
 * the model applies the change, and settleAfter lays the rows out around the noted place. The
 * model's signals arrive in between, so their handlers only update the heights or mark rows while
 * the layout says it is changing. The scroll bar's value, in pixels from the top of the first row,
 * is the shared position that hit tests, scrolling and painting work from.
 */
#include "features/conversation/message_list_view.h"

#include "features/conversation/message_list_delegate.h"
#include "features/conversation/message_list_entrances.h"
#include "features/conversation/message_list_interaction.h"
#include "features/conversation/message_list_layout.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_overlays.h"
#include "features/conversation/message_list_scroller.h"
#include "features/conversation/message_row_painter.h"

#include <QContextMenuEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>

// The view's header only forward-declares the scroller, so it repeats these two values. isAtBottom
// and scrollContentsBy judge by the view's copy, and the build stops if the copies drift apart.
static_assert(MessageListView::kAtBottom == MessageListScroller::kAtBottom);
static_assert(MessageListView::kScrollMs == MessageListScroller::kScrollMs);

using Anchor = MessageListLayout::Anchor;
using Margin = MessageListLayout::Margin;

MessageListView::MessageListView(QWidget* parent) : QAbstractItemView(parent)
{
    m_model = new MessageListModel(this);
    m_delegate = new MessageListDelegate(m_model, this);
    m_layout = new MessageListLayout(this, m_model, m_delegate);
    // setModel calls reset(), which already runs this class's override here and uses m_layout, so
    // the layout has to exist before this line.
    setModel(m_model);
    setItemDelegate(m_delegate);
    // The base class has a virtual hook only for rows about to go, so the heights are dropped
    // through the signal. Inside a beginChange/settleAfter pair no layout is scheduled, because
    // settleAfter does one itself.
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first, int last) {
        m_layout->rowsRemoved(first, last);
        if (!m_layout->changing()) scheduleDelayedItemsLayout();
    });
    // Heights are kept by row number. After a reorder they would belong to other messages, so they
    // all start again as estimates; the move handler below does the same.
    connect(m_model, &QAbstractItemModel::layoutChanged, this, [this] {
        m_layout->estimateAllRows();
        scheduleDelayedItemsLayout();
    });
    connect(m_model, &QAbstractItemModel::rowsMoved, this, [this] {
        m_layout->estimateAllRows();
        scheduleDelayedItemsLayout();
    });
    setObjectName(QStringLiteral("messageList"));
    // verticalOffset returns the bar's value as a pixel offset into the row heights, so scrolling
    // per item would break the hit tests and the painting.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    verticalScrollBar()->setSingleStep(24);
    viewport()->setAutoFillBackground(false);
    m_interaction = new MessageListInteraction(this, *this);
    connect(m_interaction, &MessageListInteraction::replyRequested, this, &MessageListView::replyRequested);
    connect(m_interaction, &MessageListInteraction::resendRequested, this, &MessageListView::resendRequested);
    // Connected to the view's own signal, which also passes on the scroller's and the entrances'
    // signals below, so one connection covers these sources of movement.
    connect(this, &MessageListView::scrolled, m_interaction, &MessageListInteraction::placeLiveViews);

    // Needs the finished layout, and the entrances below need both. Events that reach the view
    // before this point find m_scroller null.
    m_scroller = new MessageListScroller(this, m_model, *m_layout);
    connect(m_scroller, &MessageListScroller::scrolled, this, &MessageListView::scrolled);
    // A layout with Margin::later does the rows on screen and leaves the ones around them. This is
    // the second half: the scroller lays out again with the margin included.
    connect(m_layout, &MessageListLayout::marginDue, m_scroller, [this] { m_scroller->relayout(Margin::now); });
    m_entrances = new MessageListEntrances(this, m_model, m_delegate, *m_layout, *m_scroller);
    connect(m_entrances, &MessageListEntrances::scrolled, this, &MessageListView::scrolled);
    connect(m_model, &MessageListModel::rowsNewlyAppended, m_entrances, &MessageListEntrances::start);

    m_overlays = new MessageListOverlays(this, m_model);
    connect(m_overlays->backToBottomButton(), &QToolButton::clicked, this, [this] { scrollToNewest(true); });
    m_overlays->refreshPlaceholder();
}

MessageListView::~MessageListView()
{
    // The pointer handling sees no more of the viewport's events once the list goes.
    viewport()->removeEventFilter(m_interaction);
}

MessageRowPainter& MessageListView::rowPainter() const
{
    return m_delegate->painter();
}

void MessageListView::relayoutRows()
{
    // Only schedules doItemsLayout for a later turn of the event loop, so several calls in one
    // turn cost a single layout.
    scheduleDelayedItemsLayout();
    viewport()->update();
}

void MessageListView::repaintRow(const QString& key, bool relayout)
{
    // A key that is no longer listed is ignored. A row whose height may change needs the whole
    // layout, since the rows below it move too; otherwise its own rectangle is enough.
    const int row = m_model->rowOfKey(key);
    if (row < 0) return;
    if (relayout) {
        relayoutRows();
        return;
    }
    // Only this row is painted again.
    viewport()->update(visualRect(m_model->index(row)));
}

void MessageListView::updateGeometries()
{
    QAbstractItemView::updateGeometries();
    // Qt can call this while the constructor is still running, when m_interaction is null. The
    // base class goes first so that the live views are placed against updated geometry.
    if (m_interaction) m_interaction->placeLiveViews();
}

void MessageListView::changeEvent(QEvent* event)
{
    QAbstractItemView::changeEvent(event);
    if (m_interaction && (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange ||
                          event->type() == QEvent::StyleChange))
        m_interaction->refreshEnvironment();
}

void MessageListView::contextMenuEvent(QContextMenuEvent* event)
{
    // The right-click menu opens on the button's release (see the interaction).
    event->accept();
}

// --- where the list stands ----------------------------------------------------------------------

int MessageListView::distanceFromBottom() const
{
    // Zero at the newest end. With a maximum of 1800 and a value of 1650 the distance is 150,
    // which is beyond kNearBottom (100).
    const QScrollBar* bar = verticalScrollBar();
    return bar->maximum() - bar->value();
}

bool MessageListView::followBottom() const
{
    return m_scroller->followBottom();
}

void MessageListView::setFollowBottom(bool follow)
{
    m_scroller->setFollowBottom(follow);
}

void MessageListView::setJumping(bool jumping)
{
    m_scroller->setJumping(jumping);
}

bool MessageListView::isScrollAnimating() const
{
    return m_scroller && m_scroller->isScrollAnimating();
}

bool MessageListView::isAligning() const
{
    return m_scroller && m_scroller->isAligning();
}

void MessageListView::scrollToNewest(bool animated)
{
    m_scroller->scrollToNewest(animated);
}

void MessageListView::alignRow(int row, double alignment, int durationMs)
{
    m_scroller->alignRow(row, alignment, durationMs);
}

std::optional<std::pair<QString, int>> MessageListView::topAnchor() const
{
    // Hit-tests the middle of the viewport's top edge. The offset returned is zero or negative: a
    // row that starts at 480 in a list scrolled to 500 gives -20. An empty list gives nothing.
    const QModelIndex top = indexAt(QPoint(viewport()->width() / 2, 0));
    if (!top.isValid()) return std::nullopt;
    return std::make_pair(m_model->keyAt(top.row()), visualRect(top).top());
}

const MessageListHeights& MessageListView::rowHeights() const
{
    return m_layout->heights();
}

// --- overlays ----------------------------------------------------------------------------------

void MessageListView::setPlaceholderState(bool loading, const std::optional<QString>& errorText,
                                          const QString& emptyText)
{
    m_overlays->setPlaceholderState(loading, errorText, emptyText);
}

void MessageListView::setOnRetry(std::function<void()> retry)
{
    m_overlays->setOnRetry(std::move(retry));
}

QWidget* MessageListView::placeholder() const
{
    return m_overlays->placeholder();
}

QToolButton* MessageListView::backToBottomButton() const
{
    return m_overlays->backToBottomButton();
}

void MessageListView::setBackToBottomVisible(bool visible)
{
    m_overlays->setBackToBottomVisible(visible);
}

// --- row changes -------------------------------------------------------------------------------

void MessageListView::setMessages(const QList<ChatMessage>& messages)
{
    // The position must be read in its own statement before the model is touched, since it comes
    // from the old rows and heights. Each beginChange needs its settleAfter, or the layout stays
    // in its changing state. The three methods below follow the same order.
    const ScrollState before = beginChange();
    settleAfter(m_model->setMessages(messages), before);
}

void MessageListView::setRoomMessages(const QList<ChatMessage>& roomList)
{
    const ScrollState before = beginChange();
    settleAfter(m_model->setRoomMessages(roomList), before);
}

MessageListModel::Applied MessageListView::applyRoomChange(const RoomChange& change, const QList<ChatMessage>& roomList)
{
    const ScrollState before = beginChange();
    const MessageListModel::Applied applied = m_model->applyRoomChange(change, roomList);
    settleAfter(applied.change, before);
    return applied;
}

void MessageListView::setTrailingRows(const QList<ChatMessage>& rows)
{
    const ScrollState before = beginChange();
    settleAfter(m_model->setTrailingRows(rows), before);
}

MessageListView::ScrollState MessageListView::beginChange()
{
    // Read before the layout enters its changing state. For a row from 480 to 560 in a list
    // scrolled to 500, the anchor's offset is -20 and anchorBottom is 60.
    ScrollState state{topAnchor(), 0, m_model->rowCount() == 0};
    if (state.anchor) {
        const MessageListHeights& heights = m_layout->heights();
        const int row = heights.rowAt(verticalOffset());
        if (row < heights.count()) state.anchorBottom = heights.top(row + 1) - verticalOffset();
    }
    m_layout->beginChange();
    return state;
}

void MessageListView::settleAfter(MessageListModel::Change change, const ScrollState& before)
{
    // Leaves the changing state first, so that the layout work below is carried out and not merely
    // noted.
    m_layout->endChange();
    // No rows came or went, but dataChanged may have marked some in the meantime; those are still
    // handled here.
    if (change == MessageListModel::Change::none) {
        m_layout->repaintDirtyRows(false);
        return;
    }
    m_overlays->refreshPlaceholder();
    // Lay out now so the anchor is restored against the new geometry.
    m_delegate->setRowWidth(viewport()->width());
    // When the scroller answers with the bottom, that wins and the noted position is not used.
    Anchor anchor = m_scroller->anchorNow();
    if (!anchor.bottom) {
        // A default Anchor stands for the newest end, so a list that was empty opens at its newest
        // message.
        if (before.wasEmpty) {
            anchor = Anchor{};
        } else if (before.anchor) {
            // The row that was on top keeps its place, whatever came or went above it.
            const int row = m_model->rowOfKey(before.anchor->first);
            // Rows put above may change the top of the row under them (its sender's name
            // goes when it now continues a group): the bubble at its bottom stays in place.
            const bool above =
                change == MessageListModel::Change::prepend || change == MessageListModel::Change::prependAndAppend;
            // The offset is the viewport's top measured from the row's bottom edge. Say that edge
            // was at 60 in the viewport, and older rows move the row to 2480 while it shrinks from
            // 80 to 64 pixels. Its bottom is then 2544 and the list scrolls to 2484, which keeps
            // the edge at 60. Holding the top offset of -20 would scroll to 2500 and shift the
            // bubble up by 16. If the row is gone, the scroller's anchor stands.
            if (row >= 0 && above)
                anchor = Anchor{false, row, -before.anchorBottom, true};
            else if (row >= 0)
                anchor = Anchor{false, row, -before.anchor->second};
        }
    }
    // The rows on screen now; the ones around them once this turn is drawn.
    m_layout->repaintDirtyRows(m_layout->layoutRows(anchor, Margin::later));
    m_scroller->landAlignment();
    Q_EMIT scrolled();
}

void MessageListView::reset()
{
    QAbstractItemView::reset();
    // After a reset the stored heights describe rows that may no longer exist, so they are rebuilt
    // as estimates for the model's present rows.
    m_layout->estimateAllRows();
    if (!m_layout->changing()) scheduleDelayedItemsLayout();
}

void MessageListView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    // The heights take in the new rows before the base class runs, so a visualRect asked for from
    // there finds them. The list is flat, so rows under a valid parent are not counted.
    if (!parent.isValid() && start >= 0 && end >= start) m_layout->rowsInserted(start, end);
    QAbstractItemView::rowsInserted(parent, start, end);
    if (!m_layout->changing()) scheduleDelayedItemsLayout();
}

void MessageListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>&)
{
    if (!topLeft.isValid() || !bottomRight.isValid()) return;
    const int first = topLeft.row();
    // Clamped because the heights can hold fewer rows than the model reports; an empty range then
    // ends the call.
    const int last = std::min(bottomRight.row(), m_layout->heights().count() - 1);
    if (last < first) return;
    if (m_layout->changing()) {
        // Measured and repainted once the call that changed them has settled the list.
        m_layout->markDirty(first, last);
        return;
    }
    // Rows away from the viewport are measured when they come near it.
    const auto [from, to] = m_layout->measuredWindow();
    // Goes on only if the changed rows overlap the measured window. Changed rows 10 to 12 against
    // a window of 40 to 60 give 40 > 12, so nothing is done.
    if (std::max(first, from) > std::min(last, to)) return;
    // Taken before measuring, because new heights above the viewport would shift the position it
    // describes. If measuring changes a height, the rows are laid out around this anchor;
    // otherwise the changed rows are just repainted.
    const Anchor anchor = m_scroller->anchorNow();
    if (m_layout->measureRows(std::max(first, from), std::min(last, to))) {
        m_layout->layoutRows(anchor);
        viewport()->update();
        Q_EMIT scrolled();
        return;
    }
    m_layout->markDirty(first, last);
    m_layout->repaintDirtyRows(false);
}

// --- layout ------------------------------------------------------------------------------------

int MessageListView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

QRect MessageListView::visualRect(const QModelIndex& index) const
{
    // An index of another model, or a row without a height yet, gets an empty rectangle.
    if (!index.isValid() || index.model() != m_model || index.row() >= m_layout->heights().count()) return {};
    return m_layout->rowRect(index.row());
}

QModelIndex MessageListView::indexAt(const QPoint& point) const
{
    const int y = verticalOffset() + point.y();
    if (y < 0 || point.x() < 0 || point.x() >= viewport()->width()) return {};
    const MessageListHeights& heights = m_layout->heights();
    const int row = heights.rowAt(y);
    // A point below the last row gives a row number equal to the count, hence an invalid index.
    // Both counts are checked because the heights and the model can differ for a moment during a
    // change.
    if (row >= heights.count() || row >= m_model->rowCount()) return {};
    return m_model->index(row);
}

void MessageListView::doItemsLayout()
{
    // The width comes first, since row heights depend on it. updateGeometries comes last so that
    // the live views are placed on the rows as laid out.
    m_delegate->setRowWidth(viewport()->width());
    m_scroller->relayout(Margin::later);
    updateGeometries();
}

void MessageListView::scrollContentsBy(int, int)
{
    // The layout moves the scroll bar itself, which leads back here; without this test it would
    // start another layout inside the running one.
    if (!m_layout->inLayout()) {
        // Moved by the user or a scroll: what is now at the top stays; at the end the newest row does.
        const QScrollBar* bar = verticalScrollBar();
        // With a maximum of 1800, a value of 1799 still counts as the end and keeps the newest row
        // in place, while 1798 holds the row at the top.
        m_layout->layoutRows(bar->value() >= bar->maximum() - kAtBottom ? Anchor{} : m_layout->topRowAnchor());
    }
    viewport()->update();
}

void MessageListView::resizeEvent(QResizeEvent* event)
{
    // Taken while the heights still match the old width; afterwards it would describe a place the
    // user was not looking at.
    const Anchor anchor = m_scroller->anchorNow();
    // A new width lays out the visible rows again now and the ones around them
    // in the next turn; the others keep their heights as estimates until they
    // come near the viewport.
    m_delegate->setRowWidth(viewport()->width());
    QAbstractItemView::resizeEvent(event);
    if (m_layout->layoutRows(anchor, Margin::later)) Q_EMIT scrolled();
    viewport()->update();
    m_overlays->place();
}

void MessageListView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    const MessageListHeights& heights = m_layout->heights();
    if (!index.isValid() || index.model() != m_model || index.row() >= heights.count()) return;
    const int row = index.row();
    const int height = viewport()->height();
    // Must come before the reads below. An estimated height around the target would put the
    // computed position off by the error of the estimate.
    m_layout->measureAround(row);
    const int top = heights.top(row);
    const int rowHeight = heights.height(row);
    const int value = verticalOffset();
    int target = value;
    switch (hint) {
    case EnsureVisible:
        // A row taller than the viewport shows its top, as it cannot fit. Otherwise the list moves
        // as little as possible: with a viewport of 600 scrolled to 500, a row from 1080 to 1160
        // ends below 1100, so the target is 560.
        if (top < value || rowHeight > height)
            target = top;
        else if (top + rowHeight > value + height)
            target = top + rowHeight - height;
        break;
    case PositionAtTop:
        target = top;
        break;
    case PositionAtBottom:
        target = top + rowHeight - height;
        break;
    case PositionAtCenter:
        target = top + rowHeight / 2 - height / 2;
        break;
    }
    // Measuring may have changed the total height. The range is updated first, or the bar would
    // cut the target off at its old maximum. The clamp also catches negative targets, as when the
    // first row is asked for at the bottom.
    const int maximum = m_layout->syncRange();
    verticalScrollBar()->setValue(std::clamp(target, 0, maximum));
    viewport()->update();
}

QModelIndex MessageListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const MessageListHeights& heights = m_layout->heights();
    const int rows = m_model->rowCount();
    if (rows == 0) return {};
    const QModelIndex current = currentIndex();
    // Without a current row, whichever key was pressed leads to the first one.
    if (!current.isValid()) return m_model->index(0);
    int row = current.row();
    const int height = viewport()->height();
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        --row;
        break;
    case MoveDown:
    case MoveNext:
        ++row;
        break;
    case MovePageUp:
        row = std::min(row - 1, heights.rowAt(heights.top(row) - height));
        break;
    case MovePageDown:
        // Looks one viewport height further down, but moves at least one row. In a viewport of
        // 600, a current row 700 tall at 2000 also covers 2600, so without the max the cursor
        // would stay on it.
        row = std::max(row + 1, heights.rowAt(heights.top(row) + height));
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = rows - 1;
        break;
    case MoveLeft:
    case MoveRight:
        break;
    }
    // Catches steps past either end, so Up on the first row and Down on the last stay where they
    // are.
    return m_model->index(std::clamp(row, 0, rows - 1));
}

void MessageListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    const MessageListHeights& heights = m_layout->heights();
    if (!selectionModel() || heights.count() == 0) return;
    // A rectangle dragged upwards can have a negative height, which would swap first and last.
    // Only its vertical extent counts: a row it touches is selected whole.
    const QRect area = rect.normalized();
    const int value = verticalOffset();
    const int first = heights.rowAt(value + area.top());
    const int last = std::min(heights.count() - 1, heights.rowAt(value + area.bottom()));
    if (first > last || first >= heights.count()) return;
    selectionModel()->select(QItemSelection(m_model->index(first), m_model->index(last)), command);
}

QRegion MessageListView::visualRegionForSelection(const QItemSelection& selection) const
{
    const MessageListHeights& heights = m_layout->heights();
    QRegion region;
    const QRect visible = viewport()->rect();
    // Rows are stacked without gaps, so a range is one rectangle from the top of its first row to
    // the top of the row after its last. For the list's last row, that is the total height.
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid() || range.model() != m_model) continue;
        const int first = range.top();
        const int last = std::min(range.bottom(), heights.count() - 1);
        if (first > last) continue;
        const int top = heights.top(first) - verticalOffset();
        const int bottom = heights.top(last + 1) - verticalOffset();
        region += QRect(0, top, viewport()->width(), bottom - top).intersected(visible);
    }
    return region;
}

void MessageListView::paintEvent(QPaintEvent* event)
{
    const MessageListHeights& heights = m_layout->heights();
    // During a change the heights and the model may disagree; only rows known to both are painted.
    const int rows = std::min(heights.count(), m_model->rowCount());
    if (rows == 0) return;
    QPainter painter(viewport());
    const QRect area = event->rect();
    const int value = verticalOffset();
    // Limits the work to the exposed strip. In a list scrolled to 500, an exposed area from 100 to
    // 199 covers content from 600 to 699, and only rows touching that are painted. Nothing is
    // measured here, so the heights must already be settled.
    const int first = heights.rowAt(value + area.top());
    const int last = std::min(rows - 1, heights.rowAt(value + area.bottom()));
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const int width = viewport()->width();
    for (int row = first; row <= last; ++row) {
        // The option is filled once before the loop and only its rectangle changes per row,
        // turning the row's place in the list into viewport coordinates.
        option.rect = QRect(0, heights.top(row) - value, width, heights.height(row));
        m_delegate->paint(&painter, option, m_model->index(row));
    }
}
