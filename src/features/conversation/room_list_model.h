#pragma once

#include "features/conversation/keyed_list_model.h"
#include "models/chat_room.h"

#include <QList>
#include <QString>

// One row of the conversation list: the "Pinned" section header or a room.
struct RoomListRow {
    bool header = false;
    ChatRoom room;
};

// The conversation list as rows: a "Pinned" section header and the pinned
// rooms (while the section is open) first, then the other rooms, each in the
// chat data's order. Rows are keyed by room id: a new list moves, inserts and
// removes rows one by one and redraws the rows whose room differs, so a view
// keeps its scroll position and the rows it shows.
class RoomListModel : public KeyedListModel<RoomListRow>
{
    Q_OBJECT
public:
    enum Role { RoomIdRole = Qt::UserRole + 1, IsHeaderRole };

    explicit RoomListModel(QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;

    // The rooms as listed now, in any order.
    void setRooms(const QList<ChatRoom>& rooms);
    // The rooms as listed now when only the given rooms changed and none of
    // them moved: their rows are redrawn, nothing else is compared.
    void updateRooms(const QList<ChatRoom>& rooms, const QList<QString>& changedIds);
    void setPinnedExpanded(bool expanded);
    bool pinnedExpanded() const { return m_expanded; }
    void setSelectedRoomId(const QString& roomId);
    const QString& selectedRoomId() const { return m_selected; }

    bool isHeader(int row) const;
    // The room of a row; null for the header.
    const ChatRoom* roomAt(int row) const;
    int rowOfRoom(const QString& roomId) const;
    int pinnedCount() const { return m_pinned; }

protected:
    QString keyOf(const RoomListRow& row) const override;
    bool sameContent(const RoomListRow& a, const RoomListRow& b) const override;

private:
    QList<RoomListRow> buildRows(const QList<ChatRoom>& rooms) const;
    void countPinned();

    QList<ChatRoom> m_rooms;
    int m_pinned = 0;
    bool m_expanded = true;
    QString m_selected;
};
