#pragma once

// Registers "/browser", "/browser/history" and "/browser/bookmarks" with the router.
// Call once at start-up, before the root view is built.
void registerBrowserScreens();
