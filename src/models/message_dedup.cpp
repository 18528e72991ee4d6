#include "models/message_dedup.h"

std::optional<QString> identifyingClientMid(const ChatMessage& message)
{
    if (!message.isMe || !message.clientMid || message.clientMid->isEmpty()) return std::nullopt;
    return message.clientMid;
}

QString messageDedupKey(const ChatMessage& message)
{
    if (const std::optional<QString> clientMid = identifyingClientMid(message))
        return QStringLiteral("client:") + *clientMid;
    return QStringLiteral("id:") + message.id;
}
