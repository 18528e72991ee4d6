/*
 * Scrolls an area by dragging its content, using one event filter on the viewport and the widgets
 * inside it. A left press is recorded but still delivered; once the pointer has moved far enough,
 * the filter swallows the moves and sets the scroll bars instead. The release that ends a drag is
 * swallowed too, so nothing under the pointer is clicked. A press that never becomes a drag passes
 * through untouched.
 */
#include "features/stickers/drag_scroll.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QChildEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>

namespace {

// Watches the viewport and everything inside it; the children get their
// presses, the drag itself goes to the scroll bars.
class DragScrollFilter : public QObject
{
public:
    // The area is the parent, so the filter is deleted together with it.
    explicit DragScrollFilter(QAbstractScrollArea* area) : QObject(area), m_area(area) { watch(area->viewport()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ChildAdded:
            // Widgets added after the first scan are picked up here. Watching one twice does no
            // harm, as Qt keeps a single installation of a filter per object.
            if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) watch(child);
            break;
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) break;
            m_pressed = true;
            m_dragging = false;
            // Global coordinates are needed because the content moves under the pointer while it
            // scrolls, which would shift local ones.
            m_start = mouse->globalPosition().toPoint();
            m_startValues = {m_area->horizontalScrollBar()->value(), m_area->verticalScrollBar()->value()};
            m_target = qobject_cast<QWidget*>(watched);
            break;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (!m_pressed || !(mouse->buttons() & Qt::LeftButton)) break;
            const QPoint delta = mouse->globalPosition().toPoint() - m_start;
            if (!m_dragging && delta.manhattanLength() < QApplication::startDragDistance()) break;
            if (!m_dragging) {
                m_dragging = true;
                // What was pressed is not clicked any more.
                for (QWidget* w = m_target; w && w != m_area; w = w->parentWidget()) {
                    // The button may be an ancestor of the widget that was pressed, so the walk
                    // goes up to the area. Clearing the down state emits no click.
                    if (auto* button = qobject_cast<QAbstractButton*>(w)) button->setDown(false);
                }
            }
            // Computed from the values at the press, not added up move by move. With a start value
            // of 120, dragging 30 pixels up gives 120 + 30 = 150; the bar clamps anything outside
            // its range.
            m_area->horizontalScrollBar()->setValue(m_startValues.x() - delta.x());
            m_area->verticalScrollBar()->setValue(m_startValues.y() - delta.y());
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) break;
            // Saved before the reset, since the flags must be cleared for a plain click as well.
            const bool dragged = m_dragging;
            m_pressed = false;
            m_dragging = false;
            if (dragged) {
                // Let the pressed widget forget its press without acting on it.
                if (m_target) {
                    QEvent leave(QEvent::Leave);
                    QCoreApplication::sendEvent(m_target, &leave);
                }
                return true;
            }
            break;
        }
        default:
            break;
        }
        return false;
    }

private:
    void watch(QWidget* widget)
    {
        widget->installEventFilter(this);
        for (QWidget* child : widget->findChildren<QWidget*>())
            child->installEventFilter(this);
    }

    QPointer<QAbstractScrollArea> m_area;
    // Becomes null if the pressed widget is deleted during the gesture.
    QPointer<QWidget> m_target;
    QPoint m_start;
    QPoint m_startValues;
    bool m_pressed = false;
    bool m_dragging = false;
};

} // namespace

void enableDragScroll(QAbstractScrollArea* area)
{
    if (!area) return;
    new DragScrollFilter(area);
}
