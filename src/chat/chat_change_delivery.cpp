#include "chat/chat_change_delivery.h"

void ChatChangeDelivery::noteRoom(const QString& roomId, RoomChangeFlags flags)
{
    if (!flags) return;
    m_changes.addRoom(roomId, flags);
    m_schedule();
}

void ChatChangeDelivery::noteEntities(EntityChangeFlags flags)
{
    if (!flags) return;
    m_changes.entities |= flags;
    m_schedule();
}

void ChatChangeDelivery::noteMessages(const QString& roomId)
{
    if (!m_messageRooms.contains(roomId)) m_messageRooms.append(roomId);
    noteRoom(roomId, RoomChangeFlag::messages);
}

void ChatChangeDelivery::requestNotification()
{
    m_notificationPending = true;
    m_schedule();
}

ChatChanges ChatChangeDelivery::takeChanges()
{
    ChatChanges taken;
    std::swap(taken, m_changes);
    return taken;
}

bool ChatChangeDelivery::takeNotification(QStringList& rooms)
{
    if (!m_notificationPending) return false;
    m_notificationPending = false;
    rooms.clear();
    rooms.swap(m_messageRooms);
    return true;
}

void ChatChangeDelivery::clear()
{
    m_changes = {};
    m_messageRooms.clear();
    m_notificationPending = false;
}
