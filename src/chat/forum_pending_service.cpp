/*
 * Keeps an administrator's count of pending forum approvals by fetching the approval list and
 * taking its size. Inbox changes re-evaluate the polling fallback, and a pending review among them
 * debounces a refresh through the schedule, whose timers call back into refresh(). Refreshes may
 * overlap: a sequence number decides whose reply counts, and an in-flight count drives the loading
 * flag.
 */
#include "chat/forum_pending_service.h"

#include "api/ov_api_client.h"
#include "base/while_alive.h"
#include "chat/notification_service.h"
#include "chat/session_foundation.h"
#include "session/auth_state.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcForumPending, "ForumPendingService")

ForumPendingService::ForumPendingService(const SessionFoundation& foundation, NotificationService& notifications)
    : m_auth(foundation.auth), m_api(foundation.api), m_notifications(notifications),
      m_schedule(foundation.auth, notifications, foundation.clock, [this] { refresh(); })
{}

ForumPendingService::~ForumPendingService() = default;

void ForumPendingService::setPendingCount(int count)
{
    count = std::max(count, 0);
    if (count == m_pendingCount) return;
    m_pendingCount = count;
    Q_EMIT changed();
}

void ForumPendingService::startWatching()
{
    // Connects once; a repeated call only syncs the polling and refreshes again.
    if (!m_listener)
        m_listener =
            connect(&m_notifications.inbox(), &NotificationInbox::changed, this, &ForumPendingService::onFeedChanged);
    m_schedule.syncFallback();
    refresh();
}

void ForumPendingService::stopWatching()
{
    m_schedule.stop();
    disconnect(m_listener);
    m_listener = {};
}

QCoro::Task<void> ForumPendingService::refresh()
{
    // Taken before the sign-in check, so that even a refresh ending there outdates replies still
    // under way: reply 1 can't overwrite the 0 set by refresh 2.
    const quint64 sequence = ++m_sequence;
    const AuthState& auth = m_auth;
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
    // Ends here if the session ended meanwhile.
    const ApiResult<QList<PendingForumApproval>> queue =
        co_await whileAlive(this, m_api.forums().getApprovingForumList(*uid, *password));
    const bool failed = !queue.ok();
    if (failed)
        qCCritical(lcForumPending) << "ForumPendingService.refresh failed" << qUtf8Printable(queue.error().message);
    else
        count = int(queue->size());
    m_inFlight = std::max(0, m_inFlight - 1);
    // A reply older than the newest refresh says nothing about the queue now.
    if (sequence == m_sequence) {
        // A failure sets only the error; the last known count stays.
        if (count) {
            m_pendingCount = *count;
            m_error.reset();
        } else if (failed) {
            m_error = QStringLiteral("loadFailed");
        }
    }
    // Outdated replies are counted down too: with two requests under way, the first to finish
    // leaves 1, so loading stays true.
    m_isLoading = m_inFlight > 0;
    Q_EMIT changed();
}

void ForumPendingService::onFeedChanged()
{
    // Comes before the early return, since polling must follow the feed's state even with no forum
    // notifications.
    m_schedule.syncFallback();
    const QList<NotificationInfo> forum = m_notifications.inbox().forumNotifications();
    if (forum.isEmpty()) return;
    const bool reviewPending = std::any_of(forum.cbegin(), forum.cend(), [](const NotificationInfo& notification) {
        return notification.event == u"forum.review.pending";
    });
    // Tests the whole list, not what changed: while a pending review stays listed, each inbox
    // change pushes the refresh back.
    if (reviewPending) m_schedule.debounce();
}
