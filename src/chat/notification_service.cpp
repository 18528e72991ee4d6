#include "chat/notification_service.h"

#include "api/ov_api_client.h"
#include "base/seam_default.h"
#include "chat/chat_ws_event.h"
#include "chat/chat_ws_service.h"
#include "chat/feed_conversation_list.h"
#include "chat/notification_presenter.h"
#include "models/settings_service.h"
#include "session/auth_state.h"
#include "storage/notification_local_store.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>

Q_LOGGING_CATEGORY(lcNotificationService, "NotificationService")

namespace {

// Stateless; one for the life of the process so a write can outlive its caller.
const NotificationLocalStore kCache;

bool isEssenceEvent(const QString& event)
{
    return event == u"group.essence.add" || event == u"group.essence.remove";
}

double nowSeconds()
{
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// identity key | read time | locked: two lists with the same signatures hold the same content.
QString signatureOf(const NotificationInfo& n)
{
    const QString readAt = n.readAt ? QString::number(*n.readAt, 'g', 17) : QString();
    return n.identityKey() + u'|' + readAt + u'|' + (n.locked ? u"true" : u"false");
}

bool sameContent(const QList<NotificationInfo>& a, const QList<NotificationInfo>& b)
{
    if (a.size() != b.size()) return false;
    QSet<QString> left;
    QSet<QString> right;
    for (const auto& n : a)
        left.insert(signatureOf(n));
    for (const auto& n : b)
        right.insert(signatureOf(n));
    return left == right;
}

} // namespace

NotificationService& NotificationService::instance()
{
    static NotificationService service;
    return service;
}

NotificationService::NotificationService()
{
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(kPollIntervalMs);
    connect(m_pollTimer, &QTimer::timeout, this, [this] { fetchNotifications(); });

    m_persistTimer = new QTimer(this);
    m_persistTimer->setSingleShot(true);
    m_persistTimer->setInterval(kPersistDelayMs);
    connect(m_persistTimer, &QTimer::timeout, this, [this] {
        if (m_persistScope) kCache.save(m_persistScope->baseUrl, m_persistScope->uid, m_notifications);
    });
}

bool NotificationService::isAnsweredFriendEvent(const NotificationInfo& n) const
{
    if (!n.isFriendEvent()) return false;
    const auto sender = n.senderUid();
    return sender && m_answeredSenders.contains(*sender);
}

std::optional<NotificationService::Credentials> NotificationService::credentials()
{
    auto& auth = AuthState::instance();
    const auto uid = auth.uid();
    const auto password = auth.password();
    if (!uid || !password) return std::nullopt;
    return Credentials{*uid, *password};
}

// ---------------------------------------------------------------- views

QList<NotificationInfo> NotificationService::forumNotifications() const
{
    return heldWhere([](const NotificationInfo& n) { return n.isForumEvent(); });
}

QList<NotificationInfo> NotificationService::systemNotifications() const
{
    return heldWhere([](const NotificationInfo& n) {
        return !n.isMessageEvent() && !n.isFriendEvent() && !n.isForumEvent() && !n.isGroupEvent();
    });
}

QList<NotificationInfo> NotificationService::inviteNotifications() const
{
    return heldWhere([this](const NotificationInfo& n) {
        return n.isInviteEvent() && !m_handledInvitations.contains(n.identityKey()) && !isAnsweredFriendEvent(n);
    });
}

QList<NotificationInfo> NotificationService::friendNotifications() const
{
    return heldWhere([this](const NotificationInfo& n) { return n.isFriendEvent() && !isAnsweredFriendEvent(n); });
}

QList<NotificationInfo> NotificationService::announcementNotifications() const
{
    return heldWhere([](const NotificationInfo& n) { return n.isAnnouncementEvent(); });
}

QList<NotificationInfo> NotificationService::heldWhere(const std::function<bool(const NotificationInfo&)>& keep) const
{
    QList<NotificationInfo> out;
    std::copy_if(m_notifications.cbegin(), m_notifications.cend(), std::back_inserter(out), keep);
    return out;
}

int NotificationService::categoryUnreadCount(const QList<NotificationInfo>& list)
{
    return static_cast<int>(std::count_if(list.cbegin(), list.cend(), [](const auto& n) { return !n.readAt; }));
}

QList<qint64> NotificationService::unreadNotificationIds(const QList<NotificationInfo>& list)
{
    QList<qint64> ids;
    for (const auto& n : list) {
        if (!n.readAt && n.id > 0) ids.append(n.id);
    }
    return ids;
}

int NotificationService::applyReadAtByIds(QList<NotificationInfo>& list, const QList<qint64>& ids, double readAt)
{
    const QSet<qint64> wanted(ids.cbegin(), ids.cend());
    int changed = 0;
    for (auto& n : list) {
        if (!n.readAt && wanted.contains(n.id)) {
            n.readAt = readAt;
            ++changed;
        }
    }
    return changed;
}

QString NotificationService::scopedPreferenceKey(const QString& baseUrl, qint64 uid)
{
    const QUrl url(baseUrl);
    const int defaultPort = url.scheme() == u"https" ? 443 : 80;
    return QStringLiteral("notif_last_fetch_time:%1://%2:%3:%4")
        .arg(url.scheme(), url.host())
        .arg(url.port(defaultPort))
        .arg(uid);
}

// ---------------------------------------------------------------- lifecycle

void NotificationService::startPolling()
{
    m_pollTimer->stop();
    if (m_firstLoad || m_needsFullQuery) {
        if (m_presenter) m_presenter->suppressInAppBanners();
    }
    auto& ws = ChatWsService::instance();
    if (!m_wsSubscription) {
        m_wsSubscription = connect(&ws, &ChatWsService::eventReceived, this, &NotificationService::_onWsEvent);
    }
    if (!m_wsStateListener) {
        m_wsStateListener = connect(&ws, &ChatWsService::changed, this, &NotificationService::onWsStateChanged);
        m_lastSocketAuthenticated = ws.isAuthenticated();
    }
    fetchOnceSocketSettled();
    syncPollTimer();
}

QCoro::Task<void> NotificationService::fetchOnceSocketSettled()
{
    // A notification sent before the socket is up is in this fetch, one sent
    // after is pushed: the socket has nothing to catch up.
    QPointer<NotificationService> self(this);
    const int turn = ++m_firstFetchTurn;
    m_firstFetchWaiting = true;
    co_await ChatWsService::instance().attemptSettled();
    if (!self || turn != m_firstFetchTurn) co_return;
    m_firstFetchWaiting = false;
    if (!m_wsStateListener) co_return; // stopped meanwhile
    co_await fetchNotifications();
}

void NotificationService::stopPolling()
{
    m_pollTimer->stop();
    m_persistTimer->stop();
    disconnect(m_wsSubscription);
    disconnect(m_wsStateListener);
    m_wsSubscription = {};
    m_wsStateListener = {};
    m_lastSocketAuthenticated = false;
    ++m_firstFetchTurn;
    m_firstFetchWaiting = false;
    m_fetchAgain = false;
    m_presentedPunishments.clear();
}

bool NotificationService::isPollTimerRunning() const
{
    return m_pollTimer->isActive();
}

void NotificationService::syncPollTimer()
{
    if (ChatWsService::instance().isAuthenticated()) {
        if (m_pollTimer->isActive()) {
            m_pollTimer->stop();
            qCInfo(lcNotificationService) << "NotificationService: WS authenticated, polling paused";
        }
    } else if (!m_pollTimer->isActive()) {
        m_pollTimer->start();
    }
}

void NotificationService::onWsStateChanged()
{
    const bool hadTimer = m_pollTimer->isActive();
    const bool wasAuthenticated = m_lastSocketAuthenticated;
    m_lastSocketAuthenticated = ChatWsService::instance().isAuthenticated();
    syncPollTimer();
    if (m_pollTimer->isActive() && !hadTimer)
        qCInfo(lcNotificationService) << "NotificationService: WS offline, polling resumed";
    if (m_lastSocketAuthenticated && !wasAuthenticated) {
        // The first fetch has not gone out yet: it does so now and catches up.
        if (m_firstFetchWaiting) return;
        qCInfo(lcNotificationService) << "NotificationService: WS re-authenticated, catching up";
        // A fetch under way may have been answered before the socket was up.
        if (m_isLoading) m_fetchAgain = true;
        fetchNotifications();
    }
}

void NotificationService::resetForTests()
{
    stopPolling();
    m_notifications.clear();
    m_unreadCount = 0;
    m_isLoading = false;
    m_hasMore = true;
    m_isLoadingMore = false;
    m_error.reset();
    m_scope.reset();
    m_lastFetchTime = 0;
    m_needsFullQuery = true;
    m_forcedFullQuery = true;
    m_firstLoad = true;
    m_answeredSenders.clear();
    m_handledInvitations.clear();
}

// ---------------------------------------------------------------- loading

QSet<QString> NotificationService::heldKeys() const
{
    QSet<QString> keys;
    for (const auto& n : m_notifications)
        keys.insert(n.identityKey());
    return keys;
}

void NotificationService::sortNewestFirst()
{
    std::stable_sort(m_notifications.begin(), m_notifications.end(),
                     [](const auto& a, const auto& b) { return a.timeStamp > b.timeStamp; });
}

void NotificationService::publishEssence(const NotificationInfo& n)
{
    if (!isEssenceEvent(n.event)) return;
    if (const auto gid = n.groupEventGid()) Q_EMIT essenceChanged(*gid);
}

void NotificationService::applyCatchUpSideEffects(const NotificationInfo& n)
{
    if (!m_conversations) reportSeamDefault("FeedConversationList", "applyCatchUpSideEffects");
    if (n.event == u"friend.accepted") {
        if (const auto sender = n.senderUid(); sender && m_conversations) m_conversations->addFriendToContacts(*sender);
    } else if (n.event == u"friend.request" || n.event == u"group.invited" || n.event == u"group.join.approved") {
        if (m_conversations) m_conversations->loadContactsAndRooms();
    } else if (n.event == u"group.left" || n.event == u"group.member.removed" || n.event == u"group.deleted") {
        if (const auto gid = n.groupEventGid(); gid && m_conversations)
            m_conversations->removeRoom(u'G' + QString::number(*gid));
        if (m_conversations) m_conversations->loadContactsAndRooms();
    }
}

QCoro::Task<void> NotificationService::fetchNotifications()
{
    const auto creds = credentials();
    if (!creds || m_isLoading) co_return;
    QPointer<NotificationService> self(this);

    const QString baseUrl = co_await OvApiClient::instance().transport().getBaseUrl();
    if (!self) co_return;
    const Scope scope{creds->uid, baseUrl};
    if (!isCurrentScope(scope)) {
        m_scope = scope;
        m_notifications.clear();
        m_answeredSenders.clear();
        m_handledInvitations.clear();
        m_forcedFullQuery = true;
        m_firstLoad = true;
        m_lastFetchTime = SettingsService::instance().getValue<double>(scopedPreferenceKey(baseUrl, scope.uid), 0.0);
        m_needsFullQuery = m_lastFetchTime == 0;
        co_await loadLocalCache(scope);
        if (!self) co_return;
    }
    if (m_isLoading) co_return;

    m_isLoading = true;
    m_error.reset();
    try {
        const bool full = m_forcedFullQuery || m_needsFullQuery;
        m_forcedFullQuery = false;
        std::optional<QList<NotificationInfo>> result;
        auto& api = OvApiClient::instance();
        if (full || m_lastFetchTime <= 0) {
            result = co_await api.notifications().queryAllNotifications(creds->uid, creds->password);
        } else {
            result = co_await api.notifications().queryNotificationsAfter(creds->uid, creds->password, m_lastFetchTime);
        }
        if (!self) co_return;
        if (!isCurrentScope(scope)) {
            // The session or the server changed meanwhile: this reply belongs to another scope.
        } else if (!result) {
            qCWarning(lcNotificationService) << "NotificationService: fetch failed, keep local cache";
        } else {
            qCInfo(lcNotificationService).noquote()
                << QStringLiteral("NotificationService: fetched %1 notifications").arg(result->size());
            if (full) {
                m_needsFullQuery = false;
                m_hasMore = result->size() >= kFullPageSize;
                if (!sameContent(*result, m_notifications)) {
                    m_notifications = *result;
                    sortNewestFirst();
                }
            } else if (!result->isEmpty()) {
                m_needsFullQuery = false;
                QSet<QString> keys = heldKeys();
                for (const auto& n : std::as_const(*result)) {
                    const QString key = n.identityKey();
                    if (keys.contains(key)) continue;
                    keys.insert(key);
                    publishEssence(n);
                    m_notifications.append(n);
                    applyCatchUpSideEffects(n);
                }
                sortNewestFirst();
                if (m_notifications.size() > kCatchUpLimit) m_notifications.resize(kCatchUpLimit);
            }
            presentPunishments(*result);
            schedulePersist();
            m_needsFullQuery = false;
            m_firstLoad = false;
            double newest = m_lastFetchTime;
            for (const auto& n : std::as_const(*result))
                newest = std::max(newest, n.timeStamp);
            saveFetchTime(scope, newest);
            co_await refreshUnreadCount(scope);
            if (!self) co_return;
            m_error.reset();
        }
    } catch (const std::exception& e) {
        if (!self) co_return;
        qCCritical(lcNotificationService) << "NotificationService.fetchNotifications failed" << e.what();
        m_error = QStringLiteral("loadFailed");
    }
    m_isLoading = false;
    Q_EMIT changed();
    if (m_fetchAgain) {
        m_fetchAgain = false;
        fetchNotifications();
    }
}

QCoro::Task<void> NotificationService::loadLocalCache(Scope scope)
{
    QPointer<NotificationService> self(this);
    const QList<NotificationInfo> cached = co_await kCache.load(scope.baseUrl, scope.uid);
    if (!self || cached.isEmpty() || !isCurrentScope(scope)) co_return;
    QSet<QString> keys = heldKeys();
    for (const auto& n : cached) {
        const QString key = n.identityKey();
        if (keys.contains(key)) continue;
        keys.insert(key);
        m_notifications.append(n);
    }
    sortNewestFirst();
    Q_EMIT changed();
}

QCoro::Task<void> NotificationService::forceRefresh()
{
    m_needsFullQuery = true;
    m_forcedFullQuery = true;
    m_isLoading = false;
    m_notifications.clear();
    m_answeredSenders.clear();
    m_lastFetchTime = 0;
    co_await fetchNotifications();
}

QCoro::Task<bool> NotificationService::loadMoreNotifications()
{
    const auto creds = credentials();
    if (m_isLoadingMore || !m_hasMore || !creds || m_notifications.isEmpty()) co_return false;
    QPointer<NotificationService> self(this);
    const double oldest = m_notifications.last().timeStamp; // the held list is kept newest first

    const QString baseUrl = co_await OvApiClient::instance().transport().getBaseUrl();
    if (!self) co_return false;
    const Scope scope{creds->uid, baseUrl};
    if (!isCurrentScope(scope)) co_return false;

    m_isLoadingMore = true;
    Q_EMIT changed();
    const auto result =
        co_await OvApiClient::instance().notifications().queryNotificationsBefore(creds->uid, creds->password, oldest);
    if (!self) co_return false;
    m_isLoadingMore = false;
    if (!isCurrentScope(scope)) co_return false;
    if (!result) {
        Q_EMIT changed();
        co_return false;
    }
    if (result->isEmpty()) {
        m_hasMore = false;
        Q_EMIT changed();
        co_return false;
    }
    QSet<QString> keys = heldKeys();
    int added = 0;
    for (const auto& n : *result) {
        const QString key = n.identityKey();
        if (keys.contains(key)) continue;
        keys.insert(key);
        m_notifications.append(n);
        ++added;
    }
    sortNewestFirst();
    if (result->size() < kOlderPageSize) m_hasMore = false;
    qCInfo(lcNotificationService).noquote()
        << QStringLiteral("NotificationService: loaded %1 older notifications").arg(added);
    schedulePersist();
    Q_EMIT changed();
    co_return added > 0;
}

void NotificationService::saveFetchTime(const Scope& scope, double time)
{
    if (!isCurrentScope(scope) || time <= m_lastFetchTime) return;
    m_lastFetchTime = time;
    SettingsService::instance().setValue(scopedPreferenceKey(scope.baseUrl, scope.uid), time);
}

QCoro::Task<void> NotificationService::refreshUnreadCount(Scope scope)
{
    const auto creds = credentials();
    if (!creds) co_return;
    QPointer<NotificationService> self(this);
    const QString baseUrl = co_await OvApiClient::instance().transport().getBaseUrl();
    if (!self) co_return;
    const qint64 count =
        co_await OvApiClient::instance().notifications().unreadNotificationCount(creds->uid, creds->password);
    if (!self) co_return;
    if (credentials() == creds && isCurrentScope(scope) && scope == Scope{creds->uid, baseUrl}) {
        m_unreadCount = static_cast<int>(std::max<qint64>(0, count));
    }
}

void NotificationService::presentPunishments(const QList<NotificationInfo>& result)
{
    for (const auto& n : result) {
        if (!n.event.startsWith(u"punishment.") || n.readAt) continue;
        const QString key = n.identityKey();
        if (m_presentedPunishments.contains(key)) continue;
        m_presentedPunishments.insert(key);
        if (m_presenter) m_presenter->presentUrgent(AppNotification::fromNotificationInfo(n));
    }
}

void NotificationService::schedulePersist()
{
    if (!m_scope) return;
    // The write goes to the scope of when it was scheduled, even after a scope change.
    m_persistScope = m_scope;
    m_persistTimer->start();
}

// ---------------------------------------------------------------- pushes

void NotificationService::_onWsEvent(const ChatWsEvent& event)
{
    if (event.type != u"NOTIFICATION.NEW") return;
    NotificationInfo n;
    try {
        n = NotificationInfo::fromServerJson(event.data);
    } catch (const std::exception& e) {
        qCWarning(lcNotificationService) << "NotificationService: unreadable pushed notification" << e.what();
        return;
    }
    if (heldKeys().contains(n.identityKey())) return;
    if (isEssenceEvent(n.event)) {
        if (const auto gid = n.groupEventGid()) {
            Q_EMIT essenceChanged(*gid);
            const int level = m_conversations ? m_conversations->roomNotifyLevel(u'G' + QString::number(*gid)) : 0;
            if (level != 0) return;
        }
    }
    m_notifications.append(n);
    sortNewestFirst();
    presentNotification(n);
    ++m_unreadCount;
    Q_EMIT changed();
}

void NotificationService::presentNotification(const NotificationInfo& n)
{
    if (!m_presenter) {
        reportSeamDefault("NotificationPresenter", "present");
        return;
    }
    AppNotification app = AppNotification::fromNotificationInfo(n);
    if (app.avatarUrl && app.avatarUrl->startsWith(u'/') && m_scope) {
        app = app.copyWith(m_scope->baseUrl + *app.avatarUrl);
    }
    m_presenter->present(app);
}

// ---------------------------------------------------------------- read and delete

QCoro::Task<bool> NotificationService::markCategoryRead(QList<NotificationInfo> list)
{
    const auto creds = credentials();
    const QList<qint64> ids = unreadNotificationIds(list);
    if (!creds || ids.isEmpty()) co_return false;
    QPointer<NotificationService> self(this);
    auto& api = OvApiClient::instance();
    const QString baseUrl = co_await api.transport().getBaseUrl();
    if (!self) co_return false;
    const Scope scope{creds->uid, baseUrl};
    if (!isCurrentScope(scope)) co_return false;
    const bool ok = co_await api.notifications().markNotificationsRead(creds->uid, creds->password, ids);
    if (!self || !ok) co_return false;
    const QString baseUrlAfter = co_await api.transport().getBaseUrl();
    if (!self) co_return true;
    if (credentials() == creds && isCurrentScope(scope) && baseUrlAfter == baseUrl) {
        const int changedCount = applyReadAtByIds(m_notifications, ids, nowSeconds());
        m_unreadCount = std::max(0, m_unreadCount - changedCount);
        Q_EMIT changed();
        schedulePersist();
        co_await refreshUnreadCount(scope);
        if (!self) co_return true;
        Q_EMIT changed();
    }
    co_return true;
}

QCoro::Task<bool> NotificationService::markReadFor(NotificationInfo notification)
{
    QList<NotificationInfo> one{std::move(notification)};
    co_return co_await markCategoryRead(std::move(one));
}

QCoro::Task<bool> NotificationService::markForumRead()
{
    co_return co_await markCategoryRead(forumNotifications());
}

QCoro::Task<bool> NotificationService::markInviteRead()
{
    co_return co_await markCategoryRead(inviteNotifications());
}

QCoro::Task<bool> NotificationService::markFriendRead()
{
    co_return co_await markCategoryRead(friendNotifications());
}

QCoro::Task<bool> NotificationService::markSystemRead()
{
    co_return co_await markCategoryRead(systemNotifications());
}

QCoro::Task<bool> NotificationService::markAnnouncementRead()
{
    co_return co_await markCategoryRead(announcementNotifications());
}

QCoro::Task<bool> NotificationService::deleteFor(NotificationInfo notification)
{
    const auto creds = credentials();
    if (!creds || notification.id <= 0 || notification.locked) co_return false;
    const auto it = std::find_if(m_notifications.cbegin(), m_notifications.cend(),
                                 [&](const auto& n) { return n.id == notification.id; });
    if (it == m_notifications.cend()) co_return false;
    const NotificationInfo removed = *it;
    const bool wasUnread = !it->readAt;
    const std::optional<Scope> scope = m_scope;
    m_notifications.erase(it);
    if (wasUnread) m_unreadCount = std::max(0, m_unreadCount - 1);
    Q_EMIT changed();
    schedulePersist();

    QPointer<NotificationService> self(this);
    const QList<qint64> ids{notification.id};
    const bool ok =
        co_await OvApiClient::instance().notifications().deleteNotificationsByIds(creds->uid, creds->password, ids);
    if (!self) co_return ok;
    if (!ok) {
        // The server still holds it, and a catch-up would not bring it back:
        // put the entry and its unread mark back in this scope.
        const QString key = removed.identityKey();
        if (m_scope == scope && !heldKeys().contains(key)) {
            m_notifications.append(removed);
            sortNewestFirst();
            if (wasUnread) ++m_unreadCount;
            schedulePersist();
            Q_EMIT changed();
        }
        co_await fetchNotifications();
        if (self) Q_EMIT changed();
    }
    co_return ok;
}

void NotificationService::removeHeld(const QString& identityKey)
{
    m_notifications.removeIf([&](const auto& n) { return n.identityKey() == identityKey; });
}

// ---------------------------------------------------------------- answers

QCoro::Task<bool> NotificationService::acceptFriendRequest(NotificationInfo notification)
{
    co_return co_await handleFriendResponse(std::move(notification), QStringLiteral("allow"));
}

QCoro::Task<bool> NotificationService::rejectFriendRequest(NotificationInfo notification)
{
    co_return co_await handleFriendResponse(std::move(notification), QStringLiteral("reject"));
}

QCoro::Task<bool> NotificationService::handleFriendResponse(NotificationInfo notification, QString stat)
{
    const auto creds = credentials();
    const auto sender = notification.senderUid();
    if (!creds || !sender) co_return false;
    QPointer<NotificationService> self(this);
    auto& api = OvApiClient::instance();
    const bool ok = co_await api.users().dealFriendShip(creds->uid, creds->password, *sender, stat);
    qCInfo(lcNotificationService).noquote()
        << QStringLiteral("NotificationService._handleFriendResponse: stat=%1, senderUid=%2, "
                          "success=%3")
               .arg(stat)
               .arg(*sender)
               .arg(ok ? u"true" : u"false");
    if (!self || !ok) co_return ok;
    m_answeredSenders.insert(*sender);
    removeHeld(notification.identityKey());
    if (notification.id > 0) {
        const QList<qint64> ids{notification.id};
        api.notifications().markNotificationsRead(creds->uid, creds->password, ids);
    }
    Q_EMIT changed();
    if (stat == u"allow") {
        qCInfo(lcNotificationService).noquote()
            << QStringLiteral("NotificationService._handleFriendResponse: calling addFriendToContacts(%1)")
                   .arg(*sender);
        if (m_conversations) m_conversations->addFriendToContacts(*sender);
    }
    co_return ok;
}

QCoro::Task<bool> NotificationService::handleGroupJoinRequest(NotificationInfo notification, bool approve)
{
    const auto creds = credentials();
    const auto rid = notification.groupRequestRid();
    if (!creds || !rid) co_return false;
    QPointer<NotificationService> self(this);
    const bool ok =
        co_await OvApiClient::instance().groups().handleJoinRequest(creds->uid, creds->password, *rid, approve);
    if (!self || !ok) co_return ok;
    m_handledInvitations.insert(notification.identityKey());
    removeHeld(notification.identityKey());
    Q_EMIT changed();
    if (approve && m_conversations) m_conversations->loadContactsAndRooms();
    co_return ok;
}
