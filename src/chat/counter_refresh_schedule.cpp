/*
 * Runs two timers that end in the same refresh callback: one restarted by each change, one
 * re-arming itself until it is dropped.
 */
#include "chat/counter_refresh_schedule.h"

#include "chat/notification_service.h"
#include "session/auth_state.h"
#include "session/session_clock.h"

CounterRefreshSchedule::CounterRefreshSchedule(const AuthState& auth, const NotificationService& notifications,
                                               SessionClock& clock, std::function<void()> refresh)
    : m_auth(auth), m_notifications(notifications), m_clock(clock), m_refresh(std::move(refresh))
{}

CounterRefreshSchedule::~CounterRefreshSchedule() = default;

void CounterRefreshSchedule::debounce()
{
    // Assigning drops a timer still pending: changes at 0 s and 2 s give one refresh, at 5 s.
    m_debounceTimer = m_clock.startTimer(kDebounce, [this] {
        // Empties the member first, so a debounce() made during m_refresh() keeps its new timer.
        const std::unique_ptr<SessionTimer> done = std::move(m_debounceTimer);
        m_refresh();
    });
}

void CounterRefreshSchedule::syncFallback()
{
    const NotificationLiveFeed& feed = m_notifications.live();
    const bool live = feed.hasWsSubscription() && feed.lastSocketAuthenticated();
    if (m_auth.isAdmin() && !live) {
        // A running timer is kept, so repeated calls don't postpone the poll.
        if (!m_fallbackTimer) startFallback();
    } else {
        m_fallbackTimer.reset();
    }
}

void CounterRefreshSchedule::startFallback()
{
    m_fallbackTimer = m_clock.startTimer(kFallbackInterval, [this] {
        // Periodic: the next round is scheduled before this one refreshes.
        startFallback();
        m_refresh();
    });
}

void CounterRefreshSchedule::stop()
{
    m_debounceTimer.reset();
    m_fallbackTimer.reset();
}
