#pragma once

#include "chat/counter_refresh_schedule.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class AuthState;
class NotificationService;
class OvApiClient;
struct SessionFoundation;

// The number of forum requests waiting for an administrator's review, shared
// by every view that shows it. Refreshed 3 s after the last feed change while
// the feed holds a "forum.review.pending" notification, and every 300 s for
// administrators while the feed is not live. Anybody else reads 0, and no
// request is made for them. Part of the signed-in session: it watches from
// startWatching() until it is destroyed.
class ForumPendingService : public QObject
{
    Q_OBJECT
public:
    // Watches the session's notification feed, which outlives it.
    ForumPendingService(const SessionFoundation& foundation, NotificationService& notifications);
    ~ForumPendingService() override;

    static constexpr std::chrono::milliseconds kDebounce = CounterRefreshSchedule::kDebounce;
    static constexpr std::chrono::milliseconds kFallbackInterval = CounterRefreshSchedule::kFallbackInterval;

    int pendingCount() const { return m_pendingCount; }
    bool isLoading() const { return m_isLoading; }
    // "loadFailed" after a failed administrator refresh, else none.
    std::optional<QString> error() const { return m_error; }
    bool isListening() const { return bool(m_listener); }
    bool isFallbackTimerRunning() const { return m_schedule.isFallbackRunning(); }

    // Repeated calls are harmless.
    void startWatching();
    void stopWatching();
    // Never throws. Only the newest of overlapping refreshes sets the count.
    QCoro::Task<void> refresh();

    // Sets the count (negative counts as 0) and tells the listeners when it changed.
    void setPendingCount(int count);

Q_SIGNALS:
    void changed();

private:
    void onFeedChanged();

    int m_pendingCount = 0;
    bool m_isLoading = false;
    std::optional<QString> m_error;
    quint64 m_sequence = 0; // of the newest refresh
    int m_inFlight = 0;     // administrator refreshes waiting for their reply
    QMetaObject::Connection m_listener;
    AuthState& m_auth;
    OvApiClient& m_api;
    NotificationService& m_notifications;
    CounterRefreshSchedule m_schedule;
};
