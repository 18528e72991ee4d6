/*
 * Lays out text on a limited number of lines. displayedLines() does the breaking and eliding, and
 * both the height calculation and the painting go through it, so they agree for the same width.
 * Nothing is cached; each call lays the text out again.
 */
#include "ui/clamped_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

// At least one line, since displayedLines() treats line m_maxLines - 1 as the last.
ClampedLabel::ClampedLabel(int maxLines, QWidget* parent) : QWidget(parent), m_maxLines(std::max(1, maxLines))
{
    // Ignored lets a layout make the label narrower or wider than its hint, with the height
    // following the width.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ClampedLabel::setText(const QString& text)
{
    if (text == m_text) return;
    m_text = text;
    updateGeometry();
    update();
}

void ClampedLabel::setColor(const QColor& color)
{
    m_color = color;
    update();
}

QStringList ClampedLabel::displayedLines(int width) const
{
    QStringList lines;
    if (m_text.isEmpty() || width <= 0) return lines;
    const QFontMetrics metrics(font());
    // The layout breaks lines only at the Unicode line separator.
    QString text = m_text;
    // One character replaces one, so positions from the layout stay valid in text.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (lines.size() < m_maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // Has to come before textLength(): the width decides how much text the line takes.
        line.setLineWidth(width);
        const QString part = text.mid(line.textStart(), line.textLength());
        if (lines.size() == m_maxLines - 1) {
            // The last line takes everything that is left, cut to the width.
            const QString rest = text.mid(line.textStart()).simplified();
            // With two lines allowed and text enough for five, the first is kept as broken and the
            // second gets the rest joined by spaces, with an ellipsis. A rest that fits is left as
            // it is.
            lines << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << part.trimmed(); // the separator ending a line counts as space
    }
    layout.endLayout();
    return lines;
}

int ClampedLabel::heightForWidth(int width) const
{
    // An empty text still takes the height of one line.
    const int count = std::max<int>(1, int(displayedLines(width).size()));
    return QFontMetrics(font()).lineSpacing() * count;
}

QSize ClampedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Before the label has a width, the height is worked out for 480, the widest it asks for.
    return {std::min(metrics.horizontalAdvance(m_text), 480), heightForWidth(width() > 0 ? width() : 480)};
}

QSize ClampedLabel::minimumSizeHint() const
{
    return {0, QFontMetrics(font()).lineSpacing()};
}

void ClampedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
    const QFontMetrics metrics(font());
    int y = 0;
    for (const QString& line : displayedLines(width())) {
        painter.drawText(QRect(0, y, width(), metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += metrics.lineSpacing();
    }
}

void ClampedLabel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Line height and breaks depend on the font, so the layout has to ask for the hints again.
    if (event->type() == QEvent::FontChange) updateGeometry();
}
