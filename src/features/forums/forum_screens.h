#pragma once

// Registers the forum pages (the list, the search, "/forum/:forumId" and its posts) with the router.
// Call once at start-up, before the root view is built.
void registerForumScreens();
