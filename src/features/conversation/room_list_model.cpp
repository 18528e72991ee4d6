/*
 * Keeps a copy of the room list and turns it into the rows a view shows. setRooms and
 * setPinnedExpanded build the wanted rows and pass them to reconcile, while updateRooms replaces
 * single rows in place. keyOf and sameContent tell the base class which rows are the same and
 * which differ. Lookups search the current rows, not m_rooms, so a pinned room is not found while
 * its section is closed.
 */
#include "features/conversation/room_list_model.h"

RoomListModel::RoomListModel(QObject* parent) : KeyedListModel<RoomListRow>(parent) {}

QVariant RoomListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows().size()) return {};
    const RoomListRow& row = rows()[index.row()];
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

// One empty key is enough for the header, since buildRows adds at most one.
QString RoomListModel::keyOf(const RoomListRow& row) const
{
    // No room id is empty.
    return row.header ? QString() : row.room.id;
}

// A room field left out here can change without a redraw, so a newly displayed field belongs in
// this comparison.
bool RoomListModel::sameContent(const RoomListRow& a, const RoomListRow& b) const
{
    if (a.header || b.header) return a.header == b.header;
    return a.room.id == b.room.id && a.room.name == b.room.name && a.room.avatar == b.room.avatar &&
           a.room.lastMessage == b.room.lastMessage && a.room.lastMessageRecalled == b.room.lastMessageRecalled &&
           a.room.lastMessageTime == b.room.lastMessageTime && a.room.unreadCount == b.room.unreadCount &&
           a.room.isPinned == b.room.isPinned;
}

QList<RoomListRow> RoomListModel::buildRows(const QList<ChatRoom>& rooms) const
{
    QList<RoomListRow> pinned;
    QList<RoomListRow> others;
    for (const ChatRoom& room : rooms)
        (room.isPinned ? pinned : others).append(RoomListRow{false, room});
    QList<RoomListRow> rows;
    // The header stays while the section is closed, so it can be opened again: pinned A with B and
    // C gives header, B, C when closed and header, A, B, C when open.
    if (!pinned.isEmpty()) {
        rows.append(RoomListRow{true, {}});
        if (m_expanded) rows += pinned;
    }
    rows += others;
    return rows;
}

// Counts m_rooms rather than rows, so the number holds while the section is closed; m_rooms must
// be set first.
void RoomListModel::countPinned()
{
    m_pinned = 0;
    for (const ChatRoom& room : std::as_const(m_rooms))
        m_pinned += room.isPinned ? 1 : 0;
}

void RoomListModel::setRooms(const QList<ChatRoom>& rooms)
{
    m_rooms = rooms;
    countPinned();
    reconcile(buildRows(rooms));
}

void RoomListModel::updateRooms(const QList<ChatRoom>& rooms, const QList<QString>& changedIds)
{
    m_rooms = rooms;
    countPinned();
    for (const QString& id : changedIds) {
        const int row = rowOfRoom(id);
        // A room in the closed section has no row; its new data waits in m_rooms until the section
        // opens.
        if (row < 0) continue;
        for (const ChatRoom& room : rooms) {
            if (room.id != id) continue;
            replaceRow(row, RoomListRow{false, room});
            break;
        }
    }
}

void RoomListModel::setPinnedExpanded(bool expanded)
{
    if (expanded == m_expanded) return;
    m_expanded = expanded;
    reconcile(buildRows(m_rooms));
}

void RoomListModel::setSelectedRoomId(const QString& roomId)
{
    if (roomId == m_selected) return;
    // Looked up before m_selected changes, so that both the old and the new row are redrawn.
    const int old = rowOfRoom(m_selected);
    m_selected = roomId;
    if (old >= 0) Q_EMIT dataChanged(index(old), index(old));
    const int now = rowOfRoom(roomId);
    if (now >= 0) Q_EMIT dataChanged(index(now), index(now));
}

bool RoomListModel::isHeader(int row) const
{
    return row >= 0 && row < rows().size() && rows()[row].header;
}

// The pointer leads into the model's rows; don't keep it across a change of them.
const ChatRoom* RoomListModel::roomAt(int row) const
{
    if (row < 0 || row >= rows().size() || rows()[row].header) return nullptr;
    return &rows()[row].room;
}

int RoomListModel::rowOfRoom(const QString& roomId) const
{
    if (roomId.isEmpty()) return -1;
    for (qsizetype i = 0; i < rows().size(); ++i) {
        if (!rows()[i].header && rows()[i].room.id == roomId) return static_cast<int>(i);
    }
    return -1;
}
