#include "features/main/command_palette_tile.h"

#include "ui/kit_style.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int kDisc = 36;
constexpr int kPad = 12;

} // namespace

CommandPaletteTile::CommandPaletteTile(KitGlyph icon, const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_title(title), m_subtitle(subtitle)
{
    setObjectName(QStringLiteral("commandPaletteTile"));
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
}

void CommandPaletteTile::setHighlighted(bool highlighted)
{
    if (highlighted == m_highlighted) return;
    m_highlighted = highlighted;
    update();
}

QSize CommandPaletteTile::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int text = m_subtitle.isEmpty() ? metrics.height() : 2 * metrics.height() + 2;
    return QSize(200, std::max(kDisc, text) + 2 * 8);
}

void CommandPaletteTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_highlighted) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(KitStyle::color(this, KitRole::surfaceContainerHighest));
        painter.drawRoundedRect(rect().adjusted(4, 0, -4, 0), 10, 10);
    }
    const QRectF disc(kPad, (height() - kDisc) / 2.0, kDisc, kDisc);
    painter.setPen(Qt::NoPen);
    painter.setBrush(KitStyle::color(this, KitRole::secondaryContainer));
    painter.drawEllipse(disc);
    paintKitGlyph(painter, disc.adjusted(8, 8, -8, -8), m_icon, KitStyle::color(this, KitRole::onSecondaryContainer));

    const int left = kPad + kDisc + kPad;
    const int available = std::max(0, width() - left - kPad);
    const QFontMetrics metrics(font());
    QFont titleFont = font();
    titleFont.setWeight(QFont::Medium);
    painter.setFont(titleFont);
    painter.setPen(KitStyle::color(this, KitRole::onSurface));
    const int lines = m_subtitle.isEmpty() ? 1 : 2;
    int y = (height() - lines * metrics.height()) / 2;
    painter.drawText(QRect(left, y, available, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(titleFont).elidedText(m_title, Qt::ElideRight, available));
    if (!m_subtitle.isEmpty()) {
        y += metrics.height();
        painter.setFont(font());
        painter.setPen(KitStyle::color(this, KitRole::onSurfaceVariant));
        const QString oneLine = QString(m_subtitle).replace(u'\n', u' ');
        painter.drawText(QRect(left, y, available, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(oneLine, Qt::ElideRight, available));
    }
}

void CommandPaletteTile::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    Q_EMIT hovered();
}

void CommandPaletteTile::mouseMoveEvent(QMouseEvent* event)
{
    QWidget::mouseMoveEvent(event);
    if (!m_highlighted) Q_EMIT hovered();
}

void CommandPaletteTile::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT clicked();
}
