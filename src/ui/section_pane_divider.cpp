/*
 * Paints a slim bar and turns mouse input into drag and tap signals. Hover and collapse both feed
 * m_emphasis, a number from 0 to 1 that animateTo moves and paintEvent turns into the bar's width.
 * A left press opens a gesture, moves emit steps, and the release reports either the end of a drag
 * or a tap.
 */
#include "ui/section_pane_divider.h"

#include "ui/kit_style.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace {

constexpr int kAnimationMs = 150;

} // namespace

SectionPaneDivider::SectionPaneDivider(const QString& label, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sectionPaneDivider"));
    setAccessibleName(label);
    setToolTip(label);
    setCursor(Qt::SizeHorCursor);
    setAttribute(Qt::WA_Hover);
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(kAnimationMs);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_emphasis = value.toDouble();
        update();
    });
}

void SectionPaneDivider::setCollapsed(bool collapsed)
{
    if (collapsed == m_collapsed) return;
    m_collapsed = collapsed;
    // A hovered divider stays wide when it is expanded again; leaveEvent narrows it later.
    animateTo(m_hovered || m_collapsed ? 1.0 : 0.0);
}

void SectionPaneDivider::animateTo(double emphasis)
{
    m_animation->stop();
    if (KitStyle::reducedMotion()) {
        m_emphasis = emphasis;
        update();
        return;
    }
    // Starts from the emphasis now shown, so leaving halfway through a hover at 0.4 shrinks from
    // 0.4 without a jump.
    m_animation->setStartValue(m_emphasis);
    m_animation->setEndValue(emphasis);
    m_animation->start();
}

void SectionPaneDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Runs from 1 px at rest to 3 px at full emphasis; 0.5 gives 2 px.
    const double barWidth = 1.0 + 2.0 * m_emphasis;
    const double barHeight = m_collapsed ? 32.0 : 44.0;
    const QColor color = m_hovered ? KitStyle::color(this, KitRole::primary)
                                   : KitStyle::withAlpha(KitStyle::color(this, KitRole::outlineVariant), 0.16);
    const QRectF bar((width() - barWidth) / 2.0, (height() - barHeight) / 2.0, barWidth, barHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(bar, barWidth / 2.0, barWidth / 2.0);
}

void SectionPaneDivider::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_hovered = true;
    animateTo(1.0);
}

void SectionPaneDivider::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_hovered = false;
    animateTo(m_collapsed ? 1.0 : 0.0);
}

void SectionPaneDivider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_pressed = true;
    m_moved = false;
    // Global coordinates, because the strip itself may move as the panes resize, which would shift
    // a local x under a still pointer.
    m_lastX = event->globalPosition().x();
}

void SectionPaneDivider::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed) return QWidget::mouseMoveEvent(event);
    const double x = event->globalPosition().x();
    // The step since the last move, not since the press: x going 100, 104, 110 emits 4 and then 6.
    // Purely vertical moves are dropped and leave the gesture a tap.
    const double dx = x - m_lastX;
    if (dx == 0) return;
    m_lastX = x;
    m_moved = true;
    Q_EMIT dragged(dx);
}

void SectionPaneDivider::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed) return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    // Any sideways move makes it a drag, even if the pointer came back to where it started.
    if (m_moved)
        Q_EMIT dragEnded();
    else
        Q_EMIT tapped();
}
