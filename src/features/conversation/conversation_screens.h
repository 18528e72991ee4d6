#pragma once

#include "features/conversation/chat_detail_services.h"

// Registers the chat routes ("/chat" and "/chat/:roomId") and the chat shell
// with the route screen registry. Call once at start-up, before the root view is built.
void registerConversationScreens();

// The signed-in services a conversation screen is built with.
ChatDetailServices chatDetailServices();
