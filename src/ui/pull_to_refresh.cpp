/*
 * An event filter on the scroll view's viewport turns wheel steps and left-button drags at the top
 * of the list into a pull distance. When pullBy sees that distance reach the trigger, it starts
 * the refresh() coroutine, which shows the spinner, awaits the callback's task and hides the
 * spinner again. m_refreshing spans that whole time and keeps a second refresh from starting.
 * Without a scroll view no filter is installed, and no gesture can start a refresh.
 */
#include "ui/pull_to_refresh.h"

#include "base/while_alive.h"
#include "ui/inline_loading_indicator.h"
#include "ui/scrollable_fill.h"

#include <QAbstractScrollArea>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <exception>

namespace {

Q_LOGGING_CATEGORY(lcPullToRefresh, "PullToRefresh")

} // namespace

PullToRefresh::PullToRefresh(QWidget* child, OnRefresh onRefresh, bool fill, QWidget* parent)
    : QWidget(parent), m_onRefresh(std::move(onRefresh))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* shown = fill ? new ScrollableFill(child, this) : child;
    layout->addWidget(shown);
    // The outermost scroll view: the child itself, or the first one inside it.
    m_scroll = qobject_cast<QAbstractScrollArea*>(shown);
    if (!m_scroll) m_scroll = shown->findChild<QAbstractScrollArea*>();
    if (m_scroll) m_scroll->viewport()->installEventFilter(this);

    // Kept out of the layout so that it floats over the child without moving it; placeSpinner sets
    // its geometry.
    m_spinner = new InlineLoadingIndicator(24, 8, this);
    m_spinner->hide();
}

QAbstractScrollArea* PullToRefresh::scrollArea() const
{
    return m_scroll;
}

bool PullToRefresh::atTop() const
{
    return m_scroll && m_scroll->verticalScrollBar()->value() <= m_scroll->verticalScrollBar()->minimum();
}

void PullToRefresh::pullBy(double distance)
{
    if (m_refreshing) return;
    // The distance never drops below 0, and it restarts from 0 once it fires.
    m_pull = std::max(0.0, m_pull + distance);
    if (m_pull >= kTriggerDistance) {
        m_pull = 0.0;
        refresh();
    }
}

QCoro::Task<void> PullToRefresh::refresh()
{
    if (m_refreshing || !m_onRefresh) co_return;
    m_refreshing = true;
    placeSpinner();
    m_spinner->show();
    m_spinner->raise();
    // The copy lives in the coroutine frame, so the callable and its captures last through the
    // await whatever happens to m_onRefresh.
    const OnRefresh onRefresh = m_onRefresh;
    try {
        co_await whileAlive(this, onRefresh());
    } catch (const std::exception& e) {
        // A failed refresh still ends: the spinner goes and the next pull starts a new one.
        qCWarning(lcPullToRefresh).noquote() << "Refresh failed:" << e.what();
    }
    m_refreshing = false;
    m_spinner->hide();
}

bool PullToRefresh::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_scroll || watched != m_scroll->viewport()) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Wheel: {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        // Uses pixels where the device gives them, else half the angle: a usual notch of 120
        // counts as 60, so two notches at the top make 120 and pass the trigger of 80.
        const int dy = wheel->pixelDelta().isNull() ? wheel->angleDelta().y() / 2 : wheel->pixelDelta().y();
        if (dy > 0 && atTop()) {
            pullBy(dy);
            return true;
        }
        // Scrolling down or away from the top breaks the pull, so only an unbroken run of steps
        // adds up.
        m_pull = 0.0;
        break;
    }
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        m_dragging = mouse->button() == Qt::LeftButton && atTop();
        m_dragStartY = mouse->position().y();
        m_pull = 0.0;
        break;
    }
    case QEvent::MouseMove:
        if (m_dragging && atTop()) {
            const double y = static_cast<QMouseEvent*>(event)->position().y();
            const double distance = y - m_dragStartY;
            // The distance is measured from the press, not from the last move, so the sum is
            // cleared first; otherwise moves to 30 and then 60 would count as 90.
            m_pull = 0.0;
            if (distance > 0) pullBy(distance);
            // Ends the drag that fired, so holding the button down cannot fire again when this
            // refresh is over.
            if (m_refreshing) m_dragging = false;
        }
        break;
    case QEvent::MouseButtonRelease:
        m_dragging = false;
        m_pull = 0.0;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void PullToRefresh::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeSpinner();
}

void PullToRefresh::placeSpinner()
{
    // Centres a 40 px wide box 8 px below the top edge: in a width of 400 it starts at x = 180.
    const QSize size = m_spinner->sizeHint();
    m_spinner->setGeometry((width() - 40) / 2, 8, 40, size.height());
}
