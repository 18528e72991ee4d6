#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QPainter;
class QRect;
class QTextDocument;

// The families every text is drawn with: the theme's font (or the platform's
// when the theme names none), then Noto Sans CJK for Chinese, then Noto Color
// Emoji. A glyph missing from one family comes from the next, so a single line
// may mix all three; its height is that of the tallest family, which is why
// rows and labels take their line heights from here and not from the metrics
// of the first family alone.
class FontChain
{
public:
    static constexpr const char* kCjkFamily = "Noto Sans CJK SC";
    static constexpr const char* kEmojiFamily = "Noto Color Emoji";

    // The families after the theme's font, in order.
    static QStringList fallbackFamilies();
    // The whole chain: the given family (when set and not empty), the
    // platform's default family, then the fallbacks; without repeats.
    static QStringList families(const std::optional<QString>& primary);
    // The font with the fallbacks appended to its own families (for fonts that
    // name their own, such as monospace ones).
    static QFont withFallbacks(QFont font);

    // The extent of one line of text in the font, over every family its glyphs
    // may come from.
    struct LineMetrics {
        qreal ascent = 0;
        qreal descent = 0;
        qreal leading = 0;
        // Ascent plus descent, rounded up: what a line of text occupies.
        int height() const;
        // From one baseline to the next.
        int lineSpacing() const;
    };
    static LineMetrics lineMetrics(const QFont& font);

    // Emoji come from the colour emoji font. The text families may hold
    // monochrome outlines of some emoji (DejaVu Sans has the faces and the
    // heart), and a family earlier in the chain wins over the emoji font, so
    // the runs of emoji in a text are given the emoji font first.
    struct TextRun {
        int start = 0;  // UTF-16 position
        int length = 0; // UTF-16 units
        bool operator==(const TextRun&) const = default;
    };
    // The emoji of the text: pictographs (U+1F000 to U+1FAFF), anything asked
    // for in emoji presentation (followed by U+FE0F), with their modifiers,
    // keycaps, tags and joined sequences; adjacent ones form one run.
    static QList<TextRun> emojiRuns(const QString& text);
    // The families of an emoji run: the emoji font, then the rest of the chain.
    static QStringList emojiFamilies();
    // Gives every emoji run of the document the emoji families, keeping the
    // rest of each run's format.
    static void markEmojiRuns(QTextDocument* document);
    // Draws one line of text (elided by the caller) inside rect, aligned as
    // asked, in the painter's font and pen, with its emoji in the emoji font.
    static void drawLine(QPainter& painter, const QRect& rect, Qt::Alignment alignment, const QString& text);
    static int lineHeight(const QFont& font) { return lineMetrics(font).height(); }
    static int lineSpacing(const QFont& font) { return lineMetrics(font).lineSpacing(); }
};
