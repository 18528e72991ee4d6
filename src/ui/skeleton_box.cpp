/*
 * Paints a rounded placeholder whose tone follows a single phase, m_t. The first show starts an
 * endless animation that writes m_t and requests a repaint; paintEvent() passes it to colorAt()
 * for the fill. With reduced motion no animation is created and the phase rests at the middle.
 */
#include "ui/skeleton_box.h"

#include "ui/kit_style.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>

SkeletonBox::SkeletonBox(std::optional<int> width, int height, double borderRadius, QWidget* parent)
    : QWidget(parent), m_radius(borderRadius)
{
    // Clicks pass through to whatever lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (width) {
        setFixedSize(*width, height);
    } else {
        setFixedHeight(height);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
}

bool SkeletonBox::isAnimating() const
{
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

void SkeletonBox::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A later show keeps the running cycle. With reduced motion the pointer stays null, so the
    // setting is read again at each show.
    if (m_animation) return;
    // Each box starts its own cycle when first shown.
    if (KitStyle::reducedMotion()) {
        m_t = 0.5;
        update();
        return;
    }
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(2 * kHalfCycleMs);
    m_animation->setStartValue(0.0);
    // The peak lies at half of the 2200 ms loop, and equal ends make the loop seamless.
    m_animation->setKeyValueAt(0.5, 1.0);
    m_animation->setEndValue(0.0);
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_t = value.toDouble();
        update();
    });
    m_animation->start();
}

QColor SkeletonBox::colorAt(double t) const
{
    const QColor highest = KitStyle::color(this, KitRole::surfaceContainerHighest);
    const QColor high = KitStyle::color(this, KitRole::surfaceContainerHigh);
    // The share runs from 0.35 at t = 0 to 0.70 at t = 1; the resting phase 0.5 gives 0.525.
    return KitStyle::mix(highest, high, 0.35 + 0.35 * t);
}

void SkeletonBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Caps the radius at half the shorter side: a 12 px high bar with radius 8 is drawn with 6.
    const double radius = std::min({m_radius, width() / 2.0, height() / 2.0});
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(shape, colorAt(m_t));
}
