/*
 * Draws a push button entirely by hand: paintEvent replaces the native look, so the hover state is
 * tracked here and the colours come from KitStyle. Kind and the destructive flag choose the colour
 * roles, and both are fixed at construction. The size hint and the painting use the same icon size
 * and gap, so a change to that layout has to be made in both places.
 */
#include "ui/kit_button.h"

#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kHeight = 40;
constexpr int kPadding = 24;
constexpr int kTextPadding = 12;
constexpr int kButtonIconSize = 18;
constexpr int kIconGap = 8;

} // namespace

KitButton::KitButton(Kind kind, const QString& label, bool destructive, QWidget* parent)
    : QPushButton(label, parent), m_kind(kind), m_destructive(destructive)
{
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the button when the pointer enters or leaves.
    setAttribute(Qt::WA_Hover);
    QFont bold = font();
    bold.setWeight(QFont::Medium);
    setFont(bold);
}

void KitButton::setLeadingIcon(const QIcon& icon)
{
    m_leading = icon;
    // The icon widens sizeHint, so the layout has to ask again; a repaint alone would leave the
    // old width.
    updateGeometry();
    update();
}

QColor KitButton::backgroundColor() const
{
    switch (m_kind) {
    case Kind::filled:
        return KitStyle::color(this, m_destructive ? KitRole::error : KitRole::primary);
    case Kind::tonal:
        return KitStyle::color(this, m_destructive ? KitRole::errorContainer : KitRole::secondaryContainer);
    // Text buttons have no fill of their own; they show only the state layer.
    case Kind::text:
        break;
    }
    return Qt::transparent;
}

QColor KitButton::foregroundColor() const
{
    switch (m_kind) {
    case Kind::filled:
        return KitStyle::color(this, m_destructive ? KitRole::onError : KitRole::onPrimary);
    case Kind::tonal:
        return KitStyle::color(this, m_destructive ? KitRole::onErrorContainer : KitRole::onSecondaryContainer);
    case Kind::text:
        break;
    }
    // Without a fill, the label itself carries the primary or error colour.
    return KitStyle::color(this, m_destructive ? KitRole::error : KitRole::primary);
}

QSize KitButton::sizeHint() const
{
    const int padding = m_kind == Kind::text ? kTextPadding : kPadding;
    // A filled button with a 50 px label is 50 + 2 * 24 = 98 px wide; a leading icon adds 18 + 8,
    // making 124.
    int width = fontMetrics().horizontalAdvance(text()) + 2 * padding;
    if (!m_leading.isNull()) width += kButtonIconSize + kIconGap;
    return {width, kHeight};
}

QSize KitButton::minimumSizeHint() const
{
    // Equal to the hint, so a layout does not squeeze the label below its full width.
    return sizeHint();
}

void KitButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QPushButton::enterEvent(event);
}

void KitButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QPushButton::leaveEvent(event);
}

void KitButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double alpha = isEnabled() ? 1.0 : 0.38;
    QColor background = backgroundColor();
    QColor foreground = foregroundColor();
    // Disabled buttons drop their kind's colours for faded on-surface ones, so a destructive
    // button no longer shows red.
    if (!isEnabled()) {
        const QColor onSurface = KitStyle::color(this, KitRole::onSurface);
        background = m_kind == Kind::text ? QColor(Qt::transparent) : KitStyle::withAlpha(onSurface, 0.12);
        foreground = KitStyle::withAlpha(onSurface, alpha);
    }
    QPainterPath pill;
    // The half-pixel inset keeps the antialiased edge inside the widget: a height of 40 gives a
    // box of 39 and a corner radius of 19.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    pill.addRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.fillPath(pill, background);
    // Hover and focus give the same 0.08 layer, and a press outranks both with 0.16.
    if (isEnabled() && (m_hovered || isDown() || hasFocus())) {
        // The state layer: the foreground colour over the surface.
        painter.fillPath(pill, KitStyle::withAlpha(foreground, isDown() ? 0.16 : 0.08));
    }
    const int textWidth = fontMetrics().horizontalAdvance(text());
    const int contentWidth = textWidth + (m_leading.isNull() ? 0 : kButtonIconSize + kIconGap);
    // Icon and label are centred as one block: in a 124 px button with 76 px of content, the icon
    // starts at 24 and the text at 50.
    int x = (width() - contentWidth) / 2;
    if (!m_leading.isNull()) {
        paintTintedIcon(painter, QRect(x, (height() - kButtonIconSize) / 2, kButtonIconSize, kButtonIconSize),
                        m_leading, foreground);
        x += kButtonIconSize + kIconGap;
    }
    painter.setPen(foreground);
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(text(), Qt::ElideRight, width() - x));
}
