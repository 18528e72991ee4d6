/*
 * Wraps a child and paints a pulsing tint behind it. One animation runs from 0 to 1 across all the
 * pulses; each step stores its value in m_t and asks for a repaint, where currentAlpha turns it
 * into an opacity. When inactive, no animation is created and nothing is painted.
 */
#include "ui/flash_highlight.h"

#include "ui/kit_style.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

FlashHighlight::FlashHighlight(QWidget* child, bool active, int pulses, int pulseMs, QWidget* parent)
    : QWidget(parent), m_child(child), m_active(active), m_pulses(std::max(1, pulses))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) layout->addWidget(child);
    if (!m_active) return; // inactive: the child alone, no highlight
    m_animation = new QVariantAnimation(this);
    // The defaults give 3 * 420 = 1260 ms.
    m_animation->setDuration(m_pulses * std::max(1, pulseMs));
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_t = value.toDouble();
        update();
    });
    m_animation->start();
}

double FlashHighlight::alphaAt(double t, int pulses)
{
    t = std::clamp(t, 0.0, 1.0);
    const double scaled = t * std::max(1, pulses);
    const double phase = scaled - std::floor(scaled);
    // A triangle wave: 1 at a pulse's edges, 0 at its middle. With 3 pulses, t = 0.5 gives phase
    // 0.5, c = 0 and the full 0.42; t = 0.95 gives phase 0.85, c = 0.7, a fade of a third and
    // about 0.042.
    const double c = std::abs(2.0 * phase - 1.0);
    const double fade = t <= 0.85 ? 1.0 : (1.0 - t) / 0.15;
    return std::clamp((1.0 - c) * kPeakAlpha * fade, 0.0, kPeakAlpha);
}

double FlashHighlight::currentAlpha() const
{
    return m_active ? alphaAt(m_t, m_pulses) : 0.0;
}

bool FlashHighlight::isRunning() const
{
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

void FlashHighlight::paintEvent(QPaintEvent*)
{
    const double alpha = currentAlpha();
    if (alpha <= 0.0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    painter.fillPath(shape, KitStyle::withAlpha(KitStyle::color(this, KitRole::primaryContainer), alpha));
}
