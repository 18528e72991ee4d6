/*
 * Answers what the conversation's reply target is and builds the local copy of a message being
 * sent. The target lives in the room state, so without one there is no reply and nothing to clear.
 * pendingOwnMessage() fills the quote through quoteOf().
 */
#include "features/conversation/chat_room_context.h"

#include "chat/chat_data_service.h"
#include "chat/chat_room_state.h"
#include "session/auth_state.h"

ChatRoomContext::ChatRoomContext(QString id, const ChatDetailServices& services)
    : services(services), roomId(std::move(id))
{}

bool ChatRoomContext::isGroupRoom() const
{
    return ChatRoomIds::isGroupRoom(roomId);
}

std::optional<ChatMessage> ChatRoomContext::replyingTo() const
{
    if (!roomState || !roomState->state().replyingTo) return std::nullopt;
    return *roomState->state().replyingTo;
}

void ChatRoomContext::clearReply()
{
    if (!roomState) return;
    // Reply and forward targets are dropped together, so neither outlives the other.
    roomState->setReplyingTo(std::nullopt);
    roomState->setForwardingTo(std::nullopt);
}

QuotedMessagePreview ChatRoomContext::quoteOf(const ChatMessage& target) const
{
    QuotedMessagePreview quote;
    quote.mid = target.mid;
    quote.senderUid = target.senderUid;
    quote.senderName = target.senderName;
    // An own message is quoted under the profile's current name; without a profile the stored name
    // stays.
    if (target.isMe) {
        if (const auto& profile = services.auth.profile()) quote.senderName = profile->username;
    }
    quote.content = target.text;
    quote.contentType = target.type == MessageType::file ? QStringLiteral("file") : QStringLiteral("plain");
    quote.isDeleted = target.isDeleted;
    return quote;
}

ChatMessage ChatRoomContext::pendingOwnMessage(const QString& clientMid, qint64 uid, MessageType type,
                                               const QString& text, const std::optional<ChatMessage>& reply) const
{
    ChatMessage message;
    // Until the server gives an id, the client's id serves as both.
    message.id = clientMid;
    message.clientMid = clientMid;
    message.senderUid = uid;
    message.status = MessageStatus::pending;
    message.text = text;
    message.timestamp = QDateTime::currentDateTimeUtc();
    message.isMe = true;
    message.type = type;
    message.contentType = QStringLiteral("plain");
    if (reply) {
        // A target without a server id still gets its preview, only no quoteMid.
        if (reply->mid) message.quoteMid = reply->mid;
        message.quotePreview = quoteOf(*reply);
    }
    return message;
}
