/*
 * Decides when two messages count as the same: own messages with a client id go by that id, others
 * by their id.
 */
#include "models/message_dedup.h"

std::optional<QString> identifyingClientMid(const ChatMessage& message)
{
    if (!message.isMe || !message.clientMid || message.clientMid->isEmpty()) return std::nullopt;
    return message.clientMid;
}

bool sameLocalMessage(const ChatMessage& a, const ChatMessage& b)
{
    const std::optional<QString> aClient = identifyingClientMid(a);
    const std::optional<QString> bClient = identifyingClientMid(b);
    // A client id on one side only is not enough; the ids decide then.
    if (aClient && bClient) return *aClient == *bClient;
    return a.id == b.id;
}

QString messageDedupKey(const ChatMessage& message)
{
    // The prefixes keep a client id and a message id with equal text from sharing a key.
    if (const std::optional<QString> clientMid = identifyingClientMid(message))
        return QStringLiteral("client:") + *clientMid;
    return QStringLiteral("id:") + message.id;
}
