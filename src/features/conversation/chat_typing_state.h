#pragma once

#include "chat/typing_tracker.h"
#include "models/chat_message.h"

#include <QObject>

class QTimer;
struct ChatRoomContext;
struct ChatWsEvent;
struct RoomChange;

// Who is typing or uploading in a conversation: the peers' signals over the
// socket, swept once a second, and the placeholder rows shown for their
// uploads until the file arrives.
class ChatTypingState : public QObject
{
    Q_OBJECT
public:
    ChatTypingState(ChatRoomContext& room, QObject* parent);

    // A new opening: nobody is typing.
    void reset();
    const TypingTracker& typing() const { return m_typing; }
    // The "typing" entries the typing line names, in arrival order.
    QList<TypingStatus> typingStatuses() const;
    // The peers' "uploading" entries, in arrival order.
    QList<TypingStatus> uploadingStatuses() const;
    // The placeholder messages shown below the room's messages for the peers' uploads.
    QList<ChatMessage> uploadPlaceholderMessages() const;
    // A file message of a peer that arrived at the bottom ends that peer's upload; true when one ended.
    bool endUploadsDeliveredBy(const RoomChange& change, int shownRowCount);

Q_SIGNALS:
    void typingChanged();

private:
    void onEvent(const ChatWsEvent& event);

    ChatRoomContext& m_room;
    TypingTracker m_typing;
    QTimer* m_sweepTimer = nullptr;
};
