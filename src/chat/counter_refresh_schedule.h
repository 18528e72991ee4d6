#pragma once

#include <chrono>
#include <functional>
#include <memory>

class AuthState;
class NotificationService;
class SessionClock;
class SessionTimer;

// When an administrator's counter is asked for again: 3 s after the last
// relevant change of the notification feed (each change pushes it further),
// and every 300 s for an administrator while the feed is not live.
class CounterRefreshSchedule
{
public:
    static constexpr std::chrono::milliseconds kDebounce{3000};
    static constexpr std::chrono::milliseconds kFallbackInterval{300000};

    CounterRefreshSchedule(const AuthState& auth, const NotificationService& notifications, SessionClock& clock,
                           std::function<void()> refresh);
    ~CounterRefreshSchedule();

    // A relevant change of the feed: the refresh comes kDebounce later.
    void debounce();
    // Polls while the user is an administrator and the feed is not live; else stops polling.
    void syncFallback();
    bool isFallbackRunning() const { return bool(m_fallbackTimer); }
    // No refresh is scheduled any more.
    void stop();

private:
    void startFallback();

    const AuthState& m_auth;
    const NotificationService& m_notifications;
    SessionClock& m_clock;
    std::function<void()> m_refresh;
    std::unique_ptr<SessionTimer> m_fallbackTimer;
    std::unique_ptr<SessionTimer> m_debounceTimer;
};
