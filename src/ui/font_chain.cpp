/*
 * Builds font family lists that end in two fallback families, measures lines across such a list,
 * and finds the emoji in a text. markEmojiRuns and drawLine both take their runs from emojiRuns
 * and give them a list led by the emoji family, one in a document, the other straight on a
 * painter. Run positions count UTF-16 units, as Qt's text classes do.
 */
#include "ui/font_chain.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

QStringList FontChain::fallbackFamilies()
{
    return {QString::fromLatin1(kCjkFamily), QString::fromLatin1(kEmojiFamily)};
}

QStringList FontChain::families(const std::optional<QString>& primary)
{
    QStringList chain;
    if (primary && !primary->isEmpty()) chain << *primary;
    chain << QFont().defaultFamily() << fallbackFamilies();
    // The first copy stays, so a primary family that is also a fallback keeps its place in front.
    chain.removeDuplicates();
    return chain;
}

QFont FontChain::withFallbacks(QFont font)
{
    QStringList chain = font.families();
    if (chain.isEmpty()) chain << font.family();
    chain << fallbackFamilies();
    chain.removeDuplicates();
    font.setFamilies(chain);
    return font;
}

int FontChain::LineMetrics::height() const
{
    // Each part is rounded up on its own, leaving whole pixels above and below the baseline: 11.2
    // and 3.1 give 12 + 4 = 16, where rounding the sum would give 15.
    return static_cast<int>(std::ceil(ascent)) + static_cast<int>(std::ceil(descent));
}

int FontChain::LineMetrics::lineSpacing() const
{
    // A negative leading counts as zero, so lines never come closer than their height.
    return height() + static_cast<int>(std::ceil(std::max<qreal>(0, leading)));
}

FontChain::LineMetrics FontChain::lineMetrics(const QFont& font)
{
    // Asked for by every painted row: keep the answer per font (UI thread only).
    static QHash<QString, LineMetrics> cache;
    // The family list is part of the key, so fonts that differ in their fallbacks get entries of
    // their own.
    const QString key = font.key() + u'|' + font.families().join(u',');
    if (const auto it = cache.constFind(key); it != cache.constEnd()) return *it;

    QStringList chain = font.families();
    if (chain.isEmpty()) chain << font.family();
    // The fallbacks take part even when the font does not name them: the text
    // engine reaches them for glyphs the named families lack.
    chain << fallbackFamilies();
    chain.removeDuplicates();
    LineMetrics m;
    for (const QString& family : std::as_const(chain)) {
        // Each family is measured alone and the largest values win, so the result can mix
        // families: ascents of 10 and 12 with descents of 4 and 3 give 12 and 4.
        QFont single(font);
        single.setFamilies({family});
        const QFontMetricsF fm(single);
        m.ascent = std::max(m.ascent, fm.ascent());
        m.descent = std::max(m.descent, fm.descent());
        m.leading = std::max(m.leading, fm.leading());
    }
    // Emptied as a whole once past 256 entries; the cost is just measuring again.
    if (cache.size() > 256) cache.clear();
    cache.insert(key, m);
    return m;
}

namespace {

constexpr char32_t kZeroWidthJoiner = 0x200D;
constexpr char32_t kEmojiPresentation = 0xFE0F;

bool isPictograph(char32_t c)
{
    return c >= 0x1F000 && c <= 0x1FAFF;
}

// What stays with the emoji before it: the presentation selector, the keycap
// mark, skin-tone modifiers (pictographs themselves) and tag characters.
bool extendsEmoji(char32_t c)
{
    return c == kEmojiPresentation || c == 0x20E3 || (c >= 0xE0020 && c <= 0xE007F);
}

// A decoded character and its place in the string in UTF-16 units; size is 2 for a surrogate pair,
// else 1.
struct CodePoint {
    char32_t value = 0;
    int at = 0;
    int size = 0;
};

QList<CodePoint> codePointsOf(const QString& text)
{
    QList<CodePoint> points;
    for (int i = 0; i < text.size();) {
        const QChar first = text.at(i);
        // A surrogate without its partner becomes a code point of its own, so the offsets still
        // cover the whole string.
        if (first.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            points.append({QChar::surrogateToUcs4(first, text.at(i + 1)), i, 2});
            i += 2;
        } else {
            points.append({first.unicode(), i, 1});
            ++i;
        }
    }
    return points;
}

} // namespace

QList<FontChain::TextRun> FontChain::emojiRuns(const QString& text)
{
    QList<TextRun> runs;
    const QList<CodePoint> points = codePointsOf(text);
    const qsizetype count = points.size();
    qsizetype i = 0;
    while (i < count) {
        // A character outside the pictograph range counts as emoji when the selector follows it,
        // as in U+2764 U+FE0F.
        const bool presented = i + 1 < count && points.at(i + 1).value == kEmojiPresentation;
        if (!isPictograph(points.at(i).value) && !presented) {
            ++i;
            continue;
        }
        const int start = points.at(i).at;
        qsizetype end = i + 1; // one past the last code point of the emoji
        // A joiner takes the code point after it along: two pictographs joined by U+200D form one
        // run of 2 + 1 + 2 = 5 units. A joiner that ends the text is left out.
        while (end < count) {
            const char32_t next = points.at(end).value;
            if (extendsEmoji(next)) {
                ++end;
            } else if (next == kZeroWidthJoiner && end + 1 < count) {
                end += 2;
            } else {
                break;
            }
        }
        const CodePoint& last = points.at(end - 1);
        const int length = last.at + last.size - start;
        // Touching emoji merge into one run, which keeps a skin tone with its base and the two
        // halves of a flag together: runs at 0 and 2, each 2 long, become one of 4.
        if (!runs.isEmpty() && runs.last().start + runs.last().length == start)
            runs.last().length += length;
        else
            runs.append({start, length});
        i = end;
    }
    return runs;
}

QStringList FontChain::emojiFamilies()
{
    QStringList chain = families(std::nullopt);
    chain.prepend(QString::fromLatin1(kEmojiFamily));
    chain.removeDuplicates();
    return chain;
}

void FontChain::markEmojiRuns(QTextDocument* document)
{
    if (!document) return;
    QTextCharFormat emoji;
    emoji.setFontFamilies(emojiFamilies());
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QList<TextRun> runs = emojiRuns(block.text());
        for (const TextRun& run : runs) {
            QTextCursor cursor(document);
            cursor.setPosition(block.position() + run.start);
            // Run offsets are relative to the block, hence the added block position. Merging a
            // format changes no text, so the remaining runs stay valid.
            cursor.setPosition(block.position() + run.start + run.length, QTextCursor::KeepAnchor);
            cursor.mergeCharFormat(emoji);
        }
    }
}

void FontChain::drawLine(QPainter& painter, const QRect& rect, Qt::Alignment alignment, const QString& text)
{
    const QList<TextRun> runs = emojiRuns(text);
    if (runs.isEmpty()) {
        // Text without emoji needs no layout of its own.
        painter.drawText(rect, static_cast<int>(alignment | Qt::TextSingleLine), text);
        return;
    }
    QTextCharFormat emoji;
    emoji.setFontFamilies(emojiFamilies());
    QList<QTextLayout::FormatRange> formats;
    for (const TextRun& run : runs)
        formats.append({run.start, run.length, emoji});
    QTextLayout layout(text, painter.font(), painter.device());
    layout.setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return;
    }
    line.setLineWidth(rect.width());
    layout.endLayout();
    const qreal width = line.naturalTextWidth();
    // Left and top are the defaults. QRect's right() and bottom() name the last pixel inside,
    // hence the + 1: with left 10, width 100 and a text of 40, right alignment starts at 109 + 1 -
    // 40 = 70 and centring at 40.
    qreal x = rect.left();
    if (alignment & Qt::AlignRight)
        x = rect.right() + 1 - width;
    else if (alignment & Qt::AlignHCenter)
        x = rect.left() + (rect.width() - width) / 2;
    qreal y = rect.top();
    if (alignment & Qt::AlignBottom)
        y = rect.bottom() + 1 - line.height();
    else if (alignment & Qt::AlignVCenter)
        y = rect.top() + (rect.height() - line.height()) / 2;
    painter.save();
    // Text too wide for the rectangle is clipped here, not elided; intersecting keeps the caller's
    // own clip in force.
    painter.setClipRect(rect, Qt::IntersectClip);
    layout.draw(&painter, QPointF(x, y));
    painter.restore();
}
