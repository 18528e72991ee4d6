/*
 * Drives the inbox from two signals of the real-time connection: one delivers events, the other
 * tells of state changes. Starting subscribes to both and launches a first fetch that waits for
 * the socket; stopping undoes this and invalidates a fetch still waiting. Each state change sets
 * the poll timer to match the socket, and a change from down to up triggers a catch-up. A pushed
 * event is parsed, checked for duplicates, shown and then added to the inbox.
 */
#include "chat/notification_live_feed.h"

#include "chat/chat_ws_event.h"
#include "chat/chat_ws_service.h"
#include "chat/notification_dispatch.h"
#include "chat/notification_inbox.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <exception>

Q_LOGGING_CATEGORY(lcNotificationLiveFeed, "NotificationLiveFeed")

NotificationLiveFeed::NotificationLiveFeed(ChatWsService& ws, NotificationInbox& inbox, NotificationDispatch& dispatch,
                                           QObject* parent)
    : QObject(parent), m_ws(ws), m_inbox(inbox), m_dispatch(dispatch)
{
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(kPollIntervalMs);
    connect(m_pollTimer, &QTimer::timeout, this, [this] { m_inbox.fetchNotifications(); });
}

void NotificationLiveFeed::startPolling()
{
    m_pollTimer->stop();
    if (m_inbox.awaitsFullLoad()) m_dispatch.suppressInAppBanners();
    ChatWsService& ws = m_ws;
    // The connection handles double as "already subscribed" marks: a second start without a stop
    // would otherwise deliver each event twice.
    if (!m_wsSubscription) {
        m_wsSubscription = connect(&ws, &ChatWsService::eventReceived, this, &NotificationLiveFeed::_onWsEvent);
    }
    if (!m_wsStateListener) {
        m_wsStateListener = connect(&ws, &ChatWsService::changed, this, &NotificationLiveFeed::onWsStateChanged);
        // Seeded with the present state, so a socket that is already up is not taken for one that
        // just came back.
        m_lastSocketAuthenticated = ws.isAuthenticated();
    }
    fetchOnceSocketSettled();
    syncPollTimer();
}

QCoro::Task<void> NotificationLiveFeed::fetchOnceSocketSettled()
{
    // A notification sent before the socket is up is in this fetch, one sent
    // after is pushed: the socket has nothing to catch up.
    QPointer<NotificationLiveFeed> self(this);
    // Each start or stop raises the turn, which ends older waits. Start, stop, start gives 1, 2,
    // 3: the first wait resumes holding 1, differs from 3 and leaves the flag to its successor.
    const int turn = ++m_firstFetchTurn;
    m_firstFetchWaiting = true;
    co_await m_ws.attemptSettled();
    // The pointer is tested first, since the members are gone if the feed was destroyed during the
    // wait.
    if (!self || turn != m_firstFetchTurn) co_return;
    m_firstFetchWaiting = false;
    if (!m_wsStateListener) co_return; // stopped meanwhile
    co_await m_inbox.fetchNotifications();
}

void NotificationLiveFeed::stopPolling()
{
    m_pollTimer->stop();
    m_inbox.pause();
    disconnect(m_wsSubscription);
    disconnect(m_wsStateListener);
    m_wsSubscription = {};
    m_wsStateListener = {};
    m_lastSocketAuthenticated = false;
    ++m_firstFetchTurn;
    m_firstFetchWaiting = false;
    m_dispatch.forgetPresentedPunishments();
}

bool NotificationLiveFeed::isPollTimerRunning() const
{
    return m_pollTimer->isActive();
}

void NotificationLiveFeed::syncPollTimer()
{
    if (m_ws.isAuthenticated()) {
        if (m_pollTimer->isActive()) {
            m_pollTimer->stop();
            qCInfo(lcNotificationLiveFeed) << "NotificationService: WS authenticated, polling paused";
        }
    } else if (!m_pollTimer->isActive()) {
        // Only an idle timer is started: starting a running one would begin its interval again,
        // and frequent state changes could put the poll off indefinitely.
        m_pollTimer->start();
    }
}

void NotificationLiveFeed::onWsStateChanged()
{
    const bool hadTimer = m_pollTimer->isActive();
    const bool wasAuthenticated = m_lastSocketAuthenticated;
    m_lastSocketAuthenticated = m_ws.isAuthenticated();
    syncPollTimer();
    if (m_pollTimer->isActive() && !hadTimer)
        qCInfo(lcNotificationLiveFeed) << "NotificationService: WS offline, polling resumed";
    if (m_lastSocketAuthenticated && !wasAuthenticated) {
        // The first fetch has not gone out yet: it does so now and catches up.
        if (m_firstFetchWaiting) return;
        qCInfo(lcNotificationLiveFeed) << "NotificationService: WS re-authenticated, catching up";
        m_inbox.catchUp();
    }
}

void NotificationLiveFeed::_onWsEvent(const ChatWsEvent& event)
{
    if (event.type != u"NOTIFICATION.NEW") return;
    NotificationInfo n;
    // An unreadable push is logged and dropped here, as an exception must not leave a slot.
    try {
        n = NotificationInfo::fromServerJson(event.data);
    } catch (const std::exception& e) {
        qCWarning(lcNotificationLiveFeed) << "NotificationService: unreadable pushed notification" << e.what();
        return;
    }
    if (m_inbox.holds(n.identityKey())) return;
    if (m_dispatch.publishPushedEssence(n)) return;
    // Shown, then held and counted as unread in one change for the feed's listeners.
    std::optional<QString> baseUrl;
    if (const auto scope = m_inbox.scope()) baseUrl = scope->baseUrl;
    m_dispatch.present(n, baseUrl);
    m_inbox.addPushed(n);
}
