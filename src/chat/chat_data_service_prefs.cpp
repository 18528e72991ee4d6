// What a changed room preference does to the conversation model's lists:
// the store (preferences()) calls here for every preference applied locally.
#include "chat/chat_data_service.h"

void ChatDataService::applyRoomPreferenceToLists(const QString& roomId, const ChatRoomPreference& preference,
                                                 bool clearUnread)
{
    const std::optional<UserProfile> profile = m_users.get(roomId);
    const qsizetype index = indexOfRoom(roomId);
    if (index >= 0) {
        ChatRoom room = m_list.at(index);
        room.name = m_preferences.displayNameForRoom(roomId, profile ? profile->username : room.name);
        room.isPinned = preference.isPinned;
        if (clearUnread) room.unreadCount = 0;
        m_list.replace(index, room);
    }
    const QList<Contact> contacts = m_list.contacts();
    for (const Contact& contact : contacts) {
        if (contact.roomId == roomId)
            m_list.updateContact(roomId,
                                 m_preferences.displayNameForRoom(roomId, profile ? profile->username : contact.name),
                                 contact.avatar);
    }
    noteRoom(roomId, RoomChangeFlag::preference);
    sortRooms();
    markRoomChanged(roomId);
}
