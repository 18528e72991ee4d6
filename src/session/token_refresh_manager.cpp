/*
 * Keeps an access token fresh with one timer at a time. startAutoRefresh() turns an expiry into a
 * delay, and the timer runs _performRefresh(), which asks AuthState for a new token. A success
 * restarts the schedule from the new expiry, a failure arms a retry after a backoff, and too many
 * rejections sign out. Callers that arrive during an attempt share its result through m_inFlight.
 * Starts and stops raise m_generation, by which an attempt returning from its wait can tell that
 * its schedule was replaced.
 */
#include "session/token_refresh_manager.h"

#include "session/auth_state.h"
#include "session/session_clock.h"

#include <QLoggingCategory>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcTokenRefresh, "TokenRefreshManager")

// Signing out stops the refresh before anything else of the session goes.
TokenRefreshManager::TokenRefreshManager()
{
    AuthState& auth = AuthState::instance();
    // This class is no QObject, so AuthState serves as the connection's context. Capturing this
    // relies on the manager living as long as the process, which instance() ensures by never
    // deleting it.
    QObject::connect(&auth, &AuthState::signingOut, &auth, [this] { stop(); });
}

TokenRefreshManager& TokenRefreshManager::instance()
{
    static TokenRefreshManager* manager = new TokenRefreshManager();
    return *manager;
}

void TokenRefreshManager::resetForTests(SessionClock* clock, std::function<double()> random)
{
    m_timer.reset();
    m_timerDelay.reset();
    // Completed and not just dropped: coroutines waiting on the shared result would otherwise
    // never resume.
    if (m_inFlight) m_inFlight->complete(false);
    m_inFlight.reset();
    m_consecutiveFailures = 0;
    m_consecutiveRejections = 0;
    m_lastAttemptAt.reset();
    m_stopped = false;
    ++m_generation;
    m_clock = clock;
    m_random = std::move(random);
}

SessionClock& TokenRefreshManager::clock() const
{
    return m_clock ? *m_clock : SessionClock::system();
}

std::optional<std::chrono::milliseconds> TokenRefreshManager::scheduledDelay() const
{
    return m_timer ? m_timerDelay : std::nullopt;
}

void TokenRefreshManager::startAutoRefresh(std::optional<qint64> expiresAt)
{
    m_timer.reset();
    m_timerDelay.reset();
    m_stopped = false;
    m_consecutiveFailures = 0;
    m_consecutiveRejections = 0;
    m_lastAttemptAt.reset();
    ++m_generation;

    if (!expiresAt) {
        qCInfo(lcTokenRefresh) << "TokenRefreshManager: no expires_at, auto-refresh disabled";
        return;
    }
    const qint64 remaining = *expiresAt - clock().nowSeconds();
    if (remaining < 0) {
        qCWarning(lcTokenRefresh) << "TokenRefreshManager: token already expired";
        return;
    }
    // With 3600 s left the delay is 3300 s, logged as 55 minutes. With 200 s left it is -100, so
    // the refresh is scheduled with no delay. Exactly 300 s left gives 0 and takes the ordinary
    // path below.
    const qint64 delay = remaining - kLeadTime.count();
    if (delay < 0) {
        qCInfo(lcTokenRefresh) << "TokenRefreshManager: token expires soon, refreshing immediately";
        _scheduleRefresh(std::chrono::milliseconds(0));
        return;
    }
    qCInfo(lcTokenRefresh).noquote()
        << QStringLiteral("TokenRefreshManager: scheduled refresh in %1 minutes").arg(delay / 60);
    _scheduleRefresh(std::chrono::seconds(delay));
}

void TokenRefreshManager::stop()
{
    m_timer.reset();
    m_timerDelay.reset();
    m_stopped = true;
    if (m_inFlight) {
        // The member is cleared before the result is completed, so no new caller joins the
        // abandoned attempt. The request itself is not cancelled; when it returns, the raised
        // m_generation makes it leave the state alone.
        SharedPending<bool> pending = *m_inFlight;
        m_inFlight.reset();
        pending.complete(false);
    }
    m_consecutiveFailures = 0;
    m_consecutiveRejections = 0;
    m_lastAttemptAt.reset();
    ++m_generation;
}

void TokenRefreshManager::_scheduleRefresh(std::chrono::milliseconds delay)
{
    // Assigning the new handle destroys the previous one and so cancels its call: at most one
    // refresh is scheduled.
    m_timer = clock().startTimer(delay, [this] { _fireTimer(); });
    m_timerDelay = delay;
}

void TokenRefreshManager::_fireTimer()
{
    // The attempt outlives this call; its task finishes on its own.
    QCoro::Task<bool> attempt = _performRefresh();
    Q_UNUSED(attempt)
}

std::chrono::seconds TokenRefreshManager::_calculateBackoffDelay(int consecutiveFailures) const
{
    const int n = std::max(consecutiveFailures, 1);
    const double uniform = m_random ? m_random() : QRandomGenerator::global()->generateDouble();
    const double jitter = 0.8 + 0.4 * uniform;
    // The first failure gives 24 to 36 s before the clamp and 30 to 36 s after it, the second 48
    // to 72 s, the third 96 to 144 s. From the sixth on the raw value is at least 768 s, so the
    // result is always 600 s. The exponent stops at 30 to keep the power bounded, and the cast
    // drops fractions of a second.
    double seconds = double(kBackoffBase.count()) * std::pow(2.0, std::min(n - 1, 30)) * jitter;
    seconds = std::clamp(seconds, double(kBackoffBase.count()), double(kBackoffMax.count()));
    return std::chrono::seconds(static_cast<qint64>(seconds));
}

QCoro::Task<bool> TokenRefreshManager::_performRefresh()
{
    if (m_stopped) {
        qCInfo(lcTokenRefresh) << "TokenRefreshManager: skipped, manager stopped";
        co_return false;
    }
    if (m_inFlight) {
        qCInfo(lcTokenRefresh) << "TokenRefreshManager: refresh already in progress, waiting";
        // A copy, because m_inFlight can be reset during the wait; the copy keeps the shared state
        // alive.
        const SharedPending<bool> pending = *m_inFlight;
        const bool shared = co_await pending;
        co_return shared;
    }
    const QDateTime now = clock().now();
    // Retries armed below wait at least 30 s and so clear this 10 s gap; it holds back direct
    // callers. A timer that is already armed stays armed on this path.
    if (m_lastAttemptAt && m_lastAttemptAt->secsTo(now) < kMinAttemptGap.count()) {
        qCWarning(lcTokenRefresh).noquote() << QStringLiteral("TokenRefreshManager: rate limited, last attempt %1s ago")
                                                   .arg(m_lastAttemptAt->secsTo(now));
        co_return false;
    }

    SharedPending<bool> pending;
    m_inFlight = pending;
    m_lastAttemptAt = now;
    // A direct call makes the scheduled one needless. When the timer itself led here, this
    // destroys its handle inside its own callback, which SessionClock allows.
    m_timer.reset();
    m_timerDelay.reset();
    const quint64 generation = m_generation;
    const auto finish = [this, pending, generation](bool result) {
        // The captured value is const inside the lambda. The copy shares its state, so completing
        // the copy completes the result for every waiter.
        SharedPending<bool> done = pending;
        done.complete(result);
        if (m_generation == generation && m_inFlight && *m_inFlight == pending) m_inFlight.reset();
        return result;
    };

    AuthState& auth = AuthState::instance();
    const std::optional<QString> refreshToken = auth.refreshToken();
    // Ends the automatic cycle: the timer is already dropped, no retry is armed and neither
    // counter moves.
    if (!refreshToken || refreshToken->isEmpty()) {
        qCWarning(lcTokenRefresh) << "TokenRefreshManager: no refresh token available";
        co_return finish(false);
    }

    qCInfo(lcTokenRefresh).noquote()
        << QStringLiteral("TokenRefreshManager: refreshing token (attempt %1)").arg(m_consecutiveFailures + 1);
    AuthState::RenewOutcome outcome = AuthState::RenewOutcome::transportFailed;
    bool threw = false;
    try {
        outcome = co_await auth.refreshAccessTokenOutcome();
    } catch (const std::exception& e) {
        threw = true;
        qCCritical(lcTokenRefresh).noquote() << QStringLiteral("TokenRefreshManager: refresh error (%1/%2)")
                                                    .arg(m_consecutiveRejections + 1)
                                                    .arg(kMaxFailures)
                                             << e.what();
        // An exception counts as a rejection, so it moves the session towards sign-out as well.
        // The message above adds 1 because the counter is raised only further down.
        outcome = AuthState::RenewOutcome::rejected;
    }

    if (m_generation != generation || outcome == AuthState::RenewOutcome::superseded) {
        // Stopped, restarted or signed out meanwhile: the new state is not ours to change.
        co_return finish(outcome == AuthState::RenewOutcome::renewed);
    }

    if (outcome == AuthState::RenewOutcome::renewed) {
        m_consecutiveFailures = 0;
        m_consecutiveRejections = 0;
        qCInfo(lcTokenRefresh) << "TokenRefreshManager: refresh succeeded, scheduling next refresh";
        // Must come before the restart: startAutoRefresh() raises m_generation, after which
        // finish() would no longer clear m_inFlight.
        finish(true);
        startAutoRefresh(auth.tokenExpiresAt());
        co_return true;
    }

    ++m_consecutiveFailures;
    // Unanswered attempts do not reset the rejections; only a success or a new start or stop does.
    // Four rejections and three unanswered attempts give 7 failures, which set the backoff, and 4
    // rejections, which count towards sign-out.
    if (outcome == AuthState::RenewOutcome::rejected) {
        ++m_consecutiveRejections;
        if (!threw) {
            qCWarning(lcTokenRefresh).noquote() << QStringLiteral("TokenRefreshManager: refresh failed (%1/%2)")
                                                       .arg(m_consecutiveRejections)
                                                       .arg(kMaxFailures);
        }
        if (m_consecutiveRejections >= kMaxFailures) {
            qCCritical(lcTokenRefresh) << "TokenRefreshManager: max failures reached, triggering session expiry";
            // The attempt is closed first, so the stop() that signing out triggers finds nothing
            // in flight. No retry is armed on this path.
            finish(false);
            QCoro::Task<void> signOut = auth.logout();
            Q_UNUSED(signOut)
            co_return false;
        }
    } else {
        qCWarning(lcTokenRefresh).noquote()
            << QStringLiteral("TokenRefreshManager: refresh got no answer (%1 in a row); the session is kept")
                   .arg(m_consecutiveFailures);
    }
    const std::chrono::seconds delay = _calculateBackoffDelay(m_consecutiveFailures);
    qCInfo(lcTokenRefresh).noquote() << QStringLiteral("TokenRefreshManager: retrying in %1s").arg(delay.count());
    _scheduleRefresh(delay);
    co_return finish(false);
}
