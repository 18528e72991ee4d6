#pragma once

#include "chat/chat_ack_error.h"
#include "chat/chat_change_delivery.h"
#include "chat/chat_room_list.h"
#include "chat/read_receipts.h"
#include "chat/room_change_log.h"
#include "chat/room_message_cache.h"
#include "chat/room_preference_store.h"
#include "chat/user_directory.h"
#include "models/chat_message.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The state the parts of the conversation model share: the conversation list,
// the message cache with its change log, the profiles, read receipts, room
// preferences, the changes waiting for the next delivery and the generation of
// the signed-in session; and the parts themselves, so that one part asks
// another. One per model, used on the user-interface thread by every part;
// each part keeps what only it needs.
class ChatAlerts;
class ChatFileDetails;
class ChatHistory;
class ChatLiveIntake;
class ChatProfiles;
class ChatReadState;
class ChatRoomLoader;
class ChatSyncedPages;
class MessageSyncService;

struct ChatModelParts {
    explicit ChatModelParts(std::function<void()> scheduleDelivery) : delivery(std::move(scheduleDelivery)) {}

    ChatChangeDelivery delivery;
    ChatRoomList list{delivery};
    RoomChangeLog changes;
    RoomMessageCache cache{&changes};
    UserDirectory users;
    ReadReceipts receipts;
    RoomPreferenceStore preferences;
    // Per room, the sequence the user has read up to: messages at or below it
    // learned later do not count as unread.
    QHash<QString, qint64> unreadRebaseSeq;
    // Moves on at every sign-in and sign-out: work begun before answers to nobody.
    int generation = 0;

    // The parts, set once by the model that owns them.
    ChatAlerts* alerts = nullptr;
    ChatFileDetails* fileDetails = nullptr;
    ChatHistory* history = nullptr;
    ChatLiveIntake* live = nullptr;
    ChatProfiles* profiles = nullptr;
    ChatReadState* readState = nullptr;
    ChatRoomLoader* roomLoader = nullptr;
    ChatSyncedPages* synced = nullptr;
    // The signed-in session's sequence synchronisation; null while none runs.
    MessageSyncService* sync = nullptr;
    // What the model announces for the parts.
    std::function<void(const ChatAckError&)> ackError;
    std::function<void(int)> readReceiptRevisionChanged;

    // The cached copy merged with the server's copy of the same message (the cached one when nothing is new).
    static ChatMessage adoptServerFields(const ChatMessage& cached, const ChatMessage& incoming);
    // The merged copy, or nothing when the server's copy adds nothing.
    static std::optional<ChatMessage> adoptedServerCopy(const ChatMessage& cached, const ChatMessage& incoming);

    // Reports the room with the next delivery (its list changed, or something shown with it).
    void markRoomChanged(const QString& roomId);
    // Still the session (and the user) the work began in.
    bool isCurrent(int generation, std::optional<qint64> uid) const;
    // Keeps the cached rooms and profiles within their settings' bounds.
    void evictCacheIfNeeded();
    // Stores in the background; a failure is logged.
    void saveMessage(const QString& roomId, const ChatMessage& message);
    void saveMessages(const QString& roomId, const QList<ChatMessage>& messages);
    void appendMessages(const QString& roomId, const QList<ChatMessage>& messages);
};
