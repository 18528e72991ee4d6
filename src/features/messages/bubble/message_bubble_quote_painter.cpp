/*
 * Paints the parts of a bubble that refer to other messages: a quote or forward preview, and a
 * forwarded conversation as a card or as inline lines. The previews are read from the message in
 * m_bubble, and wording comes from MessageBubbleState and the redirect helpers. Callers choose the
 * method that fits the message, because the previews are dereferenced without a check. Rectangles
 * must already have room for the fixed line offsets used here.
 */
#include "features/messages/bubble/message_bubble_quote_painter.h"

#include "base/app_localizations.h"
#include "features/messages/bubble/bubble_text_renderer.h"
#include "features/messages/bubble/message_bubble_drawing.h"
#include "features/messages/bubble/redirect_names.h"
#include "features/messages/bubble_glyphs.h"
#include "features/messages/media/attachment_rules.h"
#include "ui/kit_style.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

// Draws a tinted box with a header line, up to two body lines and, for a quoted file, a small card
// at the bottom. The message must have a quotePreview or a forwardPreview.
void MessageBubbleQuotePainter::paintQuote(QPainter& p, const QRect& rect) const
{
    const ChatMessage& m = m_bubble.m_params.message;
    const bool forward = m.forwardPreview.has_value() && !m.quotePreview;
    const QuotedMessagePreview& preview = m.quotePreview ? *m.quotePreview : *m.forwardPreview;
    // With both previews present the body comes from the quote but the glyph is that of a forward.
    // quoteHeaderText decides in the same way, so glyph and header agree.
    const bool asForward = m.forwardPreview.has_value();
    Q_UNUSED(forward)
    const MessageTheme& t = m_bubble.m_env.theme;
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(KitStyle::withAlpha(BubbleDrawing::primaryFixedDim(t), 0.4));
    p.drawRoundedRect(QRectF(rect), 8, 8);
    p.restore();
    const QString header = MessageBubbleState::quoteHeaderText(m, m_bubble.l10n());
    const QColor color = m_bubble.textColor();
    paintBubbleGlyph(p, QRectF(rect.left() + 8, rect.top() + 9, 14, 14),
                     asForward ? BubbleGlyph::forward : BubbleGlyph::reply, color);
    BubbleDrawing::drawElided(p, QRect(rect.left() + 26, rect.top() + 6, rect.width() - 34, 20), header,
                              BubbleDrawing::pixelFont(13, QFont::Bold), color);
    const QString body = MessageBubbleState::quoteBodyText(preview, m_bubble.l10n());
    const QFont bodyFont = BubbleDrawing::pixelFont(13);
    const QFontMetrics fm(bodyFont);
    // At most two lines, the second cut with an ellipsis.
    const int width = rect.width() - 16;
    // Line breaks become spaces so that width alone decides where the text wraps. The copy is
    // needed because replace changes the string in place and body is const.
    const QString flat = QString(body).replace(u'\n', u' ');
    QString first = flat;
    QString second;
    // Ends up as the length of the longest start of the text that fits one line. If 30 of 50
    // characters fit, the first line gets those 30 and the second the other 20, elided if needed.
    // The cut is made by character, not at a word.
    int cut = 0;
    for (int i = 1; i <= flat.size(); ++i) {
        // Measures the whole start each time, because the widths of single characters need not add
        // up to the width of the text. The loop ends at the first overflow, so a long body costs
        // no more than one line's worth of steps.
        if (fm.horizontalAdvance(flat.left(i)) > width) break;
        cut = i;
    }
    // If everything fitted, cut equals the length, and first keeps the full text while second
    // stays empty.
    if (cut < flat.size()) {
        first = flat.left(cut);
        second = fm.elidedText(flat.mid(cut), Qt::ElideRight, width);
    }
    p.setFont(bodyFont);
    p.setPen(KitStyle::withAlpha(color, 0.85));
    p.drawText(QRect(rect.left() + 8, rect.top() + 28, width, 18), Qt::AlignLeft | Qt::AlignVCenter, first);
    if (!second.isEmpty())
        p.drawText(QRect(rect.left() + 8, rect.top() + 46, width, 18), Qt::AlignLeft | Qt::AlignVCenter, second);
    // The hash is required because it serves as the name when the preview has no file name.
    if (preview.contentType == u"file" && preview.fileHash) {
        // Anchored to the bottom of the box, so it does not depend on how many body lines were
        // drawn. The + 1 is there because bottom() is the last pixel inside: in a rect from 0 to
        // 119 the card covers 60 to 111 and leaves 8 below.
        const QRect card(rect.left() + 8, rect.bottom() - 8 - 52 + 1, std::clamp(rect.width() - 16, 120, 180), 52);
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(t.surfaceContainerHighest);
        p.drawRoundedRect(QRectF(card), 8, 8);
        p.restore();
        paintBubbleGlyph(p, QRectF(card.left() + 8, card.center().y() - 12, 24, 24), BubbleGlyph::file, t.primary);
        // The text starts after margin, glyph and gap, 8 + 24 + 8 = 40.
        BubbleDrawing::drawElided(p, card.adjusted(40, 0, -8, 0),
                                  safeAttachmentBaseName(preview.fileName.value_or(*preview.fileHash)),
                                  BubbleDrawing::pixelFont(12), t.onSurface);
    }
}

// Draws the forwarded conversation as one row: history glyph, title with an optional count, and a
// chevron. The message must have mergedForward set.
void MessageBubbleQuotePainter::paintMergedCard(QPainter& p, const QRect& rect) const
{
    const MergedForwardPreview& preview = *m_bubble.m_params.message.mergedForward;
    const MessageTheme& t = m_bubble.m_env.theme;
    const QColor color = m_bubble.textColor();
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(KitStyle::withAlpha(BubbleDrawing::primaryFixedDim(t), 0.35));
    p.drawRoundedRect(QRectF(rect), 8, 8);
    p.restore();
    paintBubbleGlyph(p, QRectF(rect.left() + 10, rect.center().y() - 11, 22, 22), BubbleGlyph::history, color);
    const int left = rect.left() + 42;
    // Keeps 30 pixels free for the chevron, which begins 26 from the right edge, so a long title
    // is cut before it.
    const int right = rect.right() - 30;
    const QString title = m_bubble.l10n().bubbleRedirectTitle(redirectRoomDisplayName(m_bubble.l10n(), preview));
    // The count line appears for a positive count. Otherwise the title gets the full height of the
    // card instead of sitting in the upper half above an empty line.
    if (preview.messageCount > 0) {
        BubbleDrawing::drawElided(p, QRect(left, rect.top() + 8, right - left, 20), title,
                                  BubbleDrawing::pixelFont(14, QFont::Bold), color);
        BubbleDrawing::drawElided(p, QRect(left, rect.top() + 30, right - left, 16),
                                  redirectCountText(m_bubble.l10n(), preview.messageCount),
                                  BubbleDrawing::pixelFont(12, QFont::Normal, true), KitStyle::withAlpha(color, 0.82));
    } else {
        BubbleDrawing::drawElided(p, QRect(left, rect.top(), right - left, rect.height()), title,
                                  BubbleDrawing::pixelFont(14, QFont::Bold), color);
    }
    paintBubbleGlyph(p, QRectF(rect.right() - 26, rect.center().y() - 10, 20, 20), BubbleGlyph::chevronRight,
                     KitStyle::withAlpha(color, 0.85));
}

// Draws a header line with the sender and the room, and below it the content of the first
// forwarded message. Later entries are not shown here. The message must have mergedForward set.
void MessageBubbleQuotePainter::paintMergedInline(QPainter& p, const QRect& rect) const
{
    const MergedForwardPreview& preview = *m_bubble.m_params.message.mergedForward;
    const QColor color = m_bubble.textColor();
    const QString room = redirectRoomDisplayName(m_bubble.l10n(), preview);
    // Moves right past each item drawn, so whatever is left out takes no room and the items after
    // it close up.
    int x = rect.left();
    const int lineTop = rect.top();
    paintBubbleGlyph(p, QRectF(x, lineTop + 3, 14, 14), BubbleGlyph::arrowForward, KitStyle::withAlpha(color, 0.6));
    x += 18;
    // The empty check comes first because first() may not be called on an empty list. The pointer
    // reaches into the preview, which outlives this call.
    const MergedForwardEntry* entry = preview.messages.isEmpty() ? nullptr : &preview.messages.first();
    if (entry) {
        m_bubble.paintAvatar(p, QRect(x, lineTop + 2, 16, 16), redirectSenderAvatar(entry->senderUid));
        x += 20;
        const QString name = redirectSenderName(entry->senderUid, m_bubble.l10n(), entry->senderName);
        if (!name.trimmed().isEmpty()) {
            const QFont font = BubbleDrawing::pixelFont(12, QFont::DemiBold, true);
            // The name may use its natural width but leaves 60 pixels for the separator and the
            // room. With the right edge at 299 and x at 38 the limit is 299 - 38 - 60 = 201.
            const int w = std::min(rect.right() - x - 60, QFontMetrics(font).horizontalAdvance(name));
            BubbleDrawing::drawElided(p, QRect(x, lineTop, w, 20), name, font, KitStyle::withAlpha(color, 0.8));
            x += w;
            const QFont sep = BubbleDrawing::pixelFont(12);
            BubbleDrawing::drawElided(p, QRect(x, lineTop, 20, 20), QStringLiteral(" · "), sep,
                                      KitStyle::withAlpha(color, 0.5));
            // Advances by the measured width of the separator, not by the 20 pixels of its box.
            x += QFontMetrics(sep).horizontalAdvance(QStringLiteral(" · "));
        }
    } else {
        // Without an entry a person glyph takes the avatar's slot, and the same step of 20 keeps
        // the room text aligned.
        paintBubbleGlyph(p, QRectF(x, lineTop + 2, 16, 16), BubbleGlyph::person, KitStyle::withAlpha(color, 0.7));
        x += 20;
    }
    BubbleDrawing::drawElided(p, QRect(x, lineTop, rect.right() - x, 20), m_bubble.l10n().bubbleRedirectFrom(room),
                              BubbleDrawing::pixelFont(12, QFont::Normal, true), KitStyle::withAlpha(color, 0.7));
    if (entry && !entry->content.trimmed().isEmpty()) {
        // The width used for the bubble's text layout is preferred; zero means none was set, and
        // the rect's width is used.
        const auto result = BubbleTextRenderer::render(
            entry->content, m_bubble.m_textLayoutWidth ? m_bubble.m_textLayoutWidth : rect.width(),
            m_bubble.m_env.theme, color, m_bubble.m_env.markdownEnabled, m_bubble.m_env.devicePixelRatio);
        // The image is rendered for the device pixel ratio, so it is drawn at its logical size to
        // come out at the right scale. It starts 24 down, 4 below the 20 pixel header line.
        p.drawImage(QRectF(QPointF(rect.left(), rect.top() + 24), QSizeF(result.logicalSize)), result.image);
    }
}
