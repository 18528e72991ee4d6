#include "features/conversation/message_list_view.h"

#include "base/app_localizations.h"
#include "features/conversation/message_list_delegate.h"
#include "features/conversation/message_list_interaction.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_row_painter.h"
#include "ui/empty_state.h"
#include "ui/error_state.h"
#include "ui/kit_glyphs.h"
#include "ui/list_skeleton.h"
#include "ui/ov_motion.h"

#include <QContextMenuEvent>
#include <QEasingCurve>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Rows within this many viewport heights above and below the visible part are kept measured.
constexpr int kMeasuredViewports = 1;
// Passes of measuring and re-anchoring before a layout settles (each measures only rows not measured yet).
constexpr int kLayoutPasses = 8;
// Rows put in together up to this many are estimated one by one; more start at one typical height.
constexpr int kEstimatedRows = 500;

} // namespace

MessageListView::MessageListView(QWidget* parent) : QAbstractItemView(parent)
{
    m_model = new MessageListModel(this);
    m_delegate = new MessageListDelegate(m_model, this);
    m_layoutGeneration = m_delegate->sizeGeneration();
    m_marginTimer = new QTimer(this);
    m_marginTimer->setSingleShot(true);
    m_marginTimer->setInterval(0);
    connect(m_marginTimer, &QTimer::timeout, this, &MessageListView::measureMargin);
    setModel(m_model);
    setItemDelegate(m_delegate);
    m_entranceTimer = new QTimer(this);
    m_entranceTimer->setInterval(16);
    connect(m_entranceTimer, &QTimer::timeout, this, &MessageListView::stepEntrances);
    connect(m_model, &MessageListModel::rowsNewlyAppended, this, &MessageListView::startEntrances);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first, int last) { onRowsRemoved(first, last); });
    connect(m_model, &QAbstractItemModel::layoutChanged, this, [this] {
        estimateAllRows();
        scheduleDelayedItemsLayout();
    });
    connect(m_model, &QAbstractItemModel::rowsMoved, this, [this] {
        estimateAllRows();
        scheduleDelayedItemsLayout();
    });
    setObjectName(QStringLiteral("messageList"));
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    verticalScrollBar()->setSingleStep(24);
    viewport()->setAutoFillBackground(false);
    m_interaction = new MessageListInteraction(this);
    connect(this, &MessageListView::scrolled, m_interaction, &MessageListInteraction::placeLiveViews);

    m_scrollAnimation = new QPropertyAnimation(verticalScrollBar(), "value", this);
    m_scrollAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_scrollAnimation, &QPropertyAnimation::finished, this, [this] {
        m_followBottom = true;
        setValueProgrammatically(verticalScrollBar()->maximum());
        Q_EMIT scrolled();
    });
    m_alignAnimation = new QPropertyAnimation(verticalScrollBar(), "value", this);
    m_alignAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_alignAnimation, &QPropertyAnimation::finished, this, [this] {
        // Rows measured on the way may have moved the target a little: it lands exactly.
        const int row = m_model->rowOfKey(m_alignKey);
        if (row >= 0) alignRow(row, m_alignment);
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &MessageListView::onValueChanged);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &MessageListView::onRangeChanged);

    m_backToBottom = new QToolButton(this);
    m_backToBottom->setObjectName(QStringLiteral("backToBottom"));
    m_backToBottom->setIcon(kitGlyphIcon(KitGlyph::arrowDownward, KitRole::onSurface));
    m_backToBottom->setToolTip(AppLocalizations::forContext(this).convBackToBottom());
    m_backToBottom->setFixedSize(40, 40);
    m_backToBottom->setCursor(Qt::PointingHandCursor);
    m_backToBottom->setStyleSheet(QStringLiteral(
        "QToolButton { border-radius: 20px; font-size: 18px; background: palette(button); border: 1px solid "
        "palette(mid); }"));
    m_backToBottom->hide();
    connect(m_backToBottom, &QToolButton::clicked, this, [this] { scrollToNewest(true); });
    refreshPlaceholder();
}

MessageListView::~MessageListView() = default;

MessageRowPainter& MessageListView::rowPainter() const
{
    return m_delegate->painter();
}

void MessageListView::relayoutRows()
{
    scheduleDelayedItemsLayout();
    viewport()->update();
}

void MessageListView::updateGeometries()
{
    QAbstractItemView::updateGeometries();
    if (m_interaction) m_interaction->placeLiveViews();
}

void MessageListView::changeEvent(QEvent* event)
{
    QAbstractItemView::changeEvent(event);
    if (m_interaction && (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange ||
                          event->type() == QEvent::StyleChange))
        m_interaction->refreshEnvironment();
}

bool MessageListView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Leave && m_interaction) m_interaction->pointerLeft();
    return QAbstractItemView::viewportEvent(event);
}

int MessageListView::distanceFromBottom() const
{
    const QScrollBar* bar = verticalScrollBar();
    return bar->maximum() - bar->value();
}

bool MessageListView::isScrollAnimating() const
{
    return m_scrollAnimation && m_scrollAnimation->state() == QAbstractAnimation::Running;
}

void MessageListView::setValueProgrammatically(int value)
{
    const bool was = m_programmatic;
    m_programmatic = true;
    verticalScrollBar()->setValue(value);
    m_programmatic = was;
}

std::optional<std::pair<QString, int>> MessageListView::topAnchor() const
{
    const QModelIndex top = indexAt(QPoint(viewport()->width() / 2, 0));
    if (!top.isValid()) return std::nullopt;
    return std::make_pair(m_model->keyAt(top.row()), visualRect(top).top());
}

void MessageListView::beginChange()
{
    m_changing = true;
    m_dirtyFirst = m_dirtyLast = -1;
}

void MessageListView::setMessages(const QList<ChatMessage>& messages)
{
    const ScrollState before = scrollState();
    beginChange();
    settleAfter(m_model->setMessages(messages), before);
}

void MessageListView::setRoomMessages(const QList<ChatMessage>& roomList)
{
    const ScrollState before = scrollState();
    beginChange();
    settleAfter(m_model->setRoomMessages(roomList), before);
}

MessageListModel::Applied MessageListView::applyRoomChange(const RoomChange& change, const QList<ChatMessage>& roomList)
{
    const ScrollState before = scrollState();
    beginChange();
    const MessageListModel::Applied applied = m_model->applyRoomChange(change, roomList);
    settleAfter(applied.change, before);
    return applied;
}

void MessageListView::setTrailingRows(const QList<ChatMessage>& rows)
{
    const ScrollState before = scrollState();
    beginChange();
    settleAfter(m_model->setTrailingRows(rows), before);
}

MessageListView::ScrollState MessageListView::scrollState() const
{
    ScrollState state{topAnchor(), 0, m_model->rowCount() == 0};
    if (state.anchor) {
        const int row = m_heights.rowAt(verticalOffset());
        if (row < m_heights.count()) state.anchorBottom = m_heights.top(row + 1) - verticalOffset();
    }
    return state;
}

void MessageListView::settleAfter(MessageListModel::Change change, const ScrollState& before)
{
    m_changing = false;
    if (change == MessageListModel::Change::none) {
        repaintDirtyRows(false);
        return;
    }
    refreshPlaceholder();
    // Lay out now so the anchor is restored against the new geometry.
    m_delegate->setRowWidth(viewport()->width());
    Anchor anchor = anchorNow();
    if (!anchor.bottom) {
        if (before.wasEmpty) {
            anchor = Anchor{};
        } else if (before.anchor) {
            // The row that was on top keeps its place, whatever came or went above it.
            const int row = m_model->rowOfKey(before.anchor->first);
            // Rows put above may change the top of the row under them (its sender's name
            // goes when it now continues a group): the bubble at its bottom stays in place.
            const bool above =
                change == MessageListModel::Change::prepend || change == MessageListModel::Change::prependAndAppend;
            if (row >= 0 && above)
                anchor = Anchor{false, row, -before.anchorBottom, true};
            else if (row >= 0)
                anchor = Anchor{false, row, -before.anchor->second};
        }
    }
    // The rows on screen now; the ones around them once this turn is drawn.
    repaintDirtyRows(layoutRows(anchor, Margin::later));
    if (isAligning()) {
        // Rows came or went under a running alignment: its end no longer holds, so it lands at once.
        m_alignAnimation->stop();
        const int row = m_model->rowOfKey(m_alignKey);
        if (row >= 0) alignRow(row, m_alignment);
    }
    Q_EMIT scrolled();
}

void MessageListView::repaintDirtyRows(bool whole)
{
    const int first = m_dirtyFirst;
    const int last = m_dirtyLast;
    m_dirtyFirst = m_dirtyLast = -1;
    if (whole) {
        viewport()->update();
        return;
    }
    if (first < 0) return;
    const int value = verticalOffset();
    const int from = std::max(first, m_heights.rowAt(value));
    const int to = std::min(last, m_heights.rowAt(value + viewport()->height()));
    for (int row = from; row <= to && row < m_heights.count(); ++row)
        viewport()->update(rowRect(row));
}

// --- layout ------------------------------------------------------------------------------------

int MessageListView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

QRect MessageListView::rowRect(int row) const
{
    return QRect(0, m_heights.top(row) - verticalOffset(), viewport()->width(), m_heights.height(row));
}

QRect MessageListView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != m_model || index.row() >= m_heights.count()) return {};
    return rowRect(index.row());
}

QModelIndex MessageListView::indexAt(const QPoint& point) const
{
    const int y = verticalOffset() + point.y();
    if (y < 0 || point.x() < 0 || point.x() >= viewport()->width()) return {};
    const int row = m_heights.rowAt(y);
    if (row >= m_heights.count() || row >= m_model->rowCount()) return {};
    return m_model->index(row);
}

QList<int> MessageListView::estimates(int first, int last) const
{
    return m_delegate->estimatedHeights(first, last, font());
}

void MessageListView::estimateAllRows()
{
    // Every row starts at one typical height, whatever the room's length: the
    // rows near the viewport are measured at once, the others as they come near.
    const int rows = m_model->rowCount();
    m_heights.assignCommon(rows, rows > 0 ? m_delegate->typicalHeight(0, rows - 1, font()) : 0);
}

void MessageListView::reset()
{
    QAbstractItemView::reset();
    estimateAllRows();
    if (!m_changing) scheduleDelayedItemsLayout();
}

void MessageListView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    if (!parent.isValid() && start >= 0 && end >= start) {
        const int added = end - start + 1;
        if (start > m_heights.count() || m_heights.count() + added != m_model->rowCount() ||
            (m_heights.count() == 0 && added > kEstimatedRows))
            estimateAllRows();
        else if (added > kEstimatedRows)
            m_heights.insert(start, QList<int>(added, m_delegate->typicalHeight(start, end, font())));
        else
            m_heights.insert(start, estimates(start, end));
    }
    QAbstractItemView::rowsInserted(parent, start, end);
    if (!m_changing) scheduleDelayedItemsLayout();
}

void MessageListView::startEntrances(const QSet<QString>& keys)
{
    const auto duration = OVMotion::respecting(this, std::chrono::milliseconds(MessageListDelegate::kEntranceMs));
    if (duration.count() <= 0) return;
    m_delegate->startEntrances(keys, int(duration.count()));
    stepEntrances();
}

void MessageListView::stepEntrances()
{
    // The rows entering now, and those whose entrance just ended (back to full height).
    const QStringList keys = m_delegate->entranceKeys();
    m_delegate->finishEntrances();
    int first = -1;
    int last = -1;
    for (const QString& key : keys) {
        const int row = m_model->rowOfKey(key);
        if (row < 0 || row >= m_heights.count()) continue;
        first = first < 0 ? row : std::min(first, row);
        last = std::max(last, row);
    }
    if (first >= 0 && !m_inLayout) {
        const Anchor anchor = anchorNow();
        if (measureRows(first, last)) {
            layoutRows(anchor);
            Q_EMIT scrolled();
        }
        viewport()->update();
    }
    if (m_delegate->entranceKeys().isEmpty())
        m_entranceTimer->stop();
    else if (!m_entranceTimer->isActive())
        m_entranceTimer->start();
}

void MessageListView::onRowsRemoved(int first, int last)
{
    if (last >= m_heights.count() || m_heights.count() - (last - first + 1) != m_model->rowCount())
        estimateAllRows();
    else
        m_heights.remove(first, last - first + 1);
    if (!m_changing) scheduleDelayedItemsLayout();
}

void MessageListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>&)
{
    if (!topLeft.isValid() || !bottomRight.isValid()) return;
    const int first = topLeft.row();
    const int last = std::min(bottomRight.row(), m_heights.count() - 1);
    if (last < first) return;
    if (m_changing) {
        // Measured and repainted once the call that changed them has settled the list.
        m_dirtyFirst = m_dirtyFirst < 0 ? first : std::min(m_dirtyFirst, first);
        m_dirtyLast = std::max(m_dirtyLast, last);
        return;
    }
    // Rows away from the viewport are measured when they come near it.
    const auto [from, to] = windowAt(verticalOffset(), viewport()->height() * kMeasuredViewports);
    if (std::max(first, from) > std::min(last, to)) return;
    const Anchor anchor = anchorNow();
    if (measureRows(std::max(first, from), std::min(last, to))) {
        layoutRows(anchor);
        viewport()->update();
        Q_EMIT scrolled();
        return;
    }
    m_dirtyFirst = first;
    m_dirtyLast = last;
    repaintDirtyRows(false);
}

std::pair<int, int> MessageListView::windowAt(int value, int margin) const
{
    const int first = m_heights.rowAt(value - margin);
    const int last = std::min(m_heights.count() - 1, m_heights.rowAt(value + viewport()->height() + margin));
    return {first, last};
}

bool MessageListView::measureRows(int first, int last)
{
    bool changed = false;
    const QFont& font = this->font();
    for (int row = first; row <= last; ++row) {
        const int height = std::max(1, m_delegate->sizeAt(row, font).height());
        if (m_heights.set(row, height) != 0) changed = true;
    }
    return changed;
}

MessageListView::Anchor MessageListView::topRowAnchor() const
{
    const int value = verticalOffset();
    const int row = m_heights.rowAt(value);
    if (row >= m_heights.count()) return Anchor{};
    return Anchor{false, row, value - m_heights.top(row)};
}

MessageListView::Anchor MessageListView::anchorNow() const
{
    if (m_model->rowCount() == 0) return Anchor{};
    if (m_followBottom && !m_jumping && !isScrollAnimating()) return Anchor{};
    return topRowAnchor();
}

int MessageListView::targetValue(const Anchor& anchor) const
{
    const int maximum = std::max(0, m_heights.total() - viewport()->height());
    if (anchor.bottom || anchor.row >= m_heights.count()) return maximum;
    const int edge = anchor.fromRowBottom ? m_heights.top(anchor.row + 1) : m_heights.top(anchor.row);
    return std::clamp(edge + anchor.offset, 0, maximum);
}

bool MessageListView::layoutRows(const Anchor& anchor, Margin margin)
{
    if (m_inLayout) return false;
    m_inLayout = true;
    bool changed = false;
    if (m_layoutGeneration != m_delegate->sizeGeneration()) {
        // The rows' look changed: the heights of rows away from the viewport are guessed again.
        m_layoutGeneration = m_delegate->sizeGeneration();
        estimateAllRows();
        changed = true;
    }
    if (m_heights.count() != m_model->rowCount()) {
        estimateAllRows();
        changed = true;
    }
    int value = targetValue(anchor);
    std::pair<int, int> window{0, -1};
    for (int pass = 0; pass < kLayoutPasses && m_heights.count() > 0; ++pass) {
        window = windowAt(value, margin == Margin::now ? viewport()->height() * kMeasuredViewports : 0);
        if (!measureRows(window.first, window.second)) break;
        changed = true;
        value = targetValue(anchor);
    }
    if (margin == Margin::now) {
        // The painter keeps the rows near the screen laid out, and lets go of the others.
        m_delegate->painter().keepRowsNear(window.second - window.first + 1);
    } else {
        m_marginTimer->start();
    }
    QScrollBar* bar = verticalScrollBar();
    const int maximum = std::max(0, m_heights.total() - viewport()->height());
    if (bar->maximum() != maximum || bar->pageStep() != viewport()->height()) changed = true;
    bar->setPageStep(viewport()->height());
    bar->setRange(0, maximum);
    horizontalScrollBar()->setRange(0, 0);
    if (bar->value() != value) {
        changed = true;
        setValueProgrammatically(value);
    }
    m_inLayout = false;
    return changed;
}

void MessageListView::measureMargin()
{
    if (layoutRows(anchorNow())) {
        viewport()->update();
        Q_EMIT scrolled();
    }
}

void MessageListView::doItemsLayout()
{
    m_delegate->setRowWidth(viewport()->width());
    if (layoutRows(anchorNow(), Margin::later)) {
        viewport()->update();
        Q_EMIT scrolled();
    }
    updateGeometries();
}

void MessageListView::scrollContentsBy(int, int)
{
    if (!m_inLayout) {
        // Moved by the user or a scroll: what is now at the top stays; at the end the newest row does.
        const QScrollBar* bar = verticalScrollBar();
        layoutRows(bar->value() >= bar->maximum() - kAtBottom ? Anchor{} : topRowAnchor());
    }
    viewport()->update();
}

void MessageListView::measureAround(int row)
{
    const int height = viewport()->height();
    // The target and the rows around it first: estimates there would put it in the wrong place.
    m_delegate->setRowWidth(viewport()->width());
    for (int pass = 0; pass < kLayoutPasses; ++pass) {
        const int top = m_heights.top(row);
        const int first = m_heights.rowAt(top - height);
        const int last = std::min(m_heights.count() - 1, m_heights.rowAt(top + m_heights.height(row) + height));
        if (!measureRows(first, last)) break;
    }
}

void MessageListView::alignRow(int row, double alignment, int durationMs)
{
    if (row < 0 || row >= m_heights.count()) return;
    m_followBottom = false;
    m_scrollAnimation->stop();
    m_alignAnimation->stop();
    measureAround(row);
    const int height = viewport()->height();
    const int free = height - m_heights.height(row);
    // The row's top lies (1 - alignment) of the free space below the viewport's top.
    const int target = m_heights.top(row) - static_cast<int>(std::lround((1.0 - alignment) * free));
    QScrollBar* bar = verticalScrollBar();
    const int maximum = std::max(0, m_heights.total() - height);
    if (bar->maximum() != maximum) {
        const bool was = m_inLayout;
        m_inLayout = true;
        bar->setRange(0, maximum);
        m_inLayout = was;
    }
    const int end = std::clamp(target, 0, maximum);
    if (durationMs <= 0 || end == bar->value()) {
        setValueProgrammatically(end);
        viewport()->update();
        Q_EMIT scrolled();
        return;
    }
    m_alignKey = m_model->keyAt(row);
    m_alignment = alignment;
    m_alignAnimation->setDuration(durationMs);
    m_alignAnimation->setStartValue(bar->value());
    m_alignAnimation->setEndValue(end);
    m_alignAnimation->start();
}

bool MessageListView::isAligning() const
{
    return m_alignAnimation && m_alignAnimation->state() == QAbstractAnimation::Running;
}

void MessageListView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid() || index.model() != m_model || index.row() >= m_heights.count()) return;
    const int row = index.row();
    const int height = viewport()->height();
    measureAround(row);
    const int top = m_heights.top(row);
    const int rowHeight = m_heights.height(row);
    const int value = verticalOffset();
    int target = value;
    switch (hint) {
    case EnsureVisible:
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
    QScrollBar* bar = verticalScrollBar();
    const int maximum = std::max(0, m_heights.total() - height);
    if (bar->maximum() != maximum) {
        const bool was = m_inLayout;
        m_inLayout = true;
        bar->setRange(0, maximum);
        m_inLayout = was;
    }
    bar->setValue(std::clamp(target, 0, maximum));
    viewport()->update();
}

QModelIndex MessageListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const int rows = m_model->rowCount();
    if (rows == 0) return {};
    const QModelIndex current = currentIndex();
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
        row = std::min(row - 1, m_heights.rowAt(m_heights.top(row) - height));
        break;
    case MovePageDown:
        row = std::max(row + 1, m_heights.rowAt(m_heights.top(row) + height));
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
    return m_model->index(std::clamp(row, 0, rows - 1));
}

void MessageListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    if (!selectionModel() || m_heights.count() == 0) return;
    const QRect area = rect.normalized();
    const int value = verticalOffset();
    const int first = m_heights.rowAt(value + area.top());
    const int last = std::min(m_heights.count() - 1, m_heights.rowAt(value + area.bottom()));
    if (first > last || first >= m_heights.count()) return;
    selectionModel()->select(QItemSelection(m_model->index(first), m_model->index(last)), command);
}

QRegion MessageListView::visualRegionForSelection(const QItemSelection& selection) const
{
    QRegion region;
    const QRect visible = viewport()->rect();
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid() || range.model() != m_model) continue;
        const int first = range.top();
        const int last = std::min(range.bottom(), m_heights.count() - 1);
        if (first > last) continue;
        const int top = m_heights.top(first) - verticalOffset();
        const int bottom = m_heights.top(last + 1) - verticalOffset();
        region += QRect(0, top, viewport()->width(), bottom - top).intersected(visible);
    }
    return region;
}

void MessageListView::paintEvent(QPaintEvent* event)
{
    const int rows = std::min(m_heights.count(), m_model->rowCount());
    if (rows == 0) return;
    QPainter painter(viewport());
    const QRect area = event->rect();
    const int value = verticalOffset();
    const int first = m_heights.rowAt(value + area.top());
    const int last = std::min(rows - 1, m_heights.rowAt(value + area.bottom()));
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const int width = viewport()->width();
    for (int row = first; row <= last; ++row) {
        option.rect = QRect(0, m_heights.top(row) - value, width, m_heights.height(row));
        m_delegate->paint(&painter, option, m_model->index(row));
    }
}

void MessageListView::scrollToNewest(bool animated)
{
    m_followBottom = true;
    QScrollBar* bar = verticalScrollBar();
    const int duration = static_cast<int>(OVMotion::respecting(this, std::chrono::milliseconds(kScrollMs)).count());
    m_scrollAnimation->stop();
    if (!animated || duration <= 0 || bar->value() == bar->maximum()) {
        setValueProgrammatically(bar->maximum());
        Q_EMIT scrolled();
        return;
    }
    m_scrollAnimation->setDuration(duration);
    m_scrollAnimation->setStartValue(bar->value());
    m_scrollAnimation->setEndValue(bar->maximum());
    m_scrollAnimation->start();
}

void MessageListView::onValueChanged(int)
{
    // The position as it settled (a layout may have moved it after the user's move).
    const QScrollBar* bar = verticalScrollBar();
    // A jump decides where the list stands until it ends.
    if (!m_programmatic && !m_jumping && !isScrollAnimating() && !isAligning())
        m_followBottom = bar->maximum() - bar->value() <= kAtBottom;
    Q_EMIT scrolled();
}

void MessageListView::onRangeChanged(int, int max)
{
    if (isScrollAnimating()) {
        // Retarget a running bottom scroll when the list grows.
        m_scrollAnimation->setEndValue(max);
    } else if (!m_inLayout && m_followBottom && !m_jumping && !isAligning() && verticalScrollBar()->value() != max) {
        setValueProgrammatically(max);
    }
    Q_EMIT scrolled();
}

void MessageListView::setPlaceholderState(bool loading, const std::optional<QString>& errorText,
                                          const QString& emptyText)
{
    m_loading = loading;
    m_errorText = errorText;
    m_emptyText = emptyText;
    refreshPlaceholder();
}

void MessageListView::refreshPlaceholder()
{
    QString kind;
    if (m_model->rowCount() == 0)
        kind = m_loading ? QStringLiteral("loading") : m_errorText ? QStringLiteral("error") : QStringLiteral("empty");
    const QString signature = kind + u'|' + m_errorText.value_or(QString()) + u'|' + m_emptyText;
    if (signature == m_placeholderKind) return;
    m_placeholderKind = signature;
    delete m_placeholder;
    m_placeholder = nullptr;
    if (kind.isEmpty()) return;
    if (kind == u"loading") {
        m_placeholder = new ListSkeleton(8, viewport());
    } else if (kind == u"error") {
        const AppLocalizations& l10n = AppLocalizations::forContext(this);
        m_placeholder = new ErrorState(
            *m_errorText, QString(),
            [this] {
                if (m_onRetry) m_onRetry();
            },
            l10n.convRetry(), viewport());
    } else {
        EmptyState::Params params;
        const QStringList lines = m_emptyText.split(u'\n');
        params.title = lines.value(0);
        params.subtitle = lines.mid(1).join(u'\n');
        m_placeholder = new EmptyState(params, viewport());
    }
    m_placeholder->setObjectName(QStringLiteral("messageListPlaceholder_") + kind);
    m_placeholder->setGeometry(viewport()->rect());
    m_placeholder->show();
}

void MessageListView::setBackToBottomVisible(bool visible)
{
    m_backToBottom->setVisible(visible);
    if (visible) m_backToBottom->raise();
}

void MessageListView::placeOverlays()
{
    m_backToBottom->move(width() - m_backToBottom->width() - 12, height() - m_backToBottom->height() - 8);
    if (m_placeholder) m_placeholder->setGeometry(viewport()->rect());
}

void MessageListView::resizeEvent(QResizeEvent* event)
{
    const Anchor anchor = anchorNow();
    // A new width lays out the visible rows again now and the ones around them
    // in the next turn; the others keep their heights as estimates until they
    // come near the viewport.
    m_delegate->setRowWidth(viewport()->width());
    QAbstractItemView::resizeEvent(event);
    if (layoutRows(anchor, Margin::later)) Q_EMIT scrolled();
    viewport()->update();
    placeOverlays();
}

void MessageListView::mousePressEvent(QMouseEvent* event)
{
    if (m_interaction->mousePress(event)) return;
    QAbstractItemView::mousePressEvent(event);
}

void MessageListView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_interaction->mouseMove(event)) return;
    QAbstractItemView::mouseMoveEvent(event);
}

void MessageListView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_interaction->mouseRelease(event)) return;
    QAbstractItemView::mouseReleaseEvent(event);
}

void MessageListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (m_interaction->mouseDoubleClick(event)) return;
    QAbstractItemView::mouseDoubleClickEvent(event);
}

void MessageListView::contextMenuEvent(QContextMenuEvent* event)
{
    // The right-click menu opens on the button's release (see the interaction).
    event->accept();
}
