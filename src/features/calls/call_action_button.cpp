/*
 * Draws a call action as a disc with an icon and a caption beneath, leaving clicks, focus and
 * toggling to QAbstractButton. sizeHint and paintEvent each derive the same reduced font and
 * 6-pixel gap, so change them together or the caption no longer fits the space requested.
 */
#include "features/calls/call_action_button.h"

#include <QPainter>
#include <QPainterPath>

CallActionButton::CallActionButton(Symbols::Symbol symbol, const QString& label, const QColor& accent, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol), m_accent(accent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setLabel(label);
}

void CallActionButton::setSymbol(Symbols::Symbol symbol)
{
    m_symbol = symbol;
    update();
}

void CallActionButton::setLabel(const QString& label)
{
    m_label = label;
    setText(label);
    setToolTip(label);
    setAccessibleName(label);
    // The caption's width feeds sizeHint, so the layout must ask again; setSymbol only repaints
    // because the icon's size is fixed.
    updateGeometry();
    update();
}

QSize CallActionButton::sizeHint() const
{
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    const QFontMetrics metrics(small);
    // The disc sets the least width: a 40-pixel caption still gives 68, a 100-pixel one 108.
    return {std::max(kDiameter + 8, metrics.horizontalAdvance(m_label) + 8), kDiameter + 6 + metrics.height()};
}

void CallActionButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dimmed = isCheckable() && isChecked();
    QColor accent = m_accent;
    if (dimmed) accent.setAlphaF(0.55);
    QColor disc = m_accent;
    // The stronger disc is the only focus cue, as no focus frame is drawn.
    disc.setAlphaF(hasFocus() || underMouse() ? 0.5 : 0.35);
    const QRectF circle((width() - kDiameter) / 2.0, 0, kDiameter, kDiameter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(disc);
    painter.drawEllipse(circle);
    const QRectF iconRect(circle.center().x() - 14, circle.center().y() - 14, 28, 28);
    Symbols::paint(painter, iconRect, m_symbol, accent);

    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    painter.setFont(small);
    painter.setPen(QColor(255, 255, 255, dimmed ? 150 : 220));
    const QRectF labelRect(0, kDiameter + 6, width(), height() - kDiameter - 6);
    // A layout may grant less than sizeHint; the shortened caption stays whole in the tooltip.
    painter.drawText(labelRect, Qt::AlignHCenter | Qt::AlignTop,
                     QFontMetrics(small).elidedText(m_label, Qt::ElideRight, width()));
}
