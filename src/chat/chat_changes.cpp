/*
 * Combines and compares change flags: difference() derives them from two states of a room, and
 * merge() folds another batch in through addRoom(), which adds to a room's earlier flags.
 */
#include "chat/chat_changes.h"

bool ChatChanges::anyRoom(RoomChangeFlags flags) const
{
    for (auto it = rooms.cbegin(); it != rooms.cend(); ++it) {
        if (it.value() & flags) return true;
    }
    return false;
}

void ChatChanges::addRoom(const QString& roomId, RoomChangeFlags flags)
{
    // The lookup below would insert an entry even without flags, and isEmpty() would then report a
    // change.
    if (!flags) return;
    rooms[roomId] |= flags;
}

void ChatChanges::merge(const ChatChanges& other)
{
    for (auto it = other.rooms.cbegin(); it != other.rooms.cend(); ++it)
        addRoom(it.key(), it.value());
    entities |= other.entities;
}

RoomChangeFlags ChatChanges::difference(const ChatRoom& before, const ChatRoom& after)
{
    RoomChangeFlags flags;
    if (before.name != after.name) flags |= RoomChangeFlag::name;
    if (before.avatar != after.avatar) flags |= RoomChangeFlag::avatar;
    if (before.unreadCount != after.unreadCount) flags |= RoomChangeFlag::unread;
    if (before.lastMessage != after.lastMessage || before.lastMessageRecalled != after.lastMessageRecalled ||
        before.lastMessageTime != after.lastMessageTime || before.lastMessageMid != after.lastMessageMid)
        flags |= RoomChangeFlag::lastMessage;
    // A recall alone leaves the row in place, so it sets lastMessage but not order.
    if (before.lastMessageTime != after.lastMessageTime || before.lastMessageMid != after.lastMessageMid)
        flags |= RoomChangeFlag::order;
    if (before.isPinned != after.isPinned) flags |= RoomChangeFlag::pinned | RoomChangeFlag::order;
    return flags;
}
