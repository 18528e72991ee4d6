#pragma once

#include "features/messages/bubble/message_bubble_support.h"
#include "features/messages/media/lightbox_image_item.h"
#include "models/chat_message.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// Everything the conversation hands one message bubble: the message, the
// permission flags it decided and the callbacks of the actions. The bubble
// decides no permission itself.
struct MessageBubbleParams {
    ChatMessage message;
    std::function<void(const ChatMessage&)> onReply;
    std::function<void(const ChatMessage&)> onForward;
    std::function<void(const ChatMessage&)> onRecall;
    std::function<void(const ChatMessage&)> onDelete; // unset: no delete action
    std::function<void(qint64 mid)> onQuoteTap;
    bool showSenderInfo = true;
    bool canRecall = false;
    bool isPinned = false;
    bool isEssence = false;
    bool canPin = false;
    bool essenceEnabled = false;
    std::function<void()> onTogglePin;
    std::function<void()> onToggleEssence;
    std::function<void()> onRetry;
    std::optional<QString> readReceiptLabel;
    QList<LightboxImageItem> galleryItems;
    int galleryIndex = 0;
    bool animateEntrance = false;
    bool selectionMode = false;
    std::function<void()> onEnterSelectionMode;
    MessageDisplayStyle displayStyle = MessageDisplayStyle::bubble;
};
