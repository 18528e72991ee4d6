/*
 * Gives the parts of the conversation model their common operations: marking a room changed,
 * testing whether a session still holds, bounding the caches, storing messages and merging a
 * server copy into a cached one. Storing does not hold up the caller, and failures end in the log.
 */
#include "chat/chat_model_parts.h"

#include "models/settings_service.h"
#include "session/auth_state.h"
#include "storage/local_message_store.h"

#include <QLoggingCategory>

#include <exception>

Q_DECLARE_LOGGING_CATEGORY(lcChatData)

namespace {

enum class SaveKind { many, append };

// Stores in the background; a failure (no scope, a storage error) is logged.
QCoro::Task<> saveQuietly(QString roomId, QList<ChatMessage> messages, SaveKind kind)
{
    // Both callers drop the returned task, so an exception has to be caught here to be noticed.
    // The parameters are values because the coroutine may outlive the caller's arguments.
    try {
        if (kind == SaveKind::append) {
            co_await LocalMessageStore::instance().appendMessages(roomId, messages);
        } else {
            co_await LocalMessageStore::instance().saveMessages(roomId, messages);
        }
    } catch (const std::exception& e) {
        qCWarning(lcChatData).noquote() << "ChatDataService: saving messages of" << roomId << "failed:" << e.what();
    }
}

} // namespace

void ChatModelParts::markRoomChanged(const QString& roomId)
{
    changes.touch(roomId);
    delivery.noteRoom(roomId, RoomChangeFlag::messages);
}

// Callers read the generation and the uid before a co_await and ask here after it; on false they
// drop the answer.
bool ChatModelParts::isCurrent(int generationAtStart, std::optional<qint64> uid) const
{
    return generation == generationAtStart && AuthState::instance().uid() == uid;
}

void ChatModelParts::evictCacheIfNeeded()
{
    cache.evictAbove(SettingsService::instance().getValue<qint64>(QStringLiteral("maxCachedRooms"), 50));
    users.evictIfNeeded();
}

void ChatModelParts::saveMessage(const QString& roomId, const ChatMessage& message)
{
    if (!LocalMessageStore::instance().gatherMessage(roomId, message))
        qCWarning(lcChatData).noquote() << "ChatDataService: saving messages of" << roomId
                                        << "failed: LocalMessageStore scope is not configured";
}

void ChatModelParts::saveMessages(const QString& roomId, const QList<ChatMessage>& messages)
{
    saveQuietly(roomId, messages, SaveKind::many);
}

void ChatModelParts::appendMessages(const QString& roomId, const QList<ChatMessage>& messages)
{
    if (messages.isEmpty()) return;
    saveQuietly(roomId, messages, SaveKind::append);
}

ChatMessage ChatModelParts::adoptServerFields(const ChatMessage& cached, const ChatMessage& incoming)
{
    return adoptedServerCopy(cached, incoming).value_or(cached);
}

// The cases are tried in order, and only the id, mid, roomSeq and timestamp can change; text and
// status stay the cached ones. A row without numbers takes mid 981 and roomSeq 41 together, and
// the same copy arriving again gives nothing.
std::optional<ChatMessage> ChatModelParts::adoptedServerCopy(const ChatMessage& cached, const ChatMessage& incoming)
{
    if (!cached.mid && !cached.roomSeq && incoming.mid && incoming.roomSeq) {
        ChatMessage::Changes changes;
        changes.id = QString::number(*incoming.mid);
        changes.mid = incoming.mid;
        changes.roomSeq = incoming.roomSeq;
        // An invalid time, or one at or before the epoch, would misplace the message, so the local
        // time is kept.
        if (incoming.timestamp.isValid() && incoming.timestamp.toMSecsSinceEpoch() > 0)
            changes.timestamp = incoming.timestamp;
        return cached.copyWith(changes);
    }
    if (incoming.mid && !cached.mid) {
        ChatMessage::Changes changes;
        changes.id = incoming.id;
        changes.mid = incoming.mid;
        return cached.copyWith(changes);
    }
    if (incoming.roomSeq && incoming.roomSeq != cached.roomSeq) {
        ChatMessage::Changes changes;
        changes.roomSeq = incoming.roomSeq;
        return cached.copyWith(changes);
    }
    return std::nullopt;
}
