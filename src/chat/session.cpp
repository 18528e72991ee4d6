#include "chat/session.h"

#include "chat/chat_data_service.h"
#include "chat/chat_ws_service.h"
#include "chat/forum_pending_service.h"
#include "chat/message_sync_service.h"
#include "chat/notification_service.h"
#include "chat/presence_service.h"
#include "chat/ticket_inbox_service.h"

Session::Session(const SessionFoundation& foundation)
    : m_ws(std::make_unique<ChatWsService>(foundation)),
      m_notifications(
          std::make_unique<NotificationService>(*m_ws, foundation.notificationPresenter, foundation.conversationList)),
      m_messageSync(std::make_unique<MessageSyncService>(foundation)),
      m_presence(std::make_unique<PresenceService>(foundation, *m_ws)),
      m_forumPending(std::make_unique<ForumPendingService>(foundation, *m_notifications)),
      m_ticketInbox(std::make_unique<TicketInboxService>(foundation, *m_notifications))
{
    ChatDataService::instance().useSync(m_messageSync.get());
    ChatDataService::instance().useSocket(m_ws.get());
    // The feed is live before the counters first look at it.
    m_notifications->live().startPolling();
    m_forumPending->startWatching();
    m_ticketInbox->startWatching();
}

Session::~Session()
{
    ChatDataService::instance().stopUsingSocket(m_ws.get());
    ChatDataService::instance().stopUsingSync(m_messageSync.get());
}

SessionHolder::SessionHolder(QObject* parent) : QObject(parent) {}

SessionHolder::~SessionHolder() = default;

ChatWsService* SessionHolder::ws() const
{
    return m_session ? &m_session->ws() : nullptr;
}

ForumPendingService* SessionHolder::forumPending() const
{
    return m_session ? &m_session->forumPending() : nullptr;
}

TicketInboxService* SessionHolder::ticketInbox() const
{
    return m_session ? &m_session->ticketInbox() : nullptr;
}

PresenceService* SessionHolder::presence() const
{
    return m_session ? &m_session->presence() : nullptr;
}

NotificationService* SessionHolder::notifications() const
{
    return m_session ? &m_session->notifications() : nullptr;
}

MessageSyncService* SessionHolder::messageSync() const
{
    return m_session ? &m_session->messageSync() : nullptr;
}

void SessionHolder::begin(const SessionFoundation& foundation)
{
    m_session.reset();
    m_session = std::make_unique<Session>(foundation);
    connect(&m_session->ws(), &ChatWsService::changed, this, &SessionHolder::wsChanged);
    connect(&m_session->ws(), &ChatWsService::eventReceived, this, &SessionHolder::wsEventReceived);
    connect(&m_session->forumPending(), &ForumPendingService::changed, this, &SessionHolder::forumPendingChanged);
    connect(&m_session->ticketInbox(), &TicketInboxService::changed, this, &SessionHolder::ticketInboxChanged);
    connect(&m_session->presence(), &PresenceService::changed, this, &SessionHolder::presenceChanged);
    NotificationService& notifications = m_session->notifications();
    connect(&notifications.inbox(), &NotificationInbox::changed, this, &SessionHolder::notificationsChanged);
    connect(&notifications.dispatch(), &NotificationDispatch::essenceChanged, this, &SessionHolder::essenceChanged);
    connect(&m_session->messageSync(), &MessageSyncService::changed, this, &SessionHolder::messageSyncChanged);
    announce();
}

void SessionHolder::end()
{
    if (!m_session) return;
    // Gone before the views hear of it: nothing can reach a half-ended session.
    m_session.reset();
    announce();
}

void SessionHolder::announce()
{
    Q_EMIT changed();
    Q_EMIT wsChanged();
    Q_EMIT forumPendingChanged();
    Q_EMIT ticketInboxChanged();
    Q_EMIT presenceChanged();
    Q_EMIT notificationsChanged();
    Q_EMIT messageSyncChanged();
}
