#pragma once

#include "models/chat_message.h"

#include <QString>

#include <optional>

// The client message id that identifies a message: only the user's own messages
// are known by it. A client id is unique for its sender alone, and it is the
// sending time in microseconds, so two senders can pick the same one; every
// other message is known by its server id.
std::optional<QString> identifyingClientMid(const ChatMessage& message);

// One local message: equal identifying client ids when both have one, else equal ids.
bool sameLocalMessage(const ChatMessage& a, const ChatMessage& b);

// The key of a message in the conversation model and in the message store:
// "client:" + the identifying client id when there is one, else "id:" + id. It is
// also the tie-break key of ChatMessage::compareByOrder.
QString messageDedupKey(const ChatMessage& message);
