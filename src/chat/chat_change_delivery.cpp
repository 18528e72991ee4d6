/*
 * Gathers change flags until they are taken; each non-empty note calls the schedule callback,
 * which therefore has to ignore repeats while a delivery is queued.
 */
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

ChatChanges ChatChangeDelivery::takeChanges()
{
    ChatChanges taken;
    std::swap(taken, m_changes);
    return taken;
}

void ChatChangeDelivery::clear()
{
    m_changes = {};
}
