/*
 * Turns mouse releases and keys into one click path: both event handlers accept the event and call
 * click(), which emits the signal first and then runs the handler. Events that do not click go to
 * QFrame.
 */
#include "ui/clickable_frame.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

ClickableFrame::ClickableFrame(QWidget* parent) : QFrame(parent)
{
    setCursor(Qt::PointingHandCursor);
}

ClickableFrame::ClickableFrame(std::function<void()> onClick, QWidget* parent)
    : QFrame(parent), m_onClick(std::move(onClick))
{
    if (m_onClick) setCursor(Qt::PointingHandCursor);
}

void ClickableFrame::click()
{
    // Either may close what holds the frame.
    const QPointer<ClickableFrame> self(this);
    // Copied so that the running handler survives if it deletes the frame and m_onClick with it.
    const std::function<void()> onClick = m_onClick;
    Q_EMIT clicked();
    if (self && onClick) onClick();
}

void ClickableFrame::mouseReleaseEvent(QMouseEvent* event)
{
    // Letting go outside the frame does not click, so a press can be dragged off to cancel it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        event->accept();
        click();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void ClickableFrame::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if ((focusPolicy() & Qt::TabFocus) && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        event->accept();
        click();
        return;
    }
    QFrame::keyPressEvent(event);
}
