#include "chat/forum_pending_service.h"

#include "api/ov_api_client.h"
#include "chat/notification_service.h"
#include "session/auth_state.h"
#include "session/session_clock.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcForumPending, "ForumPendingService")

ForumPendingService& ForumPendingService::instance()
{
    static ForumPendingService* service = new ForumPendingService();
    return *service;
}

ForumPendingService::~ForumPendingService() = default;

SessionClock& ForumPendingService::clock() const
{
    return m_clock ? *m_clock : SessionClock::system();
}

void ForumPendingService::setPendingCount(int count)
{
    count = std::max(count, 0);
    if (count == m_pendingCount) return;
    m_pendingCount = count;
    Q_EMIT changed();
}

void ForumPendingService::resetForTests(SessionClock* clock)
{
    stopWatching();
    m_pendingCount = 0;
    m_isLoading = false;
    m_error.reset();
    ++m_sequence; // replies still on their way are dropped
    m_inFlight = 0;
    m_clock = clock;
}

void ForumPendingService::startWatching()
{
    if (!m_listener)
        m_listener = connect(&NotificationService::instance().inbox(), &NotificationInbox::changed, this,
                             &ForumPendingService::onFeedChanged);
    syncFallbackTimer();
    refresh();
}

void ForumPendingService::stopWatching()
{
    m_debounceTimer.reset();
    m_fallbackTimer.reset();
    disconnect(m_listener);
    m_listener = {};
}

QCoro::Task<void> ForumPendingService::refresh()
{
    const quint64 sequence = ++m_sequence;
    const AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    if (!uid || !password || !auth.isAdmin()) {
        m_pendingCount = 0;
        m_error.reset();
        Q_EMIT changed();
        co_return;
    }

    m_isLoading = true;
    m_error.reset();
    ++m_inFlight;
    Q_EMIT changed();
    std::optional<int> count;
    bool failed = false;
    try {
        QCoro::Task<QList<PendingForumApproval>> request =
            OvApiClient::instance().forums().getApprovingForumList(*uid, *password);
        const QList<PendingForumApproval> queue = co_await std::move(request);
        count = int(queue.size());
    } catch (const std::exception& failure) {
        qCCritical(lcForumPending) << "ForumPendingService.refresh failed" << failure.what();
        failed = true;
    }
    m_inFlight = std::max(0, m_inFlight - 1);
    // A reply older than the newest refresh says nothing about the queue now.
    if (sequence == m_sequence) {
        if (count) {
            m_pendingCount = *count;
            m_error.reset();
        } else if (failed) {
            m_error = QStringLiteral("loadFailed");
        }
    }
    m_isLoading = m_inFlight > 0;
    Q_EMIT changed();
}

void ForumPendingService::onFeedChanged()
{
    syncFallbackTimer();
    const QList<NotificationInfo> forum = NotificationService::instance().inbox().forumNotifications();
    if (forum.isEmpty()) return;
    const bool reviewPending = std::any_of(forum.cbegin(), forum.cend(), [](const NotificationInfo& notification) {
        return notification.event == u"forum.review.pending";
    });
    if (reviewPending) scheduleRefresh();
}

void ForumPendingService::scheduleRefresh()
{
    // Each relevant change pushes the refresh 3 s further.
    m_debounceTimer = clock().startTimer(kDebounce, [this] {
        const std::unique_ptr<SessionTimer> done = std::move(m_debounceTimer);
        refresh();
    });
}

void ForumPendingService::syncFallbackTimer()
{
    const NotificationLiveFeed& feed = NotificationService::instance().live();
    const bool live = feed.hasWsSubscription() && feed.lastSocketAuthenticated();
    if (AuthState::instance().isAdmin() && !live) {
        if (!m_fallbackTimer) startFallbackTimer();
    } else {
        m_fallbackTimer.reset();
    }
}

void ForumPendingService::startFallbackTimer()
{
    m_fallbackTimer = clock().startTimer(kFallbackInterval, [this] {
        // Periodic: the next round is scheduled before this one refreshes.
        startFallbackTimer();
        refresh();
    });
}
