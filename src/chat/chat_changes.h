#pragma once

#include "models/chat_room.h"

#include <QFlags>
#include <QHash>
#include <QMetaType>
#include <QString>

// What changed about one room of the conversation model.
enum class RoomChangeFlag {
    messages = 0x01,    // the room's cached message list
    unread = 0x02,      // the room's unread count
    lastMessage = 0x04, // the list row's preview: newest message, its time, the recall mark
    order = 0x08,       // what the list is sorted by (newest time or id, pin): the row may move
    name = 0x10,        // the shown name (the server's, or the user's alias)
    avatar = 0x20,
    pinned = 0x40,
    receipts = 0x80,    // the peer's read position or a group read count of one of its messages
    preference = 0x100, // another room preference (notification level, description)
};
Q_DECLARE_FLAGS(RoomChangeFlags, RoomChangeFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(RoomChangeFlags)

// What changed of the conversation model beside single rooms.
enum class EntityChangeFlag {
    roomList = 0x01, // rooms were added or removed, or the whole list was replaced
    contacts = 0x02, // the friends
    users = 0x04,    // the cached user and group profiles
    loading = 0x08,  // isLoading()
    pins = 0x10,     // a room's pinned messages, as the server announced it
};
Q_DECLARE_FLAGS(EntityChangeFlags, EntityChangeFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(EntityChangeFlags)

// Everything the conversation model reports in one delivery (at most one per
// turn of the event loop): the flags of each room touched and of the other
// parts. A view reads what it shows from the model again for the flags it
// cares about and leaves the rest alone.
struct ChatChanges {
    QHash<QString, RoomChangeFlags> rooms;
    EntityChangeFlags entities;

    bool isEmpty() const { return rooms.isEmpty() && !entities; }
    RoomChangeFlags room(const QString& roomId) const { return rooms.value(roomId); }
    // Any room with any of the flags.
    bool anyRoom(RoomChangeFlags flags) const;
    void addRoom(const QString& roomId, RoomChangeFlags flags);
    void merge(const ChatChanges& other);

    // The flags that tell before from after (the same room).
    static RoomChangeFlags difference(const ChatRoom& before, const ChatRoom& after);
};

Q_DECLARE_METATYPE(ChatChanges)
