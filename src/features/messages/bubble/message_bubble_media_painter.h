#pragma once

#include "features/messages/bubble/message_bubble_state.h"

class QPainter;

// The media part of a message bubble: pictures, videos, voice and audio
// messages, file cards and the progress of an upload over them. Made for one
// painting of the bubble it reads.
class MessageBubbleMediaPainter
{
public:
    explicit MessageBubbleMediaPainter(const MessageBubbleState& bubble) : m_bubble(bubble) {}

    void paintImage(QPainter& p, const QRect& rect) const;
    void paintVideo(QPainter& p, const QRect& rect) const;
    void paintVoice(QPainter& p, const QRect& rect) const;
    void paintAudio(QPainter& p, const QRect& rect) const;
    // The inline picture of a previewed file, else the file card.
    void paintAttachment(QPainter& p, const QRect& rect) const;
    void paintUploadOverlay(QPainter& p, const QRect& contentRect) const;

private:
    const MessageBubbleState& m_bubble;
};
