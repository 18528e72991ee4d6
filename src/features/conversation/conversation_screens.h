#pragma once

#include "features/conversation/chat_detail_services.h"

class SessionHolder;

// Registers the chat routes ("/chat" and "/chat/:roomId") and the chat shell
// with the route screen registry; their screens read the signed-in session
// through the holder. Call once at start-up, before the root view is built.
void registerConversationScreens(SessionHolder& sessions);

// The signed-in services a conversation screen is built with.
ChatDetailServices chatDetailServices(SessionHolder& sessions);
