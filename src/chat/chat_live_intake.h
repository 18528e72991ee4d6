#pragma once

#include "base/ov_json.h"
#include "chat/chat_ws_event.h"
#include "models/chat_message.h"

#include <QString>

#include <optional>

struct ChatModelParts;

// The live path of the conversation model: the events of the real-time
// stream, messages that arrive on the socket, own messages before the server
// has them, and the acknowledgements that confirm them. Runs for every frame
// the socket delivers.
class ChatLiveIntake
{
public:
    explicit ChatLiveIntake(ChatModelParts& parts) : m_parts(parts) {}

    // One event of the real-time stream.
    void handleWsEvent(const ChatWsEvent& event);
    void addSentMessage(const QString& roomId, const ChatMessage& message);

private:
    void onMessageAck(const QString& clientMid, const std::optional<QString>& error, std::optional<qint64> roomSeq,
                      std::optional<qint64> mid, MessageStatus status);
    void onLiveMessage(const OvJson& data);
    void onNotification(const OvJson& data);
    void addToCache(const QString& roomId, const ChatMessage& message);

    ChatModelParts& m_parts;
};
