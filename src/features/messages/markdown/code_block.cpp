/*
 * Shows text in a read-only, frameless QTextEdit inside a painted rounded box and keeps the box as
 * tall as the wrapped text. The constructor sets up the text and its formats; from then on the
 * height comes from the document's own layout. A width goes through heightForWidth(), which takes
 * off the insets and measures the document, and resizeEvent() fixes the widget at the result.
 */
#include "features/messages/markdown/code_block.h"

#include "features/messages/message_theme.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <cmath>

CodeBlock::CodeBlock(const QString& text, double fontSize, QMargins contentInsets, QWidget* parent)
    : QWidget(parent), m_insets(contentInsets)
{
    setObjectName(QStringLiteral("code-block"));
    const MessageTheme theme = MessageTheme::of(parent);
    m_text = new QTextEdit(this);
    m_text->setReadOnly(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setLineWrapMode(QTextEdit::WidgetWidth);
    m_text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_text->viewport()->setAutoFillBackground(false);
    m_text->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    // Must stay zero: heightForWidth() adds only m_insets around the document's height.
    m_text->document()->setDocumentMargin(0);

    QFont font;
    font.setFamilies(monospaceFamilies());
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(fontSize * 0.75); // logical pixels to points
    font.setPixelSize(qMax(1, int(std::lround(fontSize))));
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(theme.onSurface);
    QTextBlockFormat block;
    block.setLineHeight(140, QTextBlockFormat::ProportionalHeight);
    QTextCursor cursor(m_text->document());
    cursor.setBlockFormat(block);
    cursor.setBlockCharFormat(format);
    cursor.insertText(text, format);
    // Every block (one per line) gets the same line height.
    for (QTextBlock b = m_text->document()->begin(); b.isValid(); b = b.next()) {
        QTextCursor c(b);
        c.setBlockFormat(block);
    }
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QString CodeBlock::text() const
{
    return m_text->toPlainText();
}

// Measures by laying out the live document at the given width, then puts its own text width back
// so the visible layout is not disturbed.
int CodeBlock::textHeightFor(int textWidth) const
{
    if (m_text->document()->isEmpty()) return 0;
    QTextDocument* doc = m_text->document();
    const double saved = doc->textWidth();
    // A negative text width would turn wrapping off, so a box narrower than its insets is measured
    // at 1.
    doc->setTextWidth(qMax(1, textWidth));
    const int h = int(std::ceil(doc->size().height()));
    doc->setTextWidth(saved);
    return h;
}

int CodeBlock::heightForWidth(int width) const
{
    // With the default insets a width of 200 leaves 180 for the text and adds 16 to its height.
    return m_insets.top() + m_insets.bottom() + textHeightFor(width - m_insets.left() - m_insets.right());
}

QSize CodeBlock::sizeHint() const
{
    const int w = qMax(width(), 200);
    return {w, heightForWidth(w)};
}

QSize CodeBlock::minimumSizeHint() const
{
    return {m_insets.left() + m_insets.right() + 20, heightForWidth(width())};
}

void CodeBlock::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QRect inner = rect().marginsRemoved(m_insets);
    m_text->setGeometry(inner);
    const int wanted = heightForWidth(width());
    // Fixing the height causes another resize; the width is unchanged then, so the height matches
    // and the recursion ends.
    if (height() != wanted) setFixedHeight(wanted);
}

void CodeBlock::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const MessageTheme theme = MessageTheme::of(this);
    p.setPen(QPen(theme.outlineVariant, 1));
    p.setBrush(theme.surfaceContainerHighest);
    // Half a pixel in on each side puts the 1 px pen on whole pixels, inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}
