/*
 * Draws a three-quarter ring that turns while the widget is shown. Show and hide events start and
 * stop the animation, whose changed signal requests a repaint, and paintEvent turns the current
 * phase into the arc's start angle.
 */
#include "ui/inline_loading_indicator.h"

#include "ui/kit_style.h"

#include <QPainter>

InlineLoadingIndicator::InlineLoadingIndicator(int size, int verticalPadding, QWidget* parent)
    : QWidget(parent), m_size(size), m_padding(verticalPadding)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(size + 2 * verticalPadding);
    connect(&m_animation, &ProgressAnimation::changed, this, qOverload<>(&QWidget::update));
}

QSize InlineLoadingIndicator::sizeHint() const
{
    return {m_size, m_size + 2 * m_padding};
}

void InlineLoadingIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_animation.setRunning(true);
}

void InlineLoadingIndicator::hideEvent(QHideEvent* event)
{
    m_animation.setRunning(false);
    QWidget::hideEvent(event);
}

void InlineLoadingIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double stroke = 2.0;
    // Inset by half the stroke, so the outer edge measures m_size: a size of 20 gives an 18-wide
    // rectangle.
    const QRectF ring((width() - m_size) / 2.0 + stroke / 2, (height() - m_size) / 2.0 + stroke / 2, m_size - stroke,
                      m_size - stroke);
    painter.setPen(QPen(KitStyle::color(this, KitRole::primary), stroke, Qt::SolidLine, Qt::RoundCap));
    const double phase = m_animation.sweepPhase();
    // drawArc counts sixteenths of a degree, anticlockwise when positive, so the minus sign turns
    // the ring clockwise: phase 0.25 gives -1440, or -90 degrees.
    const int start = static_cast<int>(-phase * 360.0 * 16.0);
    painter.drawArc(ring, start, 270 * 16);
}
