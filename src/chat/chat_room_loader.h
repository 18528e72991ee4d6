#pragma once

#include "chat/chat_room_preference.h"
#include "models/chat_message.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

struct ChatModelParts;
template <typename T>
class SharedPending;

// The conversation list and the friends of the conversation model as the
// server has them: the "/chat/list" load and its merge, rooms that appear
// through messages or friend acceptances, rooms that go, what a changed room
// preference does to the lists, and the sync baselines restored after sign-in
// and after every reconnect.
class ChatRoomLoader
{
public:
    explicit ChatRoomLoader(ChatModelParts& parts);
    ~ChatRoomLoader();

    // Concurrent calls share one load.
    QCoro::Task<> loadContactsAndRooms();
    QCoro::Task<> addFriendToContacts(qint64 uid);
    QCoro::Task<> removeRoom(QString roomId);
    // A room listed for a message of a room that is not listed yet.
    void addNewRoom(const QString& roomId, const ChatMessage& message, qint64 unread);
    // What a changed preference does to the lists: name, pin, unread count, order.
    void applyRoomPreferenceToLists(const QString& roomId, const ChatRoomPreference& preference, bool clearUnread);
    // Each listed room's synchronisation baseline: the stored sequence, else a
    // sync from the stored or newest server id, else the server's baseline.
    QCoro::Task<> restoreSyncBaselines();
    // The list again, then the baselines: after the socket came back.
    QCoro::Task<> restoreMessagesAfterReconnect();
    // A server-given address (normally a path) on the server: baseUrl followed by
    // the path. Nothing when it is empty or would lead to another scheme, host or port.
    static std::optional<QString> resolveServerAddress(const QString& baseUrl, const std::optional<QString>& address);
    // Forgets a load in flight and its count (a fresh model).
    void clear();

private:
    QCoro::Task<> loadContactsAndRoomsOnce();

    ChatModelParts& m_parts;
    int m_loadSeq = 0;
    std::shared_ptr<SharedPending<bool>> m_loadFuture;
};
