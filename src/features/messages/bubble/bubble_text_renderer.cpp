/*
 * Draws message text into images trimmed to the width it uses, and separately lays out and paints
 * text with inline stickers. render is the cached route: on a miss it draws through a
 * QTextDocument for plain text or an off-screen MarkdownRenderer for markdown. A result drawn
 * while script answers were outstanding carries their keys, and forgetWaitingFor discards it so
 * that the next render draws it anew. The sticker functions bypass the cache and build the same
 * document for measuring and for painting, so equal inputs give equal slot positions. The shared
 * cache has no lock and markdown uses widgets, so this belongs on the GUI thread.
 */
#include "features/messages/bubble/bubble_text_renderer.h"

#include "features/messages/markdown/markdown_renderer.h"
#include "features/messages/markdown/script_worker.h"
#include "features/messages/stickers/sticker_patterns.h"
#include "ui/font_chain.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QHash>
#include <QLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <cmath>

namespace {

// The theme counts through its dark flag alone and the application font not at all, so after other
// changes to either, clearCache is what brings fresh images.
struct CacheKey {
    QString text;
    int maxWidth;
    QRgb color;
    bool markdown;
    bool dark;
    // A whole number instead of the raw ratio, so tiny floating-point differences do not split
    // entries: 1.25 becomes 125.
    int dprTimes100;
    bool operator==(const CacheKey&) const = default;
};

// Has to cover the same fields as operator==, or at least no others, so that equal keys hash
// alike.
size_t qHash(const CacheKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.text, key.maxWidth, key.color, key.markdown, key.dark, key.dprTimes100);
}

// order lists the keys of entries from oldest to newest insertion. The two must change together,
// or eviction would miss entries.
struct Cache {
    QHash<CacheKey, BubbleTextRenderer::Result> entries;
    QList<CacheKey> order;
};

Cache& cache()
{
    static Cache instance;
    return instance;
}

QImage newImage(const QSize& logical, qreal dpr)
{
    // A logical 100 x 20 at a ratio of 1.5 becomes 150 x 30 pixels. The minimum of 1 x 1 avoids a
    // null image, which cannot be painted on.
    QImage image((QSizeF(logical) * dpr).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    // A new QImage holds uninitialized memory, and renderMarkdown later reads the alpha values to
    // find the drawn width.
    image.fill(Qt::transparent);
    return image;
}

BubbleTextRenderer::Result renderPlain(const QString& text, int maxWidth, const QColor& color, qreal dpr)
{
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(BubbleTextRenderer::bodyFont());
    document.setPlainText(BubbleTextRenderer::withUnixLineEnds(text));
    FontChain::markEmojiRuns(&document);
    document.setTextWidth(maxWidth);
    // First laid out at the full width to learn what the text needs, then narrowed: with 300
    // allowed and an ideal width of 120.4 the result is 121. Rounding down could push the last
    // word onto a new line.
    const int width = std::min(maxWidth, static_cast<int>(std::ceil(document.idealWidth())));
    document.setTextWidth(std::max(1, width));
    const QSize size(std::max(1, width), static_cast<int>(std::ceil(document.size().height())));
    BubbleTextRenderer::Result result{newImage(size, dpr), size};
    QPainter painter(&result.image);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, color);
    document.documentLayout()->draw(&painter, context);
    return result;
}

BubbleTextRenderer::Result renderMarkdown(const QString& text, int maxWidth, const MessageTheme& theme,
                                          const QColor& color, qreal dpr)
{
    MessageTheme textTheme = theme;
    textTheme.onSurface = color;
    // Code and formulas whose answers are not in yet are drawn raw; their keys go with the result.
    const ScriptWorker::PendingRecorder waiting;
    MarkdownRenderer renderer(BubbleTextRenderer::withUnixLineEnds(text), false, false);
    // Lets show() below run the real polish and layout steps without a window appearing.
    renderer.setAttribute(Qt::WA_DontShowOnScreen);
    renderer.setFont(BubbleTextRenderer::bodyFont());
    renderer.setTheme(textTheme);
    renderer.ensurePolished();
    // Laid out at the full width; the drawing is then cut to the width the
    // text really uses, so short messages get narrow bubbles.
    const int width = maxWidth;
    int height = renderer.sizeHint().height();
    if (QLayout* layout = renderer.layout(); layout && layout->hasHeightForWidth())
        height = layout->totalHeightForWidth(width);
    // Every block takes the full width (its own hint follows its last layout).
    for (QWidget* block : renderer.paragraphs()) {
        block->setMinimumWidth(width);
        for (QWidget* inner : block->findChildren<QWidget*>())
            inner->updateGeometry();
    }
    // Measured again because the minimum widths just set can change how the blocks wrap, and with
    // it the height.
    if (QLayout* layout = renderer.layout(); layout && layout->hasHeightForWidth())
        height = layout->totalHeightForWidth(width);
    renderer.resize(width, std::max(1, height));
    renderer.show();
    if (QLayout* layout = renderer.layout()) {
        layout->activate();
        if (layout->hasHeightForWidth()) {
            // Activating the shown layout can still change the height. One correction is made;
            // without it the bottom could be cut off or left blank.
            const int settled = layout->totalHeightForWidth(width);
            if (settled != height) {
                height = settled;
                renderer.resize(width, std::max(1, height));
                layout->activate();
            }
        }
    }
    const QSize full(width, std::max(1, height));
    QImage image = newImage(full, dpr);
    {
        QPainter painter(&image);
        // DrawChildren without the window background keeps untouched pixels transparent, which the
        // scan below relies on.
        renderer.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    renderer.hide();
    int used = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        // Goes from the right edge and stops at the widest column found so far. If the first row
        // ends at pixel 199, used becomes 200 and later rows check just the columns from 200 on.
        for (int x = image.width() - 1; x >= used; --x) {
            if (qAlpha(line[x]) != 0) {
                used = x + 1;
                break;
            }
        }
    }
    // 150 used pixels at a ratio of 1.5 are 100 logical ones, plus 2 spare gives 102. An image
    // with nothing drawn comes out 2 wide, or 1 if that is the full width.
    const int logicalUsed = std::clamp(static_cast<int>(std::ceil(used / dpr)) + 2, 1, width);
    const QSize size(logicalUsed, full.height());
    BubbleTextRenderer::Result result{image.copy(0, 0, static_cast<int>(std::ceil(logicalUsed * dpr)), image.height()),
                                      size, waiting.keys()};
    result.image.setDevicePixelRatio(dpr);
    return result;
}

} // namespace

QFont BubbleTextRenderer::bodyFont()
{
    QFont font = QApplication::font();
    // Sized in pixels, not points, so the font's logical size does not depend on the screen's DPI.
    font.setPixelSize(15);
    return font;
}

BubbleTextRenderer::Result BubbleTextRenderer::render(const QString& text, int maxWidth, const MessageTheme& theme,
                                                      const QColor& textColor, bool markdown, qreal dpr)
{
    // Clamped before the key is built, so zero and negative widths share the entry of width 1.
    maxWidth = std::max(1, maxWidth);
    const CacheKey key{text, maxWidth, textColor.rgba(), markdown, theme.isDark, qRound(dpr * 100)};
    Cache& c = cache();
    const auto it = c.entries.constFind(key);
    // A hit leaves the order untouched, so eviction goes by age of insertion, not by last use. The
    // returned copy shares its pixels with the cached image.
    if (it != c.entries.constEnd()) return *it;
    Result result =
        markdown ? renderMarkdown(text, maxWidth, theme, textColor, dpr) : renderPlain(text, maxWidth, textColor, dpr);
    c.entries.insert(key, result);
    c.order.append(key);
    while (c.order.size() > kCacheEntries)
        c.entries.remove(c.order.takeFirst());
    return result;
}

void BubbleTextRenderer::clearCache()
{
    cache().entries.clear();
    cache().order.clear();
}

void BubbleTextRenderer::forgetWaitingFor(const QString& key)
{
    Cache& c = cache();
    for (auto it = c.entries.begin(); it != c.entries.end();) {
        if (it->pendingKeys.contains(key)) {
            // Has to come before the erase, which invalidates the iterator and the key it refers
            // to.
            c.order.removeOne(it.key());
            it = c.entries.erase(it);
        } else {
            ++it;
        }
    }
}

QString BubbleTextRenderer::withUnixLineEnds(const QString& text)
{
    if (!text.contains(u'\r')) return text;
    QString out = text;
    // Pairs go first: replacing single '\r' first would turn "a\r\nb" into "a\n\nb", an extra
    // empty line.
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(u'\r', u'\n');
    return out;
}

namespace {

// A document whose codes are object placeholders of the sticker size (or the
// raw code text when the code does not resolve).
struct StickerDocument {
    QTextDocument document;
    QList<BubbleTextRenderer::StickerSlot> slots;
    // Runs parallel to slots: positions[i] is the document position of the placeholder for
    // slots[i].
    QList<int> positions;
};

void buildStickerDocument(StickerDocument& out, const QString& text, int maxWidth, int stickerSize,
                          const BubbleTextRenderer::StickerResolver& resolver, const QColor& color)
{
    out.document.setDocumentMargin(0);
    out.document.setDefaultFont(BubbleTextRenderer::bodyFont());
    // The placeholder needs an image that resolves, otherwise the layout would draw its
    // missing-image icon. One transparent pixel is enough, since the format sets the size.
    QImage blank(1, 1, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    out.document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("sticker-slot")), blank);
    QTextCursor cursor(&out.document);
    QTextCharFormat plain;
    plain.setForeground(color);
    // End of the text already handled. What lies between it and the next match is inserted as
    // plain text.
    qsizetype last = 0;
    for (const StickerCodeMatch& match : findStickerCodes(text)) {
        if (match.start > last) cursor.insertText(text.mid(last, match.start - last), plain);
        const BubbleTextRenderer::StickerState state =
            resolver ? resolver(match.code) : BubbleTextRenderer::StickerState::loading;
        if (state == BubbleTextRenderer::StickerState::missing) {
            cursor.insertText(match.rawText, plain);
        } else {
            QTextImageFormat image;
            image.setName(QStringLiteral("sticker-slot"));
            image.setWidth(stickerSize);
            image.setHeight(stickerSize);
            image.setVerticalAlignment(QTextCharFormat::AlignMiddle);
            // Taken before the insert, so it points at the placeholder itself. A placeholder is
            // one character in the document however long its code, so positions in text cannot be
            // used here.
            out.positions.append(cursor.position());
            // The rectangle stays empty until the final width has settled the line breaks.
            out.slots.append({match.code, match.rawText, {}});
            cursor.insertImage(image);
        }
        last = match.start + match.length;
    }
    if (last < text.size()) cursor.insertText(text.mid(last), plain);
    FontChain::markEmojiRuns(&out.document);
    out.document.setTextWidth(maxWidth);
    const int ideal = std::min(maxWidth, static_cast<int>(std::ceil(out.document.idealWidth())));
    out.document.setTextWidth(std::max(1, ideal));
    // Where each placeholder landed.
    QAbstractTextDocumentLayout* layout = out.document.documentLayout();
    for (int i = 0; i < out.positions.size(); ++i) {
        const QTextBlock block = out.document.findBlock(out.positions[i]);
        const QRectF blockRect = layout->blockBoundingRect(block);
        const QTextLayout* lines = block.layout();
        const int inBlock = out.positions[i] - block.position();
        const QTextLine line = lines->lineForTextPosition(inBlock);
        // Without a line for the position the slot keeps its empty rectangle.
        if (!line.isValid()) continue;
        const double x = line.cursorToX(inBlock);
        const double y = blockRect.top() + line.y() + (line.height() - stickerSize) / 2.0;
        out.slots[i].rect = QRect(qRound(blockRect.left() + x), qRound(std::max(y, blockRect.top() + line.y())),
                                  stickerSize, stickerSize);
    }
}

} // namespace

BubbleTextRenderer::StickerLayout BubbleTextRenderer::layoutStickerText(const QString& text, int maxWidth,
                                                                        int stickerSize,
                                                                        const StickerResolver& resolver)
{
    StickerDocument built;
    // The colour has no influence on the layout, so any would do for measuring.
    buildStickerDocument(built, text, std::max(1, maxWidth), stickerSize, resolver, Qt::black);
    const QSizeF size = built.document.size();
    return {QSize(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))), built.slots};
}

void BubbleTextRenderer::paintStickerText(QPainter& painter, const QPoint& origin, const QString& text, int maxWidth,
                                          int stickerSize, const QColor& textColor, const StickerResolver& resolver,
                                          const StickerPainter& paintSticker)
{
    StickerDocument built;
    // Rebuilt from the arguments. To match an earlier layoutStickerText, width, sticker size and
    // resolver answers must be the same; a code that has become missing since then turns into text
    // and shifts what follows.
    buildStickerDocument(built, text, std::max(1, maxWidth), stickerSize, resolver, textColor);
    painter.save();
    // Slot rectangles are relative to the document, so moving the painter places text and stickers
    // together.
    painter.translate(origin);
    // Placeholders draw as nothing; the pictures go on top.
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, textColor);
    built.document.documentLayout()->draw(&painter, context);
    for (const StickerSlot& slot : std::as_const(built.slots)) {
        // Slots still loading are passed on too, and the callback decides what to draw there.
        // Without a callback their space stays blank.
        if (paintSticker) paintSticker(painter, slot.rect, slot.code);
    }
    painter.restore();
}
