#pragma once

#include "chat/message_history_page.h"
#include "models/chat_message.h"
#include "models/chat_room.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

struct ChatModelParts;

// The message history of the conversation model: the newest page when a room
// opens, older pages, merging them without duplicates, lookup by server id,
// and the operations that replace, delete or clear cached and stored messages.
class ChatHistory
{
public:
    static constexpr int kHistoryPageSize = 50;

    explicit ChatHistory(ChatModelParts& parts) : m_parts(parts) {}

    // The cached list, or an empty one (not stored); marks a cached room most recently used.
    QList<ChatMessage> getMessages(const QString& roomId);
    // The newest page when a room opens; the merged result becomes the cached list.
    QCoro::Task<MessageHistoryPage> refreshMessagesForContact(QString roomId);
    // The next older page; messages is the room's whole cached list afterwards.
    QCoro::Task<MessageHistoryPage> loadOlderMessages(QString roomId);
    // The cached, else the stored, else (at most three pages back) the server's message.
    QCoro::Task<std::optional<ChatMessage>> findMessageByMid(QString roomId, qint64 mid);
    // Replaces the cached list as given (callers pass it in cache order).
    void setMessages(const QString& roomId, const QList<ChatMessage>& messages);
    static QList<ChatMessage> attachOlderMessages(const QList<ChatMessage>& current,
                                                  const QList<ChatMessage>& serverOlder,
                                                  const QList<ChatMessage>& storedOlder);
    // primary then secondary without duplicates, in input order; in-memory file
    // contents of the newest 100 of secondary and keepBytesFrom survive.
    static QList<ChatMessage> mergeMessages(const QList<ChatMessage>& primary, const QList<ChatMessage>& secondary,
                                            const std::optional<QList<ChatMessage>>& keepBytesFrom = std::nullopt);
    // Deletes the message on this device only (cache and store); the room's
    // preview follows when the room has no server-side last message.
    void deleteLocalMessage(const QString& roomId, const ChatMessage& message);
    // Forgets the room's cached and stored messages; the room stays listed.
    // Storage failures are passed on.
    QCoro::Task<> clearRoomLocalData(QString roomId);
    // Empties the whole message database and the cache. Storage failures are
    // passed on (the cache is then left as it was).
    QCoro::Task<> clearLocalMessageDatabase();
    // Every stored and cached message of the room, sorted; the newest page
    // from the server when there is none.
    QCoro::Task<QList<ChatMessage>> getSearchableMessages(QString roomId);
    QCoro::Task<QList<LocalMessageSearchResult>> searchAllRoomsMessages(QString query);

private:
    ChatModelParts& m_parts;
};
