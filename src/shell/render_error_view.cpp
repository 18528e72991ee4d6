/*
 * Paints a centred symbol with one line of text below it, using fixed colours and a fixed text
 * size so that drawing needs no theme lookup or translation.
 */
#include "shell/render_error_view.h"

#include "ui/kit_glyphs.h"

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
    // Symbol, gap and text are centred as one block. With a text height of 16 the total is 60;
    // around a centre of 300 the symbol starts at 270 and the text at 314.
    const double total = 32 + 12 + textHeight;
    const double top = area.center().y() - total / 2;
    // The outlined error symbol, in the view's own colour (not the theme's).
    paintKitGlyph(p, QRectF(area.center().x() - 16, top, 32, 32), KitGlyph::errorOutline, kForeground);
    p.setPen(kForeground);
    p.drawText(QRectF(area.left(), top + 44, area.width(), textHeight), Qt::AlignCenter, QString::fromLatin1(kText));
}
