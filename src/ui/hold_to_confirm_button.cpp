/*
 * Two timers drive the hold. A left press starts the single-shot long-press timer; when it fires,
 * startHold resets the count and starts the repeating tick timer, and tick fills the bar and
 * finally runs the action. Release and hiding stop both timers, whichever stage the press has
 * reached.
 */
#include "ui/hold_to_confirm_button.h"

#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

constexpr int kRadius = 12;
constexpr int kIconSize = 20;

} // namespace

HoldToConfirmButton::HoldToConfirmButton(const QString& label, std::function<void()> onConfirmed,
                                         std::chrono::milliseconds holdDuration, QWidget* parent)
    : QWidget(parent), m_label(label), m_onConfirmed(std::move(onConfirmed)), m_holdDuration(holdDuration)
{
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_longPressTimer.setSingleShot(true);
    m_longPressTimer.setInterval(kLongPressMs);
    connect(&m_longPressTimer, &QTimer::timeout, this, &HoldToConfirmButton::startHold);
    m_tickTimer.setInterval(kTickMs);
    connect(&m_tickTimer, &QTimer::timeout, this, &HoldToConfirmButton::tick);
}

HoldToConfirmButton::~HoldToConfirmButton()
{
    m_longPressTimer.stop();
    m_tickTimer.stop();
}

QSize HoldToConfirmButton::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(m_label) + kIconSize + 48, 48};
}

void HoldToConfirmButton::startHold()
{
    m_tickTimer.stop();
    m_ticks = 0;
    m_tickTimer.start();
}

void HoldToConfirmButton::tick()
{
    ++m_ticks;
    if (!isVisible()) return;
    const double total = static_cast<double>(m_holdDuration.count());
    // With 1500 ms, tick 15 gives 15 * 50 / 1500 = 0.5. A hold time of zero counts as full at once
    // instead of dividing by zero.
    m_progress = total > 0 ? std::clamp(m_ticks * kTickMs / total, 0.0, 1.0) : 1.0;
    update();
    // 1500 ms needs 30 ticks, so the action runs about two seconds after the press, the 500 ms
    // long press included. At least one tick is needed, even for a hold time under 50 ms.
    const qint64 needed = std::max<qint64>(1, m_holdDuration.count() / kTickMs);
    if (m_ticks >= needed) {
        // Stopped before the callback, so that a callback running its own event loop, as a dialog
        // does, is not called again by the next tick. Nothing after the call touches the button.
        m_tickTimer.stop();
        // The full bar stays until the press ends.
        if (m_onConfirmed) m_onConfirmed();
    }
}

void HoldToConfirmButton::cancelHold()
{
    // The timers stop before the visibility check, so a hidden button is cancelled too.
    m_longPressTimer.stop();
    m_tickTimer.stop();
    if (!isVisible()) return;
    m_progress = 0.0;
    update();
}

void HoldToConfirmButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        // The base class ignores the event, which passes it on to the parent widget.
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    m_longPressTimer.start();
}

void HoldToConfirmButton::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // Qt sends the release to the widget that took the press, so letting go outside the button
    // also ends the hold.
    cancelHold();
}

void HoldToConfirmButton::hideEvent(QHideEvent* event)
{
    // A button taken off screen mid-hold never confirms.
    m_longPressTimer.stop();
    m_tickTimer.stop();
    QWidget::hideEvent(event);
}

void HoldToConfirmButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor error = KitStyle::color(this, KitRole::error);
    // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it inside the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, kRadius, kRadius);
    painter.fillPath(shape, KitStyle::withAlpha(error, 0.08));
    if (m_progress > 0) {
        painter.save();
        // Clipping gives the plain rectangle of the bar the button's rounded corners.
        painter.setClipPath(shape);
        painter.fillRect(QRectF(box.left(), box.top(), box.width() * m_progress, box.height()),
                         KitStyle::withAlpha(error, 0.22));
        painter.restore();
    }
    painter.setPen(QPen(KitStyle::withAlpha(error, 0.45), 1.0));
    painter.drawPath(shape);

    const int textWidth = fontMetrics().horizontalAdvance(m_label);
    const int contentWidth = kIconSize + 8 + textWidth;
    // Icon and label are centred together, but start no closer than 12 pixels to the left edge; a
    // label too long for the rest is elided.
    const int left = std::max(12, (width() - contentWidth) / 2);
    paintKitGlyph(painter, QRectF(left, (height() - kIconSize) / 2.0, kIconSize, kIconSize), KitGlyph::deleteForever,
                  error);
    QFont bold = font();
    bold.setWeight(QFont::DemiBold);
    painter.setFont(bold);
    painter.setPen(error);
    const QRect textArea(left + kIconSize + 8, 0, width() - left - kIconSize - 8 - 12, height());
    painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(bold).elidedText(m_label, Qt::ElideRight, textArea.width()));
}
