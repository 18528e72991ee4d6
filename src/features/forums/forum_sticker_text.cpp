/*
 * Draws a text whose sticker codes appear as pictures within its lines. Measuring and painting
 * both go through BubbleTextRenderer with the same text, sticker size and state lookup, so the
 * height reported to the layout fits what is painted. The pictures come from the shared
 * StickerInlineStore, whose changed signal leads to a new measurement and a repaint.
 */
#include "features/forums/forum_sticker_text.h"

#include "features/messages/bubble/bubble_text_renderer.h"
#include "features/messages/bubble_glyphs.h"
#include "features/messages/stickers/sticker_inline_store.h"
#include "features/messages/stickers/sticker_patterns.h"
#include "ui/kit_style.h"

#include <QPainter>

#include <algorithm>

namespace {

StickerState forumStickerState(const QString& code)
{
    return StickerInlineStore::instance().state(code);
}

} // namespace

ForumStickerText::ForumStickerText(QString text, int stickerSize, QWidget* parent)
    : QWidget(parent), m_text(std::move(text)), m_stickerSize(stickerSize)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Codes that were missing earlier are asked for again: the pack may be new.
    QList<QString> codes;
    for (const StickerCodeMatch& match : findStickerCodes(m_text))
        codes << match.code;
    StickerInlineStore::instance().forgetMisses(codes);
    connect(&StickerInlineStore::instance(), &StickerInlineStore::changed, this, [this] {
        // A code whose state changes can turn from text into a picture and alter the line heights,
        // so the layout has to ask again before the repaint.
        updateGeometry();
        update();
    });
}

int ForumStickerText::heightForWidth(int width) const
{
    // A width of 0, as before the first layout, is raised to 1. An empty text still gets the
    // height of one line.
    const auto layout =
        BubbleTextRenderer::layoutStickerText(m_text, std::max(1, width), m_stickerSize, forumStickerState);
    return std::max(layout.size.height(), fontMetrics().height());
}

QSize ForumStickerText::sizeHint() const
{
    const int width = std::max(this->width(), 200);
    return {width, heightForWidth(width)};
}

QSize ForumStickerText::minimumSizeHint() const
{
    return {m_stickerSize, heightForWidth(std::max(width(), m_stickerSize))};
}

void ForumStickerText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal dpr = devicePixelRatioF();
    const QColor fallback = KitStyle::color(this, KitRole::onSurfaceVariant);
    BubbleTextRenderer::paintStickerText(
        painter, QPoint(0, 0), m_text, std::max(width(), 1), m_stickerSize, palette().color(QPalette::WindowText),
        forumStickerState, [dpr, fallback](QPainter& p, const QRect& slot, const QString& code) {
            StickerInlineStore& store = StickerInlineStore::instance();
            // The picture is requested in device pixels: a 24 by 24 slot at ratio 2 asks for 48 by
            // 48. While it is neither there nor failed, the slot stays empty.
            const QImage picture = store.picture(code, (QSizeF(slot.size()) * dpr).toSize());
            if (!picture.isNull())
                p.drawImage(QRectF(slot), picture);
            else if (store.pictureFailed(code))
                paintBubbleGlyph(p, QRectF(slot.center().x() - 12, slot.center().y() - 12, 24, 24),
                                 BubbleGlyph::brokenImage, fallback);
        });
}
