// Server state applied in bulk: pages of the sequence synchronisation, recalls,
// media metadata of processed uploads, and the sync baselines restored after
// sign-in and after every reconnect.
#include "chat/chat_data_service.h"

#include "chat/message_sync_service.h"
#include "models/lenient_readers.h"
#include "models/settings_service.h"
#include "session/auth_state.h"
#include "storage/local_message_store.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcChatData)

namespace {

bool readsAsRecalled(const QuotedMessagePreview& preview)
{
    return preview.isDeleted && preview.content.isEmpty() && preview.contentType == QLatin1String("plain");
}

// The recall applied to a list; changed tells whether anything differs.
QList<ChatMessage> applyRecalls(const QList<ChatMessage>& messages, const QSet<qint64>& mids,
                                const std::optional<QDateTime>& deletedAt, std::optional<qint64> deletedBy,
                                bool& changed)
{
    changed = false;
    if (mids.isEmpty()) return messages;
    QList<ChatMessage> result;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        ChatMessage message = messages.at(i);
        bool touched = false;
        if (message.mid && mids.contains(*message.mid) && !message.isDeleted) {
            message = message.asTombstone(deletedAt, deletedBy);
            touched = true;
        }
        if (message.quotePreview && message.quotePreview->mid && mids.contains(*message.quotePreview->mid) &&
            !readsAsRecalled(*message.quotePreview)) {
            ChatMessage::Changes changes;
            changes.quotePreview = message.quotePreview->asRecalled();
            message = message.copyWith(changes);
            touched = true;
        }
        if (touched && !changed) {
            changed = true;
            result = messages.mid(0, i);
            result.reserve(messages.size());
        }
        if (changed) result.append(message);
    }
    return changed ? result : messages;
}

std::optional<qint64> patchNumber(const OvJson& patch, const char* key)
{
    const OvJson* value = LenientReaders::jsonField(patch, key);
    if (!value || !value->is_number()) return std::nullopt;
    if (value->is_number_integer()) return value->get<qint64>();
    return static_cast<qint64>(value->get<double>());
}

// The message with the media patch of its file applied; nothing when no patch
// applies or nothing visible changes.
std::optional<ChatMessage> applyMediaPatch(const ChatMessage& message, const QHash<QString, OvJson>& patches)
{
    if (!message.media || !message.media->fileHash) return std::nullopt;
    const auto it = patches.constFind(*message.media->fileHash);
    if (it == patches.constEnd()) return std::nullopt;
    const OvJson& patch = it.value();
    std::optional<QString> blurhash;
    if (const OvJson* value = LenientReaders::jsonField(patch, "blurhash"); value && value->is_string())
        blurhash = fromStd(value->get<std::string>());
    std::optional<bool> hasThumb;
    const OvJson* hasThumbValue = LenientReaders::jsonField(patch, "has_thumb");
    const OvJson* thumbUrl = LenientReaders::jsonField(patch, "thumb_url");
    if ((hasThumbValue && hasThumbValue->is_boolean() && hasThumbValue->get<bool>()) ||
        (thumbUrl && thumbUrl->is_string()))
        hasThumb = true;
    ChatMessage::Changes changes;
    changes.media =
        message.media->withMediaMetadata(patchNumber(patch, "width"), patchNumber(patch, "height"), blurhash, hasThumb);
    ChatMessage patched = message.copyWith(changes);
    if (ChatMessage::sameRenderedContent(message, patched)) return std::nullopt;
    return patched;
}

} // namespace

// --- synchronised pages ------------------------------------------------------------

void ChatDataService::processSyncedMessages(const QString& roomId, const QList<ChatMessage>& messages)
{
    if (messages.isEmpty()) return;
    try {
        _withBatchedRoomNotify([this, &roomId, &messages] {
            _beginIngest();
            try {
                QList<ChatMessage> collected;
                for (const ChatMessage& message : messages) {
                    if (message.contentType == QLatin1String("event")) {
                        if (message.eventKind == QLatin1String("message.recalled") && message.eventTargetMid)
                            markMessageRecalled(*message.eventTargetMid, message.timestamp, message.senderUid, roomId);
                        continue;
                    }
                    if (message.isDeleted) {
                        if (message.mid)
                            markMessageRecalled(*message.mid, message.deletedAt, message.deletedBy, roomId);
                        continue;
                    }
                    collected.append(message);
                    _addToCacheSilent(roomId, message);
                }
                _ensureSenderProfiles(collected, roomId);
            } catch (...) {
                _endIngest();
                throw;
            }
            _endIngest();
        });
    } catch (...) {
        notifyListeners();
        throw;
    }
    notifyListeners();
}

void ChatDataService::_beginIngest()
{
    m_ingesting = true;
}

void ChatDataService::_endIngest()
{
    m_ingesting = false;
    QHash<QString, QList<ChatMessage>> pending;
    pending.swap(m_pendingPersist);
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        if (!it.value().isEmpty()) _appendMessages(it.key(), it.value());
    }
    _sortRooms();
}

void ChatDataService::_persistEntry(const QString& roomId, const ChatMessage& message)
{
    if (!m_ingesting) {
        _saveMessage(roomId, message);
        return;
    }
    QList<ChatMessage>& pending = m_pendingPersist[roomId];
    const QString key = _messageDedupKey(message);
    for (ChatMessage& entry : pending) {
        if (_messageDedupKey(entry) == key) {
            entry = message;
            return;
        }
    }
    pending.append(message);
}

bool ChatDataService::_aboveUnreadRebase(const QString& roomId, std::optional<qint64> roomSeq) const
{
    const auto it = m_unreadRebaseSeq.constFind(roomId);
    if (it != m_unreadRebaseSeq.constEnd() && roomSeq && it.value() >= *roomSeq) return false;
    return true;
}

void ChatDataService::_addToCacheSilent(const QString& roomId, const ChatMessage& message)
{
    QList<ChatMessage> list = m_messagesByRoom.value(roomId);
    const qsizetype index = _indexOfMessage(list, message);
    const bool isNew = index < 0;
    bool listChanged = false;
    ChatMessage stored = message;
    if (isNew) {
        _insertSorted(list, message);
        _trimRoomMessages(roomId, list);
        listChanged = true;
    } else if (const auto adopted = _adoptedServerCopy(list.at(index), message)) {
        stored = *adopted;
        list = _replaceSorted(list, index, stored);
        listChanged = true;
    }
    if (listChanged) {
        m_messagesByRoom.insert(roomId, list);
        _touchCacheRoom(roomId);
        _evictCacheIfNeeded();
        _indexMessages(roomId, {stored});
        _persistEntry(roomId, stored);
    }

    bool counts = false;
    if (isNew && !message.isMe && _aboveUnreadRebase(roomId, message.roomSeq)) {
        if (message.shouldAlert) {
            counts = *message.shouldAlert;
        } else if (const auto uid = AuthState::instance().uid()) {
            const auto& profile = AuthState::instance().profile();
            counts = shouldNotifyMessage(*uid, profile ? profile->username : QString(), message.text,
                                         roomNotifyLevel(roomId));
        }
    }

    const qsizetype roomIndex = _roomIndex(roomId);
    if (roomIndex < 0) {
        _addNewRoom(roomId, message, counts ? 1 : 0);
    } else {
        const ChatRoom& room = m_rooms.at(roomIndex);
        ChatRoom::Changes changes;
        bool newest = !room.lastMessageTime || message.timestamp > *room.lastMessageTime;
        if (newest) {
            changes.lastMessage = message.text;
            changes.lastMessageTime = message.timestamp;
            changes.lastMessageMid = message.mid;
        }
        if (counts) changes.unreadCount = room.unreadCount + 1;
        if (newest || counts) m_rooms[roomIndex] = room.copyWith(changes);
    }

    if (listChanged) _notifyRoom(roomId);
    _ensureGroupInfo(roomId);
    if (!m_ingesting) {
        _sortRooms();
        notifyListeners();
    }
}

// --- recalls ------------------------------------------------------------------------

QList<ChatMessage> ChatDataService::applyRecallToMessages(const QList<ChatMessage>& messages, qint64 mid,
                                                          std::optional<QDateTime> deletedAt,
                                                          std::optional<qint64> deletedBy)
{
    return applyRecallsToMessages(messages, QSet<qint64>{mid}, std::move(deletedAt), deletedBy);
}

QList<ChatMessage> ChatDataService::applyRecallsToMessages(const QList<ChatMessage>& messages, const QSet<qint64>& mids,
                                                           std::optional<QDateTime> deletedAt,
                                                           std::optional<qint64> deletedBy)
{
    bool changed = false;
    return applyRecalls(messages, mids, deletedAt, deletedBy, changed);
}

void ChatDataService::_forgetRecalledSeqFromSync(qint64 mid)
{
    QStringList rooms;
    if (const auto it = m_roomByMid.constFind(mid); it != m_roomByMid.constEnd()) rooms << it.value();
    rooms << m_cachedRoomOrder;
    for (const QString& room : std::as_const(rooms)) {
        const auto list = m_messagesByRoom.constFind(room);
        if (list == m_messagesByRoom.constEnd()) continue;
        for (const ChatMessage& message : list.value()) {
            if (message.mid == mid && message.roomSeq) {
                MessageSyncService::instance().forgetMissingSeq(room, *message.roomSeq);
                return;
            }
        }
    }
}

void ChatDataService::markMessageRecalled(qint64 mid, std::optional<QDateTime> deletedAt,
                                          std::optional<qint64> deletedBy, std::optional<QString> roomId)
{
    _forgetRecalledSeqFromSync(mid);
    const QSet<qint64> mids{mid};
    bool anyChange = false;
    bool heldSomewhere = false;
    QStringList rooms = m_cachedRoomOrder;
    for (auto it = m_messagesByRoom.cbegin(); it != m_messagesByRoom.cend(); ++it) {
        if (!rooms.contains(it.key())) rooms << it.key();
    }
    for (const QString& room : std::as_const(rooms)) {
        if (!m_messagesByRoom.contains(room)) continue;
        const QList<ChatMessage> list = m_messagesByRoom.value(room);
        const bool held =
            std::any_of(list.cbegin(), list.cend(), [mid](const ChatMessage& message) { return message.mid == mid; });
        heldSomewhere = heldSomewhere || held;
        bool changed = false;
        const QList<ChatMessage> next = applyRecalls(list, mids, deletedAt, deletedBy, changed);

        const qsizetype roomIndex = _roomIndex(room);
        if (roomIndex >= 0) {
            const ChatRoom& entry = m_rooms.at(roomIndex);
            const bool newestRecalled = !next.isEmpty() && next.last().mid == mid;
            if ((newestRecalled || entry.lastMessageMid == mid) && entry.lastMessage != QString()) {
                ChatRoom::Changes roomChanges;
                roomChanges.lastMessage = QString();
                m_rooms[roomIndex] = entry.copyWith(roomChanges);
                anyChange = true;
            }
        }
        if (changed) {
            m_messagesByRoom.insert(room, next);
            _saveMessages(room, next);
            // The end-of-page save of this room must not write back the copy
            // from before the recall.
            if (m_ingesting && m_pendingPersist.contains(room)) {
                bool pendingChanged = false;
                const auto pending =
                    applyRecalls(m_pendingPersist.value(room), mids, deletedAt, deletedBy, pendingChanged);
                if (pendingChanged) m_pendingPersist.insert(room, pending);
            }
            _notifyRoom(room);
            anyChange = true;
        }
    }

    if (roomId && !heldSomewhere) _persistRecallToLocalStore(*roomId, mid, deletedAt, deletedBy);

    if (roomId) {
        const qsizetype roomIndex = _roomIndex(*roomId);
        if (roomIndex >= 0 && m_rooms.at(roomIndex).lastMessageMid == mid &&
            m_rooms.at(roomIndex).lastMessage != QString()) {
            ChatRoom::Changes roomChanges;
            roomChanges.lastMessage = QString();
            m_rooms[roomIndex] = m_rooms.at(roomIndex).copyWith(roomChanges);
            anyChange = true;
        }
    }
    if (!anyChange) return;
    if (!m_ingesting) notifyListeners();
}

QCoro::Task<> ChatDataService::_persistRecallToLocalStore(QString roomId, qint64 mid,
                                                          std::optional<QDateTime> deletedAt,
                                                          std::optional<qint64> deletedBy)
{
    try {
        const QList<ChatMessage> stored = co_await LocalMessageStore::instance().loadMessages(roomId);
        bool changed = false;
        const QList<ChatMessage> next = applyRecalls(stored, QSet<qint64>{mid}, deletedAt, deletedBy, changed);
        if (changed) co_await LocalMessageStore::instance().saveMessages(roomId, next);
    } catch (const std::exception& e) {
        qCWarning(lcChatData).noquote() << QStringLiteral("ChatDataService persist recall failed for %1").arg(roomId)
                                        << e.what();
    }
}

// --- media metadata --------------------------------------------------------------------

void ChatDataService::applyMediaMetadataToMessages(const OvJson& items)
{
    if (!items.is_array()) return;
    QHash<QString, OvJson> patches;
    for (const OvJson& item : items) {
        if (!item.is_object()) continue;
        const OvJson* hash = LenientReaders::jsonField(item, "hash");
        if (!hash || !hash->is_string() || hash->get_ref<const std::string&>().empty()) continue;
        patches.insert(fromStd(hash->get<std::string>()), item);
    }
    if (patches.isEmpty()) return;

    QSet<QString> toScan;
    bool scanAll = false;
    for (auto it = patches.cbegin(); it != patches.cend(); ++it) {
        const auto rooms = m_roomsByFileHash.constFind(it.key());
        if (rooms == m_roomsByFileHash.constEnd() || rooms.value().isEmpty()) {
            scanAll = true;
        } else {
            toScan.unite(rooms.value());
        }
    }
    QStringList order = m_cachedRoomOrder;
    for (auto it = m_messagesByRoom.cbegin(); it != m_messagesByRoom.cend(); ++it) {
        if (!order.contains(it.key())) order << it.key();
    }

    bool anyRoom = false;
    for (const QString& room : std::as_const(order)) {
        if (!scanAll && !toScan.contains(room)) continue;
        const auto cached = m_messagesByRoom.constFind(room);
        if (cached == m_messagesByRoom.constEnd()) continue;
        const QList<ChatMessage>& list = cached.value();
        QList<ChatMessage> copy;
        QList<ChatMessage> changed;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const auto patched = applyMediaPatch(list.at(i), patches);
            if (!patched) continue;
            if (changed.isEmpty()) copy = list;
            copy[i] = *patched;
            changed.append(*patched);
        }
        if (changed.isEmpty()) continue;
        m_messagesByRoom.insert(room, copy);
        _appendMessages(room, changed);
        _notifyRoom(room);
        anyRoom = true;
    }
    if (anyRoom) notifyListeners();
}

// --- sync baselines ---------------------------------------------------------------------

QCoro::Task<> ChatDataService::_restoreMessagesAfterReconnect()
{
    const std::optional<qint64> uid = AuthState::instance().uid();
    const int generation = m_generation;
    co_await loadContactsAndRooms();
    if (!_isCurrent(generation, uid)) co_return;
    co_await _restoreSyncBaselines();
}

QCoro::Task<> ChatDataService::_restoreSyncBaselines()
{
    const std::optional<qint64> uid = AuthState::instance().uid();
    if (!uid || !AuthState::instance().password()) co_return;
    const int generation = m_generation;
    MessageSyncService& sync = MessageSyncService::instance();
    try {
        co_await sync.loadFullSyncRooms();
        const bool browsing = SettingsService::instance().getValue<QString>(
                                  QStringLiteral("syncMode"), QStringLiteral("full")) == QLatin1String("browsing");
        const QList<ChatRoom> snapshot = m_rooms;
        for (const ChatRoom& room : snapshot) {
            if (!_isCurrent(generation, uid)) co_return;
            const bool full = !browsing || sync.isFullSyncRoom(room.id) || sync.currentRoom() == room.id;
            const qint64 lastSeq = room.lastSeq.value_or(0);
            if (!full) {
                if (lastSeq > 0) co_await sync.adoptServerBaseline(room.id, lastSeq);
                continue;
            }
            const std::optional<qint64> storedSeq = co_await LocalMessageStore::instance().getRoomSyncSeq(room.id);
            if (storedSeq.value_or(0) > 0) {
                sync.registerRoomSeq(room.id, *storedSeq);
                continue;
            }
            const std::optional<qint64> storedMid = co_await LocalMessageStore::instance().getRoomSyncMid(room.id);
            if (storedMid.value_or(0) > 0) {
                co_await sync.syncRoomFromMid(room.id, *storedMid);
            } else if (lastSeq > 0) {
                co_await sync.adoptServerBaseline(room.id, lastSeq);
            } else if (room.lastMessageMid.value_or(0) > 0) {
                co_await sync.syncRoomFromMid(room.id, *room.lastMessageMid);
            } else {
                co_await sync.establishBaseline(room.id);
            }
        }
        if (!_isCurrent(generation, uid)) co_return;
        QStringList ids;
        for (const ChatRoom& room : snapshot)
            ids << room.id;
        co_await sync.resyncAfterReconnect(ids);
    } catch (const std::exception& e) {
        qCWarning(lcChatData).noquote() << "ChatDataService restore sync baselines failed:" << e.what();
    }
}
