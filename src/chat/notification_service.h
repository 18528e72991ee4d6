#pragma once

#include "chat/notification_actions.h"
#include "chat/notification_dispatch.h"
#include "chat/notification_inbox.h"
#include "chat/notification_live_feed.h"

class ChatWsService;
class FeedConversationList;
class NotificationPresenter;

// The one feed of server notifications for the signed-in user on the selected
// server, handed out in its parts: the held notifications with their loading,
// paging, views and cache (inbox), what the user does to them (actions), the
// pushes and the poll that keep them current (live), and where a notification
// reaches beyond the feed: presenter, conversation list, essence listeners
// (dispatch). Part of the signed-in session: each session's feed starts empty
// and its end takes the held notifications, the poll and the push listener
// with it. Runs on the user-interface thread.
class NotificationService
{
public:
    // Pushes come over the session's connection; what the feed brings in is
    // shown by the presenter and updates the conversation list (either may be
    // null: nothing shown, nothing updated).
    explicit NotificationService(ChatWsService& ws, NotificationPresenter* presenter = nullptr,
                                 FeedConversationList* conversations = nullptr);
    ~NotificationService();
    NotificationService(const NotificationService&) = delete;
    NotificationService& operator=(const NotificationService&) = delete;

    NotificationInbox& inbox() { return m_inbox; }
    const NotificationInbox& inbox() const { return m_inbox; }
    NotificationActions& actions() { return m_actions; }
    NotificationLiveFeed& live() { return m_live; }
    const NotificationLiveFeed& live() const { return m_live; }
    NotificationDispatch& dispatch() { return m_dispatch; }

private:
    NotificationDispatch m_dispatch;
    NotificationInbox m_inbox;
    NotificationActions m_actions;
    NotificationLiveFeed m_live;
};
