#include "features/about/about_screen_parts.h"

#include "ui/kit_style.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

AboutLogo::AboutLogo(QWidget* parent) : QWidget(parent), m_image(QStringLiteral(":/assets/logo.png"))
{
    setObjectName(QStringLiteral("aboutLogo"));
    setFixedSize(2 * kBadgeRadius, 2 * kBadgeRadius);
    setCursor(Qt::PointingHandCursor);
}

void AboutLogo::setTurn(double turn)
{
    m_turn = turn;
    update();
}

void AboutLogo::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QPointF centre = QRectF(rect()).center();
    painter.translate(centre);
    painter.rotate(m_turn * 360.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(KitStyle::withAlpha(KitStyle::color(this, KitRole::primary), 0.1));
    painter.drawEllipse(QPointF(0, 0), kBadgeRadius, kBadgeRadius);
    if (m_image.isNull()) return;
    const QRectF target(-kImageSize / 2.0, -kImageSize / 2.0, kImageSize, kImageSize);
    QPainterPath circle;
    circle.addEllipse(target);
    painter.setClipPath(circle);
    painter.drawPixmap(target, m_image, QRectF(m_image.rect()));
}

void AboutLogo::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT tapped();
    QWidget::mouseReleaseEvent(event);
}

AboutShakeHolder::AboutShakeHolder(QLabel* label, QWidget* parent) : QWidget(parent), m_label(label)
{
    label->setParent(this);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void AboutShakeHolder::setOffset(double offset)
{
    m_offset = offset;
    place();
}

QSize AboutShakeHolder::sizeHint() const
{
    return m_label->sizeHint() + QSize(24, 0);
}

QSize AboutShakeHolder::minimumSizeHint() const
{
    return QSize(0, m_label->sizeHint().height());
}

void AboutShakeHolder::resizeEvent(QResizeEvent*)
{
    place();
}

void AboutShakeHolder::place()
{
    const QSize hint = m_label->sizeHint();
    const int width = std::min(hint.width(), this->width());
    const int x = (this->width() - width) / 2 + qRound(m_offset);
    m_label->setGeometry(x, 0, width, height());
}

void AboutShakeHolder::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT tapped();
    QWidget::mouseReleaseEvent(event);
}

AboutLevelBar::AboutLevelBar(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void AboutLevelBar::setValue(double value)
{
    m_value = std::clamp(value, 0.0, 1.0);
    update();
}

void AboutLevelBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track(rect());
    const double radius = track.height() / 2.0;
    painter.setBrush(KitStyle::color(this, KitRole::surfaceContainerHighest));
    painter.drawRoundedRect(track, radius, radius);
    if (m_value <= 0.0) return;
    QRectF filled = track;
    filled.setWidth(std::max(track.height(), track.width() * m_value));
    painter.setBrush(KitStyle::color(this, KitRole::primary));
    painter.drawRoundedRect(filled, radius, radius);
}
