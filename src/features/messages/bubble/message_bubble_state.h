#pragma once

#include "features/messages/bubble/message_bubble_params.h"
#include "features/messages/message_theme.h"
#include "models/file_attachment.h"
#include "models/file_task.h"

#include <QDateTime>
#include <QImage>
#include <QRect>
#include <QString>

#include <optional>

class AppLocalizations;
class QPainter;
class QWidget;

// What one message bubble holds besides its geometry: the message and its
// surroundings, the transient state of its media, and what follows from them
// (which picture the media shows, its cache keys, the texts of its parts).
// MessageBubble lays it out and paints it; the painters of its media and of
// the previews of other messages read it.
class MessageBubbleState
{
public:
    // What the bubble reads from around it; filled once per list.
    struct Environment {
        const AppLocalizations* l10n = nullptr;
        MessageTheme theme = MessageTheme::light();
        QDateTime now = QDateTime::currentDateTime();
        bool markdownEnabled = true;
        bool dataSaving = false;
        qint64 automaticPreviewMaxMiB = 10;
        bool thumbnailPreview = true; // previewed server images show their thumbnail
        qreal devicePixelRatio = 1.0;
        std::optional<QString> ownProfileName;
        std::optional<QString> ownAvatar;

        // The settings and session values of now.
        static Environment current(const QWidget* context);
    };

    enum class Content {
        text,
        stickerText,
        image,
        video,
        voice,
        audio,
        attachment,
        mergedInline,
        mergedCard,
        tombstone,
        placeholder,
    };

    // The transient picture of a voice message while its player runs.
    struct VoiceVisual {
        double progress = 0; // 0 .. 1
        bool playing = false;
        qint64 positionMs = 0;
        qint64 lengthMs = 0; // 0: the stated duration
    };
    // The transient state of a file card.
    struct AttachmentVisual {
        bool previewRequested = false;
        bool downloading = false;
        std::optional<double> downloadProgress;
        std::optional<QString> downloadTaskId; // the transfer task, whose progress is shown
        bool hasCachedCopy = false;
        std::optional<FileAttachment> enriched; // after the server filled in metadata
    };

    explicit MessageBubbleState(MessageBubbleParams params) : m_params(std::move(params)) {}

    const MessageBubbleParams& params() const { return m_params; }
    const ChatMessage& message() const { return m_params.message; }
    Content content() const { return m_content; }
    // The column and compact styles, against the bubbles.
    bool isLinear() const { return m_params.displayStyle != MessageDisplayStyle::bubble; }
    // The width the message text was laid out at (its drawing is cut to the used width).
    int textLayoutWidth() const { return m_textLayoutWidth; }

    void setUploadTask(std::optional<FileTask> task) { m_uploadTask = std::move(task); }
    void setVoiceVisual(VoiceVisual visual) { m_voice = visual; }
    const VoiceVisual& voiceVisual() const { return m_voice; }
    void setAttachmentVisual(AttachmentVisual visual) { m_attachmentVisual = std::move(visual); }
    const AttachmentVisual& attachmentVisual() const { return m_attachmentVisual; }

    // The attachment a file card shows (media or enriched copy).
    FileAttachment attachment() const;
    // The inline-preview decision of the file card now.
    bool attachmentPreviewed() const;
    // Whether the message's own local file may be read: only for the user's own
    // messages made on this machine.
    static bool mayReadLocalMedia(const ChatMessage& message);
    // The header line and the body of the quote or forward preview.
    static QString quoteHeaderText(const ChatMessage& message, const AppLocalizations& l10n);
    static QString quoteBodyText(const QuotedMessagePreview& preview, const AppLocalizations& l10n);
    // "Uploading {n}%" of an upload placeholder (n truncated toward zero).
    static QString placeholderLabel(std::optional<double> progress, const AppLocalizations& l10n);
    // The media key of the painted picture cache.
    QString pictureKey() const;
    // The key of the server thumbnail of the media in the picture cache.
    QString thumbnailKey() const;
    // Whether a previewed server image draws its thumbnail now (else the full
    // picture); once the full picture is chosen it stays.
    bool attachmentShowsThumbnail() const;
    // The download progress the card shows: the transfer task's, else the one set.
    std::optional<double> attachmentDownloadProgress() const;

protected:
    // The painters of the parts read what the bubble holds.
    friend class MessageBubbleMediaPainter;
    friend class MessageBubbleQuotePainter;

    QColor textColor() const;
    QColor metaColor() const;
    const AppLocalizations& l10n() const;
    QImage pictureFor(const QSize& box) const;
    QImage thumbnailFor(const QSize& box) const;
    std::optional<QString> mediaThumbnailUrl() const;
    bool hasServerThumbnail() const;
    bool attachmentShowsImage() const;
    // A round avatar: the picture at the URL, else a person symbol.
    void paintAvatar(QPainter& p, const QRect& rect, const std::optional<QString>& url) const;

    MessageBubbleParams m_params;
    Environment m_env;
    Content m_content = Content::text;
    int m_textLayoutWidth = 0; // the width text was laid out at
    std::optional<FileTask> m_uploadTask;
    VoiceVisual m_voice;
    AttachmentVisual m_attachmentVisual;
    mutable bool m_fullImageChosen = false; // the thumbnail is not used again
};
