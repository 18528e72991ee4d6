#pragma once

// Registers the chat routes ("/chat" and "/chat/:roomId") and the chat shell
// with the route screen registry. Call once at start-up, before the root view is built.
void registerConversationScreens();
