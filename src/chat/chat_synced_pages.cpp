/*
 * Merges synchronised messages, recalls and media metadata into the message cache, the local store
 * and the conversation list. A page runs between beginIngest and endIngest: meanwhile changed rows
 * wait per room in m_pendingPersist and addToCacheSilent leaves the list unsorted, then endIngest
 * appends each room's rows in one go and sorts once. Recalls do not wait for the end of the page;
 * they rewrite cached rows and save them at once, and therefore also have to correct the waiting
 * copies. Media patches find their messages by file hash and store only the rows they change.
 */
#include "chat/chat_synced_pages.h"

#include "chat/chat_alerts.h"
#include "chat/chat_file_details.h"
#include "chat/chat_model_parts.h"
#include "chat/chat_profiles.h"
#include "chat/chat_room_loader.h"

#include "chat/message_sync_service.h"
#include "models/lenient_readers.h"
#include "models/message_dedup.h"
#include "models/settings_service.h"
#include "session/auth_state.h"
#include "storage/local_message_store.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcChatData)

namespace {

// All three conditions must hold. A quote flagged as deleted that still carries text or another
// content type is marked again, while one that meets them all causes no rewrite.
bool readsAsRecalled(const QuotedMessagePreview& preview)
{
    return preview.isDeleted && preview.content.isEmpty() && preview.contentType == QLatin1String("plain");
}

// The recall applied to a list; changed tells whether anything differs, and
// touched (when given) receives the messages that do.
// The message as the recall of any of mids leaves it (its own tombstone, or its
// quote of a recalled message marked so); nothing when the recall does not touch it.
std::optional<ChatMessage> recalledCopy(const ChatMessage& message, const QSet<qint64>& mids,
                                        const std::optional<QDateTime>& deletedAt, std::optional<qint64> deletedBy)
{
    std::optional<ChatMessage> result;
    if (message.mid && mids.contains(*message.mid) && !message.isDeleted)
        result = message.asTombstone(deletedAt, deletedBy);
    // With several mids a message can be recalled itself and also quote a recalled one, for
    // example 7 quoting 5 with both in the set. The quote is then changed on the tombstone, so the
    // second step keeps the first.
    const ChatMessage& current = result ? *result : message;
    if (current.quotePreview && current.quotePreview->mid && mids.contains(*current.quotePreview->mid) &&
        !readsAsRecalled(*current.quotePreview)) {
        ChatMessage::Changes changes;
        changes.quotePreview = current.quotePreview->asRecalled();
        result = current.copyWith(changes);
    }
    return result;
}

QList<ChatMessage> applyRecalls(const QList<ChatMessage>& messages, const QSet<qint64>& mids,
                                const std::optional<QDateTime>& deletedAt, std::optional<qint64> deletedBy,
                                bool& changed, QList<ChatMessage>* touchedMessages = nullptr)
{
    changed = false;
    if (mids.isEmpty()) return messages;
    QList<ChatMessage> result;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const ChatMessage& message = messages.at(i);
        const std::optional<ChatMessage> recalled = recalledCopy(message, mids, deletedAt, deletedBy);
        // The list is copied only from the first hit on. With five messages and a hit at index 3,
        // rows 0 to 2 are taken over here and rows 3 and 4 are appended below; without a hit the
        // input is returned as it came.
        if (recalled && !changed) {
            changed = true;
            result = messages.mid(0, i);
            result.reserve(messages.size());
        }
        if (recalled && touchedMessages) touchedMessages->append(*recalled);
        if (changed) result.append(recalled ? *recalled : message);
    }
    return changed ? result : messages;
}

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
    // hasThumb is only ever set to true. A has_thumb of false leaves it empty, just like a missing
    // key, and a thumb_url string is enough without the flag.
    if ((hasThumbValue && hasThumbValue->is_boolean() && hasThumbValue->get<bool>()) ||
        (thumbUrl && thumbUrl->is_string()))
        hasThumb = true;
    ChatMessage::Changes changes;
    changes.media =
        message.media->withMediaMetadata(patchNumber(patch, "width"), patchNumber(patch, "height"), blurhash, hasThumb);
    ChatMessage patched = message.copyWith(changes);
    // A patch that brings only what the message already shows counts as no change, which spares
    // the caller a store write and a room refresh.
    if (ChatMessage::sameRenderedContent(message, patched)) return std::nullopt;
    return patched;
}

} // namespace

// --- synchronised pages ------------------------------------------------------------

void ChatSyncedPages::processSyncedMessages(const QString& roomId, const QList<ChatMessage>& synced)
{
    if (synced.isEmpty()) return;
    // Records of a sync name the sender by id only: the names and pictures known already go on now.
    const QList<ChatMessage> messages = m_parts.profiles->fillSenderInfo(synced);
    // From here on endIngest has to run on both ways out. If the flag stayed set after an
    // exception, later messages would only pile up in m_pendingPersist instead of being saved.
    // Rows gathered before the exception are still written.
    beginIngest();
    try {
        QList<ChatMessage> collected;
        for (const ChatMessage& message : messages) {
            // Events never become rows. A recall event supplies its own time and sender as the
            // time and author of the deletion; other kinds are dropped.
            if (message.contentType == QLatin1String("event")) {
                if (message.eventKind == QLatin1String("message.recalled") && message.eventTargetMid)
                    markMessageRecalled(*message.eventTargetMid, message.timestamp, message.senderUid, roomId);
                continue;
            }
            // A message that arrives already deleted is not added as a row either; it is applied
            // as a recall to whatever copy is held, and skipped when it has no mid to find that
            // copy by.
            if (message.isDeleted) {
                if (message.mid) markMessageRecalled(*message.mid, message.deletedAt, message.deletedBy, roomId);
                continue;
            }
            collected.append(message);
            addToCacheSilent(roomId, message);
        }
        m_parts.profiles->ensureSenderProfiles(collected, roomId);
        m_parts.fileDetails->resolveFileDetails(collected);
    } catch (...) {
        endIngest();
        throw;
    }
    endIngest();
}

void ChatSyncedPages::beginIngest()
{
    m_ingesting = true;
}

void ChatSyncedPages::endIngest()
{
    // The flag is cleared and the map swapped out before anything is written, so a message handled
    // during the writes is saved directly and cannot alter the map being walked.
    m_ingesting = false;
    QHash<QString, QList<ChatMessage>> pending;
    pending.swap(m_pendingPersist);
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        if (!it.value().isEmpty()) m_parts.appendMessages(it.key(), it.value());
    }
    m_parts.list.sort();
}

void ChatSyncedPages::persistEntry(const QString& roomId, const ChatMessage& message)
{
    if (!m_ingesting) {
        m_parts.saveMessage(roomId, message);
        return;
    }
    QList<ChatMessage>& pending = m_pendingPersist[roomId];
    const QString key = messageDedupKey(message);
    // A message that changes twice within one page keeps its place and is written once, in its
    // latest form.
    for (ChatMessage& entry : pending) {
        if (messageDedupKey(entry) == key) {
            entry = message;
            return;
        }
    }
    pending.append(message);
}

// Tells whether a message may raise the unread count. With a rebase at 40, sequence 40 is refused
// and 41 accepted; a room without a rebase, or a message without a sequence, is accepted.
bool ChatSyncedPages::aboveUnreadRebase(const QString& roomId, std::optional<qint64> roomSeq) const
{
    const auto it = m_parts.unreadRebaseSeq.constFind(roomId);
    if (it != m_parts.unreadRebaseSeq.constEnd() && roomSeq && it.value() >= *roomSeq) return false;
    return true;
}

// Three cases follow: the message is new, it is cached and takes something over from the server
// copy, or it is cached and stays as it is. In the last case nothing is cached or saved again, but
// the room's preview is still checked.
void ChatSyncedPages::addToCacheSilent(const QString& roomId, const ChatMessage& arrived)
{
    const ChatMessage message = m_parts.fileDetails->withKnownFileDetails(arrived);
    const QList<ChatMessage>* cached = m_parts.cache.find(roomId);
    const qsizetype index = cached ? RoomMessageCache::indexOf(*cached, message) : -1;
    const bool isNew = index < 0;
    bool listChanged = false;
    ChatMessage stored = message;
    if (isNew) {
        m_parts.cache.insertTrimmed(roomId, message);
        listChanged = true;
    } else if (const auto adopted = ChatModelParts::adoptedServerCopy(cached->at(index), message)) {
        stored = *adopted;
        m_parts.cache.replace(roomId, index, stored);
        listChanged = true;
    }
    if (listChanged) {
        m_parts.cache.touch(roomId);
        m_parts.evictCacheIfNeeded();
        m_parts.cache.index(roomId, {stored});
        persistEntry(roomId, stored);
    }

    bool counts = false;
    // Only a new message from someone else can count, so receiving the same one again does not
    // raise the number twice. A shouldAlert on the message decides when present; otherwise the
    // user's name, the text and the room's level do, and with nobody signed in nothing counts.
    if (isNew && !message.isMe && aboveUnreadRebase(roomId, message.roomSeq)) {
        if (message.shouldAlert) {
            counts = *message.shouldAlert;
        } else if (const auto uid = AuthState::instance().uid()) {
            const auto& profile = AuthState::instance().profile();
            counts = ChatAlerts::shouldNotifyMessage(*uid, profile ? profile->username : QString(), message.text,
                                                     m_parts.preferences.roomNotifyLevel(roomId));
        }
    }

    const qsizetype roomIndex = m_parts.list.indexOf(roomId);
    if (roomIndex < 0) {
        m_parts.roomLoader->addNewRoom(roomId, message, counts ? 1 : 0);
    } else {
        const ChatRoom& room = m_parts.list.at(roomIndex);
        ChatRoom::Changes changes;
        // Strictly later, so an equal timestamp keeps the current preview. An older message, say
        // 09:50 in a room last active at 10:00, can still raise the unread count without touching
        // the preview.
        bool newest = !room.lastMessageTime || message.timestamp > *room.lastMessageTime;
        if (newest) {
            changes.lastMessage = messagePreviewText(message);
            changes.lastMessageTime = message.timestamp;
            changes.lastMessageMid = message.mid;
        }
        if (counts) changes.unreadCount = room.unreadCount + 1;
        if (newest || counts) m_parts.list.replace(roomIndex, room.copyWith(changes));
    }

    if (listChanged) m_parts.markRoomChanged(roomId);
    m_parts.profiles->ensureGroupInfoForRoom(roomId);
    if (!m_ingesting) m_parts.list.sort();
}

QList<ChatMessage> ChatSyncedPages::applyRecallToMessages(const QList<ChatMessage>& messages, qint64 mid,
                                                          std::optional<QDateTime> deletedAt,
                                                          std::optional<qint64> deletedBy)
{
    return applyRecallsToMessages(messages, QSet<qint64>{mid}, std::move(deletedAt), deletedBy);
}

// Works on the given list alone: neither the cache nor the store is touched.
QList<ChatMessage> ChatSyncedPages::applyRecallsToMessages(const QList<ChatMessage>& messages, const QSet<qint64>& mids,
                                                           std::optional<QDateTime> deletedAt,
                                                           std::optional<qint64> deletedBy)
{
    bool changed = false;
    return applyRecalls(messages, mids, deletedAt, deletedBy, changed);
}

// The room indexed for the mid is searched first, then the other cached rooms in case the index
// has no entry or a stale one. The search ends at the first copy that has a sequence; a message
// that is not cached changes nothing.
void ChatSyncedPages::forgetRecalledSeqFromSync(qint64 mid)
{
    QStringList rooms;
    if (const auto it = m_parts.cache.roomByMid().constFind(mid); it != m_parts.cache.roomByMid().constEnd())
        rooms << it.value();
    rooms << m_parts.cache.order();
    for (const QString& room : std::as_const(rooms)) {
        const auto list = m_parts.cache.lists().constFind(room);
        if (list == m_parts.cache.lists().constEnd()) continue;
        for (const ChatMessage& message : list.value()) {
            if (message.mid == mid && message.roomSeq) {
                if (m_parts.sync) m_parts.sync->forgetMissingSeq(room, *message.roomSeq);
                return;
            }
        }
    }
}

// Visits every cached room, not just roomId, because replies quoting the message have to change
// too. roomId serves the cases the cache cannot cover: a stored message that is not cached, and a
// listed room without cached messages.
void ChatSyncedPages::markMessageRecalled(qint64 mid, std::optional<QDateTime> deletedAt,
                                          std::optional<qint64> deletedBy, std::optional<QString> roomId)
{
    forgetRecalledSeqFromSync(mid);
    const QSet<qint64> mids{mid};
    bool heldSomewhere = false;
    QStringList rooms = m_parts.cache.order();
    for (auto it = m_parts.cache.lists().cbegin(); it != m_parts.cache.lists().cend(); ++it) {
        if (!rooms.contains(it.key())) rooms << it.key();
    }
    for (const QString& room : std::as_const(rooms)) {
        const QList<ChatMessage>* list = m_parts.cache.find(room);
        if (!list) continue;
        // Only the rows the recall changes are copied and replaced: the rest of a
        // long open room is read where it lies.
        QList<std::pair<qsizetype, ChatMessage>> rows;
        bool held = false;
        for (qsizetype i = 0; i < list->size(); ++i) {
            const ChatMessage& message = list->at(i);
            // held is also true for a row that is already a tombstone and needs no rewrite, so
            // repeating such a recall does not go to the store again. A room that merely quotes
            // the message does not count as holding it.
            held = held || message.mid == mid;
            if (std::optional<ChatMessage> recalled = recalledCopy(message, mids, deletedAt, deletedBy))
                rows.append({i, std::move(*recalled)});
        }
        heldSomewhere = heldSomewhere || held;
        const bool newestRecalled = !list->isEmpty() && list->last().mid == mid;

        const qsizetype roomIndex = m_parts.list.indexOf(room);
        if (roomIndex >= 0) {
            const ChatRoom& entry = m_parts.list.at(roomIndex);
            // The preview is blanked when either the newest cached row or the list's own mid is
            // the recalled one, as the two can differ. The second half avoids replacing an entry
            // that already reads as recalled.
            if ((newestRecalled || entry.lastMessageMid == mid) &&
                (entry.lastMessage != QString() || !entry.lastMessageRecalled)) {
                ChatRoom::Changes roomChanges;
                roomChanges.lastMessage = QString();
                roomChanges.lastMessageRecalled = true;
                m_parts.list.replace(roomIndex, entry.copyWith(roomChanges));
            }
        }
        if (!rows.isEmpty()) {
            QList<ChatMessage> touched;
            touched.reserve(rows.size());
            // Rows are replaced after the scan, so the list is not altered while it is being read;
            // the indexes stay valid because no row is added or removed.
            for (const auto& [index, message] : std::as_const(rows)) {
                m_parts.cache.setAt(room, index, message);
                touched.append(message);
            }
            // Only the rows the recall changed are written, not the whole cached room.
            m_parts.saveMessages(room, touched);
            // The end-of-page save of this room must not write back the copy
            // from before the recall.
            if (m_ingesting && m_pendingPersist.contains(room)) {
                bool pendingChanged = false;
                const auto pending =
                    applyRecalls(m_pendingPersist.value(room), mids, deletedAt, deletedBy, pendingChanged);
                if (pendingChanged) m_pendingPersist.insert(room, pending);
            }
            m_parts.markRoomChanged(room);
        }
    }

    // Not awaited: this method returns while the store may still be working.
    if (roomId && !heldSomewhere) persistRecallToLocalStore(*roomId, mid, deletedAt, deletedBy);

    if (roomId) {
        // Reaches a listed room that the loop passed over for lack of cached messages. For a room
        // already handled there, the condition is false and nothing is replaced twice.
        const qsizetype roomIndex = m_parts.list.indexOf(*roomId);
        if (roomIndex >= 0 && m_parts.list.at(roomIndex).lastMessageMid == mid &&
            (m_parts.list.at(roomIndex).lastMessage != QString() || !m_parts.list.at(roomIndex).lastMessageRecalled)) {
            ChatRoom::Changes roomChanges;
            roomChanges.lastMessage = QString();
            roomChanges.lastMessageRecalled = true;
            m_parts.list.replace(roomIndex, m_parts.list.at(roomIndex).copyWith(roomChanges));
        }
    }
}

// The parameters are taken by value because the caller does not wait: they live in the coroutine,
// and so does the lambda that refers to them, until the rewrite is finished. A failure is caught
// and logged here, since no caller would receive it.
QCoro::Task<> ChatSyncedPages::persistRecallToLocalStore(QString roomId, qint64 mid, std::optional<QDateTime> deletedAt,
                                                         std::optional<qint64> deletedBy)
{
    // Only the stored rows of the message and of the replies quoting it are read and
    // written, whatever the length of the room.
    const QSet<qint64> mids{mid};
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

void ChatSyncedPages::applyMediaMetadataToMessages(const OvJson& items)
{
    if (!items.is_array()) return;
    QHash<QString, OvJson> patches;
    for (const OvJson& item : items) {
        if (!item.is_object()) continue;
        const OvJson* hash = LenientReaders::jsonField(item, "hash");
        if (!hash || !hash->is_string() || hash->get_ref<const std::string&>().empty()) continue;
        // If two items name the same hash, the later one wins.
        patches.insert(fromStd(hash->get<std::string>()), item);
    }
    if (patches.isEmpty()) return;

    QSet<QString> toScan;
    bool scanAll = false;
    for (auto it = patches.cbegin(); it != patches.cend(); ++it) {
        const auto rooms = m_parts.cache.roomsByFileHash().constFind(it.key());
        // One hash without an indexed room is enough to scan the whole cache. With two patches,
        // one indexed for room A and one for none, every cached room is searched; if both are
        // indexed, only their rooms are.
        if (rooms == m_parts.cache.roomsByFileHash().constEnd() || rooms.value().isEmpty()) {
            scanAll = true;
        } else {
            toScan.unite(rooms.value());
        }
    }
    QStringList order = m_parts.cache.order();
    for (auto it = m_parts.cache.lists().cbegin(); it != m_parts.cache.lists().cend(); ++it) {
        if (!order.contains(it.key())) order << it.key();
    }

    for (const QString& room : std::as_const(order)) {
        if (!scanAll && !toScan.contains(room)) continue;
        const auto cached = m_parts.cache.lists().constFind(room);
        if (cached == m_parts.cache.lists().constEnd()) continue;
        const QList<ChatMessage>& list = cached.value();
        QList<ChatMessage> copy;
        QList<ChatMessage> changed;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const auto patched = applyMediaPatch(list.at(i), patches);
            if (!patched) continue;
            // The list is copied at the first hit, and later hits go into the same copy, so a room
            // without a match costs no copy. The cache then takes the full list, the store only
            // the changed rows.
            if (changed.isEmpty()) copy = list;
            copy[i] = *patched;
            changed.append(*patched);
        }
        if (changed.isEmpty()) continue;
        m_parts.cache.updateRows(room, copy);
        m_parts.appendMessages(room, changed);
        m_parts.markRoomChanged(room);
    }
}

// Rows still waiting are dropped, not written, so they cannot end up in the save of a later page.
void ChatSyncedPages::clear()
{
    m_ingesting = false;
    m_pendingPersist.clear();
}
