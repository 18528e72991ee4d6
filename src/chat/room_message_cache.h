#pragma once

#include "models/chat_message.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class RoomChangeLog;

// The bounded cache of per-room message lists of the conversation model, each
// kept oldest first, with its indexes (server id to room, file hash to rooms,
// unacknowledged client id to room), the least-recently-used order of its
// rooms and the trim of long rooms. The mutations a room list shows are
// reported to a RoomChangeLog as steps; lists change in place, so a message
// more costs no copy of the list.
class RoomMessageCache
{
public:
    static constexpr int kRoomTrimThreshold = 2300;
    static constexpr int kRoomTrimTarget = 2000;

    explicit RoomMessageCache(RoomChangeLog* log = nullptr) : m_log(log) {}

    // --- order of messages -------------------------------------------------
    static int compare(const ChatMessage& a, const ChatMessage& b);
    // Before the first message that does not compare below the new one; the row it took.
    static qsizetype insertSorted(QList<ChatMessage>& list, const ChatMessage& message);
    // The row insertSorted would give the message.
    static qsizetype sortedRow(const QList<ChatMessage>& list, const ChatMessage& message);
    static QList<ChatMessage> replaceSorted(const QList<ChatMessage>& list, qsizetype index,
                                            const ChatMessage& message);
    // By client id when the message has one, else by id; or by server id.
    static qsizetype indexOf(const QList<ChatMessage>& list, const ChatMessage& message);
    static bool contains(const QList<ChatMessage>& list, const ChatMessage& message);
    // Two sorted lists in one; on equal order the message of a comes first.
    static QList<ChatMessage> mergeSorted(const QList<ChatMessage>& a, const QList<ChatMessage>& b);

    // --- read access ---------------------------------------------------------
    const QHash<QString, QList<ChatMessage>>& lists() const { return m_lists; }
    // Nothing when the room is not cached.
    const QList<ChatMessage>* find(const QString& roomId) const;
    bool holds(const QString& roomId) const { return m_lists.contains(roomId); }
    // Least recently used first.
    const QStringList& order() const { return m_order; }
    const QHash<qint64, QString>& roomByMid() const { return m_roomByMid; }
    const QHash<QString, QSet<QString>>& roomsByFileHash() const { return m_roomsByFileHash; }
    const QHash<QString, QString>& pendingAckRooms() const { return m_pendingAckRooms; }
    QHash<QString, QString>& pendingAckRooms() { return m_pendingAckRooms; }

    // --- mutations that are reported ------------------------------------------
    // Inserts in order (the room is created when missing); the row it took.
    qsizetype insert(const QString& roomId, const ChatMessage& message);
    // Cuts a room above kRoomTrimThreshold down to its newest kRoomTrimTarget messages.
    void trim(const QString& roomId);
    // insert, then trim, reported as those two. When the message makes the
    // room too long and stays, the oldest go first, so the list takes the
    // message in the room they leave instead of growing its storage for it.
    qsizetype insertTrimmed(const QString& roomId, const ChatMessage& message);
    // Replaces the message at index and moves it to where it now sorts.
    void replace(const QString& roomId, qsizetype index, const ChatMessage& message);
    // Replaces the message at index where it is.
    void setAt(const QString& roomId, qsizetype index, const ChatMessage& message);
    // The room's list as given (a reset, or rows put before the list when the old list is its tail).
    void setList(const QString& roomId, const QList<ChatMessage>& messages);
    // The same messages in the same order, some of them altered: the altered rows are reported.
    void updateRows(const QString& roomId, const QList<ChatMessage>& messages);
    // Removes the messages that match; how many went.
    qsizetype removeIf(const QString& roomId, const std::function<bool(const ChatMessage&)>& matches);
    // An emptied room that stays in the cache.
    void empty(const QString& roomId);

    // --- mutations that are not reported ---------------------------------------
    void drop(const QString& roomId);
    void clear();
    void touch(const QString& roomId);
    // Drops the least recently used rooms above limit.
    void evictAbove(qint64 limit);
    void index(const QString& roomId, const QList<ChatMessage>& messages);
    void clearIndexes();

private:
    // Cuts the room's first count messages in place and takes them out of the
    // server-id and file-hash indexes; the caller reports the removal.
    void dropOldest(const QString& roomId, QList<ChatMessage>& list, qsizetype count);

    RoomChangeLog* m_log = nullptr;
    QHash<QString, QList<ChatMessage>> m_lists;
    QStringList m_order;
    QHash<qint64, QString> m_roomByMid;
    QHash<QString, QSet<QString>> m_roomsByFileHash;
    QHash<QString, QString> m_pendingAckRooms;
};
