/*
 * Paints one glyph over a fixed square, repainting when setGlyph changes its symbol or colour.
 */
#include "ui/glyph_icon.h"

#include <QPainter>

GlyphIcon::GlyphIcon(TransferGlyph glyph, int size, QWidget* parent)
    : QWidget(parent), m_glyph(glyph), m_color(palette().color(QPalette::WindowText))
{
    setFixedSize(size, size);
    // Clicks on the symbol go to the widget beneath it, such as a clickable row.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GlyphIcon::setGlyph(TransferGlyph glyph, const QColor& color)
{
    if (glyph == m_glyph && color == m_color) return;
    m_glyph = glyph;
    m_color = color;
    update();
}

void GlyphIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintTransferGlyph(painter, rect(), m_glyph, m_color);
}
