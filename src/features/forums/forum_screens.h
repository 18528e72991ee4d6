#pragma once

class SessionHolder;

// Registers the forum pages (the list, the search, "/forum/:forumId" and its posts,
// the administrators' review queue) with the router. Call once at start-up,
// before the root view is built.
void registerForumScreens(SessionHolder& sessions);
