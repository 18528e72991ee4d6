#include "chat/ticket_inbox_service.h"

#include "api/ov_api_client.h"
#include "base/while_alive.h"
#include "chat/notification_service.h"
#include "chat/session_foundation.h"
#include "session/auth_state.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcTicketInbox, "TicketInboxService")

TicketInboxService::TicketInboxService(const SessionFoundation& foundation, NotificationService& notifications)
    : m_auth(foundation.auth), m_api(foundation.api), m_notifications(notifications),
      m_schedule(foundation.auth, notifications, foundation.clock, [this] { refresh(); })
{}

TicketInboxService::~TicketInboxService() = default;

void TicketInboxService::startWatching()
{
    if (!m_listener)
        m_listener =
            connect(&m_notifications.inbox(), &NotificationInbox::changed, this, &TicketInboxService::onFeedChanged);
    m_schedule.syncFallback();
    refresh();
}

QCoro::Task<void> TicketInboxService::refresh()
{
    const AuthState& auth = m_auth;
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    if (!uid || !password) {
        m_pendingCount = 0;
        m_unreadCount = 0;
        Q_EMIT changed();
        co_return;
    }
    const bool admin = auth.isAdmin();
    Q_EMIT changed();
    try {
        // Both requests go out before either answer is awaited; the wait ends
        // here if the session ended meanwhile.
        std::optional<QCoro::Task<qint64>> pending;
        if (admin) pending.emplace(whileAlive(this, m_api.tickets().getTicketPendingCount(*uid, *password)));
        QCoro::Task<qint64> unread = whileAlive(this, m_api.tickets().getTicketUnreadCount(*uid, *password));
        qint64 pendingValue = 0;
        if (pending) pendingValue = co_await std::move(*pending);
        const qint64 unreadValue = co_await std::move(unread);
        m_pendingCount = pendingValue;
        m_unreadCount = unreadValue;
    } catch (const std::exception& error) {
        qCCritical(lcTicketInbox) << "TicketInboxService.refresh failed" << error.what();
    }
    Q_EMIT changed();
}

void TicketInboxService::onFeedChanged()
{
    m_schedule.syncFallback();
    const QList<NotificationInfo>& held = m_notifications.inbox().notifications();
    const bool hasTicket = std::any_of(held.cbegin(), held.cend(),
                                       [](const NotificationInfo& n) { return n.event.startsWith(u"ticket."); });
    if (!hasTicket) return;
    m_schedule.debounce();
}
