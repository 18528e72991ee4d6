/*
 * Holds the account's notifications, newest first, and merges cached and fetched entries into that
 * one list by identity key. A scope, the pair of uid and base URL, ties the list to an account and
 * a server; after a wait the loaders compare it again and drop a reply that belongs elsewhere.
 * fetchNotifications sets the scope up, so loading older pages works only after it has run. Newly
 * fetched entries go to the dispatch for their effects outside the feed, and edits signal
 * changed() so that the views, which are filtered copies, are read again.
 */
#include "chat/notification_inbox.h"

#include "api/ov_api_client.h"
#include "chat/notification_dispatch.h"
#include "models/settings_service.h"
#include "session/auth_state.h"
#include "storage/notification_local_store.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>

Q_LOGGING_CATEGORY(lcNotificationInbox, "NotificationInbox")

namespace {

// Stateless; one for the life of the process so a write can outlive its caller.
const NotificationLocalStore kInboxCache;

// identity key | read time | locked: two lists with the same signatures hold the same content.
QString inboxSignatureOf(const NotificationInfo& n)
{
    // 17 significant digits are enough to tell any two doubles apart, so a changed read time
    // always changes the signature. An unread entry has an empty middle part.
    const QString readAt = n.readAt ? QString::number(*n.readAt, 'g', 17) : QString();
    return n.identityKey() + u'|' + readAt + u'|' + (n.locked ? u"true" : u"false");
}

bool sameInboxContent(const QList<NotificationInfo>& a, const QList<NotificationInfo>& b)
{
    // The sets ignore order and repeated signatures, so the sizes are compared first: lists of 3
    // and 2 entries differ even if one signature occurs twice.
    if (a.size() != b.size()) return false;
    QSet<QString> left;
    QSet<QString> right;
    for (const auto& n : a)
        left.insert(inboxSignatureOf(n));
    for (const auto& n : b)
        right.insert(inboxSignatureOf(n));
    return left == right;
}

} // namespace

NotificationInbox::NotificationInbox(NotificationDispatch& dispatch, QObject* parent)
    : QObject(parent), m_dispatch(dispatch)
{
    m_persistTimer = new QTimer(this);
    m_persistTimer->setSingleShot(true);
    m_persistTimer->setInterval(kPersistDelayMs);
    // The list is read when the timer fires, not when it was started, so one write covers a whole
    // run of edits.
    connect(m_persistTimer, &QTimer::timeout, this, [this] {
        if (m_persistScope) kInboxCache.save(m_persistScope->baseUrl, m_persistScope->uid, m_notifications);
    });
}

std::optional<NotificationInbox::Credentials> NotificationInbox::credentials()
{
    auto& auth = AuthState::instance();
    const auto uid = auth.uid();
    const auto password = auth.password();
    // Both parts are needed for a server call; with one missing the callers treat the user as
    // signed out and do nothing.
    if (!uid || !password) return std::nullopt;
    return Credentials{*uid, *password};
}

bool NotificationInbox::isAnsweredFriendEvent(const NotificationInfo& n) const
{
    if (!n.isFriendEvent()) return false;
    const auto sender = n.senderUid();
    // A friend event without a sender is never taken as answered, since there is no uid to look
    // up.
    return sender && m_answeredSenders.contains(*sender);
}

// ---------------------------------------------------------------- views

QList<NotificationInfo> NotificationInbox::forumNotifications() const
{
    return heldWhere([](const NotificationInfo& n) { return n.isForumEvent(); });
}

// The category for what is left over: an entry that is no message, friend, forum or group event
// lands here, so an event of an unknown kind is still shown.
QList<NotificationInfo> NotificationInbox::systemNotifications() const
{
    return heldWhere([](const NotificationInfo& n) {
        return !n.isMessageEvent() && !n.isFriendEvent() && !n.isForumEvent() && !n.isGroupEvent();
    });
}

// Two memories hide entries here: invitations handled by key, and friend events by sender. They
// keep an answered request out of sight even if a later fetch brings it back while the memory
// lasts.
QList<NotificationInfo> NotificationInbox::inviteNotifications() const
{
    return heldWhere([this](const NotificationInfo& n) {
        return n.isInviteEvent() && !m_handledInvitations.contains(n.identityKey()) && !isAnsweredFriendEvent(n);
    });
}

QList<NotificationInfo> NotificationInbox::friendNotifications() const
{
    return heldWhere([this](const NotificationInfo& n) { return n.isFriendEvent() && !isAnsweredFriendEvent(n); });
}

QList<NotificationInfo> NotificationInbox::announcementNotifications() const
{
    return heldWhere([](const NotificationInfo& n) { return n.isAnnouncementEvent(); });
}

// Returns copies in the order of the held list, so the views are newest first as well. Changing a
// returned list does not change the inbox.
QList<NotificationInfo> NotificationInbox::heldWhere(const std::function<bool(const NotificationInfo&)>& keep) const
{
    QList<NotificationInfo> out;
    std::copy_if(m_notifications.cbegin(), m_notifications.cend(), std::back_inserter(out), keep);
    return out;
}

int NotificationInbox::categoryUnreadCount(const QList<NotificationInfo>& list)
{
    return static_cast<int>(std::count_if(list.cbegin(), list.cend(), [](const auto& n) { return !n.readAt; }));
}

QList<qint64> NotificationInbox::unreadNotificationIds(const QList<NotificationInfo>& list)
{
    QList<qint64> ids;
    for (const auto& n : list) {
        // Entries without a positive id cannot be named to the server, so this list can be shorter
        // than categoryUnreadCount() says.
        if (!n.readAt && n.id > 0) ids.append(n.id);
    }
    return ids;
}

int NotificationInbox::applyReadAtByIds(QList<NotificationInfo>& list, const QList<qint64>& ids, double readAt)
{
    const QSet<qint64> wanted(ids.cbegin(), ids.cend());
    int changed = 0;
    for (auto& n : list) {
        // An entry that is already read keeps its first read time and is not counted, so the
        // result is the number by which the unread count may drop.
        if (!n.readAt && wanted.contains(n.id)) {
            n.readAt = readAt;
            ++changed;
        }
    }
    return changed;
}

QString NotificationInbox::scopedPreferenceKey(const QString& baseUrl, qint64 uid)
{
    const QUrl url(baseUrl);
    // A URL without a port gets a default one, so an https server written with or without 443
    // shares one key and therefore one stored fetch time.
    const int defaultPort = url.scheme() == u"https" ? 443 : 80;
    return QStringLiteral("notif_last_fetch_time:%1://%2:%3:%4")
        .arg(url.scheme(), url.host())
        .arg(url.port(defaultPort))
        .arg(uid);
}

QSet<QString> NotificationInbox::heldKeys() const
{
    QSet<QString> keys;
    for (const auto& n : m_notifications)
        keys.insert(n.identityKey());
    return keys;
}

bool NotificationInbox::holds(const QString& identityKey) const
{
    return std::any_of(m_notifications.cbegin(), m_notifications.cend(),
                       [&](const auto& n) { return n.identityKey() == identityKey; });
}

// ---------------------------------------------------------------- lifecycle

void NotificationInbox::catchUp()
{
    // While a fetch runs, the call below returns at once; the flag makes the running fetch start
    // another when it ends, so what arrived in between is not missed.
    if (m_isLoading) m_fetchAgain = true;
    fetchNotifications();
}

// Stops what is still waiting, the delayed write and the repeat fetch. A request already on its
// way is not cancelled.
void NotificationInbox::pause()
{
    m_persistTimer->stop();
    m_fetchAgain = false;
}

// Back to the state before any fetch. Clearing the scope makes the next fetch set up the account
// and server anew, including its stored time and cache.
void NotificationInbox::reset()
{
    pause();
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

void NotificationInbox::sortNewestFirst()
{
    // The sort is stable, so entries with equal times keep their order. loadMoreNotifications()
    // relies on the last entry being the oldest.
    std::stable_sort(m_notifications.begin(), m_notifications.end(),
                     [](const auto& a, const auto& b) { return a.timeStamp > b.timeStamp; });
}

QCoro::Task<void> NotificationInbox::fetchNotifications()
{
    const auto creds = credentials();
    if (!creds || m_isLoading) co_return;
    QPointer<NotificationInbox> self(this);

    const QString baseUrl = co_await OvApiClient::instance().transport().getBaseUrl();
    if (!self) co_return;
    const Scope scope{creds->uid, baseUrl};
    // First fetch for this account and server: the old entries and answer memories go, and the
    // cache is shown before the server replies. The forced flag makes the first query full even
    // with a stored time; if it fails with a stored time of 500, the next query asks only for what
    // came after 500.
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
    // Checked again because m_isLoading is set only below: two calls can both pass the first check
    // and wait for the base URL or the cache, and only one may go on.
    if (m_isLoading) co_return;

    m_isLoading = true;
    m_error.reset();
    try {
        const bool full = m_forcedFullQuery || m_needsFullQuery;
        // The forced flag is used up by this attempt, whereas m_needsFullQuery stays set until a
        // reply has been taken in, so a failed first load without a stored time is full again.
        m_forcedFullQuery = false;
        std::optional<QList<NotificationInfo>> result;
        auto& api = OvApiClient::instance();
        // The time can still be 0 after a full query that returned nothing. Everything is asked
        // for again then, but the reply is merged as a catch-up, so its new entries have their
        // side effects.
        if (full || m_lastFetchTime <= 0) {
            result = co_await api.notifications().queryAllNotifications(creds->uid, creds->password);
        } else {
            result = co_await api.notifications().queryNotificationsAfter(creds->uid, creds->password, m_lastFetchTime);
        }
        if (!self) co_return;
        if (!isCurrentScope(scope)) {
            // The session or the server changed meanwhile: this reply belongs to another scope.
        } else if (!result) {
            qCWarning(lcNotificationInbox) << "NotificationService: fetch failed, keep local cache";
        } else {
            qCInfo(lcNotificationInbox).noquote()
                << QStringLiteral("NotificationService: fetched %1 notifications").arg(result->size());
            // A full reply replaces the held list, so entries the server no longer has disappear.
            // It runs neither the essence nor the catch-up effects, as it brings old events along
            // with new ones.
            if (full) {
                m_needsFullQuery = false;
                m_hasMore = result->size() >= kFullPageSize;
                if (!sameInboxContent(*result, m_notifications)) {
                    m_notifications = *result;
                    sortNewestFirst();
                }
            } else if (!result->isEmpty()) {
                m_needsFullQuery = false;
                QSet<QString> keys = heldKeys();
                for (const auto& n : std::as_const(*result)) {
                    const QString key = n.identityKey();
                    // Only an entry not yet held has effects; without this check an event returned
                    // twice would change the conversation list twice.
                    if (keys.contains(key)) continue;
                    keys.insert(key);
                    m_dispatch.publishEssence(n);
                    m_notifications.append(n);
                    m_dispatch.applyCatchUpSideEffects(n);
                }
                sortNewestFirst();
                // The list has just been sorted, so the cut drops the oldest entries.
                if (m_notifications.size() > kCatchUpLimit) m_notifications.resize(kCatchUpLimit);
            }
            m_dispatch.presentPunishments(*result);
            schedulePersist();
            m_needsFullQuery = false;
            m_firstLoad = false;
            // The newest time seen becomes the start of the next catch-up: with 100 stored and
            // entries at 90 and 120, 120 is saved. An empty reply leaves the time alone.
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
        qCCritical(lcNotificationInbox) << "NotificationService.fetchNotifications failed" << e.what();
        m_error = QStringLiteral("loadFailed");
    }
    m_isLoading = false;
    Q_EMIT changed();
    // The flag is cleared first, so one request from catchUp() gives one repeat. m_isLoading must
    // be false by now, or the new call would return at once.
    if (m_fetchAgain) {
        m_fetchAgain = false;
        fetchNotifications();
    }
}

QCoro::Task<void> NotificationInbox::loadLocalCache(Scope scope)
{
    QPointer<NotificationInbox> self(this);
    const QList<NotificationInfo> cached = co_await kInboxCache.load(scope.baseUrl, scope.uid);
    // The scope may have changed during the read, and another account's entries must not enter the
    // list.
    if (!self || cached.isEmpty() || !isCurrentScope(scope)) co_return;
    QSet<QString> keys = heldKeys();
    for (const auto& n : cached) {
        const QString key = n.identityKey();
        // An entry already in the list wins over its cached copy, which may have an older read
        // mark.
        if (keys.contains(key)) continue;
        keys.insert(key);
        m_notifications.append(n);
    }
    sortNewestFirst();
    Q_EMIT changed();
}

// Drops the held list and the fetch time, so that the next query asks for everything. Answered
// senders are forgotten as well, so their friend events show again if the server still returns
// them; handled invitations stay hidden.
QCoro::Task<void> NotificationInbox::forceRefresh()
{
    m_needsFullQuery = true;
    m_forcedFullQuery = true;
    m_isLoading = false;
    m_notifications.clear();
    m_answeredSenders.clear();
    m_lastFetchTime = 0;
    co_await fetchNotifications();
}

QCoro::Task<bool> NotificationInbox::loadMoreNotifications()
{
    const auto creds = credentials();
    if (m_isLoadingMore || !m_hasMore || !creds || m_notifications.isEmpty()) co_return false;
    QPointer<NotificationInbox> self(this);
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
    // Cleared before the scope check, so that a dropped reply does not block later loads.
    m_isLoadingMore = false;
    if (!isCurrentScope(scope)) co_return false;
    // A failed request leaves m_hasMore set, so the same page can be asked for again; an empty
    // reply ends the paging.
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
    // A page that is not full is the last one. This goes by the size of the reply, not by the
    // number added, since entries already held are skipped.
    if (result->size() < kOlderPageSize) m_hasMore = false;
    qCInfo(lcNotificationInbox).noquote()
        << QStringLiteral("NotificationService: loaded %1 older notifications").arg(added);
    schedulePersist();
    Q_EMIT changed();
    co_return added > 0;
}

void NotificationInbox::saveFetchTime(const Scope& scope, double time)
{
    // The time only moves forward, in memory and in the settings alike, so a reply with older
    // entries cannot make the next catch-up start earlier.
    if (!isCurrentScope(scope) || time <= m_lastFetchTime) return;
    m_lastFetchTime = time;
    SettingsService::instance().setValue(scopedPreferenceKey(scope.baseUrl, scope.uid), time);
}

// Sets the count without a signal; the caller sends changed() afterwards.
QCoro::Task<void> NotificationInbox::refreshUnreadCount(Scope scope)
{
    const auto creds = credentials();
    if (!creds) co_return;
    QPointer<NotificationInbox> self(this);
    const QString baseUrl = co_await OvApiClient::instance().transport().getBaseUrl();
    if (!self) co_return;
    const qint64 count =
        co_await OvApiClient::instance().notifications().unreadNotificationCount(creds->uid, creds->password);
    if (!self) co_return;
    // The count is taken only if the account, the inbox's scope and the server asked are all still
    // those of the caller's scope. A negative count becomes 0.
    if (credentials() == creds && isCurrentScope(scope) && scope == Scope{creds->uid, baseUrl}) {
        m_unreadCount = static_cast<int>(std::max<qint64>(0, count));
    }
}

void NotificationInbox::schedulePersist()
{
    if (!m_scope) return;
    // The write goes to the scope of when it was scheduled, even after a scope change.
    m_persistScope = m_scope;
    // Starting a running timer begins its delay again, so a burst of edits ends in a single write.
    m_persistTimer->start();
}

// ---------------------------------------------------------------- edits

void NotificationInbox::addPushed(const NotificationInfo& n)
{
    // Adds the entry without looking for its key in the list; holds() answers that question. It
    // counts as unread whatever its read time.
    m_notifications.append(n);
    sortNewestFirst();
    ++m_unreadCount;
    Q_EMIT changed();
}

int NotificationInbox::applyRead(const QList<qint64>& ids, double readAt)
{
    const int changedCount = applyReadAtByIds(m_notifications, ids, readAt);
    // Only held entries that were unread lower the count: of three ids with one already read, it
    // drops by 2. It never goes below 0.
    m_unreadCount = std::max(0, m_unreadCount - changedCount);
    Q_EMIT changed();
    schedulePersist();
    return changedCount;
}

std::optional<NotificationInfo> NotificationInbox::takeById(qint64 id)
{
    const auto it =
        std::find_if(m_notifications.cbegin(), m_notifications.cend(), [&](const auto& n) { return n.id == id; });
    if (it == m_notifications.cend()) return std::nullopt;
    // Copied before the erase, which makes the iterator invalid; restore() needs the whole entry,
    // read time included.
    const NotificationInfo removed = *it;
    m_notifications.erase(it);
    if (!removed.readAt) m_unreadCount = std::max(0, m_unreadCount - 1);
    Q_EMIT changed();
    schedulePersist();
    return removed;
}

void NotificationInbox::restore(const NotificationInfo& n, const std::optional<Scope>& removedIn)
{
    // Does nothing after a change of account or server, or when a fetch has brought the entry back
    // meanwhile, which would otherwise put it in the list twice.
    if (m_scope != removedIn || holds(n.identityKey())) return;
    m_notifications.append(n);
    sortNewestFirst();
    // Undoes the step takeById() made for an unread entry.
    if (!n.readAt) ++m_unreadCount;
    schedulePersist();
    Q_EMIT changed();
}

// Sends no signal itself; both callers record the answer first and emit changed() after the
// removal.
void NotificationInbox::removeHeld(const QString& identityKey)
{
    m_notifications.removeIf([&](const auto& n) { return n.identityKey() == identityKey; });
}

void NotificationInbox::dropAnsweredFriend(qint64 sender, const QString& identityKey)
{
    // Remembering the sender, not just the key, also hides other friend events from the same
    // person.
    m_answeredSenders.insert(sender);
    removeHeld(identityKey);
    Q_EMIT changed();
}

void NotificationInbox::dropHandledInvitation(const QString& identityKey)
{
    // Kept by key, so only this invitation is hidden and a later one with another key still shows.
    m_handledInvitations.insert(identityKey);
    removeHeld(identityKey);
    Q_EMIT changed();
}
