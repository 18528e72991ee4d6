#include "features/messages/bubble/message_bubble.h"

#include "features/messages/bubble/message_bubble_drawing.h"
#include "features/messages/bubble/message_bubble_media_painter.h"
#include "features/messages/bubble/message_bubble_quote_painter.h"

#include "base/app_localizations.h"
#include "features/messages/bubble/bubble_text_renderer.h"
#include "features/messages/bubble_glyphs.h"
#include "features/messages/media/attachment_rules.h"
#include "features/messages/media/bubble_media_store.h"
#include "features/messages/media/optimized_image_blurhash.h"
#include "features/messages/stickers/sticker_inline_store.h"
#include "features/messages/stickers/sticker_patterns.h"
#include "ui/failure_reason.h"
#include "ui/kit_style.h"
#include "ui/time_formatting.h"

#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

namespace {

constexpr int kAvatar = 32;
constexpr int kAvatarGap = 8;
constexpr int kSideMargin = 12;
constexpr int kStatusWidth = 16;
constexpr int kBadgeHeight = 16;
constexpr int kMetaHeight = 18;
constexpr int kStickerSize = 96;

} // namespace

MessageBubble::MessageBubble(MessageBubbleParams params) : MessageBubbleState(std::move(params))
{
    m_content = chooseContent();
    if (m_content == Content::stickerText) {
        QList<QString> codes;
        for (const StickerCodeMatch& match : findStickerCodes(m_params.message.text))
            codes.append(match.code);
        StickerInlineStore::instance().forgetMisses(codes);
    }
}

void MessageBubble::setParams(MessageBubbleParams params)
{
    m_params = std::move(params);
    m_content = chooseContent();
    m_width = 0;
}

MessageBubble::Content MessageBubble::chooseContent() const
{
    const ChatMessage& m = m_params.message;
    if (m.isUploadPlaceholder) return Content::placeholder;
    if (m.isDeleted) return Content::tombstone;
    const auto textContent = [&] { return containsStickerCode(m.text) ? Content::stickerText : Content::text; };
    const bool fromServer = m.media && m.media->fileHash && !m.media->bytes;
    switch (m.type) {
    case MessageType::text:
        return textContent();
    case MessageType::image:
        if (!m.media) return textContent();
        return fromServer ? Content::attachment : Content::image;
    case MessageType::video:
        if (!m.media) return textContent();
        return fromServer ? Content::attachment : Content::video;
    case MessageType::audio:
        if (!m.media) return textContent();
        if (m.media->durationMs) return Content::voice;
        return fromServer ? Content::attachment : Content::audio;
    case MessageType::file:
        return m.media ? Content::attachment : textContent();
    case MessageType::mergedForward:
        if (!m.mergedForward) return textContent();
        return m.mergedForward->version == 1 && m.mergedForward->messages.size() <= 1 ? Content::mergedInline
                                                                                      : Content::mergedCard;
    }
    return Content::text;
}

std::optional<QString> MessageBubble::avatarUrl() const
{
    const ChatMessage& m = m_params.message;
    if (m.senderAvatar && !m.senderAvatar->isEmpty()) return m.senderAvatar;
    if (m.isMe) return m_env.ownAvatar;
    return std::nullopt;
}

QSize MessageBubble::measureContent(int maxWidth)
{
    const ChatMessage& m = m_params.message;
    const MessageMedia media = m.media.value_or(MessageMedia{});
    maxWidth = std::max(40, maxWidth);
    if ((m_content == Content::text || m_content == Content::stickerText) && BubbleDrawing::bubbleForwardRepeatsText(m))
        return {0, 0};
    switch (m_content) {
    case Content::text: {
        m_textLayoutWidth = maxWidth;
        const auto result = BubbleTextRenderer::render(m.text, maxWidth, m_env.theme, textColor(),
                                                       m_env.markdownEnabled, m_env.devicePixelRatio);
        m_pendingScriptKeys = result.pendingKeys;
        return result.logicalSize;
    }
    case Content::stickerText: {
        const auto layout =
            BubbleTextRenderer::layoutStickerText(m.text, maxWidth, kStickerSize, [](const QString& code) {
                return StickerInlineStore::instance().state(code);
            });
        m_stickerSlots.clear();
        for (const auto& slot : layout.slots)
            m_stickerSlots.append({slot.rect, slot.code});
        return layout.size.expandedTo(QSize(1, 18));
    }
    case Content::tombstone: {
        const QFontMetrics fm(BubbleDrawing::pixelFont(14, QFont::Normal, true));
        return {std::min(maxWidth, 22 + fm.horizontalAdvance(l10n().bubbleMessageRecalled())), 20};
    }
    case Content::image: {
        double aspect = media.aspectRatio.value_or(0);
        if (aspect <= 0 && media.width && media.height && *media.height > 0)
            aspect = double(*media.width) / double(*media.height);
        if (aspect <= 0) {
            const QImage cached = BubbleMediaStore::instance().cachedPicture(pictureKey());
            if (!cached.isNull() && cached.height() > 0) aspect = double(cached.width()) / cached.height();
        }
        return BubbleDrawing::fitBox(aspect, std::min(300, maxWidth), 400);
    }
    case Content::video:
        return BubbleDrawing::fitBox(media.aspectRatio.value_or(16.0 / 9.0), std::min(300, maxWidth), 400);
    case Content::voice:
        return {std::min(320, maxWidth), 44};
    case Content::audio:
        return {std::min(300, maxWidth), 76};
    case Content::attachment: {
        const int width = std::min(360, maxWidth);
        const FileAttachment a = attachment();
        if (attachmentShowsImage()) {
            const double aspect = a.width && a.height && *a.width >= 1 && *a.height >= 1
                                      ? double(*a.width) / double(*a.height)
                                      : 4.0 / 3.0;
            return BubbleDrawing::fitBox(aspect, width, 520);
        }
        return {width, BubbleDrawing::kFileCardHeight +
                           (BubbleDrawing::bubbleUploadPending(m) ? BubbleDrawing::kFileCardUploadBand : 0)};
    }
    case Content::mergedCard:
        return {std::min(320, maxWidth), 56};
    case Content::mergedInline: {
        const int width = std::min(320, maxWidth);
        const MergedForwardEntry* entry =
            m.mergedForward->messages.isEmpty() ? nullptr : &m.mergedForward->messages.first();
        int height = 20;
        m_textLayoutWidth = width;
        if (entry && !entry->content.trimmed().isEmpty()) {
            const auto result = BubbleTextRenderer::render(entry->content, width, m_env.theme, textColor(),
                                                           m_env.markdownEnabled, m_env.devicePixelRatio);
            m_pendingScriptKeys = result.pendingKeys;
            height += 4 + result.logicalSize.height();
        }
        return {width, height};
    }
    case Content::placeholder:
        return {220, 40};
    }
    return {maxWidth, 20};
}

int MessageBubble::quoteHeight(int width) const
{
    Q_UNUSED(width)
    const ChatMessage& m = m_params.message;
    const std::optional<QuotedMessagePreview>& preview = m.quotePreview ? m.quotePreview : m.forwardPreview;
    if (!preview) return 0;
    int height = 8 + 18 + 2 + 36 + 8;
    if (preview->contentType == u"file" && preview->fileHash) height += 4 + 52;
    return height;
}

int MessageBubble::layout(int width, const Environment& environment)
{
    m_env = environment;
    m_width = width;
    m_badgeRects.clear();
    m_pendingScriptKeys.clear();
    m_bodyRect = m_contentRect = m_quoteRect = m_avatarRect = m_senderRect = m_timeRect = m_receiptRect = m_statusRect =
        QRect();
    const ChatMessage& m = m_params.message;
    m_timeText = formatMessageTime(m.timestamp, l10n(), m_env.now);

    if (m_content == Content::placeholder) {
        m_senderText = m.senderName && !m.senderName->trimmed().isEmpty()
                           ? *m.senderName
                           : QStringLiteral("User ") + (m.senderUid ? QString::number(*m.senderUid) : QString());
        int y = 4;
        m_senderRect = QRect(kSideMargin + kAvatar + kAvatarGap, y, width - 2 * kSideMargin - kAvatar, kMetaHeight);
        y += kMetaHeight + 2;
        m_avatarRect = QRect(kSideMargin, y, kAvatar, kAvatar);
        const double p = std::clamp(m.uploadProgress.value_or(0.0), 0.0, 1.0);
        m_bodyRect = QRect(m_avatarRect.right() + 1 + kAvatarGap, y, 220, p > 0 ? 52 : 40);
        m_contentRect = m_bodyRect.adjusted(12, 10, -12, -10);
        m_height = m_bodyRect.bottom() + 1 + 4;
        return m_height;
    }

    const bool linear = isLinear();
    const bool own = m.isMe;
    const bool showQuote = m_content != Content::mergedCard && m_content != Content::mergedInline &&
                           m_content != Content::tombstone && (m.quotePreview || m.forwardPreview);
    const bool badgePinned = m_params.isPinned;
    const bool badgeEssence = m_params.isEssence && m_params.essenceEnabled;

    if (!linear) {
        m_senderText = bubbleSenderName(m, l10n(), m_env.ownProfileName);
        const int avatarColumn = own ? 0 : kAvatar + kAvatarGap;
        const int statusColumn = own ? kStatusWidth + 4 : 0;
        int y = 4;
        const int indent = kSideMargin + avatarColumn;
        for (int i = 0; i < int(badgePinned) + int(badgeEssence); ++i) {
            m_badgeRects.append(QRect(indent, y, width - indent - kSideMargin, kBadgeHeight));
            y += kBadgeHeight;
        }
        if (!own && m_params.showSenderInfo) {
            m_senderRect = QRect(indent, y, width - indent - kSideMargin, kMetaHeight);
            y += kMetaHeight + 2;
        }
        const bool padded = m_content != Content::image && m_content != Content::video;
        const int padH = padded ? 12 : 0;
        const int padV = padded ? 8 : 0;
        const int maxBody = width - 2 * kSideMargin - avatarColumn - statusColumn;
        const QSize content = measureContent(maxBody - 2 * padH);
        m_textSize = content;
        const int qh = showQuote ? quoteHeight(content.width()) : 0;
        const int quoteWidth = showQuote ? std::min(320, maxBody - 2 * padH) : 0;
        const int innerWidth = std::max(content.width(), quoteWidth);
        const int bodyWidth = innerWidth + 2 * padH;
        const int bodyHeight = content.height() + 2 * padV + (qh ? qh + 8 + (padded ? 0 : 4) : 0);
        const int bodyLeft = own ? width - kSideMargin - statusColumn - bodyWidth : indent;
        if (!own) m_avatarRect = m_params.showSenderInfo ? QRect(kSideMargin, y, kAvatar, kAvatar) : QRect();
        m_bodyRect = QRect(bodyLeft, y, bodyWidth, bodyHeight);
        int cy = y + padV;
        if (qh) {
            m_quoteRect = QRect(bodyLeft + padH + (padded ? 0 : 0), cy + (padded ? 0 : 4), quoteWidth, qh);
            cy = m_quoteRect.bottom() + 1 + 4 + (padded ? 0 : 0);
        }
        m_contentRect = QRect(bodyLeft + padH, cy, content.width(), content.height());
        if (own)
            m_statusRect =
                QRect(m_bodyRect.right() + 5, m_bodyRect.bottom() - kStatusWidth, kStatusWidth, kStatusWidth);
        y = m_bodyRect.bottom() + 1;
        if (own) {
            y += 2;
            m_timeRect = QRect(kSideMargin, y, width - 2 * kSideMargin - statusColumn, kMetaHeight);
            y += kMetaHeight;
        } else if (m_params.showSenderInfo) {
            const QFontMetrics nameMetrics(BubbleDrawing::pixelFont(13, QFont::DemiBold));
            const int nameWidth = std::min(m_senderRect.width() - 60, nameMetrics.horizontalAdvance(m_senderText) + 2);
            m_timeRect = QRect(m_senderRect.left() + nameWidth + 6, m_senderRect.top(),
                               m_senderRect.width() - nameWidth - 6, kMetaHeight);
            m_senderRect.setWidth(nameWidth);
        }
        m_height = y + 4;
        return m_height;
    }

    // Linear styles: one left-aligned column of at most 720 px.
    m_senderText = linearSenderName(m, m_env.ownProfileName);
    const int spacing = m_params.displayStyle == MessageDisplayStyle::column ? 3 : 1;
    const bool avatarColumn = m_params.displayStyle == MessageDisplayStyle::column;
    const int left = kSideMargin + (avatarColumn ? kAvatar + kAvatarGap : 0);
    const bool showStatus = own && m.status != MessageStatus::sent && m.status != MessageStatus::delivered;
    const int columnWidth = std::min(720, width - left - kSideMargin - (showStatus ? 6 + kStatusWidth : 0));
    int y = spacing;
    if (avatarColumn && m_params.showSenderInfo) m_avatarRect = QRect(kSideMargin, y, kAvatar, kAvatar);
    for (int i = 0; i < int(badgePinned) + int(badgeEssence); ++i) {
        m_badgeRects.append(QRect(left, y, columnWidth, 14));
        y += 14;
    }
    if (m_params.showSenderInfo) {
        const QFontMetrics nameMetrics(BubbleDrawing::pixelFont(14, QFont::Bold));
        const int nameWidth = std::min(columnWidth - 60, nameMetrics.horizontalAdvance(m_senderText) + 2);
        m_senderRect = QRect(left, y, nameWidth, kMetaHeight);
        m_timeRect = QRect(left + nameWidth + 6, y, columnWidth - nameWidth - 6, kMetaHeight);
        y += kMetaHeight + 2;
    }
    const QSize content = measureContent(columnWidth);
    m_textSize = content;
    if (showQuote) {
        const int qh = quoteHeight(columnWidth);
        m_quoteRect = QRect(left, y + 4, std::min(320, columnWidth), qh);
        y = m_quoteRect.bottom() + 1 + 4;
    }
    m_contentRect = QRect(left, y, content.width(), content.height());
    m_bodyRect = m_contentRect.united(m_quoteRect.isNull() ? m_contentRect : m_quoteRect);
    y = m_contentRect.bottom() + 1;
    if (own && m_params.readReceiptLabel) {
        m_receiptRect = QRect(left, y, columnWidth, 16);
        y += 16;
    }
    if (showStatus) m_statusRect = QRect(left + columnWidth + 6, m_contentRect.top(), kStatusWidth, kStatusWidth);
    m_height = y + spacing;
    return m_height;
}

void MessageBubble::paintBadges(QPainter& p) const
{
    int index = 0;
    const QColor color = KitStyle::withAlpha(isLinear() ? m_env.theme.onSurfaceVariant : textColor(), 0.6);
    const auto badge = [&](BubbleGlyph glyph, const QString& text) {
        const QRect rect = m_badgeRects.value(index++);
        if (rect.isNull()) return;
        const int icon = isLinear() ? 12 : 12;
        QRect row = rect;
        if (!isLinear() && m_params.message.isMe) {
            const int w = icon + 4 + QFontMetrics(BubbleDrawing::pixelFont(11)).horizontalAdvance(text);
            row.setLeft(rect.right() - w - kStatusWidth - 4);
        }
        paintBubbleGlyph(p, QRectF(row.left(), row.center().y() - icon / 2.0, icon, icon), glyph, color);
        BubbleDrawing::drawElided(p, row.adjusted(icon + 4, 0, 0, 0), text, BubbleDrawing::pixelFont(11), color);
    };
    if (m_params.isPinned) badge(BubbleGlyph::pin, l10n().bubblePinned());
    if (m_params.isEssence && m_params.essenceEnabled) badge(BubbleGlyph::essence, l10n().bubbleEssence());
}

void MessageBubble::paintStatus(QPainter& p) const
{
    if (m_statusRect.isNull() || !m_params.message.isMe) return;
    const MessageStatus status = m_params.message.status;
    if (status == MessageStatus::pending) {
        BubbleDrawing::drawRing(p, QRectF(m_statusRect.center().x() - 5, m_statusRect.center().y() - 5, 10, 10),
                                m_env.theme.onSurfaceVariant, std::nullopt, 1.5);
    } else if (status == MessageStatus::failed) {
        paintBubbleGlyph(p, QRectF(m_statusRect.center().x() - 6.5, m_statusRect.center().y() - 6.5, 13, 13),
                         BubbleGlyph::error, m_env.theme.error);
    }
}

void MessageBubble::paint(QPainter& p) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_content == Content::placeholder) {
        paintPlaceholder(p);
        p.restore();
        return;
    }
    const ChatMessage& m = m_params.message;
    paintBadges(p);
    if (!m_avatarRect.isNull()) paintAvatar(p, m_avatarRect, avatarUrl());
    if (!m_senderRect.isNull()) {
        const QColor nameColor =
            isLinear() ? (m.isMe ? m_env.theme.primary : linearSenderColor(m.senderUid, m_env.theme.isDark))
                       : m_env.theme.onSurfaceVariant;
        BubbleDrawing::drawElided(
            p, m_senderRect, m_senderText,
            BubbleDrawing::pixelFont(isLinear() ? 14 : 13, isLinear() ? QFont::Bold : QFont::DemiBold), nameColor);
    }
    if (!isLinear()) {
        const QColor fill = m.isMe ? KitStyle::withAlpha(m_env.theme.primaryContainer, 0.5)
                                   : BubbleDrawing::surfaceContainer(m_env.theme);
        p.setPen(m.mentionsMe ? QPen(m_env.theme.tertiary.isValid() ? m_env.theme.tertiary : m_env.theme.secondary, 1)
                              : Qt::NoPen);
        p.setBrush(fill);
        const bool bare = m_content == Content::image || m_content == Content::video;
        const double radius = bare ? 12 : 16;
        p.drawRoundedRect(QRectF(m_bodyRect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
    if (!m_quoteRect.isNull()) MessageBubbleQuotePainter(*this).paintQuote(p, m_quoteRect);
    paintContent(p, m_contentRect);
    if (m.isMe && m.status == MessageStatus::pending && m.media && m.clientMid && m_uploadTask)
        MessageBubbleMediaPainter(*this).paintUploadOverlay(p, m_contentRect);
    paintStatus(p);
    if (!m_timeRect.isNull()) {
        QString line = m_timeText;
        if (!isLinear() && m.isMe && m_params.readReceiptLabel)
            line += QStringLiteral("    ") + *m_params.readReceiptLabel;
        BubbleDrawing::drawElided(p, m_timeRect, line, BubbleDrawing::pixelFont(11), metaColor(),
                                  (!isLinear() && m.isMe ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    if (!m_receiptRect.isNull())
        BubbleDrawing::drawElided(p, m_receiptRect, *m_params.readReceiptLabel, BubbleDrawing::pixelFont(11),
                                  metaColor());
    p.restore();
}

void MessageBubble::paintContent(QPainter& p, const QRect& rect) const
{
    if (rect.isEmpty()) return;
    switch (m_content) {
    case Content::text:
        paintText(p, rect);
        break;
    case Content::stickerText:
        paintStickerText(p, rect);
        break;
    case Content::image:
        MessageBubbleMediaPainter(*this).paintImage(p, rect);
        break;
    case Content::video:
        MessageBubbleMediaPainter(*this).paintVideo(p, rect);
        break;
    case Content::voice:
        MessageBubbleMediaPainter(*this).paintVoice(p, rect);
        break;
    case Content::audio:
        MessageBubbleMediaPainter(*this).paintAudio(p, rect);
        break;
    case Content::attachment:
        MessageBubbleMediaPainter(*this).paintAttachment(p, rect);
        break;
    case Content::mergedCard:
        MessageBubbleQuotePainter(*this).paintMergedCard(p, rect);
        break;
    case Content::mergedInline:
        MessageBubbleQuotePainter(*this).paintMergedInline(p, rect);
        break;
    case Content::tombstone:
        paintTombstone(p, rect);
        break;
    case Content::placeholder:
        break;
    }
}

void MessageBubble::paintText(QPainter& p, const QRect& rect) const
{
    // The image made while laying out (same text and width: a cache hit).
    const auto result = BubbleTextRenderer::render(
        m_params.message.text, std::max(1, m_textLayoutWidth ? m_textLayoutWidth : rect.width()), m_env.theme,
        textColor(), m_env.markdownEnabled, m_env.devicePixelRatio);
    p.drawImage(QRectF(rect.topLeft(), QSizeF(result.logicalSize)), result.image);
}

void MessageBubble::paintStickerText(QPainter& p, const QRect& rect) const
{
    const qreal dpr = m_env.devicePixelRatio;
    const QColor fallback = m_env.theme.onSurfaceVariant;
    BubbleTextRenderer::paintStickerText(
        p, rect.topLeft(), m_params.message.text, std::max(rect.width(), 1) + 1, kStickerSize, textColor(),
        [](const QString& code) { return StickerInlineStore::instance().state(code); },
        [dpr, fallback](QPainter& painter, const QRect& slot, const QString& code) {
            StickerInlineStore& store = StickerInlineStore::instance();
            const QImage picture = store.picture(code, (QSizeF(slot.size()) * dpr).toSize());
            if (!picture.isNull()) {
                painter.drawImage(QRectF(slot), picture);
            } else if (store.pictureFailed(code)) {
                paintBubbleGlyph(painter, QRectF(slot.center().x() - 12, slot.center().y() - 12, 24, 24),
                                 BubbleGlyph::brokenImage, fallback);
            } else {
                BubbleDrawing::drawRing(painter, QRectF(slot.center().x() - 8, slot.center().y() - 8, 16, 16), fallback,
                                        std::nullopt, 2);
            }
        });
}

void MessageBubble::paintTombstone(QPainter& p, const QRect& rect) const
{
    const QColor color = m_env.theme.onSurfaceVariant;
    paintBubbleGlyph(p, QRectF(rect.left(), rect.center().y() - 8, 16, 16), BubbleGlyph::recalled, color);
    BubbleDrawing::drawElided(p, rect.adjusted(22, 0, 0, 0), l10n().bubbleMessageRecalled(),
                              BubbleDrawing::pixelFont(14, QFont::Normal, true), color);
}

void MessageBubble::paintPlaceholder(QPainter& p) const
{
    const ChatMessage& m = m_params.message;
    const MessageTheme& t = m_env.theme;
    const QFont nameFont = BubbleDrawing::pixelFont(13, QFont::DemiBold);
    const int nameWidth = std::min(m_senderRect.width() - 60, QFontMetrics(nameFont).horizontalAdvance(m_senderText));
    BubbleDrawing::drawElided(p, QRect(m_senderRect.left(), m_senderRect.top(), nameWidth, m_senderRect.height()),
                              m_senderText, nameFont, t.onSurfaceVariant);
    BubbleDrawing::drawElided(
        p, QRect(m_senderRect.left() + nameWidth + 6, m_senderRect.top(), 100, m_senderRect.height()), m_timeText,
        BubbleDrawing::pixelFont(11), metaColor());
    paintAvatar(p, m_avatarRect, m.senderAvatar);
    p.setPen(Qt::NoPen);
    p.setBrush(BubbleDrawing::surfaceContainer(t));
    p.drawRoundedRect(QRectF(m_bodyRect), 16, 16);
    const double progress = std::clamp(m.uploadProgress.value_or(0.0), 0.0, 1.0);
    BubbleDrawing::drawRing(p, QRectF(m_contentRect.left(), m_contentRect.top() + 3, 14, 14), t.primary,
                            progress > 0 ? std::optional(progress) : std::nullopt, 2);
    BubbleDrawing::drawElided(p, QRect(m_contentRect.left() + 22, m_contentRect.top(), m_contentRect.width() - 22, 20),
                              placeholderLabel(m.uploadProgress, l10n()), BubbleDrawing::pixelFont(13), t.onSurface);
    if (progress > 0) {
        const QRectF bar(m_contentRect.left(), m_contentRect.top() + 26, 180, 3);
        p.setBrush(KitStyle::withAlpha(t.primary, 0.25));
        p.drawRect(bar);
        p.setBrush(t.primary);
        p.drawRect(QRectF(bar.topLeft(), QSizeF(bar.width() * progress, 3)));
    }
}

MessageBubble::Hit MessageBubble::hitTest(const QPoint& pos) const
{
    if (pos.x() < 0 || pos.y() < 0 || pos.x() >= m_width || pos.y() >= m_height) return {};
    if (m_content == Content::placeholder) return {HitKind::row, QRect(0, 0, m_width, m_height), {}};
    if (!m_statusRect.isNull() && m_params.message.status == MessageStatus::failed &&
        m_statusRect.adjusted(-4, -4, 4, 4).contains(pos))
        return {HitKind::failedIcon, m_statusRect, {}};
    if (!m_avatarRect.isNull() && m_avatarRect.contains(pos)) return {HitKind::avatar, m_avatarRect, {}};
    if (!m_quoteRect.isNull() && m_quoteRect.contains(pos)) return {HitKind::quote, m_quoteRect, {}};
    const QRect c = m_contentRect;
    if (c.contains(pos)) {
        switch (m_content) {
        case Content::text:
            return {HitKind::text, c, {}};
        case Content::stickerText:
            for (const auto& slot : m_stickerSlots) {
                const QRect r = slot.first.translated(c.topLeft());
                if (r.contains(pos)) return {HitKind::sticker, r, slot.second};
            }
            return {HitKind::text, c, {}};
        case Content::image:
            return {HitKind::image, c, {}};
        case Content::video:
            return {HitKind::videoPlay, c, {}};
        case Content::voice: {
            const QRect button(c.left(), c.center().y() - 16, 32, 32);
            if (button.contains(pos)) return {HitKind::voicePlay, button, {}};
            const QRect wave(button.right() + 5, c.center().y() - 14, std::min(180, c.width() - 100), 28);
            if (wave.contains(pos)) return {HitKind::voiceWaveform, wave, {}};
            return {HitKind::body, m_bodyRect, {}};
        }
        case Content::audio:
            return {HitKind::audioPlay, c, {}};
        case Content::attachment: {
            const bool pending = BubbleDrawing::bubbleUploadPending(m_params.message);
            if (attachmentShowsImage()) {
                const QRect download(c.right() - 4 - 36, c.top() + 4, 36, 36);
                if (!pending && download.contains(pos)) return {HitKind::attachmentDownloadButton, download, {}};
                return {attachmentPreviewed() ? HitKind::image : HitKind::attachmentTapToLoad, c, {}};
            }
            if (pending) return {HitKind::attachmentCard, c, {}};
            const QRect download(c.right() - 8 - 36, c.top() + BubbleDrawing::kFileCardHeight / 2 - 18, 36, 36);
            if (download.contains(pos)) return {HitKind::attachmentDownloadButton, download, {}};
            if (attachment().isPreviewable()) {
                const QRect eye(download.left() - 36, download.top(), 36, 36);
                if (eye.contains(pos)) return {HitKind::attachmentPreviewButton, eye, {}};
            }
            return {HitKind::attachmentCard, c, {}};
        }
        case Content::mergedCard:
            return {HitKind::mergedCard, c, {}};
        default:
            return {HitKind::body, m_bodyRect, {}};
        }
    }
    if (m_bodyRect.contains(pos)) return {HitKind::body, m_bodyRect, {}};
    return {HitKind::row, QRect(0, 0, m_width, m_height), {}};
}
