#pragma once

#include "chat/chat_changes.h"
#include "models/chat_room.h"

#include <QList>
#include <QString>

#include <optional>

class ChatChangeDelivery;

// The conversation list and the friends of the conversation model, with the
// loading mark. Every change goes through here and is noted with its flags
// for the next delivery: a replaced room with what differs, a room added or
// removed as a change of the list.
class ChatRoomList
{
public:
    explicit ChatRoomList(ChatChangeDelivery& delivery) : m_delivery(delivery) {}

    const QList<ChatRoom>& rooms() const { return m_rooms; }
    const QList<Contact>& contacts() const { return m_contacts; }
    bool isLoading() const { return m_isLoading; }
    void setLoading(bool loading);

    qsizetype indexOf(const QString& roomId) const;
    const ChatRoom& at(qsizetype index) const { return m_rooms.at(index); }
    // Replaces the room at index (same id).
    void replace(qsizetype index, const ChatRoom& room);
    // A room not listed yet, on top until the next sort.
    void prepend(const ChatRoom& room);
    // The room and its contact entry; true when either was listed.
    bool remove(const QString& roomId);
    // The whole list as loaded; only what differs is noted.
    void replaceAll(const QList<ChatRoom>& rooms, const QList<Contact>& contacts);
    // Pinned first, then newest first (time, then id of the newest message, then room id).
    void sort();
    void clear();

    bool hasContact(const QString& roomId) const;
    void appendContact(const Contact& contact);
    // The contact of the room, when listed, takes the name and avatar.
    void updateContact(const QString& roomId, const QString& name, const std::optional<QString>& avatar);

    qint64 totalUnreadCount() const;

private:
    ChatChangeDelivery& m_delivery;
    QList<ChatRoom> m_rooms;
    QList<Contact> m_contacts;
    bool m_isLoading = false;
};
