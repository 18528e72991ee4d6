/*
 * Keeps the sorted list of each cached room and reports row changes to the log, if there is one.
 * Insertions find their row by binary search, and steps are logged with rows that count just
 * before each step, so applying them in order gives the same list. The lists, the order of use and
 * the indexes are maintained separately: inserting a message neither indexes it nor marks its room
 * as used, which is what index() and touch() are for. Trimming and eviction also clean the
 * indexes, while drop() and removeIf() leave them as they are.
 */
#include "chat/room_message_cache.h"

#include "chat/room_change_log.h"
#include "models/message_dedup.h"

#include <QLoggingCategory>

#include <string>

Q_DECLARE_LOGGING_CATEGORY(lcChatData)

// --- order of messages ------------------------------------------------------------

int RoomMessageCache::compare(const ChatMessage& a, const ChatMessage& b)
{
    return ChatMessage::compareByOrder(a, b, &messageDedupKey);
}

qsizetype RoomMessageCache::insertSorted(QList<ChatMessage>& list, const ChatMessage& message)
{
    const qsizetype row = sortedRow(list, message);
    list.insert(row, message);
    return row;
}

qsizetype RoomMessageCache::sortedRow(const QList<ChatMessage>& list, const ChatMessage& message)
{
    qsizetype low = 0;
    qsizetype high = list.size();
    // A new message normally sorts last.
    if (!list.isEmpty() && compare(list.last(), message) < 0) low = high;
    // Everything before low compares below the message, and nothing from high on does. For order
    // values 10, 20, 20, 30 and a new 20, middle goes 2, 1, 0 and the result is row 1, ahead of
    // its equals.
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (compare(list.at(middle), message) < 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

QList<ChatMessage> RoomMessageCache::replaceSorted(const QList<ChatMessage>& list, qsizetype index,
                                                   const ChatMessage& message)
{
    QList<ChatMessage> copy = list;
    // The old entry goes first, because it would otherwise take part in the search and shift the
    // row found. The index must be valid; the list passed in stays unchanged.
    copy.removeAt(index);
    insertSorted(copy, message);
    return copy;
}

namespace {

// identifyingClientMid without a copy: it runs for every cached message of a room.
const QString* identifyingClientMidOf(const ChatMessage& message)
{
    // The pointer leads into the message, so it is good only while that message lives unchanged.
    return message.isMe && message.clientMid && !message.clientMid->isEmpty() ? &*message.clientMid : nullptr;
}

bool sameText(const QString& a, const QString& b)
{
    // Strings that share their data are equal without reading a character. The size test comes
    // first because the comparison reads a.size() characters from both.
    return a.size() == b.size() && (a.constData() == b.constData() ||
                                    std::char_traits<char16_t>::compare(
                                        reinterpret_cast<const char16_t*>(a.constData()),
                                        reinterpret_cast<const char16_t*>(b.constData()), size_t(a.size())) == 0);
}

} // namespace

qsizetype RoomMessageCache::indexOf(const QList<ChatMessage>& list, const ChatMessage& message)
{
    const QString* clientMid = identifyingClientMidOf(message);
    for (qsizetype i = 0; i < list.size(); ++i) {
        const ChatMessage& entry = list.at(i);
        // Without the first test, two messages that both lack a server id would count as equal.
        if (message.mid && entry.mid == message.mid) return i;
        const QString* entryClientMid = identifyingClientMidOf(entry);
        // A message with a client id is not looked up by id, and one without it skips entries that
        // have one, even if their ids agree. Only the server id can match across the two groups.
        if (clientMid) {
            if (entryClientMid && sameText(*entryClientMid, *clientMid)) return i;
        } else if (!entryClientMid && sameText(entry.id, message.id)) {
            return i;
        }
    }
    return -1;
}

bool RoomMessageCache::contains(const QList<ChatMessage>& list, const ChatMessage& message)
{
    return indexOf(list, message) >= 0;
}

QList<ChatMessage> RoomMessageCache::mergeSorted(const QList<ChatMessage>& a, const QList<ChatMessage>& b)
{
    if (a.isEmpty()) return b;
    if (b.isEmpty()) return a;
    QList<ChatMessage> merged;
    merged.reserve(a.size() + b.size());
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        // The strict comparison takes a first on a tie. Nothing is left out: a message present in
        // both lists appears twice in the result.
        if (compare(a.at(i), b.at(j)) > 0) {
            merged.append(b.at(j++));
        } else {
            merged.append(a.at(i++));
        }
    }
    while (i < a.size())
        merged.append(a.at(i++));
    while (j < b.size())
        merged.append(b.at(j++));
    return merged;
}

// --- read access ----------------------------------------------------------------------

const QList<ChatMessage>* RoomMessageCache::find(const QString& roomId) const
{
    const auto it = m_lists.constFind(roomId);
    return it == m_lists.constEnd() ? nullptr : &it.value();
}

// --- reported mutations ----------------------------------------------------------------

qsizetype RoomMessageCache::insert(const QString& roomId, const ChatMessage& message)
{
    const qsizetype row = insertSorted(m_lists[roomId], message);
    if (m_log) m_log->inserted(roomId, static_cast<int>(row), message);
    return row;
}

// count must not exceed the size of the list. The indexes are cleaned first, because the ids and
// hashes are read from the messages about to be destroyed.
void RoomMessageCache::dropOldest(const QString& roomId, QList<ChatMessage>& list, qsizetype count)
{
    for (qsizetype i = 0; i < count; ++i) {
        const ChatMessage& message = list.at(i);
        if (message.mid) m_roomByMid.remove(*message.mid);
        if (message.media && message.media->fileHash && !message.media->fileHash->isEmpty()) {
            const auto rooms = m_roomsByFileHash.find(*message.media->fileHash);
            if (rooms != m_roomsByFileHash.end()) {
                rooms.value().remove(roomId);
                // Sets are not left behind empty, so a hash stays a key only while some room is
                // listed under it.
                if (rooms.value().isEmpty()) m_roomsByFileHash.erase(rooms);
            }
        }
    }
    // In place: the oldest are destroyed and the list starts after them.
    list.remove(0, count);
}

void RoomMessageCache::trim(const QString& roomId)
{
    const auto it = m_lists.find(roomId);
    if (it == m_lists.end() || it.value().size() <= kRoomTrimThreshold) return;
    QList<ChatMessage>& list = it.value();
    // A room of 2301 messages loses 301 and is left with 2000. The gap between the two limits
    // spares a trim on each insert: the next one comes only after 301 more messages.
    const qsizetype cut = list.size() - kRoomTrimTarget;
    dropOldest(roomId, list, cut);
    if (m_log) m_log->removed(roomId, 0, static_cast<int>(cut));
}

qsizetype RoomMessageCache::insertTrimmed(const QString& roomId, const ChatMessage& message)
{
    QList<ChatMessage>& list = m_lists[roomId];
    const bool trims = list.size() + 1 > kRoomTrimThreshold;
    // Both values count the new message as already in. With 2300 cached, cut is 301; a message
    // that sorts last has row 2300, the cut leaves 1999, and it goes in at 2300 - 301 = 1999,
    // making 2000.
    const qsizetype cut = list.size() + 1 - kRoomTrimTarget;
    const qsizetype row = trims ? sortedRow(list, message) : 0;
    // If the new message is itself among the oldest, only cut - 1 cached ones should go, so the
    // plain insert and trim are used. In a short room cut can be negative, which does not matter
    // because trims is tested first.
    if (!trims || row < cut) {
        // No trim follows, or the message is among the oldest that go.
        const qsizetype inserted = insert(roomId, message);
        trim(roomId);
        return inserted;
    }
    dropOldest(roomId, list, cut);
    list.insert(row - cut, message);
    if (m_log) {
        // Logged in the opposite order to the work above: row counts in the list before the cut,
        // so the insertion has to be applied before the removal.
        m_log->inserted(roomId, static_cast<int>(row), message);
        m_log->removed(roomId, 0, static_cast<int>(cut));
    }
    // This row counts before the trim, as in the other branch, so it is not the message's place in
    // the shortened list.
    return row;
}

void RoomMessageCache::replace(const QString& roomId, qsizetype index, const ChatMessage& message)
{
    QList<ChatMessage>& list = m_lists[roomId];
    list.removeAt(index);
    // The row is found with the old message already gone, which is how the insertion after the
    // logged removal counts. Moving A in A, B, C to the end gives removed 0, then inserted 2; an
    // equal row means it kept its place.
    const qsizetype row = insertSorted(list, message);
    if (!m_log) return;
    if (row == index) {
        m_log->changed(roomId, static_cast<int>(row), message);
    } else {
        m_log->removed(roomId, static_cast<int>(index), 1);
        m_log->inserted(roomId, static_cast<int>(row), message);
    }
}

void RoomMessageCache::setAt(const QString& roomId, qsizetype index, const ChatMessage& message)
{
    // The order is not checked, so the message must still sort at index. The room must be cached
    // and the index valid.
    m_lists[roomId][index] = message;
    if (m_log) m_log->changed(roomId, static_cast<int>(index), message);
}

void RoomMessageCache::setList(const QString& roomId, const QList<ChatMessage>& messages)
{
    const auto it = m_lists.constFind(roomId);
    // Two empty lists do not take this path, so setting an empty list again is still logged as a
    // reset.
    if (it != m_lists.constEnd() && it.value().size() == messages.size() && !messages.isEmpty()) {
        // The same messages in the same order: only the rows that show differently are reported.
        bool sameOrder = true;
        for (qsizetype i = 0; i < messages.size() && sameOrder; ++i)
            sameOrder = messageDedupKey(it.value().at(i)) == messageDedupKey(messages.at(i));
        if (sameOrder) {
            updateRows(roomId, messages);
            return;
        }
    }
    qsizetype added = -1;
    if (it != m_lists.constEnd() && !it.value().isEmpty() && messages.size() > it.value().size()) {
        // Older rows put before the list: the old list is the new one's tail.
        const QList<ChatMessage>& old = it.value();
        // With 50 old rows and 80 new ones the offset is 30, and old row 0 is compared with new
        // row 30. Content and ackError must match as well as the key, since an insert of the first
        // 30 rows would not tell a follower about altered old ones.
        const qsizetype offset = messages.size() - old.size();
        bool tail = true;
        for (qsizetype i = 0; i < old.size() && tail; ++i)
            tail = messageDedupKey(old.at(i)) == messageDedupKey(messages.at(offset + i)) &&
                   ChatMessage::sameRenderedContent(old.at(i), messages.at(offset + i)) &&
                   old.at(i).ackError == messages.at(offset + i).ackError;
        if (tail) added = offset;
    }
    // The comparisons had to be finished by now: they read the stored list, which this replaces.
    m_lists.insert(roomId, messages);
    if (!m_log) return;
    if (added > 0) {
        m_log->insertedRows(roomId, 0, messages.mid(0, added));
    } else {
        m_log->reset(roomId);
    }
}

void RoomMessageCache::updateRows(const QString& roomId, const QList<ChatMessage>& messages)
{
    const auto it = m_lists.find(roomId);
    // Without a stored list of equal length the rows cannot be paired, so the whole list is
    // reported as new. Equal length is the only check; that the messages correspond is up to the
    // caller.
    if (it == m_lists.end() || it.value().size() != messages.size()) {
        m_lists.insert(roomId, messages);
        if (m_log) m_log->reset(roomId);
        return;
    }
    QList<ChatMessage>& list = it.value();
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const bool shows = !ChatMessage::sameRenderedContent(list.at(i), messages.at(i)) ||
                           list.at(i).ackError != messages.at(i).ackError;
        if (shows && m_log) m_log->changed(roomId, static_cast<int>(i), messages.at(i));
    }
    // Stored even if no row was reported, so differences that do not show are taken over too.
    list = messages;
}

qsizetype RoomMessageCache::removeIf(const QString& roomId, const std::function<bool(const ChatMessage&)>& matches)
{
    const auto it = m_lists.find(roomId);
    if (it == m_lists.end()) return 0;
    QList<ChatMessage>& list = it.value();
    qsizetype removed = 0;
    // Going backwards keeps the rows still to be tested in place after a removal. It also suits
    // the log, which merges the removal of rows 7 and 6 into one step.
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        if (!matches(list.at(i))) continue;
        list.removeAt(i);
        ++removed;
        if (m_log) m_log->removed(roomId, static_cast<int>(i), 1);
    }
    return removed;
}

void RoomMessageCache::empty(const QString& roomId)
{
    m_lists.insert(roomId, {});
    if (m_log) m_log->reset(roomId);
}

// --- unreported mutations -----------------------------------------------------------------

void RoomMessageCache::drop(const QString& roomId)
{
    m_lists.remove(roomId);
    m_order.removeAll(roomId);
}

void RoomMessageCache::clear()
{
    m_lists.clear();
    m_order.clear();
}

void RoomMessageCache::touch(const QString& roomId)
{
    // Repeated use of the same room ends here without searching the order. Otherwise the room is
    // taken out before it is appended, so it is listed once.
    if (!m_order.isEmpty() && m_order.last() == roomId) return;
    m_order.removeOne(roomId);
    m_order.append(roomId);
}

void RoomMessageCache::evictAbove(qint64 limit)
{
    // Only rooms in the order can be evicted. A cached room that was never touched stays, and the
    // loop ends when the order runs out, even above the limit.
    while (m_lists.size() > limit && !m_order.isEmpty()) {
        const QString room = m_order.takeFirst();
        m_lists.remove(room);
        m_roomByMid.removeIf([&room](const auto& entry) { return entry.value() == room; });
        // Erasing yields the next iterator, so the loop advances by itself only when the entry is
        // kept.
        for (auto it = m_roomsByFileHash.begin(); it != m_roomsByFileHash.end();) {
            it.value().remove(room);
            it = it.value().isEmpty() ? m_roomsByFileHash.erase(it) : std::next(it);
        }
        m_pendingAckRooms.removeIf([&room](const auto& entry) { return entry.value() == room; });
        qCInfo(lcChatData).noquote()
            << QStringLiteral("ChatDataService: evicted message cache for room %1 (limit=%2)").arg(room).arg(limit);
    }
}

void RoomMessageCache::index(const QString& roomId, const QList<ChatMessage>& messages)
{
    for (const ChatMessage& message : messages) {
        // A server id that is already known is moved to this room, while a file hash collects
        // every room it is indexed for.
        if (message.mid) m_roomByMid.insert(*message.mid, roomId);
        if (message.media && message.media->fileHash && !message.media->fileHash->isEmpty())
            m_roomsByFileHash[*message.media->fileHash].insert(roomId);
    }
}

void RoomMessageCache::clearIndexes()
{
    // The rooms of unacknowledged messages are kept; only the two indexes that index() fills are
    // emptied.
    m_roomByMid.clear();
    m_roomsByFileHash.clear();
}
