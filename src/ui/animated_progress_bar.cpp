/*
 * Paints a flat rounded track and, over it, either a filled share or a sweeping segment. Value,
 * sweep and mode come from a ProgressAnimation, whose change signal schedules each repaint. The
 * animation is set running on show and stopped on hide.
 */
#include "ui/animated_progress_bar.h"

#include <QPainter>
#include <QPainterPath>

AnimatedProgressBar::AnimatedProgressBar(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&m_animation, &ProgressAnimation::changed, this, qOverload<>(&QWidget::update));
}

void AnimatedProgressBar::setProgress(std::optional<double> value, const QColor& color)
{
    m_color = color;
    m_animation.setTarget(value);
    // The colour is not part of the animation, so a new colour on an unchanged value needs its own
    // repaint.
    update();
}

void AnimatedProgressBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_animation.setRunning(true);
}

void AnimatedProgressBar::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_animation.setRunning(false);
}

void AnimatedProgressBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = rect();
    const qreal radius = track.height() / 2;
    QColor background = m_color;
    background.setAlphaF(0.18);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(track, radius, radius);
    painter.setBrush(m_color);
    if (m_animation.isIndeterminate()) {
        const qreal span = track.width() * 0.35;
        // The segment starts just outside the left edge and ends just outside the right: on a
        // 100-pixel track it is 35 wide, phase 0 puts its left side at -35 and phase 1 at 100.
        const qreal left = -span + (track.width() + span) * m_animation.sweepPhase();
        QPainterPath clip;
        clip.addRoundedRect(track, radius, radius);
        painter.setClipPath(clip);
        painter.drawRoundedRect(QRectF(left, 0, span, track.height()), radius, radius);
    } else if (m_animation.current() > 0) {
        painter.drawRoundedRect(QRectF(0, 0, track.width() * m_animation.current(), track.height()), radius, radius);
    }
}
