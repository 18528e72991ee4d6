/*
 * Decides where the list stands by moving the vertical scroll bar, either directly through the
 * layout or with one of two animations on its value. A follow flag records whether the list sticks
 * to the bottom: user scrolling updates it, aligning a row clears it, and moving to the newest
 * message sets it. Value and range changes of the bar come back here, and the guards in those
 * handlers keep animations, jumps and layouts from being taken for user scrolling.
 */
#include "features/conversation/message_list_scroller.h"

#include "features/conversation/message_list_model.h"
#include "ui/ov_motion.h"

#include <QAbstractItemView>
#include <QEasingCurve>
#include <QPropertyAnimation>
#include <QScrollBar>

#include <cmath>

MessageListScroller::MessageListScroller(QAbstractItemView* view, MessageListModel* model, MessageListLayout& layout)
    : QObject(view), m_view(view), m_model(model), m_layout(layout)
{
    QScrollBar* bar = view->verticalScrollBar();
    m_scrollAnimation = new QPropertyAnimation(bar, "value", this);
    m_scrollAnimation->setEasingCurve(QEasingCurve::OutCubic);
    // The maximum may have grown since the last retarget, so the end is set once more from the bar
    // itself.
    connect(m_scrollAnimation, &QPropertyAnimation::finished, this, [this] {
        m_followBottom = true;
        m_layout.setValueProgrammatically(m_view->verticalScrollBar()->maximum());
        Q_EMIT scrolled();
    });
    m_alignAnimation = new QPropertyAnimation(bar, "value", this);
    m_alignAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_alignAnimation, &QPropertyAnimation::finished, this, [this] {
        // Rows measured on the way may have moved the target a little: it lands exactly.
        const int row = m_model->rowOfKey(m_alignKey);
        // Called without a duration this sets the position directly, so it starts no further
        // animation.
        if (row >= 0) alignRow(row, m_alignment);
    });
    connect(bar, &QScrollBar::valueChanged, this, &MessageListScroller::onValueChanged);
    connect(bar, &QScrollBar::rangeChanged, this, &MessageListScroller::onRangeChanged);
}

bool MessageListScroller::isScrollAnimating() const
{
    return m_scrollAnimation && m_scrollAnimation->state() == QAbstractAnimation::Running;
}

bool MessageListScroller::isAligning() const
{
    return m_alignAnimation && m_alignAnimation->state() == QAbstractAnimation::Running;
}

MessageListLayout::Anchor MessageListScroller::anchorNow() const
{
    if (m_model->rowCount() == 0) return {};
    // An empty anchor stands for the bottom. During a jump or an animated scroll the top row is
    // held instead, so a layout does not snap to the end halfway.
    if (m_followBottom && !m_jumping && !isScrollAnimating()) return {};
    return m_layout.topRowAnchor();
}

void MessageListScroller::relayout(MessageListLayout::Margin margin)
{
    if (m_layout.layoutRows(anchorNow(), margin)) {
        m_view->viewport()->update();
        Q_EMIT scrolled();
    }
}

void MessageListScroller::scrollToNewest(bool animated)
{
    m_followBottom = true;
    QScrollBar* bar = m_view->verticalScrollBar();
    const int duration = static_cast<int>(OVMotion::respecting(m_view, std::chrono::milliseconds(kScrollMs)).count());
    m_scrollAnimation->stop();
    // A zero duration from the motion setting, or a bar already at its end, leaves nothing to
    // animate.
    if (!animated || duration <= 0 || bar->value() == bar->maximum()) {
        m_layout.setValueProgrammatically(bar->maximum());
        Q_EMIT scrolled();
        return;
    }
    m_scrollAnimation->setDuration(duration);
    m_scrollAnimation->setStartValue(bar->value());
    m_scrollAnimation->setEndValue(bar->maximum());
    m_scrollAnimation->start();
}

void MessageListScroller::alignRow(int row, double alignment, int durationMs)
{
    const MessageListHeights& heights = m_layout.heights();
    if (row < 0 || row >= heights.count()) return;
    // Cleared before the range is synced below, as onRangeChanged pulls a following list to the
    // bottom.
    m_followBottom = false;
    m_scrollAnimation->stop();
    m_alignAnimation->stop();
    // Measuring comes before the height and top are read, since it can change both.
    m_layout.measureAround(row);
    // For a viewport of 600 and a row of height 100 at top 1000, free is 500: alignment 1 gives
    // target 1000, 0.5 gives 750, and 0 gives 500, where the row ends at the lower edge (500 + 600
    // = 1100). A row taller than the viewport makes free negative, and the formula still holds.
    const int free = m_view->viewport()->height() - heights.height(row);
    // The row's top lies (1 - alignment) of the free space below the viewport's top.
    const int target = heights.top(row) - static_cast<int>(std::lround((1.0 - alignment) * free));
    QScrollBar* bar = m_view->verticalScrollBar();
    const int maximum = m_layout.syncRange();
    const int end = std::clamp(target, 0, maximum);
    if (durationMs <= 0 || end == bar->value()) {
        m_layout.setValueProgrammatically(end);
        m_view->viewport()->update();
        Q_EMIT scrolled();
        return;
    }
    // Kept by key, so the row is found again at the end even if its number changed.
    m_alignKey = m_model->keyAt(row);
    m_alignment = alignment;
    m_alignAnimation->setDuration(durationMs);
    m_alignAnimation->setStartValue(bar->value());
    m_alignAnimation->setEndValue(end);
    m_alignAnimation->start();
}

void MessageListScroller::landAlignment()
{
    if (!isAligning()) return;
    // stop() does not emit finished, so the exact landing is done here. If the row is gone, the
    // list stays where it was stopped.
    m_alignAnimation->stop();
    const int row = m_model->rowOfKey(m_alignKey);
    if (row >= 0) alignRow(row, m_alignment);
}

void MessageListScroller::onValueChanged(int)
{
    // The position as it settled (a layout may have moved it after the user's move).
    const QScrollBar* bar = m_view->verticalScrollBar();
    // A jump decides where the list stands until it ends.
    if (!m_layout.isProgrammatic() && !m_jumping && !isScrollAnimating() && !isAligning())
        m_followBottom = bar->maximum() - bar->value() <= kAtBottom;
    Q_EMIT scrolled();
}

void MessageListScroller::onRangeChanged(int, int max)
{
    if (isScrollAnimating()) {
        // Retarget a running bottom scroll when the list grows.
        m_scrollAnimation->setEndValue(max);
    } else if (!m_layout.inLayout() && m_followBottom && !m_jumping && !isAligning() &&
               m_view->verticalScrollBar()->value() != max) {
        m_layout.setValueProgrammatically(max);
    }
    Q_EMIT scrolled();
}
