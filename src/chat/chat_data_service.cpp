#include "chat/chat_data_service.h"

#include <QWebSocket> // chat_ws_service.h returns its socket inline

#include "chat/chat_ws_service.h"
#include "chat/message_sync_service.h"
#include "models/message_dedup.h"
#include "models/settings_service.h"
#include "session/auth_state.h"
#include "session/shared_pending.h"
#include "storage/local_message_store.h"

#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <exception>

Q_LOGGING_CATEGORY(lcChatData, "ChatDataService")

namespace {

enum class SaveKind { one, many, append };

// Stores in the background; a failure (no scope, a storage error) is logged.
QCoro::Task<> saveQuietly(QString roomId, QList<ChatMessage> messages, SaveKind kind)
{
    try {
        if (kind == SaveKind::append) {
            co_await LocalMessageStore::instance().appendMessages(roomId, messages);
        } else if (kind == SaveKind::one) {
            co_await LocalMessageStore::instance().saveMessage(roomId, messages.first());
        } else {
            co_await LocalMessageStore::instance().saveMessages(roomId, messages);
        }
    } catch (const std::exception& e) {
        qCWarning(lcChatData).noquote() << "ChatDataService: saving messages of" << roomId << "failed:" << e.what();
    }
}

bool sameUserProfile(const UserProfile& a, const UserProfile& b)
{
    return a.uid == b.uid && a.username == b.username && a.email == b.email && a.stat == b.stat &&
           a.createTime == b.createTime && a.personalSign == b.personalSign && a.introduction == b.introduction &&
           a.publicEmail == b.publicEmail && a.showReadStatus == b.showReadStatus &&
           a.showOnlineStatus == b.showOnlineStatus && a.avatarUrl == b.avatarUrl && a.avatarVersion == b.avatarVersion;
}

} // namespace

ChatDataService& ChatDataService::instance()
{
    static ChatDataService* service = new ChatDataService();
    return *service;
}

ChatDataService::ChatDataService()
{
    qRegisterMetaType<ChatAckError>();
    qRegisterMetaType<RoomChange>();
    qRegisterMetaType<QList<RoomChange>>();
    qRegisterMetaType<ChatChanges>();
    m_preferences.setLocalApplyHandler(
        [this](const QString& roomId, const ChatRoomPreference& preference, bool clearUnread) {
            applyRoomPreferenceToLists(roomId, preference, clearUnread);
        });
    connectSync();
}

void ChatDataService::connectSync()
{
    MessageSyncService::instance().setSyncedMessagesHandler(
        [this](const QString& roomId, const QList<ChatMessage>& messages) { processSyncedMessages(roomId, messages); });
}

ChatDataService::~ChatDataService() = default;

// --- identifiers ---------------------------------------------------------------

QString ChatDataService::roomIdFromUid(qint64 uid)
{
    return QStringLiteral("U") + QString::number(uid);
}

bool ChatDataService::isGroupRoom(const QString& roomId)
{
    return roomId.startsWith(QLatin1Char('G'));
}

std::optional<qint64> ChatDataService::parseUid(const QString& roomId)
{
    QString rest = roomId;
    if (rest.startsWith(QLatin1Char('U')) || rest.startsWith(QLatin1Char('G'))) rest = rest.mid(1);
    bool ok = false;
    const qint64 value = rest.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

qint64 ChatDataService::roomKey(const QString& roomId)
{
    bool ok = false;
    if (roomId.startsWith(QLatin1Char('G'))) {
        const qint64 gid = roomId.mid(1).toLongLong(&ok);
        return ok ? -gid : 0;
    }
    if (roomId.startsWith(QLatin1Char('U'))) {
        const qint64 uid = roomId.mid(1).toLongLong(&ok);
        return ok ? uid : 0;
    }
    const qint64 value = roomId.toLongLong(&ok);
    return ok ? value : 0;
}

bool ChatDataService::isValidRoomId(const QString& roomId)
{
    return isWellFormedRoomId(roomId);
}

// --- message identity and order -------------------------------------------------

ChatMessage ChatDataService::adoptServerFields(const ChatMessage& cached, const ChatMessage& incoming)
{
    return adoptedServerCopy(cached, incoming).value_or(cached);
}

std::optional<ChatMessage> ChatDataService::adoptedServerCopy(const ChatMessage& cached, const ChatMessage& incoming)
{
    if (!cached.mid && !cached.roomSeq && incoming.mid && incoming.roomSeq) {
        ChatMessage::Changes changes;
        changes.id = QString::number(*incoming.mid);
        changes.mid = incoming.mid;
        changes.roomSeq = incoming.roomSeq;
        if (incoming.timestamp.isValid() && incoming.timestamp.toMSecsSinceEpoch() > 0)
            changes.timestamp = incoming.timestamp;
        return cached.copyWith(changes);
    }
    if (incoming.mid && !cached.mid) {
        ChatMessage::Changes changes;
        changes.id = incoming.id;
        changes.mid = incoming.mid;
        return cached.copyWith(changes);
    }
    if (incoming.roomSeq && incoming.roomSeq != cached.roomSeq) {
        ChatMessage::Changes changes;
        changes.roomSeq = incoming.roomSeq;
        return cached.copyWith(changes);
    }
    return std::nullopt;
}

// --- notifications ----------------------------------------------------------------

void ChatDataService::scheduleDelivery()
{
    if (m_deliveryScheduled) return;
    m_deliveryScheduled = true;
    QMetaObject::invokeMethod(this, &ChatDataService::deliverChanges, Qt::QueuedConnection);
}

void ChatDataService::deliverChanges()
{
    m_deliveryScheduled = false;
    const QList<RoomChange> changes = m_changes.take();
    if (!changes.isEmpty()) Q_EMIT roomsChanged(changes);
    const ChatChanges flags = m_delivery.takeChanges();
    if (!flags.isEmpty()) Q_EMIT delivered(flags);
}

void ChatDataService::deliverNow()
{
    if (m_changes.isEmpty() && !m_delivery.hasPending()) return;
    deliverChanges();
}

void ChatDataService::markRoomChanged(const QString& roomId)
{
    m_changes.touch(roomId);
    m_delivery.noteRoom(roomId, RoomChangeFlag::messages);
}

// --- caches ----------------------------------------------------------------------------

QList<ChatMessage> ChatDataService::getMessages(const QString& roomId)
{
    const QList<ChatMessage>* list = m_cache.find(roomId);
    if (!list) return {};
    touchCacheRoom(roomId);
    return *list;
}

void ChatDataService::touchCacheRoom(const QString& roomId)
{
    m_cache.touch(roomId);
}

void ChatDataService::evictCacheIfNeeded()
{
    m_cache.evictAbove(SettingsService::instance().getValue<qint64>(QStringLiteral("maxCachedRooms"), 50));
    m_users.evictIfNeeded();
}

void ChatDataService::storeUser(const QString& key, const UserProfile& profile)
{
    // A list reload stores every listed profile again: only a new or different one is reported.
    const std::optional<UserProfile> before = m_users.isFabricated(key) ? std::nullopt : m_users.get(key);
    m_users.store(key, profile);
    if (!before || !sameUserProfile(*before, profile)) noteEntities(EntityChangeFlag::users);
}

void ChatDataService::saveMessage(const QString& roomId, const ChatMessage& message)
{
    saveQuietly(roomId, {message}, SaveKind::one);
}

void ChatDataService::saveMessages(const QString& roomId, const QList<ChatMessage>& messages)
{
    saveQuietly(roomId, messages, SaveKind::many);
}

void ChatDataService::appendMessages(const QString& roomId, const QList<ChatMessage>& messages)
{
    if (messages.isEmpty()) return;
    saveQuietly(roomId, messages, SaveKind::append);
}

bool ChatDataService::isCurrent(int generation, std::optional<qint64> uid) const
{
    return m_generation == generation && AuthState::instance().uid() == uid;
}

void ChatDataService::bumpReadReceiptRevision()
{
    Q_EMIT readReceiptRevisionChanged(m_receipts.bump());
}

// --- lifecycle ---------------------------------------------------------------------------

void ChatDataService::disconnectWs()
{
    if (m_wsSubscription) {
        QObject::disconnect(*m_wsSubscription);
        m_wsSubscription.reset();
    }
}

QCoro::Task<> ChatDataService::init()
{
    const std::optional<qint64> uid = AuthState::instance().uid();
    if (!uid) co_return;
    if (uid == m_initializedUid && m_wsSubscription) co_return;
    const int generation = ++m_generation;
    disconnectWs();
    if (m_generation != generation || AuthState::instance().uid() != uid) co_return;

    m_cache.clear();
    m_users.clear();
    m_cache.clearIndexes();
    m_unreadRebaseSeq.clear();
    m_list.clear();
    noteEntities(EntityChangeFlag::users);
    m_initializedUid = uid;
    cacheSelfProfile();
    connectSync();

    ChatWsService& ws = ChatWsService::instance();
    m_wsSubscription = connect(&ws, &ChatWsService::eventReceived, this, &ChatDataService::handleWsEvent);
    if (!m_wsStateConnection)
        m_wsStateConnection = connect(&ws, &ChatWsService::changed, this, &ChatDataService::onWsStateChanged);

    // The first load goes out once the socket's first connection has settled
    // (briefly bounded): a message sent before the socket is up is in that
    // load, one sent after is pushed, so the socket has nothing to catch up.
    m_socketWasAuthenticated = ws.isAuthenticated();
    m_firstLoadWaiting = true;
    co_await ws.attemptSettled();
    if (m_generation == generation) m_firstLoadWaiting = false;
    if (!isCurrent(generation, uid)) co_return;
    co_await loadContactsAndRooms();
    if (!isCurrent(generation, uid)) co_return;
    co_await restoreSyncBaselines();
}

void ChatDataService::onWsStateChanged()
{
    const bool wasAuthenticated = m_socketWasAuthenticated;
    m_socketWasAuthenticated = ChatWsService::instance().isAuthenticated();
    if (!m_socketWasAuthenticated || wasAuthenticated) return;
    // The socket came up before the first load went out: that load catches up.
    if (m_firstLoadWaiting) return;
    restoreMessagesAfterReconnect();
}

QCoro::Task<> ChatDataService::reset()
{
    const int generation = ++m_generation;
    disconnectWs();
    if (m_generation != generation) co_return;
    if (m_wsStateConnection) {
        QObject::disconnect(m_wsStateConnection);
        m_wsStateConnection = {};
    }
    MessageSyncService::instance().clear();

    m_initializedUid.reset();
    m_firstLoadWaiting = false;
    m_socketWasAuthenticated = false;
    m_preferences.reset();
    m_cache.pendingAckRooms().clear();
    m_cache.clear();
    m_users.clear();
    m_cache.clearIndexes();
    m_unreadRebaseSeq.clear();
    m_fileDetails.clear();
    m_receipts.clear();
    bumpReadReceiptRevision();
    m_list.clear();
    m_list.setLoading(false);
    // Everything the signed-in user had is gone: the whole list and every profile.
    noteEntities(EntityChangeFlag::roomList | EntityChangeFlag::contacts | EntityChangeFlag::users);
}

void ChatDataService::dispose()
{
    disconnectWs();
    if (m_wsStateConnection) {
        QObject::disconnect(m_wsStateConnection);
        m_wsStateConnection = {};
    }
}

void ChatDataService::resetForTests()
{
    dispose();
    m_list.clear();
    m_list.setLoading(false);
    m_cache.clear();
    m_users.clear();
    m_fileDetails.clear();
    m_preferences.reset();
    m_cache.pendingAckRooms().clear();
    m_cache.clearIndexes();
    m_unreadRebaseSeq.clear();
    m_receipts.clear();
    m_receipts.resetRevision();
    m_changes.clear();
    m_delivery.clear();
    m_ingesting = false;
    m_pendingPersist.clear();
    m_generation = 0;
    m_loadSeq = 0;
    m_initializedUid.reset();
    m_loadFuture.reset();
    m_firstLoadWaiting = false;
    m_socketWasAuthenticated = false;
    m_groupInfoInFlight.clear();
    m_profileFetchInFlight.clear();
    m_userProfileInFlight.clear();
    m_presenter = nullptr;
    connectSync();
    // A delivery still queued from the previous test goes out (empty unless
    // something changed since; m_deliveryScheduled stays as it is so that it
    // is not scheduled twice).
}
