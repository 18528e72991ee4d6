#include "chat/room_unread_count.h"

#include "chat/chat_data_service.h"

RoomUnreadCount::RoomUnreadCount(QString roomId) : m_roomId(std::move(roomId))
{
    m_connection =
        connect(&ChatDataService::instance(), &ChatDataService::delivered, this, [this](const ChatChanges& changes) {
            if (changes.entities & EntityChangeFlag::roomList || changes.room(m_roomId) & RoomChangeFlag::unread)
                recompute();
        });
    recompute();
}

RoomUnreadCount::~RoomUnreadCount()
{
    disconnect(m_connection);
}

void RoomUnreadCount::recompute()
{
    qint64 sum = 0;
    for (const ChatRoom& room : ChatDataService::instance().list().rooms()) {
        if (room.id == m_roomId) sum += room.unreadCount;
    }
    if (sum == m_value) return;
    m_value = sum;
    Q_EMIT changed();
}
