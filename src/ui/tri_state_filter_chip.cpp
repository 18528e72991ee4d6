/*
 * Draws and drives a chip with three states, where the owner holds the real value. A left click
 * released inside the chip, or Space, Return or Enter, leads to tap(), which passes the following
 * state to the callback and leaves m_value alone. The owner answers with setValue(), which stores
 * the state and repaints. Icon, colours and outline are derived from m_value at paint time.
 */
#include "ui/tri_state_filter_chip.h"

#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kTriStateFilterChipHeight = 32;
constexpr int kTriStateFilterChipPadding = 8;
constexpr int kGap = 8;
constexpr int kTriStateFilterChipRadius = 8;

} // namespace

TriStateFilterChip::TriStateFilterChip(const QString& label, TriStateFilter value,
                                       std::function<void(TriStateFilter)> onChanged, bool enabled, QWidget* parent)
    : QWidget(parent), m_label(label), m_value(value), m_onChanged(std::move(onChanged))
{
    setEnabled(enabled);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label);
    // Layouts keep the chip at its sizeHint() in both directions.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

TriStateFilter TriStateFilterChip::next(TriStateFilter value)
{
    switch (value) {
    case TriStateFilter::any:
        return TriStateFilter::yes;
    case TriStateFilter::yes:
        return TriStateFilter::no;
    case TriStateFilter::no:
        break;
    }
    return TriStateFilter::any;
}

void TriStateFilterChip::setValue(TriStateFilter value)
{
    // The callback is not run from here, so the owner can call this inside onChanged without
    // starting a loop.
    m_value = value;
    update();
}

QColor TriStateFilterChip::iconColor() const
{
    switch (m_value) {
    case TriStateFilter::yes:
        return KitStyle::color(this, KitRole::primary);
    case TriStateFilter::no:
        return KitStyle::color(this, KitRole::error);
    case TriStateFilter::any:
        break;
    }
    return KitStyle::color(this, KitRole::onSurfaceVariant);
}

QSize TriStateFilterChip::sizeHint() const
{
    // The fixed parts add up to 8 + 18 + 8 + 16 = 50 pixels, so a label 40 pixels wide gives a
    // chip of 90 by 32.
    return {kTriStateFilterChipPadding + kIconSize + kGap + fontMetrics().horizontalAdvance(m_label) +
                2 * kTriStateFilterChipPadding,
            kTriStateFilterChipHeight};
}

void TriStateFilterChip::tap()
{
    if (!isEnabled()) return;
    // Until the owner calls setValue(), a second tap proposes the same state again. An empty
    // callback is allowed and makes the tap do nothing.
    if (m_onChanged) m_onChanged(next(m_value));
}

void TriStateFilterChip::mousePressEvent(QMouseEvent* event)
{
    // An ignored press would travel on to the parent widget, and the matching release would not
    // arrive here.
    event->accept();
}

void TriStateFilterChip::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // Dragging off the chip before letting go cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) tap();
}

void TriStateFilterChip::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        tap();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TriStateFilterChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so it fades background, icon and label alike.
    if (!isEnabled()) painter.setOpacity(0.38);
    // The inset of half a pixel centres the one-pixel outline on whole pixels and keeps it inside
    // the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, kTriStateFilterChipRadius, kTriStateFilterChipRadius);
    if (isSelected()) {
        painter.fillPath(shape, KitStyle::color(this, KitRole::secondaryContainer));
    } else {
        painter.setPen(QPen(KitStyle::color(this, KitRole::outline), 1.0));
        painter.drawPath(shape);
    }
    KitGlyph glyph = KitGlyph::radioUnchecked;
    if (m_value == TriStateFilter::yes) glyph = KitGlyph::checkCircle;
    if (m_value == TriStateFilter::no) glyph = KitGlyph::cancel;
    // At a height of 32 the icon starts at y = (32 - 18) / 2 = 7.
    paintKitGlyph(painter, QRectF(kTriStateFilterChipPadding, (height() - kIconSize) / 2.0, kIconSize, kIconSize),
                  glyph, iconColor());
    painter.setPen(KitStyle::color(this, isSelected() ? KitRole::onSecondaryContainer : KitRole::onSurfaceVariant));
    painter.drawText(QRect(kTriStateFilterChipPadding + kIconSize + kGap, 0,
                           width() - kTriStateFilterChipPadding - kIconSize - kGap, height()),
                     Qt::AlignVCenter | Qt::AlignLeft, m_label);
}
