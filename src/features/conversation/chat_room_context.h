#pragma once

#include "features/conversation/chat_detail_services.h"
#include "models/chat_message.h"
#include "models/chat_room.h"

#include <QString>

#include <memory>
#include <optional>

class ChatRoomState;

// What the parts of one conversation's controller share: the room, the
// services, the opening they belong to and the state the user is editing
// (reply target, composer text). The controller keeps it current.
struct ChatRoomContext {
    ChatRoomContext(QString id, const ChatDetailServices& services);

    bool isGroupRoom() const;
    std::optional<ChatMessage> replyingTo() const;
    void clearReply();
    // The quote a reply carries, as the list shows it.
    QuotedMessagePreview quoteOf(const ChatMessage& target) const;
    // An own message of the signed-in user uid, pending under clientMid until
    // the server acknowledges it, quoting reply when there is one.
    ChatMessage pendingOwnMessage(const QString& clientMid, qint64 uid, MessageType type, const QString& text,
                                  const std::optional<ChatMessage>& reply) const;

    ChatDetailServices services;
    const QString roomId; // empty when the route named no room
    std::shared_ptr<ChatRoomState> roomState;
    std::optional<ChatRoom> room;
    int generation = 0; // the opening; answers for an earlier one are dropped
    bool wsAuthenticated = false;
    QString composerText; // as the view last reported it
};
