/*
 * Draws a checkable button as a pill with a round thumb. QAbstractButton keeps the checked state
 * and handles clicks and keys; the painting reads that state afresh each time, so there is no copy
 * to keep in step.
 */
#include "ui/kit_switch.h"

#include "ui/kit_style.h"

#include <QPainter>

KitSwitch::KitSwitch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QSize KitSwitch::sizeHint() const
{
    return {52, 32};
}

void KitSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.38);
    // Inset by 1 so the 2 px outline, centred on the track's edge, stays inside the widget.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;
    const bool on = isChecked();
    painter.setPen(on ? Qt::NoPen : QPen(KitStyle::color(this, KitRole::outline), 2));
    painter.setBrush(KitStyle::color(this, on ? KitRole::primary : KitRole::surfaceContainerHighest));
    painter.drawRoundedRect(track, radius, radius);
    // At 52 × 32 the track is 50 × 30 with radius 15: on gives a 22 px thumb centred at x = 36,
    // off a 14 px one at x = 16.
    const qreal thumb = on ? track.height() - 8 : track.height() - 16;
    const qreal centreX = on ? track.right() - radius : track.left() + radius;
    const QRectF knob(centreX - thumb / 2, track.center().y() - thumb / 2, thumb, thumb);
    painter.setPen(Qt::NoPen);
    painter.setBrush(KitStyle::color(this, on ? KitRole::onPrimary : KitRole::outline));
    painter.drawEllipse(knob);
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(KitStyle::color(this, KitRole::primary), 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius + 1, radius + 1);
    }
}
