#include "chat/session.h"

#include "chat/chat_data_service.h"
#include "chat/chat_ws_service.h"
#include "chat/forum_pending_service.h"
#include "chat/message_sync_service.h"
#include "chat/presence_service.h"
#include "chat/ticket_inbox_service.h"

Session::Session(const SessionFoundation& foundation)
    : m_messageSync(std::make_unique<MessageSyncService>(foundation)),
      m_presence(std::make_unique<PresenceService>(foundation, ChatWsService::instance())),
      m_forumPending(std::make_unique<ForumPendingService>(foundation)),
      m_ticketInbox(std::make_unique<TicketInboxService>(foundation))
{
    ChatDataService::instance().useSync(m_messageSync.get());
    m_forumPending->startWatching();
    m_ticketInbox->startWatching();
}

Session::~Session()
{
    ChatDataService::instance().stopUsingSync(m_messageSync.get());
}

SessionHolder::SessionHolder(QObject* parent) : QObject(parent) {}

SessionHolder::~SessionHolder() = default;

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

MessageSyncService* SessionHolder::messageSync() const
{
    return m_session ? &m_session->messageSync() : nullptr;
}

void SessionHolder::begin(const SessionFoundation& foundation)
{
    m_session.reset();
    m_session = std::make_unique<Session>(foundation);
    connect(&m_session->forumPending(), &ForumPendingService::changed, this, &SessionHolder::forumPendingChanged);
    connect(&m_session->ticketInbox(), &TicketInboxService::changed, this, &SessionHolder::ticketInboxChanged);
    connect(&m_session->presence(), &PresenceService::changed, this, &SessionHolder::presenceChanged);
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
    Q_EMIT forumPendingChanged();
    Q_EMIT ticketInboxChanged();
    Q_EMIT presenceChanged();
    Q_EMIT messageSyncChanged();
}
