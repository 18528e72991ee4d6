#pragma once

#include "chat/notification_actions.h"
#include "chat/notification_dispatch.h"
#include "chat/notification_inbox.h"
#include "chat/notification_live_feed.h"

// The one feed of server notifications for the signed-in user on the selected
// server, handed out in its parts: the held notifications with their loading,
// paging, views and cache (inbox), what the user does to them (actions), the
// pushes and the poll that keep them current (live), and where a notification
// reaches beyond the feed: presenter, conversation list, essence listeners
// (dispatch). Runs on the user-interface thread.
class NotificationService
{
public:
    static NotificationService& instance();

    NotificationInbox& inbox() { return m_inbox; }
    const NotificationInbox& inbox() const { return m_inbox; }
    NotificationActions& actions() { return m_actions; }
    NotificationLiveFeed& live() { return m_live; }
    const NotificationLiveFeed& live() const { return m_live; }
    NotificationDispatch& dispatch() { return m_dispatch; }

    // Test-only: back to a freshly created feed (timers stopped, presenter and conversation list kept).
    void resetForTests();

private:
    NotificationService();

    NotificationDispatch m_dispatch;
    NotificationInbox m_inbox;
    NotificationActions m_actions;
    NotificationLiveFeed m_live;
};
