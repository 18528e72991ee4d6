/*
 * Draws text wrapped to the widget's width in a limited number of lines, with the last one elided.
 * Measuring and painting both go through displayedLines, so the height asked for matches the lines
 * drawn at that width. Nothing is cached; each call lays the text out again.
 */
#include "features/forums/forum_clamped_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

// A limit below 1 is raised to 1, so there is always a last line to elide.
ForumClampedLabel::ForumClampedLabel(int maxLines, QWidget* parent) : QWidget(parent), m_maxLines(std::max(1, maxLines))
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ForumClampedLabel::setText(const QString& text)
{
    if (text == m_text) return;
    m_text = text;
    updateGeometry();
    update();
}

void ForumClampedLabel::setColor(const QColor& color)
{
    m_color = color;
    update();
}

QStringList ForumClampedLabel::displayedLines(int width) const
{
    QStringList lines;
    if (m_text.isEmpty() || width <= 0) return lines;
    const QFontMetrics metrics(font());
    QTextLayout layout(m_text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (lines.size() < m_maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        const QString part = m_text.mid(line.textStart(), line.textLength());
        // With a limit of 2, the second line starts at its own wrap point and takes all remaining
        // text. simplified() turns line breaks into spaces, and the ellipsis appears only if the
        // rest is too wide.
        if (lines.size() == m_maxLines - 1) {
            // The last line takes everything that is left, cut to the width.
            const QString rest = m_text.mid(line.textStart()).simplified();
            lines << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << part.trimmed();
    }
    layout.endLayout();
    return lines;
}

int ForumClampedLabel::heightForWidth(int width) const
{
    // Empty text or a zero width still reserves one line.
    const int count = std::max<int>(1, int(displayedLines(width).size()));
    return QFontMetrics(font()).lineSpacing() * count;
}

QSize ForumClampedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The width hint is capped at 480, which also stands in for the width while the widget has
    // none.
    return {std::min(metrics.horizontalAdvance(m_text), 480), heightForWidth(width() > 0 ? width() : 480)};
}

QSize ForumClampedLabel::minimumSizeHint() const
{
    return {0, QFontMetrics(font()).lineSpacing()};
}

void ForumClampedLabel::paintEvent(QPaintEvent*)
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

void ForumClampedLabel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) updateGeometry();
}
