/*
 * Keeps one height per row of the painted list and turns these heights into the scroll bar's range
 * and position. Row steps of the model arrive through rowsInserted and rowsRemoved, which keep the
 * heights in step with the model by estimates; layoutRows and measureAround then put the
 * delegate's real heights in place near one spot. layoutRows works from an Anchor and derives the
 * scroll value from it again after each measuring pass. Scroll bar signals sent from here can be
 * told from the user's by two flags, m_inLayout and m_programmatic.
 */
#include "features/conversation/message_list_layout.h"

#include "features/conversation/message_list_delegate.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_row_painter.h"

#include <QAbstractItemView>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace {

// Rows within this many viewport heights above and below the visible part are kept measured.
constexpr int kMeasuredViewports = 1;
// Passes of measuring and re-anchoring before a layout settles (each measures only rows not measured yet).
constexpr int kLayoutPasses = 8;
// Rows put in together up to this many are estimated one by one; more start at one typical height.
constexpr int kEstimatedRows = 500;

} // namespace

MessageListLayout::MessageListLayout(QAbstractItemView* view, MessageListModel* model, MessageListDelegate* delegate)
    : QObject(view), m_view(view), m_model(model), m_delegate(delegate)
{
    m_layoutGeneration = m_delegate->sizeGeneration();
    m_marginTimer = new QTimer(this);
    m_marginTimer->setSingleShot(true);
    // With interval 0 the timer fires once control is back in the event loop; a start while it is
    // pending restarts it, so several layouts in one turn end in a single marginDue.
    m_marginTimer->setInterval(0);
    connect(m_marginTimer, &QTimer::timeout, this, &MessageListLayout::marginDue);
}

int MessageListLayout::offset() const
{
    return m_view->verticalScrollBar()->value();
}

QRect MessageListLayout::rowRect(int row) const
{
    // Viewport coordinates: a row whose top is 1200 lies at y 200 when the offset is 1000, and
    // rows above the visible part get a negative y.
    return QRect(0, m_heights.top(row) - offset(), m_view->viewport()->width(), m_heights.height(row));
}

void MessageListLayout::setValueProgrammatically(int value)
{
    // The earlier flag is put back instead of false, so a nested call does not end the outer one's
    // mark. Slots on valueChanged run inside setValue and see isProgrammatic() as true.
    const bool was = m_programmatic;
    m_programmatic = true;
    m_view->verticalScrollBar()->setValue(value);
    m_programmatic = was;
}

int MessageListLayout::syncRange()
{
    QScrollBar* bar = m_view->verticalScrollBar();
    // 3000 pixels of rows in a viewport of 800 give a maximum of 2200; rows shorter than the
    // viewport give 0.
    const int maximum = std::max(0, m_heights.total() - m_view->viewport()->height());
    if (bar->maximum() != maximum) {
        // Slots on the bar's signals run inside setRange; with the flag set, a layoutRows call
        // from one of them returns at once.
        const bool was = m_inLayout;
        m_inLayout = true;
        bar->setRange(0, maximum);
        m_inLayout = was;
    }
    return maximum;
}

// --- changes -----------------------------------------------------------------------------------

void MessageListLayout::beginChange()
{
    m_changing = true;
    m_dirtyFirst = m_dirtyLast = -1;
}

void MessageListLayout::markDirty(int first, int last)
{
    // -1 stands for no dirty row and must not enter the minimum. Ranges merge into one span: 7 to
    // 9 and then 3 to 4 become 3 to 9, with the untouched rows between.
    m_dirtyFirst = m_dirtyFirst < 0 ? first : std::min(m_dirtyFirst, first);
    m_dirtyLast = std::max(m_dirtyLast, last);
}

void MessageListLayout::repaintDirtyRows(bool whole)
{
    const int first = m_dirtyFirst;
    const int last = m_dirtyLast;
    m_dirtyFirst = m_dirtyLast = -1;
    if (whole) {
        m_view->viewport()->update();
        return;
    }
    if (first < 0) return;
    const int value = offset();
    // Only dirty rows that are also on screen are updated, so a long dirty span costs no more than
    // a viewport of rows.
    const int from = std::max(first, m_heights.rowAt(value));
    const int to = std::min(last, m_heights.rowAt(value + m_view->viewport()->height()));
    for (int row = from; row <= to && row < m_heights.count(); ++row)
        m_view->viewport()->update(rowRect(row));
}

// --- heights ----------------------------------------------------------------------------------

QList<int> MessageListLayout::estimates(int first, int last) const
{
    return m_delegate->estimatedHeights(first, last, m_view->font());
}

void MessageListLayout::estimateAllRows()
{
    // Every row starts at one typical height, whatever the room's length: the
    // rows near the viewport are measured at once, the others as they come near.
    const int rows = m_model->rowCount();
    // Measured heights are dropped here too. An empty model skips typicalHeight, which would
    // otherwise get the range 0 to -1.
    m_heights.assignCommon(rows, rows > 0 ? m_delegate->typicalHeight(0, rows - 1, m_view->font()) : 0);
}

void MessageListLayout::rowsInserted(int start, int end)
{
    // Expects the model to hold the new rows already: with 40 heights and rows 10 to 12 put in, it
    // must count 43. On a mismatch the heights can't be matched to rows any more, so all start
    // over.
    const int added = end - start + 1;
    if (start > m_heights.count() || m_heights.count() + added != m_model->rowCount() ||
        (m_heights.count() == 0 && added > kEstimatedRows))
        estimateAllRows();
    else if (added > kEstimatedRows)
        m_heights.insert(start, QList<int>(added, m_delegate->typicalHeight(start, end, m_view->font())));
    else
        m_heights.insert(start, estimates(start, end));
}

void MessageListLayout::rowsRemoved(int first, int last)
{
    // The model must have dropped the rows already, so its count is compared with the heights left
    // after the removal.
    if (last >= m_heights.count() || m_heights.count() - (last - first + 1) != m_model->rowCount())
        estimateAllRows();
    else
        m_heights.remove(first, last - first + 1);
}

std::pair<int, int> MessageListLayout::windowAt(int value, int margin) const
{
    const int first = m_heights.rowAt(value - margin);
    // A value of 1000, a viewport of 800 and a margin of 800 cover positions 200 to 2600. rowAt
    // can give the row count for a position past the end, hence the bound; without rows, last is
    // negative and loops over the window do nothing.
    const int last = std::min(m_heights.count() - 1, m_heights.rowAt(value + m_view->viewport()->height() + margin));
    return {first, last};
}

std::pair<int, int> MessageListLayout::measuredWindow() const
{
    return windowAt(offset(), m_view->viewport()->height() * kMeasuredViewports);
}

bool MessageListLayout::measureRows(int first, int last)
{
    bool changed = false;
    const QFont& font = m_view->font();
    for (int row = first; row <= last; ++row) {
        // At least 1 pixel, so each measured row takes up some room and has a top of its own.
        const int height = std::max(1, m_delegate->sizeAt(row, font).height());
        if (m_heights.set(row, height) != 0) changed = true;
    }
    return changed;
}

void MessageListLayout::measureAround(int row)
{
    const int height = m_view->viewport()->height();
    // The target and the rows around it first: estimates there would put it in the wrong place.
    m_delegate->setRowWidth(m_view->viewport()->width());
    for (int pass = 0; pass < kLayoutPasses; ++pass) {
        // The top is read again in each pass, because new heights above the row move it and bring
        // other rows into reach. The scroll bar stays as it is; placing it is left to the caller.
        const int top = m_heights.top(row);
        const int first = m_heights.rowAt(top - height);
        const int last = std::min(m_heights.count() - 1, m_heights.rowAt(top + m_heights.height(row) + height));
        if (!measureRows(first, last)) break;
    }
}

// --- anchoring ---------------------------------------------------------------------------------

MessageListLayout::Anchor MessageListLayout::topRowAnchor() const
{
    const int value = offset();
    const int row = m_heights.rowAt(value);
    // Without a row at the top the default anchor is returned, which holds the newest end.
    if (row >= m_heights.count()) return Anchor{};
    return Anchor{false, row, value - m_heights.top(row)};
}

int MessageListLayout::targetValue(const Anchor& anchor) const
{
    const int maximum = std::max(0, m_heights.total() - m_view->viewport()->height());
    if (anchor.bottom || anchor.row >= m_heights.count()) return maximum;
    // The bottom edge of a row is the top of the next one. With a top of 960, a height of 100 and
    // an offset of -20, the value is 1040 from the bottom edge; from the top edge an offset of 40
    // gives 1000.
    const int edge = anchor.fromRowBottom ? m_heights.top(anchor.row + 1) : m_heights.top(anchor.row);
    return std::clamp(edge + anchor.offset, 0, maximum);
}

bool MessageListLayout::layoutRows(const Anchor& anchor, Margin margin)
{
    // Measuring and the bar's signals can lead back here; a nested call reports no change and
    // leaves the work to the outer one.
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
    const int viewportHeight = m_view->viewport()->height();
    int value = targetValue(anchor);
    // An empty window, first 0 and last -1, counts as 0 rows below when the list has none.
    std::pair<int, int> window{0, -1};
    for (int pass = 0; pass < kLayoutPasses && m_heights.count() > 0; ++pass) {
        // The window follows the value of the last pass. Anchored at the bottom with a total of
        // 5000 and a viewport of 800 the value is 4200; if measuring adds 60 it becomes 4260, and
        // the next pass looks at the rows there. A pass without a changed height ends the loop.
        window = windowAt(value, margin == Margin::now ? viewportHeight * kMeasuredViewports : 0);
        if (!measureRows(window.first, window.second)) break;
        changed = true;
        value = targetValue(anchor);
    }
    if (margin == Margin::now) {
        // The painter keeps the rows near the screen laid out, and lets go of the others.
        m_delegate->painter().keepRowsNear(window.second - window.first + 1);
    } else {
        // Only the visible rows were measured, so the painter's number of kept rows stays
        // untouched until a layout with Margin::now.
        m_marginTimer->start();
    }
    QScrollBar* bar = m_view->verticalScrollBar();
    const int maximum = std::max(0, m_heights.total() - viewportHeight);
    // Compared before the setters below, which would hide the difference.
    if (bar->maximum() != maximum || bar->pageStep() != viewportHeight) changed = true;
    bar->setPageStep(viewportHeight);
    // The range goes before the value, since the bar bounds a value by its current range: 4260
    // under an old maximum of 4200 would stop at 4200.
    bar->setRange(0, maximum);
    m_view->horizontalScrollBar()->setRange(0, 0);
    if (bar->value() != value) {
        changed = true;
        setValueProgrammatically(value);
    }
    m_inLayout = false;
    return changed;
}
