#pragma once

#include "chat/counter_refresh_schedule.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>

class AuthState;
class NotificationService;
class OvApiClient;
struct SessionFoundation;

// The two badge counters of support tickets: tickets awaiting staff (for
// administrators) and the user's own tickets with unread replies. Refreshed
// 3 s after the feed changes while it holds ticket notifications, and every
// 300 s for administrators while the feed is not live. Part of the signed-in
// session: it watches from startWatching() until it is destroyed.
class TicketInboxService : public QObject
{
    Q_OBJECT
public:
    // Watches the session's notification feed, which outlives it.
    TicketInboxService(const SessionFoundation& foundation, NotificationService& notifications);
    ~TicketInboxService() override;

    static constexpr std::chrono::milliseconds kDebounce = CounterRefreshSchedule::kDebounce;
    static constexpr std::chrono::milliseconds kFallbackInterval = CounterRefreshSchedule::kFallbackInterval;

    void startWatching();
    QCoro::Task<void> refresh();

    qint64 pendingCount() const { return m_pendingCount; }
    qint64 unreadCount() const { return m_unreadCount; }
    bool isFallbackTimerRunning() const { return m_schedule.isFallbackRunning(); }

Q_SIGNALS:
    void changed();

private:
    void onFeedChanged();

    qint64 m_pendingCount = 0;
    qint64 m_unreadCount = 0;
    QMetaObject::Connection m_listener;
    AuthState& m_auth;
    OvApiClient& m_api;
    NotificationService& m_notifications;
    CounterRefreshSchedule m_schedule;
};
