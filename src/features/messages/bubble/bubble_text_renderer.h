#pragma once

#include "features/messages/message_theme.h"
#include "features/messages/stickers/sticker_state.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Draws the text of a message into an image once per (text, width, colours,
// markdown switch, pixel ratio), so that painted rows do not keep a widget per
// message. Markdown goes through the program's renderer laid out off screen;
// plain text through a text document. Results are kept in a small LRU cache.
class BubbleTextRenderer
{
public:
    static constexpr int kCacheEntries = 400;

    struct Result {
        QImage image; // device pixels; size() / devicePixelRatio() is the logical size
        QSize logicalSize;
        // The script worker's jobs (code highlighting, TeX) this drawing still
        // waits for: it shows them raw until it is made again.
        QStringList pendingKeys;
    };

    // The body text font of message bubbles.
    static QFont bodyFont();

    static Result render(const QString& text, int maxWidth, const MessageTheme& theme, const QColor& textColor,
                         bool markdown, qreal devicePixelRatio);

    // One inline sticker of a text: its code and where it is drawn.
    struct StickerSlot {
        QString code;    // prefix + "+" + slug
        QString rawText; // the whole match, shown when the code does not resolve
        QRect rect;      // logical pixels inside the laid-out text
    };
    struct StickerLayout {
        QSize size;
        QList<StickerSlot> slots;
    };
    using StickerState = ::StickerState;
    using StickerResolver = std::function<StickerState(const QString& code)>;
    using StickerPainter = std::function<void(QPainter&, const QRect&, const QString& code)>;

    // Text with sticker codes: plain runs as text, resolved codes as
    // size x size pictures inside the lines, unresolved ones as their text.
    static StickerLayout layoutStickerText(const QString& text, int maxWidth, int stickerSize,
                                           const StickerResolver& resolver);
    static void paintStickerText(QPainter& painter, const QPoint& origin, const QString& text, int maxWidth,
                                 int stickerSize, const QColor& textColor, const StickerResolver& resolver,
                                 const StickerPainter& paintSticker);

    static void clearCache();
    // Forgets the drawings that wait for the script worker's answer under key
    // (the next render makes them again, with the answer).
    static void forgetWaitingFor(const QString& key);

    // The text with its line ends as single line feeds (CR LF and a lone CR
    // each become LF), as the text layouts draw them.
    static QString withUnixLineEnds(const QString& text);
};
