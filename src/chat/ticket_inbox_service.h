#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

class AuthState;
class NotificationService;
class OvApiClient;
class SessionClock;
class SessionTimer;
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
    explicit TicketInboxService(const SessionFoundation& foundation);
    ~TicketInboxService() override;

    static constexpr std::chrono::milliseconds kDebounce{3000};
    static constexpr std::chrono::milliseconds kFallbackInterval{300000};

    void startWatching();
    QCoro::Task<void> refresh();

    qint64 pendingCount() const { return m_pendingCount; }
    qint64 unreadCount() const { return m_unreadCount; }
    bool isFallbackTimerRunning() const { return bool(m_fallbackTimer); }

Q_SIGNALS:
    void changed();

private:
    void onFeedChanged();
    void syncFallbackTimer();
    void startFallbackTimer();

    qint64 m_pendingCount = 0;
    qint64 m_unreadCount = 0;
    std::unique_ptr<SessionTimer> m_fallbackTimer;
    std::unique_ptr<SessionTimer> m_debounceTimer;
    QMetaObject::Connection m_listener;
    AuthState& m_auth;
    OvApiClient& m_api;
    NotificationService& m_notifications;
    SessionClock& m_clock;
};
