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

} // namespace

ChatDataService& ChatDataService::instance()
{
    static ChatDataService* service = new ChatDataService();
    return *service;
}

ChatDataService::ChatDataService()
{
    qRegisterMetaType<ChatAckError>();
    m_preferences.setLocalApplyHandler(
        [this](const QString& roomId, const ChatRoomPreference& preference, bool clearUnread) {
            _applyRoomPreferenceToLists(roomId, preference, clearUnread);
        });
    _connectSync();
}

void ChatDataService::_connectSync()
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

std::optional<qint64> ChatDataService::_parseUid(const QString& roomId)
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

QString ChatDataService::_messageDedupKey(const ChatMessage& message)
{
    return messageDedupKey(message);
}

int ChatDataService::_compareMessages(const ChatMessage& a, const ChatMessage& b)
{
    return ChatMessage::compareByOrder(a, b, &messageDedupKey);
}

void ChatDataService::_insertSorted(QList<ChatMessage>& list, const ChatMessage& message)
{
    qsizetype low = 0;
    qsizetype high = list.size();
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (_compareMessages(list.at(middle), message) < 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    list.insert(low, message);
}

QList<ChatMessage> ChatDataService::_replaceSorted(const QList<ChatMessage>& list, qsizetype index,
                                                   const ChatMessage& message)
{
    QList<ChatMessage> copy = list;
    copy.removeAt(index);
    _insertSorted(copy, message);
    return copy;
}

qsizetype ChatDataService::_indexOfMessage(const QList<ChatMessage>& list, const ChatMessage& message)
{
    const bool hasClientMid = message.clientMid && !message.clientMid->isEmpty();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const ChatMessage& entry = list.at(i);
        if (hasClientMid) {
            if (entry.clientMid == message.clientMid) return i;
        } else if ((!entry.clientMid || entry.clientMid->isEmpty()) && entry.id == message.id) {
            return i;
        }
        if (message.mid && entry.mid == message.mid) return i;
    }
    return -1;
}

bool ChatDataService::_containsMessage(const QList<ChatMessage>& list, const ChatMessage& message)
{
    return _indexOfMessage(list, message) >= 0;
}

ChatMessage ChatDataService::_adoptServerFields(const ChatMessage& cached, const ChatMessage& incoming)
{
    return _adoptedServerCopy(cached, incoming).value_or(cached);
}

std::optional<ChatMessage> ChatDataService::_adoptedServerCopy(const ChatMessage& cached, const ChatMessage& incoming)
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

void ChatDataService::notifyListeners()
{
    if (m_notifyScheduled) return;
    m_notifyScheduled = true;
    QMetaObject::invokeMethod(this, &ChatDataService::_emitChanged, Qt::QueuedConnection);
}

void ChatDataService::_emitChanged()
{
    m_notifyScheduled = false;
    QStringList rooms;
    rooms.swap(m_changedRooms);
    Q_EMIT changed(rooms);
}

ChatDataService::ListenerId ChatDataService::addRoomListener(const QString& roomId, RoomListener callback)
{
    const ListenerId id = m_nextListenerId++;
    m_roomListeners[roomId].append({id, std::move(callback)});
    return id;
}

void ChatDataService::removeRoomListener(const QString& roomId, ListenerId id)
{
    const auto it = m_roomListeners.find(roomId);
    if (it == m_roomListeners.end()) return;
    auto& list = it.value();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).first == id) {
            list.removeAt(i);
            break;
        }
    }
    if (list.isEmpty()) m_roomListeners.erase(it);
}

void ChatDataService::_notifyRoom(const QString& roomId)
{
    if (m_batchingRoomNotify) {
        if (!m_pendingRoomNotifications.contains(roomId)) m_pendingRoomNotifications.append(roomId);
        return;
    }
    if (!m_changedRooms.contains(roomId)) m_changedRooms.append(roomId);
    const auto it = m_roomListeners.constFind(roomId);
    if (it == m_roomListeners.constEnd()) return;
    const auto callbacks = it.value();
    for (const auto& [id, callback] : callbacks) {
        try {
            callback();
        } catch (const std::exception& e) {
            qCWarning(lcChatData).noquote()
                << QStringLiteral("Listener error for room %1: %2").arg(roomId, QString::fromUtf8(e.what()));
        } catch (...) {
            qCWarning(lcChatData).noquote() << QStringLiteral("Listener error for room %1: unknown error").arg(roomId);
        }
    }
}

void ChatDataService::_withBatchedRoomNotify(const std::function<void()>& action)
{
    if (m_batchingRoomNotify) {
        action();
        return;
    }
    m_batchingRoomNotify = true;
    std::exception_ptr failure;
    try {
        action();
    } catch (...) {
        failure = std::current_exception();
    }
    m_batchingRoomNotify = false;
    QStringList rooms;
    rooms.swap(m_pendingRoomNotifications);
    for (const QString& room : std::as_const(rooms))
        _notifyRoom(room);
    if (failure) std::rethrow_exception(failure);
}

// --- caches ----------------------------------------------------------------------------

QList<ChatMessage> ChatDataService::getMessages(const QString& roomId)
{
    const auto it = m_messagesByRoom.constFind(roomId);
    if (it == m_messagesByRoom.constEnd()) return {};
    _touchCacheRoom(roomId);
    return it.value();
}

void ChatDataService::_touchCacheRoom(const QString& roomId)
{
    m_cachedRoomOrder.removeOne(roomId);
    m_cachedRoomOrder.append(roomId);
}

void ChatDataService::_evictCacheIfNeeded()
{
    const qint64 limit = SettingsService::instance().getValue<qint64>(QStringLiteral("maxCachedRooms"), 50);
    while (m_messagesByRoom.size() > limit && !m_cachedRoomOrder.isEmpty()) {
        const QString room = m_cachedRoomOrder.takeFirst();
        m_messagesByRoom.remove(room);
        m_roomByMid.removeIf([&room](const auto& entry) { return entry.value() == room; });
        for (auto it = m_roomsByFileHash.begin(); it != m_roomsByFileHash.end();) {
            it.value().remove(room);
            it = it.value().isEmpty() ? m_roomsByFileHash.erase(it) : std::next(it);
        }
        m_pendingAckRooms.removeIf([&room](const auto& entry) { return entry.value() == room; });
        qCInfo(lcChatData).noquote()
            << QStringLiteral("ChatDataService: evicted message cache for room %1 (limit=%2)").arg(room).arg(limit);
    }
    _evictUsersIfNeeded();
}

void ChatDataService::_evictUsersIfNeeded()
{
    if (m_userCache.size() <= kMaxCachedUsers) return;
    const qsizetype excess = m_userCache.size() - kMaxCachedUsers;
    for (qsizetype i = 0; i < excess && !m_userOrder.isEmpty(); ++i)
        m_userCache.remove(m_userOrder.takeFirst());
}

void ChatDataService::_storeUser(const QString& key, const UserProfile& profile)
{
    if (!m_userCache.contains(key)) m_userOrder.append(key);
    m_userCache.insert(key, profile);
    _evictUsersIfNeeded();
}

void ChatDataService::_removeUser(const QString& key)
{
    if (m_userCache.remove(key)) m_userOrder.removeOne(key);
}

void ChatDataService::_trimRoomMessages(const QString& roomId, QList<ChatMessage>& list)
{
    if (list.size() <= kRoomTrimThreshold) return;
    const qsizetype cut = list.size() - kRoomTrimTarget;
    for (qsizetype i = 0; i < cut; ++i) {
        const ChatMessage& message = list.at(i);
        if (message.mid) m_roomByMid.remove(*message.mid);
        if (message.media && message.media->fileHash && !message.media->fileHash->isEmpty()) {
            const auto it = m_roomsByFileHash.find(*message.media->fileHash);
            if (it != m_roomsByFileHash.end()) {
                it.value().remove(roomId);
                if (it.value().isEmpty()) m_roomsByFileHash.erase(it);
            }
        }
    }
    list.remove(0, cut);
}

void ChatDataService::_indexMessages(const QString& roomId, const QList<ChatMessage>& messages)
{
    for (const ChatMessage& message : messages) {
        if (message.mid) m_roomByMid.insert(*message.mid, roomId);
        if (message.media && message.media->fileHash && !message.media->fileHash->isEmpty())
            m_roomsByFileHash[*message.media->fileHash].insert(roomId);
    }
}

void ChatDataService::_clearMessageIndexes()
{
    m_roomByMid.clear();
    m_roomsByFileHash.clear();
    m_unreadRebaseSeq.clear();
}

void ChatDataService::_sortRooms()
{
    std::stable_sort(m_rooms.begin(), m_rooms.end(), [](const ChatRoom& a, const ChatRoom& b) {
        if (a.isPinned != b.isPinned) return a.isPinned;
        const qint64 timeA = a.lastMessageTime ? a.lastMessageTime->toMSecsSinceEpoch() : 0;
        const qint64 timeB = b.lastMessageTime ? b.lastMessageTime->toMSecsSinceEpoch() : 0;
        if (timeA != timeB) return timeA > timeB;
        const qint64 midA = a.lastMessageMid.value_or(0);
        const qint64 midB = b.lastMessageMid.value_or(0);
        if (midA != midB) return midA > midB;
        return a.id < b.id;
    });
}

qsizetype ChatDataService::_roomIndex(const QString& roomId) const
{
    for (qsizetype i = 0; i < m_rooms.size(); ++i) {
        if (m_rooms.at(i).id == roomId) return i;
    }
    return -1;
}

void ChatDataService::_saveMessage(const QString& roomId, const ChatMessage& message)
{
    saveQuietly(roomId, {message}, SaveKind::one);
}

void ChatDataService::_saveMessages(const QString& roomId, const QList<ChatMessage>& messages)
{
    saveQuietly(roomId, messages, SaveKind::many);
}

void ChatDataService::_appendMessages(const QString& roomId, const QList<ChatMessage>& messages)
{
    if (messages.isEmpty()) return;
    saveQuietly(roomId, messages, SaveKind::append);
}

bool ChatDataService::_isCurrent(int generation, std::optional<qint64> uid) const
{
    return m_generation == generation && AuthState::instance().uid() == uid;
}

void ChatDataService::_bumpReadReceiptRevision()
{
    ++m_readReceiptRevision;
    Q_EMIT readReceiptRevisionChanged(m_readReceiptRevision);
}

// --- lifecycle ---------------------------------------------------------------------------

void ChatDataService::_disconnectWs()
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
    _disconnectWs();
    if (m_generation != generation || AuthState::instance().uid() != uid) co_return;

    m_messagesByRoom.clear();
    m_cachedRoomOrder.clear();
    m_userCache.clear();
    m_userOrder.clear();
    _clearMessageIndexes();
    m_rooms.clear();
    m_contacts.clear();
    m_initializedUid = uid;
    _cacheSelfProfile();
    _connectSync();

    ChatWsService& ws = ChatWsService::instance();
    m_wsSubscription = connect(&ws, &ChatWsService::eventReceived, this, &ChatDataService::_onWsEvent);
    if (!m_wsStateConnection)
        m_wsStateConnection = connect(&ws, &ChatWsService::changed, this, &ChatDataService::_onWsStateChanged);

    co_await loadContactsAndRooms();
    if (!_isCurrent(generation, uid)) co_return;
    co_await _restoreSyncBaselines();
}

void ChatDataService::_onWsStateChanged()
{
    if (!ChatWsService::instance().isAuthenticated()) return;
    _restoreMessagesAfterReconnect();
}

QCoro::Task<> ChatDataService::reset()
{
    const int generation = ++m_generation;
    _disconnectWs();
    if (m_generation != generation) co_return;
    if (m_wsStateConnection) {
        QObject::disconnect(m_wsStateConnection);
        m_wsStateConnection = {};
    }
    MessageSyncService::instance().clear();

    m_initializedUid.reset();
    m_preferences.reset();
    m_pendingAckRooms.clear();
    m_messagesByRoom.clear();
    m_cachedRoomOrder.clear();
    m_userCache.clear();
    m_userOrder.clear();
    _clearMessageIndexes();
    m_peerReadSeqs.clear();
    m_groupReadCounts.clear();
    m_groupReadOrder.clear();
    _bumpReadReceiptRevision();
    m_rooms.clear();
    m_contacts.clear();
    m_roomListeners.clear();
    m_isLoading = false;
    notifyListeners();
}

void ChatDataService::dispose()
{
    _disconnectWs();
    if (m_wsStateConnection) {
        QObject::disconnect(m_wsStateConnection);
        m_wsStateConnection = {};
    }
    m_roomListeners.clear();
}

void ChatDataService::resetForTests()
{
    dispose();
    m_rooms.clear();
    m_contacts.clear();
    m_isLoading = false;
    m_messagesByRoom.clear();
    m_cachedRoomOrder.clear();
    m_userCache.clear();
    m_userOrder.clear();
    m_preferences.reset();
    m_pendingAckRooms.clear();
    _clearMessageIndexes();
    m_peerReadSeqs.clear();
    m_groupReadCounts.clear();
    m_groupReadOrder.clear();
    m_readReceiptRevision = 0;
    m_nextListenerId = 1;
    m_batchingRoomNotify = false;
    m_pendingRoomNotifications.clear();
    m_changedRooms.clear();
    m_ingesting = false;
    m_pendingPersist.clear();
    m_generation = 0;
    m_loadSeq = 0;
    m_initializedUid.reset();
    m_loadFuture.reset();
    m_groupInfoInFlight.clear();
    m_profileFetchInFlight.clear();
    m_userProfileInFlight.clear();
    m_hooks = {};
    _connectSync();
    // A change notification still queued from the previous test is delivered
    // (m_notifyScheduled stays as it is so that it is not scheduled twice).
}
