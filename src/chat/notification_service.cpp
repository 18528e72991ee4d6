/*
 * Wires the feed's parts together; the dispatch is declared first, so it is built before the parts
 * that receive it.
 */
#include "chat/notification_service.h"

NotificationService::NotificationService(ChatWsService& ws, NotificationPresenter* presenter,
                                         FeedConversationList* conversations)
    : m_inbox(m_dispatch), m_actions(m_inbox, m_dispatch), m_live(ws, m_inbox, m_dispatch)
{
    m_dispatch.setPresenter(presenter);
    m_dispatch.setConversationList(conversations);
}

NotificationService::~NotificationService() = default;
