/*
 * Stacks optional bars and slides each in and out by a single number, its presence. setShown picks
 * the target, the animation feeds values to apply, and apply turns each value into the slot's
 * height, opacity and visibility. The part itself keeps its full height, and the slot cuts off
 * what does not fit yet. ChatDetailBanners holds one slot per Part, in enum order, and is hidden
 * when no slot has anything to show.
 */
#include "features/conversation/chat_detail_banners.h"

#include "ui/ov_motion.h"

#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

// The height a part asks for, within its own limits (a 2 px line stays 2 px).
int partHeight(const QWidget* part)
{
    if (!part) return 0;
    return std::clamp(part->sizeHint().height(), part->minimumHeight(), part->maximumHeight());
}

} // namespace

BannerSlot::BannerSlot(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { apply(value.toDouble()); });
    apply(0);
}

void BannerSlot::setPart(QWidget* part)
{
    if (part == m_part) return;
    if (m_part) {
        // The slot owns its part and deletes the old one from the event loop; without the filter,
        // late events of that part no longer reach the slot.
        m_part->removeEventFilter(this);
        m_part->deleteLater();
    }
    m_part = part;
    // The effect belongs to the part it was set on and goes with it, so the pointer must not
    // outlive the swap.
    m_opacity = nullptr;
    if (m_part) {
        m_part->setParent(this);
        m_opacity = new QGraphicsOpacityEffect(m_part);
        m_part->setGraphicsEffect(m_opacity);
        m_part->installEventFilter(this);
        m_part->show();
    }
    // Uses the presence the slot already has: a part put into a fully shown slot appears at once,
    // without an animation.
    apply(m_presence);
}

void BannerSlot::setShown(bool shown)
{
    if (shown == m_shown) return;
    m_shown = shown;
    const auto duration = OVMotion::respecting(this, std::chrono::milliseconds(kDurationMs));
    m_animation->stop();
    if (duration.count() <= 0) {
        apply(shown ? 1.0 : 0.0);
        return;
    }
    // Ease-out when appearing, ease-in when leaving, from where the slot stands.
    m_animation->setEasingCurve(shown ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    m_animation->setDuration(int(duration.count()));
    // A reversal continues from the current value: hiding at 0.4 runs from 0.4 to 0, so the bar
    // does not jump.
    m_animation->setStartValue(m_presence);
    m_animation->setEndValue(shown ? 1.0 : 0.0);
    m_animation->start();
}

QSize BannerSlot::sizeHint() const
{
    const int full = partHeight(m_part);
    return {m_part ? m_part->sizeHint().width() : 0, int(std::round(full * m_presence))};
}

void BannerSlot::apply(double value)
{
    m_presence = value;
    const int full = partHeight(m_part);
    // A part 40 high at presence 0.5 gives a slot 20 high.
    const int height = int(std::round(full * value));
    setFixedHeight(height);
    if (m_opacity) m_opacity->setOpacity(std::clamp(value, 0.0, 1.0));
    if (m_part) m_part->setGeometry(0, 0, width(), full); // grows from the top edge: clipped below
    setVisible(height > 0);
    if (parentWidget()) parentWidget()->updateGeometry();
}

void BannerSlot::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_part) m_part->setGeometry(0, 0, width(), partHeight(m_part));
}

bool BannerSlot::eventFilter(QObject* watched, QEvent* event)
{
    // A part whose own height changes (the sync band) keeps the slot in step.
    if (watched == m_part && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize) &&
        m_animation->state() != QAbstractAnimation::Running) {
        const int full = partHeight(m_part);
        const int height = int(std::round(full * m_presence));
        // apply sets the part's geometry, which can send another resize here; comparing heights
        // ends that loop.
        if (height != this->height()) apply(m_presence);
    }
    return QWidget::eventFilter(watched, event);
}

ChatDetailBanners::ChatDetailBanners(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("chatDetailBanners"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (int i = 0; i < partCount; ++i) {
        m_slots[i] = new BannerSlot(this);
        column->addWidget(m_slots[i]);
    }
    refreshVisibility();
}

void ChatDetailBanners::setPart(Part part, QWidget* widget)
{
    m_slots.at(part)->setPart(widget);
    refreshVisibility();
}

void ChatDetailBanners::setPartShown(Part part, bool shown)
{
    m_slots.at(part)->setShown(shown);
    refreshVisibility();
}

bool ChatDetailBanners::isPartShown(Part part) const
{
    return m_slots.at(part)->isShown();
}

void ChatDetailBanners::refreshVisibility()
{
    bool any = false;
    // A slot that is fading out still counts through its presence, so its exit can be seen. One
    // just told to appear counts through isShown, as its presence may still be 0.
    for (BannerSlot* slot : m_slots)
        any = any || (slot->part() && (slot->isShown() || slot->presence() > 0));
    setVisible(any);
}
