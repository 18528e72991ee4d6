#include "chat/room_state_providers.h"

#include "chat/chat_room_state.h"
#include "chat/room_messages.h"
#include "chat/room_unread_count.h"

namespace {

template <typename Holder>
RoomStateFamily<Holder> makeFamily(const char* name)
{
    return RoomStateFamily<Holder>(QString::fromLatin1(name),
                                   [](const QString& roomId) { return std::make_shared<Holder>(roomId); });
}

} // namespace

RoomStateFamily<RoomMessages>& roomMessagesProvider()
{
    static RoomStateFamily<RoomMessages> family = makeFamily<RoomMessages>("roomMessagesProvider");
    return family;
}

RoomStateFamily<ChatRoomState>& chatRoomStateProvider()
{
    static RoomStateFamily<ChatRoomState> family = makeFamily<ChatRoomState>("chatRoomStateProvider");
    return family;
}

RoomStateFamily<RoomUnreadCount>& unreadCountProvider()
{
    static RoomStateFamily<RoomUnreadCount> family = makeFamily<RoomUnreadCount>("unreadCountProvider");
    return family;
}

// imageMessagesProvider() and imageGalleryProvider() live beside their holders,
// which watch the room's message list through the families above.
