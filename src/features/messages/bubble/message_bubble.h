#pragma once

#include "features/messages/bubble/message_bubble_state.h"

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
class MessageBubble : public MessageBubbleState
{
public:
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

    explicit MessageBubble(MessageBubbleParams params = {});

    void setParams(MessageBubbleParams params);

    // Lays the row out at the width; returns its height.
    int layout(int width, const Environment& environment);
    int height() const { return m_height; }
    int width() const { return m_width; }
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

private:
    Content chooseContent() const;
    QSize measureContent(int maxWidth);
    int quoteHeight(int width) const;
    void paintContent(QPainter& p, const QRect& rect) const;
    void paintText(QPainter& p, const QRect& rect) const;
    void paintStickerText(QPainter& p, const QRect& rect) const;
    void paintTombstone(QPainter& p, const QRect& rect) const;
    void paintPlaceholder(QPainter& p) const;
    void paintBadges(QPainter& p) const;
    void paintStatus(QPainter& p) const;
    std::optional<QString> avatarUrl() const;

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
    QStringList m_pendingScriptKeys;
    QList<QPair<QRect, QString>> m_stickerSlots;
};
