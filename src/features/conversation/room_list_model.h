#pragma once

#include "models/chat_room.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

// The conversation list as rows: a "Pinned" section header and the pinned
// rooms (while the section is open) first, then the other rooms, each in the
// chat data's order. Rows are keyed by room id: a list whose ids are the same
// updates the changed rows only.
class RoomListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { RoomIdRole = Qt::UserRole + 1, IsHeaderRole };

    explicit RoomListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void setRooms(const QList<ChatRoom>& rooms);
    void setPinnedExpanded(bool expanded);
    bool pinnedExpanded() const { return m_expanded; }
    void setSelectedRoomId(const QString& roomId);
    const QString& selectedRoomId() const { return m_selected; }

    bool isHeader(int row) const;
    // The room of a row; null for the header.
    const ChatRoom* roomAt(int row) const;
    int rowOfRoom(const QString& roomId) const;
    int pinnedCount() const { return m_pinned; }

private:
    struct Row {
        bool header = false;
        ChatRoom room;
    };
    QList<Row> buildRows(const QList<ChatRoom>& rooms) const;

    QList<ChatRoom> m_rooms;
    QList<Row> m_rows;
    int m_pinned = 0;
    bool m_expanded = true;
    QString m_selected;
};
