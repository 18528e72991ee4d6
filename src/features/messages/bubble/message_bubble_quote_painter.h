#pragma once

#include "features/messages/bubble/message_bubble_state.h"

class QPainter;

// The parts of a message bubble that show other messages: the reply or
// forward preview above the content, and a forwarded conversation as a card or
// inline. Made for one painting of the bubble it reads.
class MessageBubbleQuotePainter
{
public:
    explicit MessageBubbleQuotePainter(const MessageBubbleState& bubble) : m_bubble(bubble) {}

    void paintQuote(QPainter& p, const QRect& rect) const;
    void paintMergedCard(QPainter& p, const QRect& rect) const;
    void paintMergedInline(QPainter& p, const QRect& rect) const;

private:
    const MessageBubbleState& m_bubble;
};
