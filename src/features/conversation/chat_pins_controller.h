#pragma once

#include "models/chat_message.h"
#include "models/pinned_message.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

struct ChatRoomContext;

// The pinned messages of a group conversation: the server's list, the message
// of each pin (memory, store, server history), the shown pin, and pin and
// unpin, which the server allows or refuses.
class ChatPinsController : public QObject
{
    Q_OBJECT
public:
    ChatPinsController(ChatRoomContext& room, QObject* parent);

    // A new opening: no pins known.
    void reset();

    const QList<PinnedMessage>& pinnedMessages() const { return m_pinnedMessages; }
    const QHash<qint64, ChatMessage>& pinnedContents() const { return m_pinnedContents; }
    // Keeps a pin's message found among the loaded rows.
    void rememberContent(const ChatMessage& message);
    bool pinnedFetchRunning() const { return m_pinnedFetchRoom.has_value(); }
    bool isPinned(qint64 mid) const;
    // The index of the shown pin in pinnedMessages() (kept by the room's state).
    int pinCurrentPage() const;
    void setPinCurrentPage(int page);

    // Loads the group's pins; a second call for the same opening while one runs is dropped.
    QCoro::Task<> fetchPinnedMessages();
    // Finds the message of each pin, one after the other.
    QCoro::Task<> resolvePinnedContents(QList<PinnedMessage> pins);
    // Pins the message, or unpins it when it is pinned.
    QCoro::Task<> togglePin(ChatMessage message);
    // The sheet's unpin: the pins are loaded again when the server agreed.
    QCoro::Task<> unpinFromSheet(qint64 pinId);

Q_SIGNALS:
    // The list of pins changed.
    void pinsChanged();
    // A new list arrived: the shown pin may follow the scroll position.
    void pinsLoaded();
    // A pin's message was found.
    void contentsChanged();

private:
    ChatRoomContext& m_room;
    QList<PinnedMessage> m_pinnedMessages;       // in the server's order
    QHash<qint64, ChatMessage> m_pinnedContents; // message id to its message
    std::optional<QString> m_pinnedFetchRoom;    // the room of the fetch under way
    int m_pinnedFetchGeneration = -1;            // and the opening it belongs to
    QSet<qint64> m_pinRecallRefetched;           // recalled pins asked about again in this opening
};
