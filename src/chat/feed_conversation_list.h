#pragma once

#include <QString>

// What the notification feed asks of the conversation list when a
// notification changes who the user talks to (a friend accepted, a group left
// or joined). Whoever keeps the list registers it with the feed; each default
// does nothing, and a room's notify level defaults to 0 ("all").
class FeedConversationList
{
public:
    virtual ~FeedConversationList() = default;

    virtual void addFriendToContacts(qint64 uid) { Q_UNUSED(uid); }
    virtual void removeRoom(const QString& roomId) { Q_UNUSED(roomId); }
    virtual void loadContactsAndRooms() {}
    virtual int roomNotifyLevel(const QString& roomId) const
    {
        Q_UNUSED(roomId);
        return 0;
    }
};
