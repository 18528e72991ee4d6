#include "shell/render_error_view.h"

#include <QPainter>
#include <QPainterPath>

namespace {
const QColor kBackground(0x20, 0x20, 0x24);
const QColor kForeground(0xD0, 0xD0, 0xD0);
} // namespace

RenderErrorView::RenderErrorView(QWidget* parent) : QWidget(parent)
{
    setLayoutDirection(Qt::LeftToRight);
    setAccessibleName(QString::fromLatin1(kText));
}

void RenderErrorView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), kBackground);
    const QRectF area = QRectF(rect()).adjusted(24, 24, -24, -24);
    QFont font = p.font();
    font.setPixelSize(13);
    p.setFont(font);
    const QFontMetricsF metrics(font);
    const double textHeight = metrics.height();
    const double total = 32 + 12 + textHeight;
    const double top = area.center().y() - total / 2;
    // An outlined error mark: a circle with an exclamation mark.
    const QRectF icon(area.center().x() - 16, top, 32, 32);
    p.setPen(QPen(kForeground, 2.4));
    p.drawEllipse(icon.adjusted(3, 3, -3, -3));
    p.drawLine(QPointF(icon.center().x(), icon.top() + 9), QPointF(icon.center().x(), icon.top() + 19));
    p.drawPoint(QPointF(icon.center().x(), icon.top() + 23));
    p.setPen(kForeground);
    p.drawText(QRectF(area.left(), top + 44, area.width(), textHeight), Qt::AlignCenter, QString::fromLatin1(kText));
}
