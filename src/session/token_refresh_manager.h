#pragma once

#include "session/shared_pending.h"

#include <QDateTime>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class SessionClock;
class SessionTimer;

// Renews the access token of a token session 300 s before it expires. Failed
// attempts are retried with a growing, jittered delay; ten consecutive
// rejections by the server sign the user out. Attempts that got no answer at
// all (network down) are retried the same way but never end the session.
class TokenRefreshManager
{
public:
    static TokenRefreshManager& instance();

    static constexpr std::chrono::seconds kLeadTime{300};
    static constexpr std::chrono::seconds kMinAttemptGap{10};
    static constexpr int kMaxFailures = 10;
    static constexpr std::chrono::seconds kBackoffBase{30};
    static constexpr std::chrono::seconds kBackoffMax{600};

    // Resets the manager and schedules the first attempt against the expiry
    // (epoch seconds); nothing is scheduled without one or when it has passed.
    void startAutoRefresh(std::optional<qint64> expiresAt);
    void stop();

    void _scheduleRefresh(std::chrono::milliseconds delay);
    QCoro::Task<bool> _performRefresh();
    std::chrono::seconds _calculateBackoffDelay(int consecutiveFailures) const;

    int consecutiveFailures() const { return m_consecutiveFailures; }
    int consecutiveRejections() const { return m_consecutiveRejections; }
    bool isStopped() const { return m_stopped; }
    bool isInFlight() const { return m_inFlight.has_value(); }
    // The delay the current timer was started with; nullopt when none is pending.
    std::optional<std::chrono::milliseconds> scheduledDelay() const;

    // Test-only: idle again, with this clock and random source (nullptr / empty: the defaults).
    void resetForTests(SessionClock* clock = nullptr, std::function<double()> random = {});

private:
    TokenRefreshManager();
    SessionClock& clock() const;
    void _fireTimer();

    std::unique_ptr<SessionTimer> m_timer;
    std::optional<std::chrono::milliseconds> m_timerDelay;
    std::optional<SharedPending<bool>> m_inFlight;
    int m_consecutiveFailures = 0;
    int m_consecutiveRejections = 0;
    std::optional<QDateTime> m_lastAttemptAt;
    bool m_stopped = false;
    quint64 m_generation = 0; // grows at every start and stop: a late attempt leaves the new state alone

    SessionClock* m_clock = nullptr;
    std::function<double()> m_random;
};
