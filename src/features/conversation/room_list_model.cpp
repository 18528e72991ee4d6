#include "features/conversation/room_list_model.h"

RoomListModel::RoomListModel(QObject* parent) : QAbstractListModel(parent) {}

int RoomListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant RoomListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const Row& row = m_rows[index.row()];
    switch (role) {
    case RoomIdRole:
        return row.header ? QString() : row.room.id;
    case IsHeaderRole:
        return row.header;
    case Qt::DisplayRole:
        return row.header ? QString() : row.room.name;
    default:
        return {};
    }
}

QList<RoomListModel::Row> RoomListModel::buildRows(const QList<ChatRoom>& rooms) const
{
    QList<Row> pinned;
    QList<Row> others;
    for (const ChatRoom& room : rooms)
        (room.isPinned ? pinned : others).append(Row{false, room});
    QList<Row> rows;
    if (!pinned.isEmpty()) {
        rows.append(Row{true, {}});
        if (m_expanded) rows += pinned;
    }
    rows += others;
    return rows;
}

static bool sameRoom(const ChatRoom& a, const ChatRoom& b)
{
    return a.id == b.id && a.name == b.name && a.avatar == b.avatar && a.lastMessage == b.lastMessage &&
           a.lastMessageRecalled == b.lastMessageRecalled && a.lastMessageTime == b.lastMessageTime &&
           a.unreadCount == b.unreadCount && a.isPinned == b.isPinned;
}

void RoomListModel::setRooms(const QList<ChatRoom>& rooms)
{
    m_rooms = rooms;
    m_pinned = 0;
    for (const ChatRoom& room : rooms)
        m_pinned += room.isPinned ? 1 : 0;
    const QList<Row> rows = buildRows(rooms);
    bool sameIds = rows.size() == m_rows.size();
    for (qsizetype i = 0; sameIds && i < rows.size(); ++i)
        sameIds = rows[i].header == m_rows[i].header && rows[i].room.id == m_rows[i].room.id;
    if (!sameIds) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i].header || sameRoom(rows[i].room, m_rows[i].room)) continue;
        m_rows[i] = rows[i];
        const QModelIndex at = index(static_cast<int>(i));
        Q_EMIT dataChanged(at, at);
    }
}

void RoomListModel::setPinnedExpanded(bool expanded)
{
    if (expanded == m_expanded) return;
    m_expanded = expanded;
    beginResetModel();
    m_rows = buildRows(m_rooms);
    endResetModel();
}

void RoomListModel::setSelectedRoomId(const QString& roomId)
{
    if (roomId == m_selected) return;
    const int old = rowOfRoom(m_selected);
    m_selected = roomId;
    if (old >= 0) Q_EMIT dataChanged(index(old), index(old));
    const int now = rowOfRoom(roomId);
    if (now >= 0) Q_EMIT dataChanged(index(now), index(now));
}

bool RoomListModel::isHeader(int row) const
{
    return row >= 0 && row < m_rows.size() && m_rows[row].header;
}

const ChatRoom* RoomListModel::roomAt(int row) const
{
    if (row < 0 || row >= m_rows.size() || m_rows[row].header) return nullptr;
    return &m_rows[row].room;
}

int RoomListModel::rowOfRoom(const QString& roomId) const
{
    if (roomId.isEmpty()) return -1;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (!m_rows[i].header && m_rows[i].room.id == roomId) return static_cast<int>(i);
    }
    return -1;
}
