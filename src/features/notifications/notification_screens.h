#pragma once

// Registers the notifications and announcements screens with the router, and
// connects the notification presenter, the banner overlay and the ticket
// counters to the root view, the feed and the conversation model.
// Call once at start-up, before the root view is built.
void registerNotificationScreens();
