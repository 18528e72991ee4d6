/*
 * A single-shot timer runs from a left press to the release: if it fires first, onLongPress runs
 * and the release is swallowed, otherwise the base button handles the release as usual.
 */
#include "features/messages/media/long_press_tool_button.h"

#include <QMouseEvent>

LongPressToolButton::LongPressToolButton(int longPressMs, QWidget* parent) : QToolButton(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(longPressMs);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
        m_longPressed = true;
        setDown(false);
        if (onLongPress) onLongPress();
    });
}

void LongPressToolButton::mousePressEvent(QMouseEvent* event)
{
    m_longPressed = false;
    if (event->button() == Qt::LeftButton) m_timer.start();
    QToolButton::mousePressEvent(event);
}

void LongPressToolButton::mouseReleaseEvent(QMouseEvent* event)
{
    m_timer.stop();
    if (m_longPressed) {
        m_longPressed = false;
        event->accept();
        // Returning before the base class sees the release keeps it from emitting clicked().
        return;
    }
    QToolButton::mouseReleaseEvent(event);
}
