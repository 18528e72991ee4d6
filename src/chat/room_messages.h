#pragma once

#include "chat/room_change.h"
#include "models/chat_message.h"

#include <QList>
#include <QObject>
#include <QString>

// One room of the conversation model for the views that follow it: its
// message list (oldest first, the model's own list, not a copy) and changed()
// once per turn of the event loop in which the list or the room's read
// receipts changed, with what changed.
class RoomMessages : public QObject
{
    Q_OBJECT
public:
    explicit RoomMessages(QString roomId);
    ~RoomMessages() override;

    const QString& roomId() const { return m_roomId; }
    // Empty when the room is not cached. Shares the model's list: hold it only briefly.
    QList<ChatMessage> messages() const;

Q_SIGNALS:
    void changed(const RoomChange& change);

private:
    void onRoomsChanged(const QList<RoomChange>& changes);

    QString m_roomId;
};
