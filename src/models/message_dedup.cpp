#include "models/message_dedup.h"

QString messageDedupKey(const ChatMessage& message)
{
    if (message.clientMid && !message.clientMid->isEmpty()) return QStringLiteral("client:") + *message.clientMid;
    return QStringLiteral("id:") + message.id;
}
