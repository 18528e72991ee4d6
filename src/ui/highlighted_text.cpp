/*
 * Lays out an excerpt in at most kMaxLines lines with its hit emphasised. Measuring and painting
 * take the same path: fittedText lays out the full text to find where it is cut, then layoutText
 * runs again on the shortened text. The height reported for a width therefore belongs to the same
 * lines that paintEvent draws at that width.
 */
#include "ui/highlighted_text.h"

#include "ui/font_chain.h"
#include "ui/kit_style.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

HighlightedText::HighlightedText(const Excerpt& excerpt, QWidget* parent) : QWidget(parent), m_excerpt(excerpt)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void HighlightedText::setExcerpt(const Excerpt& excerpt)
{
    m_excerpt = excerpt;
    // The new text may need another number of lines, so the parent layout has to ask for the size
    // again.
    updateGeometry();
    update();
}

// Clamps the hit to the text: with 10 units, a start of 7 and a length of 5 give {7, 10}. A start
// outside the text, or a length of zero or less, gives {0, 0}.
std::pair<int, int> HighlightedText::hitRange(const Excerpt& excerpt)
{
    const int size = static_cast<int>(excerpt.text.size());
    if (excerpt.matchStart < 0 || excerpt.matchLength <= 0 || excerpt.matchStart >= size) return {0, 0};
    // Summed in 64 bits, as start plus length could overflow an int before the clamp.
    const int end = static_cast<int>(std::min<qint64>(qint64(excerpt.matchStart) + excerpt.matchLength, size));
    return {excerpt.matchStart, end};
}

void HighlightedText::layoutText(QTextLayout& layout, const QString& text, int width) const
{
    layout.setText(text);
    layout.setFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const auto [start, end] = hitRange(m_excerpt);
    // The range refers to the full excerpt while text may already be shortened: a hit beyond its
    // end gets no format, and one crossing the end is trimmed.
    if (end > start && start < text.size()) {
        QTextLayout::FormatRange hit;
        hit.start = start;
        hit.length = std::min<int>(end, static_cast<int>(text.size())) - start;
        QFont bold = font();
        bold.setWeight(QFont::DemiBold);
        hit.format.setFont(bold);
        hit.format.setForeground(KitStyle::color(this, KitRole::onPrimaryContainer));
        hit.format.setBackground(KitStyle::color(this, KitRole::primaryContainer));
        layout.setFormats({hit});
    }
    layout.beginLayout();
    qreal y = 0;
    for (int i = 0; i < kMaxLines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The width comes first, because it decides which text the line holds and so its height.
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
}

QString HighlightedText::fittedText(int width) const
{
    const QString& text = m_excerpt.text;
    QTextLayout layout;
    layoutText(layout, text, width);
    if (layout.lineCount() == 0) return text;
    const QTextLine last = layout.lineAt(layout.lineCount() - 1);
    const int shownEnd = last.textStart() + last.textLength();
    // Lines stop at kMaxLines, so a last line ending before the text does means some was left out.
    if (shownEnd >= text.size()) return text;
    // Cut: the last line ends with an ellipsis at the width.
    const QString rest = text.mid(last.textStart());
    const QString elided = fontMetrics().elidedText(rest, Qt::ElideRight, std::max(1, width - 4));
    return text.left(last.textStart()) + elided;
}

QString HighlightedText::displayedText() const
{
    return fittedText(width());
}

int HighlightedText::heightForWidth(int width) const
{
    QTextLayout layout;
    layoutText(layout, fittedText(width), width);
    qreal height = 0;
    for (int i = 0; i < layout.lineCount(); ++i)
        height += layout.lineAt(i).height();
    return std::max(FontChain::lineHeight(font()), static_cast<int>(std::ceil(height)));
}

QSize HighlightedText::sizeHint() const
{
    const int width = std::min(fontMetrics().horizontalAdvance(m_excerpt.text) + 2, 400);
    return {width, heightForWidth(width)};
}

QSize HighlightedText::minimumSizeHint() const
{
    return {40, FontChain::lineHeight(font())};
}

void HighlightedText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    QTextLayout layout;
    layoutText(layout, fittedText(width()), width());
    layout.draw(&painter, QPointF(0, 0));
}
