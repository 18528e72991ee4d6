/*
 * Keeps a filtered copy of the room's messages, built in the constructor and rebuilt in full on
 * each change that carries steps.
 */
#include "chat/room_image_messages.h"

#include "chat/room_messages.h"
#include "chat/room_state_providers.h"

RoomImageMessages::RoomImageMessages(QString roomId) : m_roomMessages(roomMessagesProvider().watch(roomId))
{
    connect(m_roomMessages.get(), &RoomMessages::changed, this, [this](const RoomChange& change) {
        // A change of read receipts alone brings no new message content, so it causes neither a
        // rebuild nor a signal.
        if (!change.hasSteps()) return;
        // Rebuilding comes before the signal, so receivers already find the new list in
        // messages().
        recompute();
        Q_EMIT changed();
    });
    recompute();
}

RoomImageMessages::~RoomImageMessages() = default;

void RoomImageMessages::recompute()
{
    QList<ChatMessage> withMedia;
    for (const ChatMessage& message : m_roomMessages->messages()) {
        if (message.media) withMedia.append(message);
    }
    m_messages = withMedia;
}

RoomStateFamily<RoomImageMessages>& imageMessagesProvider()
{
    static RoomStateFamily<RoomImageMessages> family(
        QStringLiteral("imageMessagesProvider"),
        [](const QString& roomId) { return std::make_shared<RoomImageMessages>(roomId); });
    return family;
}
