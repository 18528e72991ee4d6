#pragma once

#include "features/messages/bubble/message_bubble_params.h"
#include "features/messages/message_theme.h"
#include "models/file_attachment.h"
#include "models/file_task.h"

#include <QDateTime>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

class AppLocalizations;
class QPainter;

// One message of a conversation laid out, painted and hit-tested without a
// widget of its own: the painted message list keeps one per row and asks it
// for its height at a width, to paint itself and what lies under a point.
// Rows that need a live view (a playing player, selected text) get one from
// MessageBubbleView placed over contentRect().
class MessageBubble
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

    enum class HitKind {
        none,
        row,
        body,
        quote,
        failedIcon,
        avatar,
        text,
        sticker,
        image,
        videoPlay,
        voicePlay,
        voiceWaveform,
        audioPlay,
        attachmentCard,
        attachmentPreviewButton,
        attachmentDownloadButton,
        attachmentTapToLoad,
        mergedCard,
    };
    struct Hit {
        HitKind kind = HitKind::none;
        QRect rect;
        QString detail; // the sticker code of a sticker hit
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

    explicit MessageBubble(MessageBubbleParams params = {});

    const MessageBubbleParams& params() const { return m_params; }
    const ChatMessage& message() const { return m_params.message; }
    void setParams(MessageBubbleParams params);

    // Lays the row out at the width; returns its height.
    int layout(int width, const Environment& environment);
    int height() const { return m_height; }
    int width() const { return m_width; }
    // The width the message text was laid out at (its drawing is cut to the used width).
    int textLayoutWidth() const { return m_textLayoutWidth; }
    bool isLinear() const { return m_params.displayStyle != MessageDisplayStyle::bubble; }
    Content content() const { return m_content; }
    // The script worker's jobs (code highlighting, TeX) the text of this
    // layout was drawn without: once one is answered the row is laid out again.
    const QStringList& pendingScriptKeys() const { return m_pendingScriptKeys; }

    // Paints the row with its top-left corner at the painter's origin.
    void paint(QPainter& painter) const;
    Hit hitTest(const QPoint& position) const;

    // The message body (the bubble in the bubble style, the content otherwise),
    // the content inside it, and the quote preview when there is one.
    QRect bodyRect() const { return m_bodyRect; }
    QRect contentRect() const { return m_contentRect; }
    QRect quoteRect() const { return m_quoteRect; }
    QRect timeRect() const { return m_timeRect; }
    QString timeLabel() const { return m_timeText; }
    QString senderLabel() const { return m_senderText; }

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

private:
    Content chooseContent() const;
    QSize measureContent(int maxWidth);
    int quoteHeight(int width) const;
    void paintContent(QPainter& p, const QRect& rect) const;
    void paintText(QPainter& p, const QRect& rect) const;
    void paintStickerText(QPainter& p, const QRect& rect) const;
    void paintImage(QPainter& p, const QRect& rect) const;
    void paintVideo(QPainter& p, const QRect& rect) const;
    void paintVoice(QPainter& p, const QRect& rect) const;
    void paintAudio(QPainter& p, const QRect& rect) const;
    void paintAttachment(QPainter& p, const QRect& rect) const;
    void paintMergedCard(QPainter& p, const QRect& rect) const;
    void paintMergedInline(QPainter& p, const QRect& rect) const;
    void paintTombstone(QPainter& p, const QRect& rect) const;
    void paintQuote(QPainter& p, const QRect& rect) const;
    void paintUploadOverlay(QPainter& p, const QRect& rect) const;
    void paintPlaceholder(QPainter& p) const;
    void paintAvatar(QPainter& p, const QRect& rect, const std::optional<QString>& url) const;
    void paintBadges(QPainter& p) const;
    void paintStatus(QPainter& p) const;
    QColor textColor() const;
    QColor metaColor() const;
    const AppLocalizations& l10n() const;
    std::optional<QString> avatarUrl() const;
    QImage pictureFor(const QSize& box) const;
    QImage thumbnailFor(const QSize& box) const;
    std::optional<QString> mediaThumbnailUrl() const;
    bool hasServerThumbnail() const;
    bool attachmentShowsImage() const;

    MessageBubbleParams m_params;
    Environment m_env;
    Content m_content = Content::text;
    int m_width = 0;
    int m_height = 0;
    QRect m_bodyRect;
    QRect m_contentRect;
    QRect m_quoteRect;
    QRect m_avatarRect;
    QRect m_senderRect;
    QRect m_timeRect;
    QRect m_receiptRect;
    QRect m_statusRect;
    QList<QRect> m_badgeRects;
    QString m_senderText;
    QString m_timeText;
    QSize m_textSize;
    int m_textLayoutWidth = 0; // the width text was laid out at
    QStringList m_pendingScriptKeys;
    QList<QPair<QRect, QString>> m_stickerSlots;
    std::optional<FileTask> m_uploadTask;
    VoiceVisual m_voice;
    AttachmentVisual m_attachmentVisual;
    mutable bool m_fullImageChosen = false; // the thumbnail is not used again
};
