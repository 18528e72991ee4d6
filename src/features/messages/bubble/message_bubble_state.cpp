/*
 * Answers the questions the bubble painters ask about one message: where its picture comes from,
 * under which key it is stored, whether a thumbnail or the full picture is shown, and which words
 * and colours to use. Settings, theme and language are read once into an Environment and then used
 * from m_env. The methods for keys, sources and failures belong together: a load and the later
 * check on it must use the same key. Image requests go to BubbleMediaStore and may return null.
 */
#include "features/messages/bubble/message_bubble_state.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "features/messages/bubble/message_bubble_drawing.h"
#include "features/messages/bubble_glyphs.h"
#include "features/messages/media/attachment_rules.h"
#include "features/messages/media/bubble_media_store.h"
#include "models/settings_service.h"
#include "session/auth_state.h"
#include "storage/task_manager.h"
#include "ui/kit_style.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QStandardPaths>
#include <QWidget>

#include <algorithm>

// Collects settings, theme, language and the own profile in one value, so that the questions below
// are answered from a single consistent set.
MessageBubbleState::Environment MessageBubbleState::Environment::current(const QWidget* context)
{
    Environment env;
    env.l10n = AppLocalizations::of(context);
    // The language of the widget comes first, then the current one. Both may be missing, which is
    // why l10n() has a fallback of its own.
    if (!env.l10n) env.l10n = AppLocalizations::current();
    env.theme = MessageTheme::of(context);
    const SettingsService& settings = SettingsService::instance();
    env.markdownEnabled = settings.getValue<bool>(QStringLiteral("enableMarkdownRendering"), true);
    env.dataSaving = settings.getValue<bool>(QStringLiteral("dataSavingMode"), false);
    env.automaticPreviewMaxMiB = settings.getValue<qint64>(QStringLiteral("automaticPreviewMaxMiB"), 10);
    env.thumbnailPreview = settings.getValue<bool>(QStringLiteral("thumbnailPreview"), true);
    // Without a widget there is no screen to ask, so one logical pixel counts as one device pixel.
    env.devicePixelRatio = context ? context->devicePixelRatioF() : 1.0;
    // With no profile the own name and avatar keep their initial values.
    if (const std::optional<UserProfile>& profile = AuthState::instance().profile()) {
        env.ownProfileName = profile->username;
        env.ownAvatar = profile->avatar();
    }
    return env;
}

// Lets callers take a reference without a null check, falling back to the English texts.
const AppLocalizations& MessageBubbleState::l10n() const
{
    return m_env.l10n ? *m_env.l10n : AppLocalizations::forKind(AppLocalizations::Kind::En);
}

// Decides whether the path in a message may be opened as a local file. Messages of other people
// are refused outright, since their path does not describe a file on this device.
bool MessageBubbleState::mayReadLocalMedia(const ChatMessage& message)
{
    if (!message.isMe || !message.media) return false;
    const QString path = message.media->path;
    if (path.isEmpty() || BubbleDrawing::isRemote(path)) return false;
    // Without a mid the path is accepted wherever it points; the folder check below applies once
    // the message has one.
    if (!message.mid) return true;
    // A sent message keeps its local copy in the program's own folders only.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath resolves links and ".." and returns an empty string for a file that does
    // not exist, so a missing file ends here.
    if (canonical.isEmpty()) return false;
    for (const auto location : {QStandardPaths::CacheLocation, QStandardPaths::AppDataLocation}) {
        // The folder is made canonical too, or a link in its path would stop the two beginnings
        // from matching.
        const QString root = QDir(QStandardPaths::writableLocation(location)).canonicalPath();
        // The added slash keeps /data/app from matching /data/app2/x. The empty check matters
        // because an empty root plus the slash would match every absolute path on Unix.
        if (!root.isEmpty() && canonical.startsWith(root + u'/')) return true;
    }
    return false;
}

// Enriched details replace the message's own as a whole and are not merged field by field.
// Otherwise the attachment is built from the message's media.
FileAttachment MessageBubbleState::attachment() const
{
    if (m_attachmentVisual.enriched) return *m_attachmentVisual.enriched;
    FileAttachment a;
    const MessageMedia media = m_params.message.media.value_or(MessageMedia{});
    // The path stands in for a missing hash, and the result stands in for a missing name. With
    // just the path p1, both hash and name become p1.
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

bool MessageBubbleState::attachmentPreviewed() const
{
    AttachmentPreviewInputs inputs;
    inputs.previewRequested = m_attachmentVisual.previewRequested;
    inputs.dataSaving = m_env.dataSaving;
    inputs.maxMiB = m_env.automaticPreviewMaxMiB;
    const MessageMedia media = m_params.message.media.value_or(MessageMedia{});
    // Bytes in the message or a cached copy count as local content, so the rule can tell a preview
    // that needs no download.
    inputs.hasLocalContent = (media.bytes && !media.bytes->isEmpty()) || m_attachmentVisual.hasCachedCopy;
    return shouldPreviewAttachment(attachment(), inputs);
}

// Goes by the type alone. Whether the picture may be loaded yet is decided by attachmentPreviewed.
bool MessageBubbleState::attachmentShowsImage() const
{
    return attachment().resolvedMimeType().startsWith(u"image/");
}

// Names the full picture in the store. Bytes are named by message id because they come without a
// hash here; messages with the same file hash share one entry. The failure checks and the waveform
// key build on this value too.
QString MessageBubbleState::pictureKey() const
{
    const MessageMedia media = m_params.message.media.value_or(MessageMedia{});
    if (media.bytes && !media.bytes->isEmpty()) return QStringLiteral("bytes:") + m_params.message.id;
    if (media.fileHash) return QStringLiteral("hash:") + *media.fileHash;
    return QStringLiteral("path:") + media.path;
}

QImage MessageBubbleState::pictureFor(const QSize& box) const
{
    const MessageMedia media = m_params.message.media.value_or(MessageMedia{});
    BubbleMediaStore::Source source;
    source.bytes = media.bytes;
    if (!source.bytes || source.bytes->isEmpty()) {
        // The first source that applies is used. A path that is neither remote nor readable, with
        // no hash, leaves the source empty, and the request still goes to the store.
        if (BubbleDrawing::isRemote(media.path))
            source.url = media.path;
        else if (media.fileHash)
            source.fileHash = *media.fileHash;
        else if (mayReadLocalMedia(m_params.message))
            source.localPath = media.path;
    }
    // Decodes for device pixels, so a box of 120x80 at ratio 1.5 asks for 180x120.
    const QSize decode = (QSizeF(box) * m_env.devicePixelRatio).toSize();
    return BubbleMediaStore::instance().picture(pictureKey(), source, decode);
}

// Tells whether a thumbnail can be requested for the attachment. It reads attachment(), so
// enriched details count, while mediaThumbnailUrl looks at the message's media alone.
bool MessageBubbleState::hasServerThumbnail() const
{
    const FileAttachment a = attachment();
    if (!a.hasThumb) return false;
    const QString path = m_params.message.media ? m_params.message.media->path : QString();
    // A download address has a thumbnail address; any other address has none.
    if (BubbleDrawing::isRemote(path)) return OvFileEndpoints::thumbnailUrlFromFileUrl(path).has_value();
    // Without a remote address the thumbnail is requested by hash, so the hash must not be empty.
    return !a.fileHash.isEmpty();
}

std::optional<QString> MessageBubbleState::mediaThumbnailUrl() const
{
    const MessageMedia media = m_params.message.media.value_or(MessageMedia{});
    // Local media gives no address here even if hasThumb is set, because the address is derived
    // from the file's own.
    if (!media.hasThumb || !BubbleDrawing::isRemote(media.path)) return std::nullopt;
    return OvFileEndpoints::thumbnailUrlFromFileUrl(media.path);
}

// A prefix of its own keeps the thumbnail apart from the full picture, so a failed thumbnail does
// not mark the picture as failed.
QString MessageBubbleState::thumbnailKey() const
{
    const MessageMedia media = m_params.message.media.value_or(MessageMedia{});
    if (media.fileHash) return QStringLiteral("thumb:") + *media.fileHash;
    return QStringLiteral("thumb:") + media.path;
}

QImage MessageBubbleState::thumbnailFor(const QSize& box) const
{
    const MessageMedia media = m_params.message.media.value_or(MessageMedia{});
    BubbleMediaStore::Source source;
    source.thumbnail = true;
    // The store receives the file's address or hash, not the thumbnail's address; the thumbnail
    // flag set above marks which of the two is wanted.
    if (BubbleDrawing::isRemote(media.path))
        source.url = media.path;
    else
        source.fileHash = attachment().fileHash;
    const QSize decode = (QSizeF(box) * m_env.devicePixelRatio).toSize();
    return BubbleMediaStore::instance().picture(thumbnailKey(), source, decode);
}

bool MessageBubbleState::attachmentShowsThumbnail() const
{
    const MessageMedia media = m_params.message.media.value_or(MessageMedia{});
    AttachmentImageInputs inputs;
    // A picture is remote when the message has no bytes and there is no cached copy.
    // paintAttachment repeats this test before it sets m_fullImageChosen.
    inputs.remote = !(media.bytes && !media.bytes->isEmpty()) && !m_attachmentVisual.hasCachedCopy;
    inputs.hasThumbnailUrl = hasServerThumbnail();
    inputs.thumbFailed = BubbleMediaStore::instance().pictureFailed(thumbnailKey());
    inputs.fullImageShown = m_fullImageChosen;
    inputs.thumbnailPreview = m_env.thumbnailPreview;
    return chooseAttachmentImage(inputs) == AttachmentImageChoice::thumbnail;
}

// An empty result means either no download or a download whose progress is not known.
std::optional<double> MessageBubbleState::attachmentDownloadProgress() const
{
    if (!m_attachmentVisual.downloading) return std::nullopt;
    if (m_attachmentVisual.downloadTaskId) {
        // A task that is found decides the answer, even when its progress is empty. The stored
        // progress is used if there is no task id or the task is no longer known.
        if (const std::optional<FileTask> task = TaskManager::instance().task(*m_attachmentVisual.downloadTaskId))
            return task->progress();
    }
    return m_attachmentVisual.downloadProgress;
}

QColor MessageBubbleState::textColor() const
{
    return m_env.theme.onSurface;
}

QColor MessageBubbleState::metaColor() const
{
    return KitStyle::withAlpha(m_env.theme.onSurfaceVariant, isLinear() ? 0.75 : 0.6);
}

// Draws a round avatar, or a person glyph while no picture is available or when there is no
// address.
void MessageBubbleState::paintAvatar(QPainter& p, const QRect& rect, const std::optional<QString>& url) const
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
        // Keyed by address, so bubbles showing the same avatar share one entry.
        picture = BubbleMediaStore::instance().picture(QStringLiteral("avatar:") + *url, source,
                                                       (QSizeF(rect.size()) * m_env.devicePixelRatio).toSize());
    }
    if (!picture.isNull()) {
        const QSize scaled = picture.size().scaled(rect.size() * 4, Qt::KeepAspectRatioByExpanding);
        Q_UNUSED(scaled)
        const QImage cover = picture.scaled((QSizeF(rect.size()) * m_env.devicePixelRatio).toSize(),
                                            Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        // Cuts the middle out of the enlarged picture, in device pixels. For a 32x32 rect at ratio
        // 2, a 100x50 picture becomes 128x64, and the source starts at x = (128 - 64) / 2 = 32
        // with a size of 64x64.
        const QRectF source((cover.width() - rect.width() * m_env.devicePixelRatio) / 2,
                            (cover.height() - rect.height() * m_env.devicePixelRatio) / 2,
                            rect.width() * m_env.devicePixelRatio, rect.height() * m_env.devicePixelRatio);
        p.drawImage(QRectF(rect), cover, source);
    } else {
        // The glyph keeps 18/32 of the avatar's width but is at least 12: a width of 32 gives 18,
        // one of 16 would give 9 and is raised to 12.
        const int icon = std::max(12, rect.width() * 18 / 32);
        paintBubbleGlyph(p,
                         QRectF(rect.center().x() - icon / 2.0 + 0.5, rect.center().y() - icon / 2.0 + 0.5, icon, icon),
                         BubbleGlyph::person, m_env.theme.primary);
    }
    p.restore();
}

QString MessageBubbleState::quoteHeaderText(const ChatMessage& message, const AppLocalizations& l10n)
{
    // Both branches are members of the same type, so this binds to the message's own preview
    // without a copy and is valid as long as the message is.
    const std::optional<QuotedMessagePreview>& preview =
        message.quotePreview ? message.quotePreview : message.forwardPreview;
    if (!preview) return {};
    QString name;
    // A blank name counts as missing; the uid then stands in, as in UID:42. With neither, the name
    // stays empty.
    if (preview->senderName && !preview->senderName->trimmed().isEmpty())
        name = *preview->senderName;
    else if (preview->senderUid)
        name = QStringLiteral("UID:") + QString::number(*preview->senderUid);
    // Tested before isMissing, so a forward keeps its forward wording even if the original is
    // gone.
    if (message.forwardPreview) return name.isEmpty() ? l10n.bubbleForward() : l10n.bubbleForwardFrom(name);
    if (preview->isMissing) return l10n.bubbleOriginalUnavailable();
    return l10n.bubbleReplyingTo(name);
}

QString MessageBubbleState::quoteBodyText(const QuotedMessagePreview& preview, const AppLocalizations& l10n)
{
    QString body;
    // The order matters: a recalled message is reported as recalled even if it is also missing,
    // and its content is not shown.
    if (preview.isDeleted)
        body = l10n.bubbleRecalledMessage();
    else if (preview.isMissing)
        body = l10n.bubbleOriginalUnavailable();
    else if (preview.contentType == u"file")
        body = l10n.bubbleFileTag();
    else
        body = preview.content;
    // Covers empty content too, so the caller has a text to draw in each case.
    return body.isEmpty() ? l10n.bubbleOriginalUnavailable() : body;
}

QString MessageBubbleState::placeholderLabel(std::optional<double> progress, const AppLocalizations& l10n)
{
    // Unknown progress counts as 0, and values out of range are clamped. The percentage is cut
    // off, not rounded, so 0.999 shows 99% and 100% appears at full progress.
    const double p = std::clamp(progress.value_or(0.0), 0.0, 1.0);
    return l10n.bubbleUploading(QString::number(static_cast<int>(p * 100)) + u'%');
}
