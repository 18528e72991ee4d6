/*
 * Stores only the room's id: messages() looks the list up in the service's cache on each call, and
 * the service's roomsChanged is narrowed down to this room's own entry.
 */
#include "chat/room_messages.h"

#include "chat/chat_data_service.h"

RoomMessages::RoomMessages(QString roomId) : m_roomId(std::move(roomId))
{
    connect(&ChatDataService::instance(), &ChatDataService::roomsChanged, this, &RoomMessages::onRoomsChanged);
}

RoomMessages::~RoomMessages() = default;

QList<ChatMessage> RoomMessages::messages() const
{
    const QList<ChatMessage>* list = ChatDataService::instance().cache().find(m_roomId);
    return list ? *list : QList<ChatMessage>();
}

void RoomMessages::onRoomsChanged(const QList<RoomChange>& changes)
{
    for (const RoomChange& change : changes) {
        if (change.roomId != m_roomId) continue;
        // An entry with neither, such as a room that was only touched in the log, is not passed
        // on.
        if (change.hasSteps() || change.readReceipts) Q_EMIT changed(change);
        return;
    }
}
