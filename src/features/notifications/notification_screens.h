#pragma once

class FeedConversationList;
class NotificationPresenter;
class SessionHolder;

// Registers the notifications and announcements screens with the router, and
// connects the notification presenter, the banner overlay and the ticket
// counters to the root view and the conversation model. The screens read the
// feed of the signed-in session through the holder.
// Call once at start-up, before the root view is built.
void registerNotificationScreens(SessionHolder& sessions);

// The program's presenter of notifications (the in-app banner and the system
// toast) and the conversation model as the feed's conversation list: each
// signed-in session's feed is built with them.
NotificationPresenter& appNotificationPresenter();
FeedConversationList& appFeedConversationList();
