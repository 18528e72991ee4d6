/*
 * Turns actions in an open conversation into new view states. Each setter fills in only its own
 * fields of Changes, and replace stores the result before it emits changed(), so a listener that
 * reads state() sees the new values.
 */
#include "chat/chat_room_state.h"

#include "chat/chat_scroll_controller.h"

namespace {

// A null result still becomes a filled optional in Changes, which is what clears the target.
ChatRoomUiState::MessageRef refOf(const std::optional<ChatMessage>& message)
{
    return message ? std::make_shared<const ChatMessage>(*message) : nullptr;
}

} // namespace

ChatRoomState::ChatRoomState(QString roomId) : m_scrollController(std::make_unique<ChatScrollController>())
{
    m_state.roomId = std::move(roomId);
    m_state.scrollController = m_scrollController.get();
}

// Defined here because unique_ptr needs the complete ChatScrollController to delete it.
ChatRoomState::~ChatRoomState() = default;

void ChatRoomState::replace(const ChatRoomUiState::Changes& changes)
{
    m_state = m_state.copyWith(changes);
    Q_EMIT changed();
}

void ChatRoomState::setReplyingTo(const std::optional<ChatMessage>& message)
{
    replace({.replyingTo = refOf(message)});
}

void ChatRoomState::setForwardingTo(const std::optional<ChatMessage>& message)
{
    replace({.forwardingTo = refOf(message)});
}

void ChatRoomState::enterSelectionMode(const QString& messageId)
{
    replace({.isSelectionMode = true, .selectedMessageIds = QSet<QString>{messageId}});
}

void ChatRoomState::exitSelectionMode()
{
    replace({.isSelectionMode = false, .selectedMessageIds = QSet<QString>{}});
}

void ChatRoomState::toggleMessageSelection(const QString& messageId)
{
    QSet<QString> selected = m_state.selectedMessageIds;
    // remove reports whether the id was there: {a, b} toggled with b gives {a}, and toggled again
    // {a, b}.
    if (!selected.remove(messageId)) selected.insert(messageId);
    replace({.selectedMessageIds = selected});
}

void ChatRoomState::setPinnedPage(int page)
{
    replace({.pinnedCurrentPage = page});
}

void ChatRoomState::setJumpingToMessage(bool value)
{
    replace({.isJumpingToMessage = value});
}
