#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

class ChatWsService;
class NotificationDispatch;
class NotificationInbox;
class QTimer;
struct ChatWsEvent;

// Keeps the inbox current while signed in: notifications pushed over the
// real-time connection join it as they come, a catch-up follows each time the
// connection comes back, and a 30 s poll runs only while it is down. Runs on
// the user-interface thread.
class NotificationLiveFeed : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPollIntervalMs = 30000;

    NotificationLiveFeed(ChatWsService& ws, NotificationInbox& inbox, NotificationDispatch& dispatch,
                         QObject* parent = nullptr);

    void startPolling();
    void stopPolling();

    // The socket was authenticated at its last state change and the feed is
    // subscribed to it: new notifications arrive as pushes.
    bool lastSocketAuthenticated() const { return m_lastSocketAuthenticated; }
    bool hasWsSubscription() const { return bool(m_wsSubscription); }
    bool isPollTimerRunning() const;

    // The real-time push handler (reached through the connection's events).
    void _onWsEvent(const ChatWsEvent& event);

private:
    void onWsStateChanged();
    // The first fetch of a polling run, once the socket's first connection has settled.
    QCoro::Task<void> fetchOnceSocketSettled();
    void syncPollTimer();

    ChatWsService& m_ws;
    NotificationInbox& m_inbox;
    NotificationDispatch& m_dispatch;
    QTimer* m_pollTimer = nullptr;
    QMetaObject::Connection m_wsSubscription;
    QMetaObject::Connection m_wsStateListener;
    bool m_lastSocketAuthenticated = false;
    // The first fetch waits for the socket; the socket's catch-up leaves it to that fetch.
    int m_firstFetchTurn = 0;
    bool m_firstFetchWaiting = false;
};
