/*
 * Fills the widget's rectangle with rounded corners, looking the colour up by role at each paint
 * instead of storing it.
 */
#include "features/stickers/rounded_panel.h"

#include <QPainter>

RoundedPanel::RoundedPanel(KitRole role, qreal radius, QWidget* parent)
    : QWidget(parent), m_role(role), m_radius(radius)
{}

void RoundedPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(KitStyle::color(this, m_role));
    p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
}
