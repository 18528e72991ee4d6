/*
 * Paints one line of text, shortened to the width at hand. The full string is kept and cut afresh
 * at each paint, so a resize loses nothing. The preferred size comes from the full text and the
 * font, so a change to either must call updateGeometry.
 */
#include "ui/elided_label.h"

#include "ui/font_chain.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

ElidedLabel::ElidedLabel(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text)
{
    if (text == m_text) return;
    m_text = text;
    // Assistive tools get the whole text even while the painted one is cut.
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ElidedLabel::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) updateGeometry();
}

QString ElidedLabel::displayedText() const
{
    return fontMetrics().elidedText(m_text, Qt::ElideRight, width());
}

QSize ElidedLabel::sizeHint() const
{
    // Rounded up: a width rounded down would cut the last letter of a name
    // whose glyphs have fractional advances.
    return {qCeil(QFontMetricsF(font()).horizontalAdvance(m_text)) + 1, FontChain::lineHeight(font())};
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Room for two ellipses, so a layout may squeeze the label far below its text.
    return {fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) * 2, FontChain::lineHeight(font())};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
    painter.drawText(rect(), static_cast<int>(m_alignment), displayedText());
}
