/*
 * Turns the press, moves and release of a pointer into a row's horizontal offset, which goes to
 * the delegate for painting. A press only records the origin and the key; a move becomes a swipe
 * once it passes the slop and runs mostly leftwards. Release ends the swipe and starts the settle
 * animation, which feeds the same setOffset until the row is back at 0.
 */
#include "features/conversation/row_swipe_gesture.h"

#include "features/conversation/message_list_delegate.h"
#include "ui/ov_motion.h"

#include <QApplication>
#include <QEasingCurve>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

RowSwipeGesture::RowSwipeGesture(QWidget* viewport, MessageListDelegate* delegate)
    : QObject(viewport), m_viewport(viewport), m_delegate(delegate)
{
    m_settle = new QVariantAnimation(this);
    m_settle->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_settle, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setOffset(value.toInt()); });
}

void RowSwipeGesture::press(const QString& key, QPoint position)
{
    if (m_swiping) return;
    if (m_settle->state() == QAbstractAnimation::Running) {
        // The last row springs back at once; this press may swipe another.
        m_settle->stop();
        // Must run before m_key changes, since the offset is cleared on the row that m_key still
        // names.
        setOffset(0);
    }
    m_origin = position;
    m_key = key;
}

bool RowSwipeGesture::move(QPoint position, bool mayStart)
{
    if (!m_origin) return false;
    const QPoint delta = position - *m_origin;
    if (!m_swiping) {
        const int slop = QApplication::startDragDistance();
        if (!mayStart || delta.x() > slop || std::abs(delta.y()) > slop) {
            // Another gesture: a drag to the right, upwards or downwards.
            m_origin.reset();
            return false;
        }
        // With a slop of 10, a delta of (-15, 8) keeps waiting because 15 is below 16, while (-20,
        // 8) starts the swipe.
        if (delta.x() > -slop || std::abs(delta.x()) < 2 * std::abs(delta.y())) return false;
        m_swiping = true;
        m_settle->stop();
    }
    setOffset(std::clamp(delta.x(), -m_viewport->width(), 0));
    return true;
}

bool RowSwipeGesture::release()
{
    m_origin.reset();
    if (!m_swiping) return false;
    m_swiping = false;
    // Decided before the settling below changes m_offset. In a list 400 px wide, an offset of -88
    // or further left replies.
    const bool reply = -m_offset >= kReplyShare * m_viewport->width();
    const QString key = m_key;
    const auto duration = OVMotion::respecting(m_viewport, std::chrono::milliseconds(kSettleMs));
    if (duration.count() > 0 && m_offset != 0) {
        m_settle->setDuration(int(duration.count()));
        m_settle->setStartValue(m_offset);
        m_settle->setEndValue(0);
        m_settle->start();
    } else {
        setOffset(0);
    }
    if (reply) Q_EMIT replyRequested(key);
    return true;
}

// Drops the swipe without a reply, and puts the row back at once instead of animating it.
void RowSwipeGesture::cancel()
{
    m_origin.reset();
    if (!m_swiping) return;
    m_swiping = false;
    m_settle->stop();
    setOffset(0);
}

void RowSwipeGesture::setOffset(int offset)
{
    m_offset = offset;
    m_delegate->setSwipe(m_key, offset);
    m_viewport->update();
}
