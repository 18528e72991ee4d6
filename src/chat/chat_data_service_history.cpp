// History of the conversation model: the newest page when a room opens, older
// pages, merging them without duplicates, lookup by server id, and the
// operations that replace, delete or clear cached and stored messages.
#include "chat/chat_data_service.h"

#include "api/ov_api_client.h"
#include "models/message_dedup.h"
#include "session/auth_state.h"
#include "storage/local_message_store.h"

#include <QLoggingCategory>

#include <algorithm>

Q_DECLARE_LOGGING_CATEGORY(lcChatData)

namespace {

struct HistoryTarget {
    qint64 targetUid = 0;
    std::optional<qint64> groupId;
};

HistoryTarget historyTarget(const QString& roomId)
{
    const qint64 key = ChatDataService::roomKey(roomId);
    HistoryTarget target;
    target.targetUid = key > 0 ? key : 0;
    if (key < 0) target.groupId = -key;
    return target;
}

bool hasBytes(const ChatMessage& message)
{
    return message.media && message.media->bytes && !message.media->bytes->isEmpty();
}

// The server's copies with what this device's copies of the same messages knew
// of their files: a copy that comes with the bare hash turns no picture into a
// file card.
QList<ChatMessage> keepingKnownFileDetails(const QList<ChatMessage>& incoming,
                                           std::initializer_list<const QList<ChatMessage>*> knownLists)
{
    QHash<QString, const ChatMessage*> byKey;
    QHash<qint64, const ChatMessage*> byMid;
    for (const QList<ChatMessage>* list : knownLists) {
        if (!list) continue;
        for (const ChatMessage& message : *list) {
            if (!message.media || !message.media->fileHash || lacksFileDetails(message)) continue;
            byKey.insert(messageDedupKey(message), &message);
            if (message.mid) byMid.insert(*message.mid, &message);
        }
    }
    if (byKey.isEmpty()) return incoming;
    QList<ChatMessage> result = incoming;
    for (ChatMessage& message : result) {
        if (!message.media) continue;
        const ChatMessage* known = byKey.value(messageDedupKey(message));
        if (!known && message.mid) known = byMid.value(*message.mid);
        if (known) message = keepKnownFileDetails(message, *known);
    }
    return result;
}

} // namespace

void ChatDataService::setMessages(const QString& roomId, const QList<ChatMessage>& messages)
{
    m_cache.setList(roomId, messages);
    touchCacheRoom(roomId);
    evictCacheIfNeeded();
    saveMessages(roomId, messages);
    markRoomChanged(roomId);
}

QList<ChatMessage> ChatDataService::attachOlderMessages(const QList<ChatMessage>& current,
                                                        const QList<ChatMessage>& serverOlder,
                                                        const QList<ChatMessage>& storedOlder)
{
    QSet<qint64> mids;
    QSet<QString> clientIds;
    QSet<QString> ids;
    for (const ChatMessage& message : current) {
        if (message.mid) mids.insert(*message.mid);
        if (const std::optional<QString> clientMid = identifyingClientMid(message)) {
            clientIds.insert(*clientMid);
        } else {
            ids.insert(message.id);
        }
    }
    QList<ChatMessage> claimed;
    const auto claim = [&](const ChatMessage& message) {
        const std::optional<QString> clientMid = identifyingClientMid(message);
        if (clientMid ? clientIds.contains(*clientMid) : ids.contains(message.id)) return;
        if (message.mid && mids.contains(*message.mid)) return;
        if (clientMid) {
            clientIds.insert(*clientMid);
        } else {
            ids.insert(message.id);
        }
        if (message.mid) mids.insert(*message.mid);
        claimed.append(message);
    };
    for (const ChatMessage& message : serverOlder)
        claim(message);
    for (const ChatMessage& message : storedOlder)
        claim(message);
    if (claimed.isEmpty()) return current;
    std::stable_sort(claimed.begin(), claimed.end(),
                     [](const ChatMessage& a, const ChatMessage& b) { return RoomMessageCache::compare(a, b) < 0; });
    return RoomMessageCache::mergeSorted(claimed, current);
}

QList<ChatMessage> ChatDataService::mergeMessages(const QList<ChatMessage>& primary,
                                                  const QList<ChatMessage>& secondary,
                                                  const std::optional<QList<ChatMessage>>& keepBytesFrom)
{
    QHash<QString, QByteArray> keptBytes;
    const auto record = [&keptBytes](const QList<ChatMessage>& source) {
        for (qsizetype i = std::max<qsizetype>(0, source.size() - 100); i < source.size(); ++i) {
            if (hasBytes(source.at(i))) keptBytes.insert(messageDedupKey(source.at(i)), *source.at(i).media->bytes);
        }
    };
    record(secondary);
    if (keepBytesFrom) record(*keepBytesFrom);
    // A reply's quote as this device knows it, for a copy that comes without
    // one (or with only the quoted id): the quote stays on the message.
    QHash<QString, ChatMessage> quoted;
    for (const ChatMessage& message : secondary) {
        if (message.quotePreview && !message.quotePreview->isMissing) quoted.insert(messageDedupKey(message), message);
    }

    QList<ChatMessage> result;
    QSet<qint64> seenMids;
    QSet<QString> seenKeys;
    bool hasRecalled = false;
    for (const QList<ChatMessage>* source : {&primary, &secondary}) {
        for (const ChatMessage& message : *source) {
            if (message.mid && seenMids.contains(*message.mid)) continue;
            const QString key = messageDedupKey(message);
            if (seenKeys.contains(key)) continue;
            if (message.mid) seenMids.insert(*message.mid);
            seenKeys.insert(key);
            ChatMessage kept = message;
            if ((!kept.quotePreview || kept.quotePreview->isMissing) && quoted.contains(key)) {
                const ChatMessage& known = quoted[key];
                if (!kept.quoteMid || kept.quoteMid == known.quoteMid) {
                    kept.quoteMid = known.quoteMid;
                    kept.quotePreview = known.quotePreview;
                }
            }
            if (message.media && !hasBytes(message) && keptBytes.contains(key)) {
                MessageMedia media = *message.media;
                media.bytes = keptBytes.value(key);
                kept.media = media;
            }
            hasRecalled = hasRecalled || (kept.isDeleted && kept.mid);
            result.append(kept);
        }
    }
    if (result.isEmpty() || !hasRecalled) return result;
    QSet<qint64> recalled;
    for (const ChatMessage& message : std::as_const(result)) {
        if (message.isDeleted && message.mid) recalled.insert(*message.mid);
    }
    return applyRecallsToMessages(result, recalled);
}

QCoro::Task<MessageHistoryPage> ChatDataService::refreshMessagesForContact(QString roomId)
{
    const std::optional<qint64> uid = AuthState::instance().uid();
    const std::optional<QString> password = AuthState::instance().password();
    if (!uid || !password) co_return MessageHistoryPage{};
    const int generation = m_generation;
    const HistoryTarget target = historyTarget(roomId);
    const QList<ChatMessage> serverPage = co_await OvApiClient::instance().messages().queryMessageHistory(
        *uid, *password, target.targetUid, 0, target.groupId);
    if (!isCurrent(generation, uid)) co_return MessageHistoryPage{};
    QList<ChatMessage> filled = fillSenderInfo(serverPage);
    QList<ChatMessage> stored;
    try {
        stored = co_await LocalMessageStore::instance().loadMessages(roomId, std::nullopt, kHistoryPageSize);
    } catch (const std::exception& e) {
        qCWarning(lcChatData).noquote() << "ChatDataService: reading stored messages of" << roomId
                                        << "failed:" << e.what();
    }
    if (!isCurrent(generation, uid)) co_return MessageHistoryPage{};

    const auto cached = m_cache.lists().constFind(roomId);
    const bool wasCached = cached != m_cache.lists().constEnd();
    filled = keepingKnownFileDetails(filled, {&stored, wasCached ? &cached.value() : nullptr});
    for (ChatMessage& message : filled)
        message = withKnownFileDetails(message);
    QList<ChatMessage> merged =
        mergeMessages(filled, stored, wasCached ? std::optional<QList<ChatMessage>>(cached.value()) : std::nullopt);
    std::stable_sort(merged.begin(), merged.end(),
                     [](const ChatMessage& a, const ChatMessage& b) { return RoomMessageCache::compare(a, b) < 0; });
    if (!merged.isEmpty() || !wasCached) {
        m_cache.setList(roomId, merged);
        touchCacheRoom(roomId);
        evictCacheIfNeeded();
        m_cache.index(roomId, merged);
        markRoomChanged(roomId);
    }
    ensureSenderProfiles(merged, roomId);
    resolveFileDetails(merged);
    try {
        co_await LocalMessageStore::instance().saveMessages(roomId, filled);
    } catch (const std::exception& e) {
        qCWarning(lcChatData).noquote() << "ChatDataService: saving history of" << roomId << "failed:" << e.what();
    }
    if (!isCurrent(generation, uid)) co_return MessageHistoryPage{};

    MessageHistoryPage page;
    page.messages = merged.mid(std::max<qsizetype>(0, merged.size() - kHistoryPageSize));
    page.hasMore = serverPage.size() == kHistoryPageSize || stored.size() == kHistoryPageSize;
    co_return page;
}

QCoro::Task<MessageHistoryPage> ChatDataService::loadOlderMessages(QString roomId)
{
    const QList<ChatMessage> current = m_cache.lists().value(roomId);
    if (current.isEmpty()) co_return MessageHistoryPage{};
    const std::optional<qint64> uid = AuthState::instance().uid();
    const std::optional<QString> password = AuthState::instance().password();
    if (!uid || !password) co_return MessageHistoryPage{};
    const int generation = m_generation;
    std::optional<qint64> smallestMid;
    for (const ChatMessage& message : current) {
        if (message.mid && (!smallestMid || *message.mid < *smallestMid)) smallestMid = message.mid;
    }
    QList<ChatMessage> stored;
    try {
        stored = co_await LocalMessageStore::instance().loadMessages(roomId, current.first(), kHistoryPageSize);
    } catch (const std::exception& e) {
        qCWarning(lcChatData).noquote() << "ChatDataService: reading stored messages of" << roomId
                                        << "failed:" << e.what();
    }
    if (!isCurrent(generation, uid)) co_return MessageHistoryPage{};
    QList<ChatMessage> serverPage;
    if (smallestMid) {
        const HistoryTarget target = historyTarget(roomId);
        serverPage = co_await OvApiClient::instance().messages().queryMessageHistory(*uid, *password, target.targetUid,
                                                                                     *smallestMid, target.groupId);
        if (!isCurrent(generation, uid)) co_return MessageHistoryPage{};
    }
    QList<ChatMessage> filled = keepingKnownFileDetails(fillSenderInfo(serverPage), {&stored});
    for (ChatMessage& message : filled)
        message = withKnownFileDetails(message);
    const QList<ChatMessage> before = m_cache.lists().value(roomId);
    const QList<ChatMessage> attached = attachOlderMessages(before, filled, stored);
    if (!attached.isSharedWith(before) || !m_cache.holds(roomId)) m_cache.setList(roomId, attached);
    touchCacheRoom(roomId);
    try {
        co_await LocalMessageStore::instance().saveMessages(roomId, filled);
    } catch (const std::exception& e) {
        qCWarning(lcChatData).noquote() << "ChatDataService: saving history of" << roomId << "failed:" << e.what();
    }
    if (!isCurrent(generation, uid)) co_return MessageHistoryPage{};
    ensureSenderProfiles(filled, roomId);
    resolveFileDetails(attached);
    markRoomChanged(roomId);

    MessageHistoryPage page;
    page.messages = attached;
    page.hasMore = serverPage.size() == kHistoryPageSize || stored.size() == kHistoryPageSize;
    co_return page;
}

QCoro::Task<std::optional<ChatMessage>> ChatDataService::findMessageByMid(QString roomId, qint64 mid)
{
    for (const ChatMessage& message : m_cache.lists().value(roomId)) {
        if (message.mid == mid) co_return message;
    }
    std::optional<ChatMessage> stored;
    try {
        stored = co_await LocalMessageStore::instance().findMessageByMid(roomId, mid);
    } catch (const std::exception& e) {
        qCWarning(lcChatData).noquote() << "ChatDataService: looking up a stored message of" << roomId
                                        << "failed:" << e.what();
    }
    if (stored) co_return stored;

    const std::optional<qint64> uid = AuthState::instance().uid();
    const std::optional<QString> password = AuthState::instance().password();
    if (!uid || !password) co_return std::nullopt;
    const int generation = m_generation;
    const HistoryTarget target = historyTarget(roomId);
    qint64 beforeMid = 0;
    for (int pageIndex = 0; pageIndex < 3; ++pageIndex) {
        if (!isCurrent(generation, uid)) co_return std::nullopt;
        const QList<ChatMessage> page = co_await OvApiClient::instance().messages().queryMessageHistory(
            *uid, *password, target.targetUid, beforeMid, target.groupId);
        if (page.isEmpty()) co_return std::nullopt;
        for (const ChatMessage& message : page) {
            if (message.mid != mid) continue;
            const QList<ChatMessage> filled = fillSenderInfo({message});
            ensureSenderProfiles(filled, roomId);
            try {
                co_await LocalMessageStore::instance().saveMessages(roomId, filled);
            } catch (const std::exception& e) {
                qCWarning(lcChatData).noquote()
                    << "ChatDataService: saving a looked-up message of" << roomId << "failed:" << e.what();
            }
            co_return filled.first();
        }
        std::optional<qint64> smallest;
        for (const ChatMessage& message : page) {
            if (message.mid && (!smallest || *message.mid < *smallest)) smallest = message.mid;
        }
        if (page.size() < kHistoryPageSize || !smallest) co_return std::nullopt;
        beforeMid = *smallest;
    }
    co_return std::nullopt;
}

// --- local deletes and search -------------------------------------------------------

void ChatDataService::deleteLocalMessage(const QString& roomId, const ChatMessage& message)
{
    if (!m_cache.holds(roomId)) return;
    const qsizetype removed =
        m_cache.removeIf(roomId, [&message](const ChatMessage& entry) { return sameLocalMessage(entry, message); });
    if (removed == 0) return;
    const QList<ChatMessage>& list = *m_cache.find(roomId);
    [](QString room, ChatMessage gone) -> QCoro::Task<> {
        try {
            co_await LocalMessageStore::instance().deleteMessage(room, gone);
        } catch (const std::exception& e) {
            qCWarning(lcChatData).noquote()
                << "ChatDataService: deleting a stored message of" << room << "failed:" << e.what();
        }
    }(roomId, message);
    markRoomChanged(roomId);

    const qsizetype roomIndex = indexOfRoom(roomId);
    if (roomIndex >= 0 && !m_list.at(roomIndex).lastMessageMid) {
        ChatRoom room = m_list.at(roomIndex);
        room.lastMessage = list.isEmpty() ? QString() : messagePreviewText(list.last());
        room.lastMessageRecalled = !list.isEmpty() && list.last().isDeleted;
        m_list.replace(roomIndex, room);
    }
}

QCoro::Task<> ChatDataService::clearRoomLocalData(QString roomId)
{
    const int generation = m_generation;
    const bool wasCached = m_cache.holds(roomId);
    m_cache.drop(roomId);
    co_await LocalMessageStore::instance().deleteRoom(roomId);
    if (generation != m_generation) co_return;
    // A list that follows the room empties with it.
    if (wasCached) m_changes.reset(roomId);
    markRoomChanged(roomId);
}

QCoro::Task<> ChatDataService::clearLocalMessageDatabase()
{
    co_await LocalMessageStore::instance().clearDatabase();
    for (auto it = m_cache.lists().cbegin(); it != m_cache.lists().cend(); ++it)
        noteRoom(it.key(), RoomChangeFlag::messages);
    m_cache.clear();
    m_cache.clearIndexes();
    m_unreadRebaseSeq.clear();
}

QCoro::Task<QList<ChatMessage>> ChatDataService::getSearchableMessages(QString roomId)
{
    QList<ChatMessage> stored;
    try {
        stored = co_await LocalMessageStore::instance().loadMessages(roomId);
    } catch (const std::exception& e) {
        qCWarning(lcChatData).noquote() << "ChatDataService: reading stored messages of" << roomId
                                        << "failed:" << e.what();
    }
    QList<ChatMessage> merged = mergeMessages(m_cache.lists().value(roomId), stored);
    std::stable_sort(merged.begin(), merged.end(),
                     [](const ChatMessage& a, const ChatMessage& b) { return RoomMessageCache::compare(a, b) < 0; });
    if (!merged.isEmpty()) co_return merged;
    const MessageHistoryPage page = co_await refreshMessagesForContact(roomId);
    co_return page.messages;
}

QCoro::Task<QList<LocalMessageSearchResult>> ChatDataService::searchAllRoomsMessages(QString query)
{
    QList<LocalMessageSearchResult> results = co_await LocalMessageStore::instance().searchAllRooms(query);
    co_return results;
}
