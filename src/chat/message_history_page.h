#pragma once

#include "models/chat_message.h"

#include <QList>

// A page of a room's history, oldest first, and whether more may exist.
struct MessageHistoryPage {
    QList<ChatMessage> messages;
    bool hasMore = false;
};
