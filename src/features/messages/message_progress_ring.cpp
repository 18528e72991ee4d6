/*
 * Draws a three-quarter arc that a timer turns for as long as the widget is shown.
 */
#include "features/messages/message_progress_ring.h"

#include <QPainter>

MessageProgressRing::MessageProgressRing(int diameter, double stroke, const QColor& color, QWidget* parent)
    : QWidget(parent), m_diameter(diameter), m_stroke(stroke), m_color(color)
{
    setObjectName(QStringLiteral("progress-ring"));
    setFixedSize(diameter, diameter);
    m_timer.setInterval(33);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // 12 degrees every 33 ms make a full turn in about one second.
        m_angle = (m_angle + 12) % 360;
        update();
    });
}

void MessageProgressRing::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(m_color, m_stroke, Qt::SolidLine, Qt::RoundCap));
    const double inset = m_stroke / 2 + 0.5;
    // Qt counts arc angles in sixteenths of a degree, counterclockwise, so the negated start turns
    // the ring clockwise. The inset keeps the stroke's outer half inside the widget.
    p.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), -m_angle * 16, 270 * 16);
}

void MessageProgressRing::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void MessageProgressRing::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}
