#pragma once

#include "chat/session_foundation.h"

#include <QObject>

#include <memory>

class ChatWsService;
class ForumPendingService;
class NotificationService;
class MessageSyncService;
class PresenceService;
class TicketInboxService;
struct ChatWsEvent;

// The services that exist only while a user is signed in. Made on the
// signed-in edge and destroyed on the signed-out edge: signing out is this
// object's destructor, so nothing of one user's session is left for the next.
// Screens do not reach these services through the process; the composition
// hands them the session holder (or the few services they need).
class Session final
{
public:
    explicit Session(const SessionFoundation& foundation);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The real-time connection to the chat server (connected by the
    // composition once the session runs; its end says goodbye to the server).
    ChatWsService& ws() const { return *m_ws; }
    // The server's notifications for the user: held, polled while the
    // connection is down and pushed while it is up, from the session's start.
    NotificationService& notifications() const { return *m_notifications; }
    // The administrators' count of forum requests waiting for review.
    ForumPendingService& forumPending() const { return *m_forumPending; }
    // The support-ticket badge counters.
    TicketInboxService& ticketInbox() const { return *m_ticketInbox; }
    // Who of the user's friends is online.
    PresenceService& presence() const { return *m_presence; }
    // Keeps every room's messages free of gaps.
    MessageSyncService& messageSync() const { return *m_messageSync; }

private:
    // First made, last destroyed: the services below listen to it.
    std::unique_ptr<ChatWsService> m_ws;
    // The counters below watch it.
    std::unique_ptr<NotificationService> m_notifications;
    std::unique_ptr<MessageSyncService> m_messageSync;
    std::unique_ptr<PresenceService> m_presence;
    std::unique_ptr<ForumPendingService> m_forumPending;
    std::unique_ptr<TicketInboxService> m_ticketInbox;
};

// Holds the session of the signed-in user, if any. One holder lives as long as
// the composition that made it and is handed to the screens, which read the
// current session's services through it (null while signed out) and follow
// its signals, which carry the current session's changes and fire again when
// a session begins or ends, so a view never holds on to an ended session.
class SessionHolder : public QObject
{
    Q_OBJECT
public:
    explicit SessionHolder(QObject* parent = nullptr);
    ~SessionHolder() override;

    // The current session, or null while signed out.
    Session* current() const { return m_session.get(); }
    // The current session's services, or null while signed out.
    ChatWsService* ws() const;
    ForumPendingService* forumPending() const;
    TicketInboxService* ticketInbox() const;
    PresenceService* presence() const;
    NotificationService* notifications() const;
    MessageSyncService* messageSync() const;

    // Starts a session on the foundation; a session already running is ended first.
    void begin(const SessionFoundation& foundation);
    // Ends the session (nothing when none runs).
    void end();

Q_SIGNALS:
    // After a session began or ended.
    void changed();
    // The current session's connection changed state or reconnect count.
    void wsChanged();
    // A packet the current session's connection received.
    void wsEventReceived(const ChatWsEvent& event);
    // The current session's forum review count or ticket counters changed.
    void forumPendingChanged();
    void ticketInboxChanged();
    // Who is online changed: the online dots are drawn again.
    void presenceChanged();
    // The held notifications or their counts changed: badges and lists are drawn again.
    void notificationsChanged();
    // A group's essence messages changed, as the current session's feed heard.
    void essenceChanged(qint64 gid);
    // A sync of the current session started, advanced or ended.
    void messageSyncChanged();

private:
    void announce();

    std::unique_ptr<Session> m_session;
};
