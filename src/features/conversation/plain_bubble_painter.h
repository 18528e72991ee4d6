#pragma once

#include "features/conversation/message_row_painter.h"

// Text messages as a rounded bubble: own messages on the right in the primary
// container colour, others on the left with an avatar initial and, in groups,
// the sender's name; the time and a status mark under the text; a failed own
// message carries a resend mark and its failure text.
class PlainBubblePainter : public MessageRowPainter
{
public:
    static constexpr int kAvatar = 36;
    static constexpr int kSideInset = 12;
    static constexpr int kPadding = 10;
    static constexpr int kGap = 8;
    static constexpr int kResend = 22;

    QSize sizeFor(const ChatMessage& message, const MessageRowContext& context, int width, const QFont& font) override;
    void paint(QPainter& painter, const QRect& rect, const ChatMessage& message, const MessageRowContext& context,
               const QPalette& palette, const QFont& font) override;
    MessageRowHit hitTest(const QPoint& point, const QRect& rect, const ChatMessage& message,
                          const MessageRowContext& context, const QFont& font) override;

    // The text a bubble shows for a failure code.
    static QString failureText(const QString& code);
    // The body text drawn for a message (placeholders for media, recall).
    static QString bodyText(const ChatMessage& message);

private:
    struct Geometry {
        QRect bubble;
        QRect text;
        QRect name;
        QRect avatar;
        QRect meta;
        QRect resend;
        QRect below; // failure text or read label
        int height = 0;
    };
    Geometry layout(const ChatMessage& message, const MessageRowContext& context, const QRect& rect,
                    const QFont& font) const;
};
