// Server state applied in bulk: pages of the sequence synchronisation, recalls,
// media metadata of processed uploads, and the sync baselines restored after
// sign-in and after every reconnect.
#include "chat/chat_data_service.h"

#include "chat/message_sync_service.h"
#include "models/lenient_readers.h"
#include "models/message_dedup.h"
#include "models/settings_service.h"
#include "session/auth_state.h"
#include "storage/local_message_store.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcChatData)

namespace {

// A quote in this form already shows the recall. applyRecalls skips it, so a recall that arrives
// twice does not count as a change the second time.
bool readsAsRecalled(const QuotedMessagePreview& preview)
{
    return preview.isDeleted && preview.content.isEmpty() && preview.contentType == QLatin1String("plain");
}

// The recall applied to a list; changed tells whether anything differs, and
// touched (when given) receives the messages that do.
QList<ChatMessage> applyRecalls(const QList<ChatMessage>& messages, const QSet<qint64>& mids,
                                const std::optional<QDateTime>& deletedAt, std::optional<qint64> deletedBy,
                                bool& changed, QList<ChatMessage>* touchedMessages = nullptr)
{
    // The flag is reset before the early return, so a value left over from an earlier call cannot
    // be mistaken for a change when mids is empty.
    changed = false;
    if (mids.isEmpty()) return messages;
    QList<ChatMessage> result;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        ChatMessage message = messages.at(i);
        bool touched = false;
        // This test and the quote test below are independent: a reply can be recalled itself and
        // also quote a recalled message, and then both apply to the same copy. A message that is
        // already deleted keeps its tombstone, so the time and author of the first recall are not
        // overwritten by a later one.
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
        // Nothing is copied until the first difference. If messages 0 to 2 are unaffected and 3 is
        // hit, the first three are taken over here and 3 is appended below. From then on changed
        // stays true, so later messages are appended whether touched or not and the result keeps
        // its length and order.
        if (touched && !changed) {
            changed = true;
            result = messages.mid(0, i);
            result.reserve(messages.size());
        }
        if (touched && touchedMessages) touchedMessages->append(message);
        if (changed) result.append(message);
    }
    return changed ? result : messages;
}

// Gives nothing when the field is absent, so a patch that carries only a width leaves the height
// unset instead of passing a zero.
std::optional<qint64> patchNumber(const OvJson& patch, const char* key)
{
    const OvJson* value = LenientReaders::jsonField(patch, key);
    if (!value) return std::nullopt;
    return LenientReaders::integerPartOf(*value);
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
    // hasThumb is either true or unset. A has_thumb of false is not passed on as false, and a
    // thumb_url that is a string is enough on its own.
    if ((hasThumbValue && hasThumbValue->is_boolean() && hasThumbValue->get<bool>()) ||
        (thumbUrl && thumbUrl->is_string()))
        hasThumb = true;
    ChatMessage::Changes changes;
    changes.media =
        message.media->withMediaMetadata(patchNumber(patch, "width"), patchNumber(patch, "height"), blurhash, hasThumb);
    ChatMessage patched = message.copyWith(changes);
    // A patch that changes nothing on screen is reported as no patch, which spares the caller a
    // cache update and a write to the store when the same metadata comes again.
    if (ChatMessage::sameRenderedContent(message, patched)) return std::nullopt;
    return patched;
}

} // namespace

// --- synchronised pages ------------------------------------------------------------

void ChatDataService::processSyncedMessages(const QString& roomId, const QList<ChatMessage>& synced)
{
    if (synced.isEmpty()) return;
    // Records of a sync name the sender by id only: the names and pictures known already go on now.
    const QList<ChatMessage> messages = fillSenderInfo(synced);
    // From here until endIngest the entries to be stored are collected per room instead of being
    // written one by one. endIngest has to run on the exception path too: with the flag left set,
    // later messages would pile up in m_pendingPersist and the room list would not be sorted by
    // addToCacheSilent.
    beginIngest();
    try {
        QList<ChatMessage> collected;
        for (const ChatMessage& message : messages) {
            // Events are not cached as messages. A recall event acts on its target, with the
            // event's own timestamp and sender standing for when and by whom it was recalled;
            // other events are skipped. Records are handled in page order, so a recall finds a
            // target that came earlier in the same page.
            if (message.contentType == QLatin1String("event")) {
                if (message.eventKind == QLatin1String("message.recalled") && message.eventTargetMid)
                    markMessageRecalled(*message.eventTargetMid, message.timestamp, message.senderUid, roomId);
                continue;
            }
            // A record that arrives already deleted is not inserted. It only serves to recall a
            // copy held from before, and without a mid there is nothing to match, so it is
            // dropped.
            if (message.isDeleted) {
                if (message.mid) markMessageRecalled(*message.mid, message.deletedAt, message.deletedBy, roomId);
                continue;
            }
            collected.append(message);
            addToCacheSilent(roomId, message);
        }
        // collected holds just the live messages of the page, without events and deleted records,
        // so no lookups are made for content that is not shown. Both calls come after the loop,
        // when those messages have been through the cache.
        ensureSenderProfiles(collected, roomId);
        resolveFileDetails(collected);
    } catch (...) {
        endIngest();
        throw;
    }
    endIngest();
}

void ChatDataService::beginIngest()
{
    m_ingesting = true;
}

// Ends the batch opened by beginIngest. The flag is cleared and the collected entries are swapped
// out before the first write, so anything persisted from now on takes the direct path and cannot
// alter the hash being iterated. Sorting happens once here, for the whole page.
void ChatDataService::endIngest()
{
    m_ingesting = false;
    QHash<QString, QList<ChatMessage>> pending;
    pending.swap(m_pendingPersist);
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        if (!it.value().isEmpty()) appendMessages(it.key(), it.value());
    }
    sortRooms();
}

// Outside a page the message is saved at once. Within a page it is queued, with one entry per
// dedup key in each room: a later version overwrites the earlier one in its place, so the page
// writes just the last state of a message.
void ChatDataService::persistEntry(const QString& roomId, const ChatMessage& message)
{
    if (!m_ingesting) {
        saveMessage(roomId, message);
        return;
    }
    QList<ChatMessage>& pending = m_pendingPersist[roomId];
    const QString key = messageDedupKey(message);
    for (ChatMessage& entry : pending) {
        if (messageDedupKey(entry) == key) {
            entry = message;
            return;
        }
    }
    pending.append(message);
}

// Tells whether a message may still raise the unread count. With a rebase at 120, sequence 120 is
// refused and 121 passes. Without a rebase for the room, or without a sequence on the message,
// nothing can be compared and the answer is true.
bool ChatDataService::aboveUnreadRebase(const QString& roomId, std::optional<qint64> roomSeq) const
{
    const auto it = m_unreadRebaseSeq.constFind(roomId);
    if (it != m_unreadRebaseSeq.constEnd() && roomSeq && it.value() >= *roomSeq) return false;
    return true;
}

// Brings one message into the cache, the store queue and the conversation list. A message not held
// yet is inserted; one already held is replaced only if adoptedServerCopy yields a merged copy. An
// exact repeat therefore writes nothing and raises no unread count, though it may still refresh
// the room's preview.
void ChatDataService::addToCacheSilent(const QString& roomId, const ChatMessage& arrived)
{
    const ChatMessage message = withKnownFileDetails(arrived);
    const QList<ChatMessage>* cached = m_cache.find(roomId);
    const qsizetype index = cached ? RoomMessageCache::indexOf(*cached, message) : -1;
    const bool isNew = index < 0;
    bool listChanged = false;
    ChatMessage stored = message;
    if (isNew) {
        m_cache.insertTrimmed(roomId, message);
        // An index of 0 or more implies that cached is not null, since a missing list gives -1
        // above. The pointer is not used again after the cache has been modified.
        listChanged = true;
    } else if (const auto adopted = adoptedServerCopy(cached->at(index), message)) {
        stored = *adopted;
        m_cache.replace(roomId, index, stored);
        listChanged = true;
    }
    if (listChanged) {
        touchCacheRoom(roomId);
        evictCacheIfNeeded();
        m_cache.index(roomId, {stored});
        // What is written is stored, not message: for a message held before, that is the merged
        // copy now in the cache.
        persistEntry(roomId, stored);
    }

    bool counts = false;
    // Only a first arrival from someone else counts. The message's own shouldAlert decides when
    // present; otherwise the local rule is applied to the text and the room's notify level. With
    // no signed-in uid that rule cannot run and the message is not counted.
    if (isNew && !message.isMe && aboveUnreadRebase(roomId, message.roomSeq)) {
        if (message.shouldAlert) {
            counts = *message.shouldAlert;
        } else if (const auto uid = AuthState::instance().uid()) {
            const auto& profile = AuthState::instance().profile();
            counts = shouldNotifyMessage(*uid, profile ? profile->username : QString(), message.text,
                                         m_preferences.roomNotifyLevel(roomId));
        }
    }

    const qsizetype roomIndex = indexOfRoom(roomId);
    if (roomIndex < 0) {
        addNewRoom(roomId, message, counts ? 1 : 0);
    } else {
        const ChatRoom& room = m_list.at(roomIndex);
        ChatRoom::Changes changes;
        // The comparison is strict, so a message with the same timestamp as the current preview
        // does not displace it. Older messages of a page can still raise the unread count below
        // while the preview stays as it is.
        bool newest = !room.lastMessageTime || message.timestamp > *room.lastMessageTime;
        if (newest) {
            changes.lastMessage = messagePreviewText(message);
            changes.lastMessageTime = message.timestamp;
            changes.lastMessageMid = message.mid;
        }
        if (counts) changes.unreadCount = room.unreadCount + 1;
        if (newest || counts) m_list.replace(roomIndex, room.copyWith(changes));
    }

    if (listChanged) markRoomChanged(roomId);
    ensureGroupInfoForRoom(roomId);
    // During a page the sort is left to endIngest, which does it once instead of once per message.
    if (!m_ingesting) sortRooms();
}

// --- recalls ------------------------------------------------------------------------

QList<ChatMessage> ChatDataService::applyRecallToMessages(const QList<ChatMessage>& messages, qint64 mid,
                                                          std::optional<QDateTime> deletedAt,
                                                          std::optional<qint64> deletedBy)
{
    return applyRecallsToMessages(messages, QSet<qint64>{mid}, std::move(deletedAt), deletedBy);
}

// Works on the list passed in and returns the result. The cache, the store and the room list are
// not touched, unlike in markMessageRecalled.
QList<ChatMessage> ChatDataService::applyRecallsToMessages(const QList<ChatMessage>& messages, const QSet<qint64>& mids,
                                                           std::optional<QDateTime> deletedAt,
                                                           std::optional<qint64> deletedBy)
{
    bool changed = false;
    return applyRecalls(messages, mids, deletedAt, deletedBy, changed);
}

// Takes the sequence number of the recalled message from its cached copy and drops it from the
// missing ones of the synchronisation. The room named by the mid index is looked at first, then
// the other cached rooms in case the index does not lead to it. The first copy with a sequence
// ends the search; without one nothing happens.
void ChatDataService::forgetRecalledSeqFromSync(qint64 mid)
{
    QStringList rooms;
    if (const auto it = m_cache.roomByMid().constFind(mid); it != m_cache.roomByMid().constEnd()) rooms << it.value();
    rooms << m_cache.order();
    for (const QString& room : std::as_const(rooms)) {
        const auto list = m_cache.lists().constFind(room);
        if (list == m_cache.lists().constEnd()) continue;
        for (const ChatMessage& message : list.value()) {
            if (message.mid == mid && message.roomSeq) {
                MessageSyncService::instance().forgetMissingSeq(room, *message.roomSeq);
                return;
            }
        }
    }
}

// Applies one recall wherever the message or a quote of it is cached, then to the store if the
// message itself was in no cached room, and last to the preview of the named room. Without a
// roomId only the cached rooms are covered. Repeating a recall is harmless, as each step first
// checks whether anything still differs.
void ChatDataService::markMessageRecalled(qint64 mid, std::optional<QDateTime> deletedAt,
                                          std::optional<qint64> deletedBy, std::optional<QString> roomId)
{
    forgetRecalledSeqFromSync(mid);
    const QSet<qint64> mids{mid};
    bool heldSomewhere = false;
    // The ordered rooms come first, then cached rooms missing from the order, so no cached list is
    // passed over.
    QStringList rooms = m_cache.order();
    for (auto it = m_cache.lists().cbegin(); it != m_cache.lists().cend(); ++it) {
        if (!rooms.contains(it.key())) rooms << it.key();
    }
    for (const QString& room : std::as_const(rooms)) {
        if (!m_cache.lists().contains(room)) continue;
        const QList<ChatMessage> list = m_cache.lists().value(room);
        const bool held =
            std::any_of(list.cbegin(), list.cend(), [mid](const ChatMessage& message) { return message.mid == mid; });
        // Only the message itself counts as held, not a quote of it. If a room caches just a
        // reply, the reply is changed here, and the stored row of the original is still rewritten
        // by persistRecallToLocalStore.
        heldSomewhere = heldSomewhere || held;
        bool changed = false;
        QList<ChatMessage> touched;
        const QList<ChatMessage> next = applyRecalls(list, mids, deletedAt, deletedBy, changed, &touched);

        const qsizetype roomIndex = indexOfRoom(room);
        if (roomIndex >= 0) {
            const ChatRoom& entry = m_list.at(roomIndex);
            // The preview is cleared if it names this mid or if the recalled message is the last
            // one cached. The further condition skips a preview that is already empty and marked
            // as recalled, so the row is not replaced for nothing.
            const bool newestRecalled = !next.isEmpty() && next.last().mid == mid;
            if ((newestRecalled || entry.lastMessageMid == mid) &&
                (entry.lastMessage != QString() || !entry.lastMessageRecalled)) {
                ChatRoom::Changes roomChanges;
                roomChanges.lastMessage = QString();
                roomChanges.lastMessageRecalled = true;
                m_list.replace(roomIndex, entry.copyWith(roomChanges));
            }
        }
        if (changed) {
            m_cache.updateRows(room, next);
            // Only the rows the recall changed are written, not the whole cached room.
            saveMessages(room, touched);
            // The end-of-page save of this room must not write back the copy
            // from before the recall.
            if (m_ingesting && m_pendingPersist.contains(room)) {
                bool pendingChanged = false;
                const auto pending =
                    applyRecalls(m_pendingPersist.value(room), mids, deletedAt, deletedBy, pendingChanged);
                if (pendingChanged) m_pendingPersist.insert(room, pending);
            }
            markRoomChanged(room);
        }
    }

    // The task is not awaited, so this function returns without knowing whether the store was
    // updated; a failure there ends in the log.
    if (roomId && !heldSomewhere) persistRecallToLocalStore(*roomId, mid, deletedAt, deletedBy);

    // The loop above visits cached rooms only. A room that is listed but not cached still shows
    // the recalled text in its preview, which is corrected here. If the loop has already done it,
    // the condition is false.
    if (roomId) {
        const qsizetype roomIndex = indexOfRoom(*roomId);
        if (roomIndex >= 0 && m_list.at(roomIndex).lastMessageMid == mid &&
            (m_list.at(roomIndex).lastMessage != QString() || !m_list.at(roomIndex).lastMessageRecalled)) {
            ChatRoom::Changes roomChanges;
            roomChanges.lastMessage = QString();
            roomChanges.lastMessageRecalled = true;
            m_list.replace(roomIndex, m_list.at(roomIndex).copyWith(roomChanges));
        }
    }
}

// The parameters are taken by value because the caller does not wait: references to its arguments
// could dangle after the first suspension.
QCoro::Task<> ChatDataService::persistRecallToLocalStore(QString roomId, qint64 mid, std::optional<QDateTime> deletedAt,
                                                         std::optional<qint64> deletedBy)
{
    // Only the stored rows of the message and of the replies quoting it are read and
    // written, whatever the length of the room.
    const QSet<qint64> mids{mid};
    // Captures by reference, which holds because the coroutine awaits the rewrite before its frame
    // goes away. An empty result means that the stored row needs no change.
    const auto recall = [&](const ChatMessage& stored) -> std::optional<ChatMessage> {
        bool changed = false;
        const QList<ChatMessage> next = applyRecalls({stored}, mids, deletedAt, deletedBy, changed);
        if (!changed) return std::nullopt;
        return next.first();
    };
    try {
        co_await LocalMessageStore::instance().rewriteMessagesOfMid(roomId, mid, recall);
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
        // If two items carry the same hash, the later one replaces the earlier one entirely; their
        // fields are not merged.
        patches.insert(fromStd(hash->get<std::string>()), item);
    }
    if (patches.isEmpty()) return;

    // The index from file hash to rooms narrows the search. A single hash without an indexed room
    // widens it to the whole cache: with three patches, two indexed and one not, each cached room
    // is scanned for all three.
    QSet<QString> toScan;
    bool scanAll = false;
    for (auto it = patches.cbegin(); it != patches.cend(); ++it) {
        const auto rooms = m_cache.roomsByFileHash().constFind(it.key());
        if (rooms == m_cache.roomsByFileHash().constEnd() || rooms.value().isEmpty()) {
            scanAll = true;
        } else {
            toScan.unite(rooms.value());
        }
    }
    QStringList order = m_cache.order();
    for (auto it = m_cache.lists().cbegin(); it != m_cache.lists().cend(); ++it) {
        if (!order.contains(it.key())) order << it.key();
    }

    for (const QString& room : std::as_const(order)) {
        if (!scanAll && !toScan.contains(room)) continue;
        const auto cached = m_cache.lists().constFind(room);
        if (cached == m_cache.lists().constEnd()) continue;
        const QList<ChatMessage>& list = cached.value();
        QList<ChatMessage> copy;
        QList<ChatMessage> changed;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const auto patched = applyMediaPatch(list.at(i), patches);
            if (!patched) continue;
            // The list is copied at the first patched row only, so rooms without a match cost no
            // copy. copy keeps the positions of list, while changed gathers just the patched rows.
            if (changed.isEmpty()) copy = list;
            copy[i] = *patched;
            changed.append(*patched);
        }
        if (changed.isEmpty()) continue;
        // The cache gets the complete list, but only the patched rows are handed on for storage.
        // list refers into the cache, so it is not read again after this call.
        m_cache.updateRows(room, copy);
        appendMessages(room, changed);
        markRoomChanged(room);
    }
}

// --- sync baselines ---------------------------------------------------------------------

QCoro::Task<> ChatDataService::restoreMessagesAfterReconnect()
{
    // Session and generation are noted before the wait, so a sign-out or a change of account while
    // the rooms load is noticed and the baselines are left alone. The rooms have to be loaded
    // first, because restoreSyncBaselines walks the conversation list.
    const std::optional<qint64> uid = AuthState::instance().uid();
    const int generation = m_generation;
    co_await loadContactsAndRooms();
    if (!isCurrent(generation, uid)) co_return;
    co_await restoreSyncBaselines();
}

// Gives the rooms a starting point for the synchronisation, then asks for a resync of the whole
// snapshot. The session is checked again before each room and before the final resync, as it may
// change during any of the waits.
QCoro::Task<> ChatDataService::restoreSyncBaselines()
{
    const std::optional<qint64> uid = AuthState::instance().uid();
    if (!uid || !AuthState::instance().password()) co_return;
    const int generation = m_generation;
    MessageSyncService& sync = MessageSyncService::instance();
    try {
        co_await sync.loadFullSyncRooms();
        const bool browsing = SettingsService::instance().getValue<QString>(
                                  QStringLiteral("syncMode"), QStringLiteral("full")) == QLatin1String("browsing");
        // A copy is iterated because the conversation list can change while the loop is suspended.
        const QList<ChatRoom> snapshot = m_list.rooms();
        for (const ChatRoom& room : snapshot) {
            if (!isCurrent(generation, uid)) co_return;
            // Outside browsing mode each room is synchronised in full. In browsing mode that holds
            // only for rooms marked for it and for the one currently open; the others just take
            // over the server's last sequence, or are left as they are if it is not known.
            const bool full = !browsing || sync.isFullSyncRoom(room.id) || sync.currentRoom() == room.id;
            const qint64 lastSeq = room.lastSeq.value_or(0);
            if (!full) {
                if (lastSeq > 0) co_await sync.adoptServerBaseline(room.id, lastSeq);
                continue;
            }
            // The starting point is chosen in a fixed order: stored sequence, stored mid, the
            // server's last sequence, the mid of the last message, and finally a new baseline.
            // Zero counts as absent. With a stored sequence of 0, no stored mid and a lastSeq of
            // 57, the room adopts 57. Local points come first because adopting the server's would
            // pass over what was missed since.
            const std::optional<qint64> storedSeq = co_await LocalMessageStore::instance().getRoomSyncSeq(room.id);
            if (storedSeq.value_or(0) > 0) {
                sync.restoreSyncPoint(room.id, *storedSeq);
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
        if (!isCurrent(generation, uid)) co_return;
        QStringList ids;
        for (const ChatRoom& room : snapshot)
            ids << room.id;
        co_await sync.resyncAfterReconnect(ids);
    } catch (const std::exception& e) {
        qCWarning(lcChatData).noquote() << "ChatDataService restore sync baselines failed:" << e.what();
    }
}
