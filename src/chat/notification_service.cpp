#include "chat/notification_service.h"

NotificationService& NotificationService::instance()
{
    static NotificationService service;
    return service;
}

NotificationService::NotificationService()
    : m_inbox(m_dispatch), m_actions(m_inbox, m_dispatch), m_live(m_inbox, m_dispatch)
{}

void NotificationService::resetForTests()
{
    m_live.stopPolling();
    m_inbox.reset();
}
