#pragma once

#include "models/chat_message.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class RoomMessages;

// The messages of a room that carry media, in list order; follows the room's
// message list holder, which it keeps alive while it lives.
class RoomImageMessages : public QObject
{
    Q_OBJECT
public:
    explicit RoomImageMessages(QString roomId);
    ~RoomImageMessages() override;

    const QList<ChatMessage>& messages() const { return m_messages; }
    const std::shared_ptr<RoomMessages>& roomMessages() const { return m_roomMessages; }

Q_SIGNALS:
    void changed();

private:
    void recompute();

    std::shared_ptr<RoomMessages> m_roomMessages;
    QList<ChatMessage> m_messages;
};
