/*
 * Keeps the pending and unread ticket counts current and announces them through changed().
 * startWatching subscribes to the notification feed and loads the counts once; later refreshes
 * come from ticket entries in the feed, after a short delay, or from a repeating fallback timer.
 * That timer is started only for an admin whose live socket feed is not working, and the condition
 * is checked again at each feed change. Both timers come from one clock, which tests can replace.
 */
#include "features/notifications/ticket_inbox_service.h"

#include "api/ov_api_client.h"
#include "chat/notification_service.h"
#include "session/auth_state.h"
#include "session/session_clock.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcTicketInbox, "TicketInboxService")

TicketInboxService& TicketInboxService::instance()
{
    // Allocated once and never deleted, so the service stays valid for code that still uses it
    // during static destruction.
    static TicketInboxService* service = new TicketInboxService();
    return *service;
}

TicketInboxService::~TicketInboxService() = default;

SessionClock& TicketInboxService::clock() const
{
    return m_clock ? *m_clock : SessionClock::system();
}

void TicketInboxService::resetForTests(SessionClock* clock)
{
    disconnect(m_listener);
    m_listener = {};
    // The timers go before the clock is swapped, so none made by the old clock is kept.
    m_fallbackTimer.reset();
    m_debounceTimer.reset();
    m_pendingCount = 0;
    m_unreadCount = 0;
    m_clock = clock;
}

void TicketInboxService::startWatching()
{
    // A repeated call adds no second connection, but still checks the fallback timer and loads the
    // counts.
    if (!m_listener)
        m_listener = connect(&NotificationService::instance().inbox(), &NotificationInbox::changed, this,
                             &TicketInboxService::onFeedChanged);
    syncFallbackTimer();
    refresh();
}

QCoro::Task<void> TicketInboxService::refresh()
{
    const AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    if (!uid || !password) {
        m_pendingCount = 0;
        m_unreadCount = 0;
        Q_EMIT changed();
        co_return;
    }
    const bool admin = auth.isAdmin();
    // Listeners get this signal with the counts still unchanged; another follows once the answers
    // are in or a request has failed.
    Q_EMIT changed();
    try {
        OvApiClient& api = OvApiClient::instance();
        // Both requests go out before either answer is awaited.
        std::optional<QCoro::Task<qint64>> pending;
        if (admin) pending.emplace(api.tickets().getTicketPendingCount(*uid, *password));
        QCoro::Task<qint64> unread = api.tickets().getTicketUnreadCount(*uid, *password);
        qint64 pendingValue = 0;
        if (pending) pendingValue = co_await std::move(*pending);
        const qint64 unreadValue = co_await std::move(unread);
        // Reached only when both answers arrived: if either request throws, both counts keep their
        // earlier values. For a non-admin the pending count becomes 0.
        m_pendingCount = pendingValue;
        m_unreadCount = unreadValue;
    } catch (const std::exception& error) {
        qCCritical(lcTicketInbox) << "TicketInboxService.refresh failed" << error.what();
    }
    Q_EMIT changed();
}

void TicketInboxService::onFeedChanged()
{
    syncFallbackTimer();
    const QList<NotificationInfo>& held = NotificationService::instance().inbox().notifications();
    // Looks at the whole held list, not at what changed, so while one ticket entry is held any
    // feed change schedules a refresh.
    const bool hasTicket = std::any_of(held.cbegin(), held.cend(),
                                       [](const NotificationInfo& n) { return n.event.startsWith(u"ticket."); });
    if (!hasTicket) return;
    m_debounceTimer = clock().startTimer(kDebounce, [this] {
        // Moving the timer into a local empties the member before the refresh, yet keeps the timer
        // object alive until its own callback returns.
        const std::unique_ptr<SessionTimer> done = std::move(m_debounceTimer);
        refresh();
    });
}

void TicketInboxService::syncFallbackTimer()
{
    const NotificationLiveFeed& feed = NotificationService::instance().live();
    const bool live = feed.lastSocketAuthenticated() && feed.hasWsSubscription();
    if (AuthState::instance().isAdmin() && !live) {
        if (!m_fallbackTimer) startFallbackTimer();
    } else {
        m_fallbackTimer.reset();
    }
}

void TicketInboxService::startFallbackTimer()
{
    m_fallbackTimer = clock().startTimer(kFallbackInterval, [this] {
        // Periodic: the next round is scheduled before this one refreshes.
        startFallbackTimer();
        refresh();
    });
}
