#pragma once

#include "models/chat_message.h"

#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class ChatScrollController;

// The view state of one open conversation: the scroll controller of its
// message list, the reply and forward targets, the selection, which pinned
// message the pinned bar shows and whether a jump to a message is running.
// Immutable; changed by copyWith.
struct ChatRoomUiState {
    using MessageRef = std::shared_ptr<const ChatMessage>;

    QString roomId;
    ChatScrollController* scrollController = nullptr; // owned by the room's state holder
    MessageRef replyingTo;
    MessageRef forwardingTo;
    bool isSelectionMode = false;
    QSet<QString> selectedMessageIds;
    int pinnedCurrentPage = 0;
    bool isJumpingToMessage = false;

    // A field left empty keeps its value; replyingTo and forwardingTo take a
    // null reference to clear them.
    struct Changes {
        std::optional<MessageRef> replyingTo{};
        std::optional<MessageRef> forwardingTo{};
        std::optional<bool> isSelectionMode{};
        std::optional<QSet<QString>> selectedMessageIds{};
        std::optional<int> pinnedCurrentPage{};
        std::optional<bool> isJumpingToMessage{};
    };
    ChatRoomUiState copyWith(const Changes& changes) const;

    // Same room, same scroll controller, the same reply and forward message
    // objects, equal selection and page and jump flags.
    bool operator==(const ChatRoomUiState& other) const;
};

// Combines every field; the selection by its size.
size_t qHash(const ChatRoomUiState& state, size_t seed = 0);
