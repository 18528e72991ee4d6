// Room preferences as the conversation model uses them: lookups go to its
// RoomPreferenceStore, and a changed preference renames, pins and resorts.
#include "chat/chat_data_service.h"

ChatRoomPreference ChatDataService::getRoomPreference(const QString& roomId) const
{
    return m_preferences.getRoomPreference(roomId);
}

QString ChatDataService::displayNameForRoom(const QString& roomId, const QString& fallbackName) const
{
    return m_preferences.displayNameForRoom(roomId, fallbackName);
}

int ChatDataService::roomNotifyLevel(const QString& roomId) const
{
    return m_preferences.roomNotifyLevel(roomId);
}

QCoro::Task<bool> ChatDataService::updateRoomPreference(QString roomId, OvChatPreferenceUpdate update)
{
    const bool accepted = co_await m_preferences.updateRoomPreference(roomId, update);
    co_return accepted;
}

QCoro::Task<bool> ChatDataService::updateRoomPinState(QString roomId, bool pinned)
{
    const bool accepted = co_await m_preferences.updateRoomPinState(roomId, pinned);
    co_return accepted;
}

QCoro::Task<> ChatDataService::applyRemoteRoomPreference(OvJson data)
{
    co_await m_preferences.applyRemoteRoomPreference(std::move(data));
}

QCoro::Task<> ChatDataService::ensureRoomPreferencesLoaded()
{
    co_await m_preferences.ensureLoaded();
}

QCoro::Task<> ChatDataService::saveRoomPreferences()
{
    co_await m_preferences.saveRoomPreferences();
}

void ChatDataService::applyRoomPreferenceToLists(const QString& roomId, const ChatRoomPreference& preference,
                                                 bool clearUnread)
{
    const std::optional<UserProfile> profile = getUser(roomId);
    const qsizetype index = indexOfRoom(roomId);
    if (index >= 0) {
        ChatRoom room = m_rooms.at(index);
        room.name = displayNameForRoom(roomId, profile ? profile->username : room.name);
        room.isPinned = preference.isPinned;
        if (clearUnread) room.unreadCount = 0;
        m_rooms[index] = room;
    }
    for (Contact& contact : m_contacts) {
        if (contact.roomId == roomId)
            contact =
                Contact{roomId, displayNameForRoom(roomId, profile ? profile->username : contact.name), contact.avatar};
    }
    sortRooms();
    markRoomChanged(roomId);
    notifyListeners();
}
