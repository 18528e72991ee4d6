/*
 * Lays the emoji font families over the runs FontChain finds in each block being highlighted; a
 * block without emoji gets no format.
 */
#include "ui/emoji_highlighter.h"

#include "ui/font_chain.h"

#include <QTextCharFormat>

EmojiHighlighter::EmojiHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}

void EmojiHighlighter::highlightBlock(const QString& text)
{
    const QList<FontChain::TextRun> runs = FontChain::emojiRuns(text);
    if (runs.isEmpty()) return;
    QTextCharFormat emoji;
    emoji.setFontFamilies(FontChain::emojiFamilies());
    for (const FontChain::TextRun& run : runs)
        setFormat(run.start, run.length, emoji);
}
