#include "features/messages/bubble/message_bubble.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/format_bytes.h"
#include "features/messages/bubble/bubble_text_renderer.h"
#include "features/messages/bubble/redirect_names.h"
#include "features/messages/bubble_glyphs.h"
#include "features/messages/media/attachment_rules.h"
#include "features/messages/media/bubble_media_store.h"
#include "features/messages/media/optimized_image_blurhash.h"
#include "features/messages/media/voice_waveform.h"
#include "features/messages/stickers/sticker_inline_store.h"
#include "features/messages/stickers/sticker_patterns.h"
#include "models/settings_service.h"
#include "session/auth_state.h"
#include "storage/task_manager.h"
#include "ui/blur_hash.h"
#include "ui/failure_reason.h"
#include "ui/time_formatting.h"

#include "ui/kit_style.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStandardPaths>
#include <QWidget>

namespace {

constexpr int kAvatar = 32;
constexpr int kAvatarGap = 8;
constexpr int kSideMargin = 12;
constexpr int kStatusWidth = 16;
constexpr int kBadgeHeight = 16;
constexpr int kMetaHeight = 18;
constexpr int kStickerSize = 96;
// The file card's own height, and the band under it where an upload's progress is drawn.
constexpr int kFileCardHeight = 64;
constexpr int kFileCardUploadBand = 30;

// A forwarded text whose card above shows that very text: the card alone shows it.
bool bubbleForwardRepeatsText(const ChatMessage& m)
{
    if (m.type != MessageType::text || m.quotePreview || !m.forwardPreview) return false;
    const QuotedMessagePreview& preview = *m.forwardPreview;
    if (preview.isDeleted || preview.isMissing || preview.contentType == u"file") return false;
    const QString text = m.text.trimmed();
    return !text.isEmpty() && text == preview.content.trimmed();
}

// An own file message the server does not have yet: there is nothing to download.
bool bubbleUploadPending(const ChatMessage& m)
{
    return m.isMe && m.status == MessageStatus::pending && m.media && m.clientMid;
}

QFont pixelFont(int px, QFont::Weight weight = QFont::Normal, bool italic = false)
{
    QFont font = BubbleTextRenderer::bodyFont();
    font.setPixelSize(px);
    font.setWeight(weight);
    font.setItalic(italic);
    return font;
}

bool isRemote(const QString& path)
{
    return path.startsWith(u"http://") || path.startsWith(u"https://");
}

QColor surfaceContainer(const MessageTheme& theme)
{
    // Between the surface and its highest container.
    const QColor a = theme.surface;
    const QColor b = theme.surfaceContainerHighest;
    return QColor::fromRgbF((a.redF() + b.redF() * 2) / 3, (a.greenF() + b.greenF() * 2) / 3,
                            (a.blueF() + b.blueF() * 2) / 3);
}

QColor primaryFixedDim(const MessageTheme& theme)
{
    return theme.isDark ? theme.primary.darker(130) : theme.primary.lighter(150);
}

void drawElided(QPainter& p, const QRect& rect, const QString& text, const QFont& font, const QColor& color,
                Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    p.setFont(font);
    p.setPen(color);
    // One elided line in a box of fixed height: a line mixing Latin with CJK is
    // taller than the box, and clipping it would cut the descenders.
    p.drawText(rect, static_cast<int>(align) | Qt::TextDontClip,
               QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width()));
}

void drawRing(QPainter& p, const QRectF& rect, const QColor& color, std::optional<double> value, double stroke)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    if (value) {
        p.setPen(QPen(KitStyle::withAlpha(color, 0.25), stroke));
        p.drawEllipse(r);
        p.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(r, 90 * 16, -static_cast<int>(std::clamp(*value, 0.0, 1.0) * 360 * 16));
    } else {
        p.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(r, 90 * 16, -270 * 16);
    }
    p.restore();
}

// The indicator of a running download inside its 36-px button: a spinning
// 18-px ring while the progress is unknown, else a 26-px ring filled to it
// with the whole percentage in the middle.
void drawDownloadIndicator(QPainter& p, const QRectF& button, const MessageTheme& t, std::optional<double> progress)
{
    if (!progress) {
        drawRing(p, button.adjusted(9, 9, -9, -9), t.primary, std::nullopt, 2);
        return;
    }
    const QRectF box = button.adjusted(5, 5, -5, -5);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF ring = box.adjusted(1.25, 1.25, -1.25, -1.25);
    p.setPen(QPen(t.surfaceContainerHighest.darker(115), 2.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ring);
    p.setPen(QPen(t.primary, 2.5, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(ring, 90 * 16, -static_cast<int>(std::clamp(*progress, 0.0, 1.0) * 360 * 16));
    QFont font;
    font.setPixelSize(9);
    font.setWeight(QFont::Bold);
    p.setFont(font);
    p.setPen(t.onSurface);
    p.drawText(box, Qt::AlignCenter,
               QString::number(static_cast<int>(std::lround(std::clamp(*progress, 0.0, 1.0) * 100))));
    p.restore();
}

QSize fitBox(double aspect, int maxWidth, int maxHeight)
{
    if (!(aspect > 0)) aspect = 4.0 / 3.0;
    // Compared before converting: a very thin picture's full-width height fits no int.
    const double height = std::round(maxWidth / aspect);
    if (height > maxHeight)
        return {std::max(1, static_cast<int>(std::round(maxHeight * aspect))), std::max(1, maxHeight)};
    return {std::max(1, maxWidth), std::max(1, static_cast<int>(height))};
}

} // namespace

MessageBubble::Environment MessageBubble::Environment::current(const QWidget* context)
{
    Environment env;
    env.l10n = AppLocalizations::of(context);
    if (!env.l10n) env.l10n = AppLocalizations::current();
    env.theme = MessageTheme::of(context);
    const SettingsService& settings = SettingsService::instance();
    env.markdownEnabled = settings.getValue<bool>(QStringLiteral("enableMarkdownRendering"), true);
    env.dataSaving = settings.getValue<bool>(QStringLiteral("dataSavingMode"), false);
    env.automaticPreviewMaxMiB = settings.getValue<qint64>(QStringLiteral("automaticPreviewMaxMiB"), 10);
    env.thumbnailPreview = settings.getValue<bool>(QStringLiteral("thumbnailPreview"), true);
    env.devicePixelRatio = context ? context->devicePixelRatioF() : 1.0;
    if (const std::optional<UserProfile>& profile = AuthState::instance().profile()) {
        env.ownProfileName = profile->username;
        env.ownAvatar = profile->avatar();
    }
    return env;
}

MessageBubble::MessageBubble(MessageBubbleParams params) : m_params(std::move(params))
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

const AppLocalizations& MessageBubble::l10n() const
{
    return m_env.l10n ? *m_env.l10n : AppLocalizations::forKind(AppLocalizations::Kind::En);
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

bool MessageBubble::mayReadLocalMedia(const ChatMessage& message)
{
    if (!message.isMe || !message.media) return false;
    const QString path = message.media->path;
    if (path.isEmpty() || isRemote(path)) return false;
    if (!message.mid) return true;
    // A sent message keeps its local copy in the program's own folders only.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty()) return false;
    for (const auto location : {QStandardPaths::CacheLocation, QStandardPaths::AppDataLocation}) {
        const QString root = QDir(QStandardPaths::writableLocation(location)).canonicalPath();
        if (!root.isEmpty() && canonical.startsWith(root + u'/')) return true;
    }
    return false;
}

FileAttachment MessageBubble::attachment() const
{
    if (m_attachmentVisual.enriched) return *m_attachmentVisual.enriched;
    FileAttachment a;
    const MessageMedia media = m_params.message.media.value_or(MessageMedia{});
    a.fileHash = media.fileHash.value_or(media.path);
    a.fileName = media.fileName.value_or(a.fileHash);
    a.fileSize = media.fileSize;
    a.mimeType = media.mimeType;
    a.width = media.width;
    a.height = media.height;
    a.blurhash = media.blurhash;
    a.hasThumb = media.hasThumb;
    return a;
}

bool MessageBubble::attachmentPreviewed() const
{
    AttachmentPreviewInputs inputs;
    inputs.previewRequested = m_attachmentVisual.previewRequested;
    inputs.dataSaving = m_env.dataSaving;
    inputs.maxMiB = m_env.automaticPreviewMaxMiB;
    const MessageMedia media = m_params.message.media.value_or(MessageMedia{});
    inputs.hasLocalContent = (media.bytes && !media.bytes->isEmpty()) || m_attachmentVisual.hasCachedCopy;
    return shouldPreviewAttachment(attachment(), inputs);
}

bool MessageBubble::attachmentShowsImage() const
{
    return attachment().resolvedMimeType().startsWith(u"image/");
}

QString MessageBubble::pictureKey() const
{
    const MessageMedia media = m_params.message.media.value_or(MessageMedia{});
    if (media.bytes && !media.bytes->isEmpty()) return QStringLiteral("bytes:") + m_params.message.id;
    if (media.fileHash) return QStringLiteral("hash:") + *media.fileHash;
    return QStringLiteral("path:") + media.path;
}

QImage MessageBubble::pictureFor(const QSize& box) const
{
    const MessageMedia media = m_params.message.media.value_or(MessageMedia{});
    BubbleMediaStore::Source source;
    source.bytes = media.bytes;
    if (!source.bytes || source.bytes->isEmpty()) {
        if (isRemote(media.path))
            source.url = media.path;
        else if (media.fileHash)
            source.fileHash = *media.fileHash;
        else if (mayReadLocalMedia(m_params.message))
            source.localPath = media.path;
    }
    const QSize decode = (QSizeF(box) * m_env.devicePixelRatio).toSize();
    return BubbleMediaStore::instance().picture(pictureKey(), source, decode);
}

bool MessageBubble::hasServerThumbnail() const
{
    const FileAttachment a = attachment();
    if (!a.hasThumb) return false;
    const QString path = m_params.message.media ? m_params.message.media->path : QString();
    // A download address has a thumbnail address; any other address has none.
    if (isRemote(path)) return OvFileEndpoints::thumbnailUrlFromFileUrl(path).has_value();
    return !a.fileHash.isEmpty();
}

std::optional<QString> MessageBubble::mediaThumbnailUrl() const
{
    const MessageMedia media = m_params.message.media.value_or(MessageMedia{});
    if (!media.hasThumb || !isRemote(media.path)) return std::nullopt;
    return OvFileEndpoints::thumbnailUrlFromFileUrl(media.path);
}

QString MessageBubble::thumbnailKey() const
{
    const MessageMedia media = m_params.message.media.value_or(MessageMedia{});
    if (media.fileHash) return QStringLiteral("thumb:") + *media.fileHash;
    return QStringLiteral("thumb:") + media.path;
}

QImage MessageBubble::thumbnailFor(const QSize& box) const
{
    const MessageMedia media = m_params.message.media.value_or(MessageMedia{});
    BubbleMediaStore::Source source;
    source.thumbnail = true;
    if (isRemote(media.path))
        source.url = media.path;
    else
        source.fileHash = attachment().fileHash;
    const QSize decode = (QSizeF(box) * m_env.devicePixelRatio).toSize();
    return BubbleMediaStore::instance().picture(thumbnailKey(), source, decode);
}

bool MessageBubble::attachmentShowsThumbnail() const
{
    const MessageMedia media = m_params.message.media.value_or(MessageMedia{});
    AttachmentImageInputs inputs;
    inputs.remote = !(media.bytes && !media.bytes->isEmpty()) && !m_attachmentVisual.hasCachedCopy;
    inputs.hasThumbnailUrl = hasServerThumbnail();
    inputs.thumbFailed = BubbleMediaStore::instance().pictureFailed(thumbnailKey());
    inputs.fullImageShown = m_fullImageChosen;
    inputs.thumbnailPreview = m_env.thumbnailPreview;
    return chooseAttachmentImage(inputs) == AttachmentImageChoice::thumbnail;
}

std::optional<double> MessageBubble::attachmentDownloadProgress() const
{
    if (!m_attachmentVisual.downloading) return std::nullopt;
    if (m_attachmentVisual.downloadTaskId) {
        if (const std::optional<FileTask> task = TaskManager::instance().task(*m_attachmentVisual.downloadTaskId))
            return task->progress();
    }
    return m_attachmentVisual.downloadProgress;
}

std::optional<QString> MessageBubble::avatarUrl() const
{
    const ChatMessage& m = m_params.message;
    if (m.senderAvatar && !m.senderAvatar->isEmpty()) return m.senderAvatar;
    if (m.isMe) return m_env.ownAvatar;
    return std::nullopt;
}

QColor MessageBubble::textColor() const
{
    return m_env.theme.onSurface;
}

QColor MessageBubble::metaColor() const
{
    return KitStyle::withAlpha(m_env.theme.onSurfaceVariant, isLinear() ? 0.75 : 0.6);
}

QSize MessageBubble::measureContent(int maxWidth)
{
    const ChatMessage& m = m_params.message;
    const MessageMedia media = m.media.value_or(MessageMedia{});
    maxWidth = std::max(40, maxWidth);
    if ((m_content == Content::text || m_content == Content::stickerText) && bubbleForwardRepeatsText(m)) return {0, 0};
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
        const QFontMetrics fm(pixelFont(14, QFont::Normal, true));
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
        return fitBox(aspect, std::min(300, maxWidth), 400);
    }
    case Content::video:
        return fitBox(media.aspectRatio.value_or(16.0 / 9.0), std::min(300, maxWidth), 400);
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
            return fitBox(aspect, width, 520);
        }
        return {width, kFileCardHeight + (bubbleUploadPending(m) ? kFileCardUploadBand : 0)};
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
            const QFontMetrics nameMetrics(pixelFont(13, QFont::DemiBold));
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
        const QFontMetrics nameMetrics(pixelFont(14, QFont::Bold));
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

void MessageBubble::paintAvatar(QPainter& p, const QRect& rect, const std::optional<QString>& url) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect));
    p.setClipPath(circle);
    p.fillRect(rect, m_env.theme.primaryContainer);
    QImage picture;
    if (url && !url->isEmpty()) {
        BubbleMediaStore::Source source;
        source.url = *url;
        picture = BubbleMediaStore::instance().picture(QStringLiteral("avatar:") + *url, source,
                                                       (QSizeF(rect.size()) * m_env.devicePixelRatio).toSize());
    }
    if (!picture.isNull()) {
        const QSize scaled = picture.size().scaled(rect.size() * 4, Qt::KeepAspectRatioByExpanding);
        Q_UNUSED(scaled)
        const QImage cover = picture.scaled((QSizeF(rect.size()) * m_env.devicePixelRatio).toSize(),
                                            Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        const QRectF source((cover.width() - rect.width() * m_env.devicePixelRatio) / 2,
                            (cover.height() - rect.height() * m_env.devicePixelRatio) / 2,
                            rect.width() * m_env.devicePixelRatio, rect.height() * m_env.devicePixelRatio);
        p.drawImage(QRectF(rect), cover, source);
    } else {
        const int icon = std::max(12, rect.width() * 18 / 32);
        paintBubbleGlyph(p,
                         QRectF(rect.center().x() - icon / 2.0 + 0.5, rect.center().y() - icon / 2.0 + 0.5, icon, icon),
                         BubbleGlyph::person, m_env.theme.primary);
    }
    p.restore();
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
            const int w = icon + 4 + QFontMetrics(pixelFont(11)).horizontalAdvance(text);
            row.setLeft(rect.right() - w - kStatusWidth - 4);
        }
        paintBubbleGlyph(p, QRectF(row.left(), row.center().y() - icon / 2.0, icon, icon), glyph, color);
        drawElided(p, row.adjusted(icon + 4, 0, 0, 0), text, pixelFont(11), color);
    };
    if (m_params.isPinned) badge(BubbleGlyph::pin, l10n().bubblePinned());
    if (m_params.isEssence && m_params.essenceEnabled) badge(BubbleGlyph::essence, l10n().bubbleEssence());
}

void MessageBubble::paintStatus(QPainter& p) const
{
    if (m_statusRect.isNull() || !m_params.message.isMe) return;
    const MessageStatus status = m_params.message.status;
    if (status == MessageStatus::pending) {
        drawRing(p, QRectF(m_statusRect.center().x() - 5, m_statusRect.center().y() - 5, 10, 10),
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
        drawElided(p, m_senderRect, m_senderText,
                   pixelFont(isLinear() ? 14 : 13, isLinear() ? QFont::Bold : QFont::DemiBold), nameColor);
    }
    if (!isLinear()) {
        const QColor fill =
            m.isMe ? KitStyle::withAlpha(m_env.theme.primaryContainer, 0.5) : surfaceContainer(m_env.theme);
        p.setPen(m.mentionsMe ? QPen(m_env.theme.tertiary.isValid() ? m_env.theme.tertiary : m_env.theme.secondary, 1)
                              : Qt::NoPen);
        p.setBrush(fill);
        const bool bare = m_content == Content::image || m_content == Content::video;
        const double radius = bare ? 12 : 16;
        p.drawRoundedRect(QRectF(m_bodyRect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
    if (!m_quoteRect.isNull()) paintQuote(p, m_quoteRect);
    paintContent(p, m_contentRect);
    if (m.isMe && m.status == MessageStatus::pending && m.media && m.clientMid && m_uploadTask)
        paintUploadOverlay(p, m_contentRect);
    paintStatus(p);
    if (!m_timeRect.isNull()) {
        QString line = m_timeText;
        if (!isLinear() && m.isMe && m_params.readReceiptLabel)
            line += QStringLiteral("    ") + *m_params.readReceiptLabel;
        drawElided(p, m_timeRect, line, pixelFont(11), metaColor(),
                   (!isLinear() && m.isMe ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    if (!m_receiptRect.isNull()) drawElided(p, m_receiptRect, *m_params.readReceiptLabel, pixelFont(11), metaColor());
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
        paintImage(p, rect);
        break;
    case Content::video:
        paintVideo(p, rect);
        break;
    case Content::voice:
        paintVoice(p, rect);
        break;
    case Content::audio:
        paintAudio(p, rect);
        break;
    case Content::attachment:
        paintAttachment(p, rect);
        break;
    case Content::mergedCard:
        paintMergedCard(p, rect);
        break;
    case Content::mergedInline:
        paintMergedInline(p, rect);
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
                drawRing(painter, QRectF(slot.center().x() - 8, slot.center().y() - 8, 16, 16), fallback, std::nullopt,
                         2);
            }
        });
}

void MessageBubble::paintImage(QPainter& p, const QRect& rect) const
{
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect), 12, 12);
    p.setClipPath(clip);
    const MessageMedia media = m_params.message.media.value_or(MessageMedia{});
    const QImage picture = pictureFor(rect.size());
    if (!picture.isNull()) {
        const QSizeF target = QSizeF(rect.size()) * m_env.devicePixelRatio;
        const QSizeF scaled = QSizeF(picture.size()).scaled(target, Qt::KeepAspectRatioByExpanding);
        const QRectF source((scaled.width() - target.width()) / 2 * picture.width() / scaled.width(),
                            (scaled.height() - target.height()) / 2 * picture.height() / scaled.height(),
                            target.width() * picture.width() / scaled.width(),
                            target.height() * picture.height() / scaled.height());
        p.drawImage(QRectF(rect), picture, source);
    } else {
        p.fillRect(rect, m_env.theme.surfaceContainerHighest);
        if (isValidBlurHash(media.blurhash)) {
            const QImage blur = decodeBlurHash(*media.blurhash);
            if (!blur.isNull()) p.drawImage(QRectF(rect), blur);
        }
        // The server's thumbnail stands in while the full picture loads.
        if (mediaThumbnailUrl()) {
            const QImage thumb = thumbnailFor(rect.size());
            if (!thumb.isNull()) {
                const QSizeF cover = QSizeF(thumb.size()).scaled(QSizeF(rect.size()), Qt::KeepAspectRatioByExpanding);
                p.drawImage(QRectF(rect.center().x() - cover.width() / 2, rect.center().y() - cover.height() / 2,
                                   cover.width(), cover.height()),
                            thumb);
                p.restore();
                return;
            }
        }
        const bool failed = BubbleMediaStore::instance().pictureFailed(pictureKey());
        paintBubbleGlyph(p, QRectF(rect.center().x() - 16, rect.center().y() - 16, 32, 32),
                         failed ? BubbleGlyph::brokenImage : BubbleGlyph::image, m_env.theme.onSurfaceVariant);
    }
    p.restore();
}

void MessageBubble::paintVideo(QPainter& p, const QRect& rect) const
{
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect), 12, 12);
    p.setClipPath(clip);
    p.fillRect(rect, Qt::black);
    const QRectF button(rect.center().x() - 28, rect.center().y() - 28, 56, 56);
    p.setPen(Qt::NoPen);
    p.setBrush(m_env.theme.primary);
    p.drawEllipse(button);
    paintBubbleGlyph(p, button.adjusted(8, 8, -8, -8), BubbleGlyph::play, m_env.theme.onPrimary);
    p.restore();
}

void MessageBubble::paintVoice(QPainter& p, const QRect& rect) const
{
    const MessageMedia media = m_params.message.media.value_or(MessageMedia{});
    const QRect button(rect.left(), rect.center().y() - 16, 32, 32);
    paintBubbleGlyph(p, QRectF(button).adjusted(5, 5, -5, -5),
                     m_voice.playing ? BubbleGlyph::pauseCircle : BubbleGlyph::playCircle, m_env.theme.primary);
    const QRect wave(button.right() + 5, rect.center().y() - 14, std::min(180, rect.width() - 100), 28);
    BubbleMediaStore::Source source;
    source.bytes = media.bytes;
    if (!source.bytes || source.bytes->isEmpty()) {
        if (isRemote(media.path))
            source.url = media.path;
        else if (mayReadLocalMedia(m_params.message))
            source.localPath = media.path;
        else
            source.fileHash = media.fileHash.value_or(media.path);
    }
    const std::optional<QList<double>> bars =
        BubbleMediaStore::instance().waveform(QStringLiteral("voice:") + pictureKey(), source);
    const QColor track = m_env.theme.surfaceContainerHighest;
    const QColor fill = m_env.theme.primary;
    const double progress = std::clamp(m_voice.progress, 0.0, 1.0);
    p.save();
    p.setPen(Qt::NoPen);
    if (bars && !bars->isEmpty()) {
        const int n = static_cast<int>(bars->size());
        const double barWidth = voiceBarWidth(wave.width(), n);
        const double filled = progress * n;
        for (int i = 0; i < n; ++i) {
            const double h = voiceBarHeight((*bars)[i]);
            const double t = std::clamp(filled - i, 0.0, 1.0);
            const QColor color = QColor::fromRgbF(track.redF() + (fill.redF() - track.redF()) * t,
                                                  track.greenF() + (fill.greenF() - track.greenF()) * t,
                                                  track.blueF() + (fill.blueF() - track.blueF()) * t);
            p.setBrush(color);
            p.drawRoundedRect(QRectF(wave.left() + i * (barWidth + 1), wave.center().y() - h / 2, barWidth, h), 1, 1);
        }
    } else {
        p.setBrush(track);
        p.drawRoundedRect(QRectF(wave.left(), wave.center().y() - 2, wave.width(), 4), 2, 2);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(wave.left(), wave.center().y() - 2, wave.width() * progress, 4), 2, 2);
    }
    p.restore();
    const qint64 length = m_voice.lengthMs > 0 ? m_voice.lengthMs : media.durationMs.value_or(0);
    const QString time = formatVoiceSeconds(m_voice.positionMs) + QStringLiteral(" / ") + formatVoiceSeconds(length);
    drawElided(p, QRect(wave.right() + 9, rect.top(), rect.right() - wave.right() - 8, rect.height()), time,
               pixelFont(11), m_env.theme.onSurfaceVariant, Qt::AlignRight | Qt::AlignVCenter);
}

void MessageBubble::paintAudio(QPainter& p, const QRect& rect) const
{
    const MessageMedia media = m_params.message.media.value_or(MessageMedia{});
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(m_env.theme.surface);
    p.drawRoundedRect(QRectF(rect), 12, 12);
    const QRectF button(rect.left() + 16, rect.center().y() - 20, 40, 40);
    p.setBrush(m_env.theme.primary);
    p.drawEllipse(button);
    paintBubbleGlyph(p, button.adjusted(10, 10, -10, -10), BubbleGlyph::play, m_env.theme.onPrimary);
    p.restore();
    const int left = static_cast<int>(button.right()) + 16;
    QString label;
    if (media.durationMs)
        label = formatDuration(std::chrono::milliseconds(*media.durationMs));
    else if (media.fileName && !media.fileName->isEmpty())
        label = *media.fileName;
    else
        label = l10n().mediaAudioTag();
    drawElided(p, QRect(left, rect.top() + 14, rect.right() - left - 12, 20), label, pixelFont(13), textColor());
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(KitStyle::withAlpha(m_env.theme.primary, 0.3));
    p.drawRoundedRect(QRectF(left, rect.top() + 46, rect.right() - left - 12, 4), 2, 2);
    p.setBrush(m_env.theme.primary);
    p.drawEllipse(QPointF(left + 2, rect.top() + 48), 6, 6);
    p.restore();
}

void MessageBubble::paintAttachment(QPainter& p, const QRect& rect) const
{
    const FileAttachment a = attachment();
    const MessageTheme& t = m_env.theme;
    const bool previewed = attachmentPreviewed();
    if (attachmentShowsImage()) {
        p.save();
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect), 8, 8);
        p.setClipPath(clip);
        QImage picture;
        bool thumbnailShown = false;
        if (previewed) {
            if (attachmentShowsThumbnail()) {
                // The inline picture stays the thumbnail; the viewer loads the full file.
                picture = thumbnailFor(rect.size());
                thumbnailShown = true;
            } else {
                const MessageMedia media = m_params.message.media.value_or(MessageMedia{});
                if (!(media.bytes && !media.bytes->isEmpty()) && !m_attachmentVisual.hasCachedCopy)
                    m_fullImageChosen = true;
                picture = pictureFor(rect.size());
            }
        }
        // While the full picture loads, the thumbnail stands in for it.
        QImage progressive;
        if (previewed && !thumbnailShown && picture.isNull() && hasServerThumbnail())
            progressive = thumbnailFor(rect.size());
        if (!progressive.isNull()) {
            p.drawImage(QRectF(rect), progressive.scaled((QSizeF(rect.size()) * m_env.devicePixelRatio).toSize(),
                                                         Qt::KeepAspectRatio, Qt::SmoothTransformation));
        } else if (!picture.isNull()) {
            p.drawImage(QRectF(rect), picture.scaled((QSizeF(rect.size()) * m_env.devicePixelRatio).toSize(),
                                                     Qt::KeepAspectRatio, Qt::SmoothTransformation));
        } else {
            const QImage blur = isValidBlurHash(a.blurhash) ? decodeBlurHash(*a.blurhash) : QImage();
            if (!blur.isNull()) {
                p.drawImage(QRectF(rect), blur);
            } else {
                p.fillRect(rect, t.surfaceContainerHighest);
                if (!previewed)
                    paintBubbleGlyph(p, QRectF(rect.center().x() - 20, rect.center().y() - 20, 40, 40),
                                     BubbleGlyph::image, t.onSurfaceVariant);
            }
            if (!previewed) {
                // The "Tap to load" pill.
                const QString label = l10n().attachmentTapToLoad();
                const QFont font = pixelFont(12);
                const int w = 12 + 16 + 6 + QFontMetrics(font).horizontalAdvance(label) + 12;
                // Below the image symbol when there is no BlurHash, else in the middle.
                const QRectF pill(rect.center().x() - w / 2.0, rect.center().y() - 14 + (blur.isNull() ? 30 : 0), w,
                                  28);
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(0, 0, 0, 115));
                p.drawRoundedRect(pill, 14, 14);
                paintBubbleGlyph(p, QRectF(pill.left() + 12, pill.center().y() - 8, 16, 16), BubbleGlyph::eye,
                                 Qt::white);
                p.setFont(font);
                p.setPen(Qt::white);
                p.drawText(pill.adjusted(12 + 16 + 6, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft, label);
            } else if (!thumbnailShown && BubbleMediaStore::instance().pictureFailed(pictureKey())) {
                paintBubbleGlyph(p, QRectF(rect.center().x() - 16, rect.center().y() - 16, 32, 32),
                                 BubbleGlyph::brokenImage, blur.isNull() ? t.onSurfaceVariant : QColor(Qt::white));
            } else {
                drawRing(p, QRectF(rect.center().x() - 12, rect.center().y() - 12, 24, 24), t.primary, std::nullopt, 2);
            }
        }
        // The download button in the top-right corner (none while the upload is pending).
        if (!bubbleUploadPending(m_params.message)) {
            const QRectF button(rect.right() - 4 - 36, rect.top() + 4, 36, 36);
            p.setPen(Qt::NoPen);
            p.setBrush(KitStyle::withAlpha(t.surfaceContainerHighest, 0.9));
            p.drawEllipse(button);
            if (m_attachmentVisual.downloading)
                drawDownloadIndicator(p, button, t, attachmentDownloadProgress());
            else
                paintBubbleGlyph(p, button.adjusted(8, 8, -8, -8), BubbleGlyph::download, t.onSurface);
        }
        p.restore();
        return;
    }
    // The file card; a pending upload's progress has the band below it.
    const bool pending = bubbleUploadPending(m_params.message);
    const QRect card(rect.left(), rect.top(), rect.width(), kFileCardHeight);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(t.surfaceContainerHighest);
    p.drawRoundedRect(QRectF(rect), 8, 8);
    paintBubbleGlyph(p, QRectF(card.left() + 12, card.center().y() - 14, 28, 28), BubbleGlyph::file, t.primary);
    int right = rect.right() - 8;
    if (!pending) {
        const QRectF download(right - 36, card.center().y() - 18, 36, 36);
        if (m_attachmentVisual.downloading)
            drawDownloadIndicator(p, download, t, attachmentDownloadProgress());
        else
            paintBubbleGlyph(p, download.adjusted(8, 8, -8, -8), BubbleGlyph::download, t.onSurfaceVariant);
        right -= 36;
    }
    if (a.isPreviewable() && !pending) {
        const QRectF eye(right - 36, card.center().y() - 18, 36, 36);
        paintBubbleGlyph(p, eye.adjusted(8, 8, -8, -8), BubbleGlyph::eye, t.onSurfaceVariant);
        right -= 36;
    }
    p.restore();
    const int textLeft = rect.left() + 12 + 28 + 12;
    const QRect nameRect(textLeft, rect.top() + 12, right - textLeft - 4, 20);
    drawElided(p, nameRect, safeAttachmentBaseName(a.fileName), pixelFont(14), t.onSurface);
    if (a.fileSize)
        drawElided(p, QRect(textLeft, rect.top() + 34, right - textLeft - 4, 16), formatBytes(*a.fileSize),
                   pixelFont(12), t.onSurfaceVariant);
}

void MessageBubble::paintMergedCard(QPainter& p, const QRect& rect) const
{
    const MergedForwardPreview& preview = *m_params.message.mergedForward;
    const MessageTheme& t = m_env.theme;
    const QColor color = textColor();
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(KitStyle::withAlpha(primaryFixedDim(t), 0.35));
    p.drawRoundedRect(QRectF(rect), 8, 8);
    p.restore();
    paintBubbleGlyph(p, QRectF(rect.left() + 10, rect.center().y() - 11, 22, 22), BubbleGlyph::history, color);
    const int left = rect.left() + 42;
    const int right = rect.right() - 30;
    const QString title = l10n().bubbleRedirectTitle(redirectRoomDisplayName(l10n(), preview));
    if (preview.messageCount > 0) {
        drawElided(p, QRect(left, rect.top() + 8, right - left, 20), title, pixelFont(14, QFont::Bold), color);
        drawElided(p, QRect(left, rect.top() + 30, right - left, 16), redirectCountText(l10n(), preview.messageCount),
                   pixelFont(12, QFont::Normal, true), KitStyle::withAlpha(color, 0.82));
    } else {
        drawElided(p, QRect(left, rect.top(), right - left, rect.height()), title, pixelFont(14, QFont::Bold), color);
    }
    paintBubbleGlyph(p, QRectF(rect.right() - 26, rect.center().y() - 10, 20, 20), BubbleGlyph::chevronRight,
                     KitStyle::withAlpha(color, 0.85));
}

void MessageBubble::paintMergedInline(QPainter& p, const QRect& rect) const
{
    const MergedForwardPreview& preview = *m_params.message.mergedForward;
    const QColor color = textColor();
    const QString room = redirectRoomDisplayName(l10n(), preview);
    int x = rect.left();
    const int lineTop = rect.top();
    paintBubbleGlyph(p, QRectF(x, lineTop + 3, 14, 14), BubbleGlyph::arrowForward, KitStyle::withAlpha(color, 0.6));
    x += 18;
    const MergedForwardEntry* entry = preview.messages.isEmpty() ? nullptr : &preview.messages.first();
    if (entry) {
        paintAvatar(p, QRect(x, lineTop + 2, 16, 16), redirectSenderAvatar(entry->senderUid));
        x += 20;
        const QString name = redirectSenderName(entry->senderUid, l10n(), entry->senderName);
        if (!name.trimmed().isEmpty()) {
            const QFont font = pixelFont(12, QFont::DemiBold, true);
            const int w = std::min(rect.right() - x - 60, QFontMetrics(font).horizontalAdvance(name));
            drawElided(p, QRect(x, lineTop, w, 20), name, font, KitStyle::withAlpha(color, 0.8));
            x += w;
            const QFont sep = pixelFont(12);
            drawElided(p, QRect(x, lineTop, 20, 20), QStringLiteral(" · "), sep, KitStyle::withAlpha(color, 0.5));
            x += QFontMetrics(sep).horizontalAdvance(QStringLiteral(" · "));
        }
    } else {
        paintBubbleGlyph(p, QRectF(x, lineTop + 2, 16, 16), BubbleGlyph::person, KitStyle::withAlpha(color, 0.7));
        x += 20;
    }
    drawElided(p, QRect(x, lineTop, rect.right() - x, 20), l10n().bubbleRedirectFrom(room),
               pixelFont(12, QFont::Normal, true), KitStyle::withAlpha(color, 0.7));
    if (entry && !entry->content.trimmed().isEmpty()) {
        const auto result =
            BubbleTextRenderer::render(entry->content, m_textLayoutWidth ? m_textLayoutWidth : rect.width(),
                                       m_env.theme, color, m_env.markdownEnabled, m_env.devicePixelRatio);
        p.drawImage(QRectF(QPointF(rect.left(), rect.top() + 24), QSizeF(result.logicalSize)), result.image);
    }
}

void MessageBubble::paintTombstone(QPainter& p, const QRect& rect) const
{
    const QColor color = m_env.theme.onSurfaceVariant;
    paintBubbleGlyph(p, QRectF(rect.left(), rect.center().y() - 8, 16, 16), BubbleGlyph::recalled, color);
    drawElided(p, rect.adjusted(22, 0, 0, 0), l10n().bubbleMessageRecalled(), pixelFont(14, QFont::Normal, true),
               color);
}

void MessageBubble::paintQuote(QPainter& p, const QRect& rect) const
{
    const ChatMessage& m = m_params.message;
    const bool forward = m.forwardPreview.has_value() && !m.quotePreview;
    const QuotedMessagePreview& preview = m.quotePreview ? *m.quotePreview : *m.forwardPreview;
    const bool asForward = m.forwardPreview.has_value();
    Q_UNUSED(forward)
    const MessageTheme& t = m_env.theme;
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(KitStyle::withAlpha(primaryFixedDim(t), 0.4));
    p.drawRoundedRect(QRectF(rect), 8, 8);
    p.restore();
    const QString header = quoteHeaderText(m, l10n());
    const QColor color = textColor();
    paintBubbleGlyph(p, QRectF(rect.left() + 8, rect.top() + 9, 14, 14),
                     asForward ? BubbleGlyph::forward : BubbleGlyph::reply, color);
    drawElided(p, QRect(rect.left() + 26, rect.top() + 6, rect.width() - 34, 20), header, pixelFont(13, QFont::Bold),
               color);
    const QString body = quoteBodyText(preview, l10n());
    const QFont bodyFont = pixelFont(13);
    const QFontMetrics fm(bodyFont);
    // At most two lines, the second cut with an ellipsis.
    const int width = rect.width() - 16;
    const QString flat = QString(body).replace(u'\n', u' ');
    QString first = flat;
    QString second;
    int cut = 0;
    for (int i = 1; i <= flat.size(); ++i) {
        if (fm.horizontalAdvance(flat.left(i)) > width) break;
        cut = i;
    }
    if (cut < flat.size()) {
        first = flat.left(cut);
        second = fm.elidedText(flat.mid(cut), Qt::ElideRight, width);
    }
    p.setFont(bodyFont);
    p.setPen(KitStyle::withAlpha(color, 0.85));
    p.drawText(QRect(rect.left() + 8, rect.top() + 28, width, 18), Qt::AlignLeft | Qt::AlignVCenter, first);
    if (!second.isEmpty())
        p.drawText(QRect(rect.left() + 8, rect.top() + 46, width, 18), Qt::AlignLeft | Qt::AlignVCenter, second);
    if (preview.contentType == u"file" && preview.fileHash) {
        const QRect card(rect.left() + 8, rect.bottom() - 8 - 52 + 1, std::clamp(rect.width() - 16, 120, 180), 52);
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(t.surfaceContainerHighest);
        p.drawRoundedRect(QRectF(card), 8, 8);
        p.restore();
        paintBubbleGlyph(p, QRectF(card.left() + 8, card.center().y() - 12, 24, 24), BubbleGlyph::file, t.primary);
        drawElided(p, card.adjusted(40, 0, -8, 0), safeAttachmentBaseName(preview.fileName.value_or(*preview.fileHash)),
                   pixelFont(12), t.onSurface);
    }
}

void MessageBubble::paintUploadOverlay(QPainter& p, const QRect& contentRect) const
{
    // A file card keeps its name and size lines: the progress goes in the band below them.
    const bool fileCard = m_content == Content::attachment && !attachmentShowsImage() &&
                          contentRect.height() >= kFileCardHeight + kFileCardUploadBand;
    const QRect rect = fileCard ? contentRect.adjusted(0, kFileCardHeight - 4, 0, 0) : contentRect;
    const FileTask& task = *m_uploadTask;
    if (task.status != FileTaskStatus::preparing && task.status != FileTaskStatus::transferring) return;
    const MessageTheme& t = m_env.theme;
    p.save();
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0.0, Qt::transparent);
    gradient.setColorAt(0.3, Qt::transparent);
    gradient.setColorAt(1.0, KitStyle::withAlpha(t.surface, 0.92));
    p.fillRect(rect, gradient);
    const std::optional<double> progress = task.progress();
    const bool checking = task.status == FileTaskStatus::preparing && !progress;
    const QString label =
        checking ? l10n().bubbleCheckingInstantUpload() : l10n().bubbleUploading(task.progressLabel());
    const int lineY = rect.bottom() - (progress && *progress > 0 ? 26 : 20);
    drawRing(p, QRectF(rect.left() + 8, lineY, 14, 14), checking ? t.tertiary : t.primary, progress, 2);
    drawElided(p, QRect(rect.left() + 28, lineY - 2, rect.width() - 36, 18), label, pixelFont(12), t.onSurface);
    if (progress && *progress > 0) {
        const QRectF bar(rect.left() + 8, rect.bottom() - 8, std::min(180, rect.width() - 16), 3);
        p.setPen(Qt::NoPen);
        p.setBrush(KitStyle::withAlpha(t.primary, 0.25));
        p.drawRect(bar);
        p.setBrush(t.primary);
        p.drawRect(QRectF(bar.topLeft(), QSizeF(bar.width() * *progress, 3)));
    }
    p.restore();
}

void MessageBubble::paintPlaceholder(QPainter& p) const
{
    const ChatMessage& m = m_params.message;
    const MessageTheme& t = m_env.theme;
    const QFont nameFont = pixelFont(13, QFont::DemiBold);
    const int nameWidth = std::min(m_senderRect.width() - 60, QFontMetrics(nameFont).horizontalAdvance(m_senderText));
    drawElided(p, QRect(m_senderRect.left(), m_senderRect.top(), nameWidth, m_senderRect.height()), m_senderText,
               nameFont, t.onSurfaceVariant);
    drawElided(p, QRect(m_senderRect.left() + nameWidth + 6, m_senderRect.top(), 100, m_senderRect.height()),
               m_timeText, pixelFont(11), metaColor());
    paintAvatar(p, m_avatarRect, m.senderAvatar);
    p.setPen(Qt::NoPen);
    p.setBrush(surfaceContainer(t));
    p.drawRoundedRect(QRectF(m_bodyRect), 16, 16);
    const double progress = std::clamp(m.uploadProgress.value_or(0.0), 0.0, 1.0);
    drawRing(p, QRectF(m_contentRect.left(), m_contentRect.top() + 3, 14, 14), t.primary,
             progress > 0 ? std::optional(progress) : std::nullopt, 2);
    drawElided(p, QRect(m_contentRect.left() + 22, m_contentRect.top(), m_contentRect.width() - 22, 20),
               placeholderLabel(m.uploadProgress, l10n()), pixelFont(13), t.onSurface);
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
            const bool pending = bubbleUploadPending(m_params.message);
            if (attachmentShowsImage()) {
                const QRect download(c.right() - 4 - 36, c.top() + 4, 36, 36);
                if (!pending && download.contains(pos)) return {HitKind::attachmentDownloadButton, download, {}};
                return {attachmentPreviewed() ? HitKind::image : HitKind::attachmentTapToLoad, c, {}};
            }
            if (pending) return {HitKind::attachmentCard, c, {}};
            const QRect download(c.right() - 8 - 36, c.top() + kFileCardHeight / 2 - 18, 36, 36);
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

QString MessageBubble::quoteHeaderText(const ChatMessage& message, const AppLocalizations& l10n)
{
    const std::optional<QuotedMessagePreview>& preview =
        message.quotePreview ? message.quotePreview : message.forwardPreview;
    if (!preview) return {};
    QString name;
    if (preview->senderName && !preview->senderName->trimmed().isEmpty())
        name = *preview->senderName;
    else if (preview->senderUid)
        name = QStringLiteral("UID:") + QString::number(*preview->senderUid);
    if (message.forwardPreview) return name.isEmpty() ? l10n.bubbleForward() : l10n.bubbleForwardFrom(name);
    if (preview->isMissing) return l10n.bubbleOriginalUnavailable();
    return l10n.bubbleReplyingTo(name);
}

QString MessageBubble::quoteBodyText(const QuotedMessagePreview& preview, const AppLocalizations& l10n)
{
    QString body;
    if (preview.isDeleted)
        body = l10n.bubbleRecalledMessage();
    else if (preview.isMissing)
        body = l10n.bubbleOriginalUnavailable();
    else if (preview.contentType == u"file")
        body = l10n.bubbleFileTag();
    else
        body = preview.content;
    return body.isEmpty() ? l10n.bubbleOriginalUnavailable() : body;
}

QString MessageBubble::placeholderLabel(std::optional<double> progress, const AppLocalizations& l10n)
{
    const double p = std::clamp(progress.value_or(0.0), 0.0, 1.0);
    return l10n.bubbleUploading(QString::number(static_cast<int>(p * 100)) + u'%');
}
