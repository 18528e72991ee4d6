/*
 * Shows an icon in a single colour, which is worked out at each paint from either a fixed colour
 * or a palette role, so role colours follow the theme.
 */
#include "ui/kit_icon.h"

#include "ui/kit_glyphs.h"

#include <QEvent>
#include <QPainter>

KitIcon::KitIcon(const QIcon& icon, int size, KitRole role, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_size(size), m_role(role)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void KitIcon::setIcon(const QIcon& icon)
{
    m_icon = icon;
    update();
}

void KitIcon::setRole(KitRole role)
{
    m_role = role;
    // A fixed colour wins over the role, so it must be cleared for the new role to show.
    m_color.reset();
    update();
}

void KitIcon::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void KitIcon::setOpacity(double opacity)
{
    m_opacity = opacity;
    update();
}

void KitIcon::setIconSize(int size)
{
    m_size = size;
    setFixedSize(size, size);
    update();
}

QColor KitIcon::paintedColor() const
{
    const QColor base = m_color ? *m_color : KitStyle::color(this, m_role);
    // Opacity multiplies the colour's own alpha: 0.5 at opacity 0.5 paints at 0.25.
    return KitStyle::withAlpha(base, base.alphaF() * m_opacity);
}

void KitIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintTintedIcon(painter, rect(), m_icon, paintedColor());
}

void KitIcon::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange) update();
    QWidget::changeEvent(event);
}
