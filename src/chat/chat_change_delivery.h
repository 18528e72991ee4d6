#pragma once

#include "chat/chat_changes.h"

#include <QString>

#include <functional>

// Collects what the conversation model changed until the next delivery: the
// flags of each room and of the other parts. The first note of a turn asks for
// a delivery through the schedule callback; taking the changes empties it.
class ChatChangeDelivery
{
public:
    explicit ChatChangeDelivery(std::function<void()> schedule) : m_schedule(std::move(schedule)) {}

    void noteRoom(const QString& roomId, RoomChangeFlags flags);
    void noteEntities(EntityChangeFlags flags);

    bool hasPending() const { return !m_changes.isEmpty(); }
    const ChatChanges& pending() const { return m_changes; }
    ChatChanges takeChanges();
    void clear();

private:
    std::function<void()> m_schedule;
    ChatChanges m_changes;
};
