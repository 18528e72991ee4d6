/*
 * Holds the rooms and contacts in memory and turns each edit into change flags for the delivery
 * object. Edits compare old and new state before overwriting, so an unchanged value raises no
 * flag. Lookups are linear scans by room id, and an index from one is valid only until the list is
 * next reordered, extended or shortened.
 */
#include "chat/chat_room_list.h"

#include "chat/chat_change_delivery.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

// Order counts: the same contacts in another sequence are treated as different.
bool sameContacts(const QList<Contact>& a, const QList<Contact>& b)
{
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].roomId != b[i].roomId || a[i].name != b[i].name || a[i].avatar != b[i].avatar) return false;
    }
    return true;
}

} // namespace

void ChatRoomList::setLoading(bool loading)
{
    if (loading == m_isLoading) return;
    m_isLoading = loading;
    m_delivery.noteEntities(EntityChangeFlag::loading);
}

qsizetype ChatRoomList::indexOf(const QString& roomId) const
{
    for (qsizetype i = 0; i < m_rooms.size(); ++i) {
        if (m_rooms.at(i).id == roomId) return i;
    }
    return -1;
}

void ChatRoomList::replace(qsizetype index, const ChatRoom& room)
{
    // The comparison has to precede the assignment, which destroys the old values.
    const RoomChangeFlags flags = ChatChanges::difference(m_rooms.at(index), room);
    m_rooms[index] = room;
    m_delivery.noteRoom(room.id, flags);
}

void ChatRoomList::prepend(const ChatRoom& room)
{
    m_rooms.prepend(room);
    m_delivery.noteEntities(EntityChangeFlag::roomList);
    m_delivery.noteRoom(room.id, RoomChangeFlag::name | RoomChangeFlag::avatar | RoomChangeFlag::lastMessage |
                                     RoomChangeFlag::unread | RoomChangeFlag::order);
}

bool ChatRoomList::remove(const QString& roomId)
{
    const qsizetype rooms = m_rooms.removeIf([&roomId](const ChatRoom& room) { return room.id == roomId; });
    const qsizetype contacts =
        m_contacts.removeIf([&roomId](const Contact& contact) { return contact.roomId == roomId; });
    if (rooms > 0) m_delivery.noteEntities(EntityChangeFlag::roomList);
    if (contacts > 0) m_delivery.noteEntities(EntityChangeFlag::contacts);
    return rooms > 0 || contacts > 0;
}

void ChatRoomList::replaceAll(const QList<ChatRoom>& rooms, const QList<Contact>& contacts)
{
    QHash<QString, qsizetype> before;
    before.reserve(m_rooms.size());
    for (qsizetype i = 0; i < m_rooms.size(); ++i)
        before.insert(m_rooms.at(i).id, i);
    // Equal sizes plus every new id being known means the same set, as long as ids are unique. Old
    // A, B against new A, C has equal sizes, but C is unknown and clears the mark.
    bool sameSet = rooms.size() == m_rooms.size();
    for (const ChatRoom& room : rooms) {
        const auto it = before.constFind(room.id);
        if (it == before.constEnd()) {
            sameSet = false;
            continue;
        }
        // Reads the old room, so this loop must finish before m_rooms is assigned below.
        m_delivery.noteRoom(room.id, ChatChanges::difference(m_rooms.at(it.value()), room));
    }
    if (!sameSet) m_delivery.noteEntities(EntityChangeFlag::roomList);
    if (!sameContacts(contacts, m_contacts)) m_delivery.noteEntities(EntityChangeFlag::contacts);
    m_rooms = rooms;
    m_contacts = contacts;
}

void ChatRoomList::sort()
{
    const auto before = [](const ChatRoom& a, const ChatRoom& b) {
        if (a.isPinned != b.isPinned) return a.isPinned;
        // A room without a time counts as 0 and sinks below the dated rooms of its pin group; the
        // final comparison by id makes the order definite for distinct rooms.
        const qint64 timeA = a.lastMessageTime ? a.lastMessageTime->toMSecsSinceEpoch() : 0;
        const qint64 timeB = b.lastMessageTime ? b.lastMessageTime->toMSecsSinceEpoch() : 0;
        if (timeA != timeB) return timeA > timeB;
        const qint64 midA = a.lastMessageMid.value_or(0);
        const qint64 midB = b.lastMessageMid.value_or(0);
        if (midA != midB) return midA > midB;
        return a.id < b.id;
    };
    const auto begin = m_rooms.begin();
    const auto end = m_rooms.end();
    const auto moved = std::is_sorted_until(begin, end, before);
    if (moved == end) return;
    // Most often one room went up (a new message): the others are still in order, and
    // that room alone moves to where a stable sort puts it, behind the rooms equal to it.
    const auto next = std::next(moved);
    // Since moved is the first room out of order, it always has a predecessor. With times 5, 3, 9,
    // 2 it is the 9; the 2 fits behind the 3, so only the 9 has to travel.
    if ((next == end || !before(*next, *std::prev(moved))) && std::is_sorted(next, end, before)) {
        const auto to = std::upper_bound(begin, moved, *moved, before);
        // The room is lifted out first because the shift overwrites its slot: 5 and 3 each move
        // one place back, and 9 lands in front, giving 9, 5, 3, 2.
        ChatRoom room = std::move(*moved);
        std::move_backward(to, moved, next);
        *to = std::move(room);
        return;
    }
    // Reached when more than one room is misplaced or one went down, as in 5, 1, 3, 2, where the 2
    // does not fit behind the 1.
    std::stable_sort(begin, end, before);
}

void ChatRoomList::clear()
{
    // Asked before the lists are emptied, so clearing an empty model notes nothing.
    if (!m_rooms.isEmpty()) m_delivery.noteEntities(EntityChangeFlag::roomList);
    if (!m_contacts.isEmpty()) m_delivery.noteEntities(EntityChangeFlag::contacts);
    m_rooms.clear();
    m_contacts.clear();
    setLoading(false);
}

bool ChatRoomList::hasContact(const QString& roomId) const
{
    return std::any_of(m_contacts.cbegin(), m_contacts.cend(),
                       [&roomId](const Contact& contact) { return contact.roomId == roomId; });
}

void ChatRoomList::appendContact(const Contact& contact)
{
    m_contacts.append(contact);
    m_delivery.noteEntities(EntityChangeFlag::contacts);
}

void ChatRoomList::updateContact(const QString& roomId, const QString& name, const std::optional<QString>& avatar)
{
    for (Contact& contact : m_contacts) {
        // An entry that already has both values is passed over, which keeps repeated profile
        // updates from raising the contacts flag.
        if (contact.roomId != roomId || (contact.name == name && contact.avatar == avatar)) continue;
        contact = Contact{roomId, name, avatar};
        m_delivery.noteEntities(EntityChangeFlag::contacts);
    }
}

qint64 ChatRoomList::totalUnreadCount() const
{
    qint64 total = 0;
    for (const ChatRoom& room : m_rooms)
        total += room.unreadCount;
    return total;
}
