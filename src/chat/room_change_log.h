#pragma once

#include "chat/room_change.h"

#include <QHash>
#include <QList>
#include <QString>

// Collects the changes of rooms until they are taken, once per turn of the
// event loop: one RoomChange per room, in the order the rooms were first
// touched. Neighbouring steps are merged (rows inserted one after the other,
// rows changed one after the other, a row changed right after it was
// inserted); a room with more than kMaxSteps steps, and every step after a
// reset, collapse into one reset.
class RoomChangeLog
{
public:
    static constexpr int kMaxSteps = 64;

    void inserted(const QString& roomId, int row, const ChatMessage& message);
    void insertedRows(const QString& roomId, int row, const QList<ChatMessage>& messages);
    void changed(const QString& roomId, int row, const ChatMessage& message);
    void removed(const QString& roomId, int row, int count);
    // Drops the room's earlier steps: the list was replaced as a whole.
    void reset(const QString& roomId);
    void readReceipts(const QString& roomId);
    // The room is reported even without steps.
    void touch(const QString& roomId);

    bool isEmpty() const { return m_changes.isEmpty(); }
    QList<RoomChange> take();
    void clear();

private:
    RoomChange& entry(const QString& roomId);

    QList<RoomChange> m_changes;
    QHash<QString, qsizetype> m_index;
};
