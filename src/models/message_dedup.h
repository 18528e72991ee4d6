#pragma once

#include "models/chat_message.h"

#include <QString>

// The conversation model's de-duplication key of a message: "client:" + the client
// message id when it is present and not empty, else "id:" + id. It is also the
// tie-break key of ChatMessage::compareByOrder.
QString messageDedupKey(const ChatMessage& message);
