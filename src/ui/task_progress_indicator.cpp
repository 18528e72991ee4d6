/*
 * Draws a progress ring from the state of a ProgressAnimation, whose changed() signal triggers the
 * repaints. setProgress() hands it the target, and the show and hide events switch it on and off
 * so that it runs only while the widget is shown.
 */
#include "ui/task_progress_indicator.h"

#include <QPainter>

#include <cmath>

TaskProgressIndicator::TaskProgressIndicator(QWidget* parent) : QWidget(parent)
{
    setFixedSize(32, 32);
    connect(&m_animation, &ProgressAnimation::changed, this, qOverload<>(&QWidget::update));
}

void TaskProgressIndicator::setProgress(std::optional<double> value, const QColor& color)
{
    m_color = color;
    m_animation.setTarget(value);
    // Needed for a change of colour alone, which the animation knows nothing about.
    update();
}

QString TaskProgressIndicator::centreText() const
{
    if (!m_animation.target()) return {};
    // Reads the target, while the arc reads current(): a target of 0.424 shows "42" wherever the
    // arc stands.
    return QString::number(std::lround(*m_animation.target() * 100.0));
}

void TaskProgressIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_animation.setRunning(true);
}

void TaskProgressIndicator::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_animation.setRunning(false);
}

void TaskProgressIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 3 px pen reaches 1.5 px outwards, so an inset of 2.5 leaves 1 px to the edge.
    const QRectF ring = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
    QColor background = m_color;
    background.setAlphaF(0.18);
    painter.setPen(QPen(background, 3));
    painter.drawEllipse(ring);
    painter.setPen(QPen(m_color, 3, Qt::SolidLine, Qt::RoundCap));
    if (m_animation.isIndeterminate()) {
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. The 100
        // degree arc starts at the top and moves clockwise: phase 0.25 gives 1440 - 1440 = 0,
        // three o'clock.
        const int start = static_cast<int>(90 * 16 - m_animation.sweepPhase() * 360 * 16);
        painter.drawArc(ring, start, -100 * 16);
        return;
    }
    // From the top, clockwise because negative: 0.25 spans -1440, a quarter turn.
    painter.drawArc(ring, 90 * 16, static_cast<int>(-m_animation.current() * 360 * 16));
    QFont small = font();
    small.setPixelSize(10);
    painter.setFont(small);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter, centreText());
}
