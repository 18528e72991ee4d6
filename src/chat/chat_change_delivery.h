#pragma once

#include "chat/chat_changes.h"

#include <QString>
#include <QStringList>

#include <functional>

// Collects what the conversation model changed until the next delivery: the
// flags of each room and of the other parts, and for the conversation screen
// the rooms whose message lists changed. The first note of a turn asks for a
// delivery through the schedule callback; taking the changes empties it.
class ChatChangeDelivery
{
public:
    explicit ChatChangeDelivery(std::function<void()> schedule) : m_schedule(std::move(schedule)) {}

    void noteRoom(const QString& roomId, RoomChangeFlags flags);
    void noteEntities(EntityChangeFlags flags);
    // The room's cached message list changed (or something shown with its messages).
    void noteMessages(const QString& roomId);
    // The list-wide notification goes out with the next delivery too.
    void requestNotification();

    bool hasPending() const { return !m_changes.isEmpty() || m_notificationPending; }
    const ChatChanges& pending() const { return m_changes; }
    ChatChanges takeChanges();
    // Whether the list-wide notification was asked for, and the rooms whose
    // message lists changed since the last one (first noted first).
    bool takeNotification(QStringList& rooms);
    void clear();

private:
    std::function<void()> m_schedule;
    ChatChanges m_changes;
    QStringList m_messageRooms;
    bool m_notificationPending = false;
};
