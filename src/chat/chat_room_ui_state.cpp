/*
 * Derives changed copies of a conversation's view state, compares them and hashes them; roomId and
 * scrollController pass through a copy unchanged, since Changes has no field for them.
 */
#include "chat/chat_room_ui_state.h"

ChatRoomUiState ChatRoomUiState::copyWith(const Changes& changes) const
{
    ChatRoomUiState next = *this;
    if (changes.replyingTo) next.replyingTo = *changes.replyingTo;
    if (changes.forwardingTo) next.forwardingTo = *changes.forwardingTo;
    if (changes.isSelectionMode) next.isSelectionMode = *changes.isSelectionMode;
    if (changes.selectedMessageIds) next.selectedMessageIds = *changes.selectedMessageIds;
    if (changes.pinnedCurrentPage) next.pinnedCurrentPage = *changes.pinnedCurrentPage;
    if (changes.isJumpingToMessage) next.isJumpingToMessage = *changes.isJumpingToMessage;
    return next;
}

bool ChatRoomUiState::operator==(const ChatRoomUiState& other) const
{
    // The targets are compared by pointer, so setting the same reply twice through ChatRoomState,
    // which allocates a new message each time, gives unequal states.
    return roomId == other.roomId && scrollController == other.scrollController && replyingTo == other.replyingTo &&
           forwardingTo == other.forwardingTo && isSelectionMode == other.isSelectionMode &&
           selectedMessageIds == other.selectedMessageIds && pinnedCurrentPage == other.pinnedCurrentPage &&
           isJumpingToMessage == other.isJumpingToMessage;
}

size_t qHash(const ChatRoomUiState& state, size_t seed)
{
    // The selections {a} and {b} hash alike and only operator== separates them. Whatever is hashed
    // here must also be compared there, or equal states could hash differently.
    return qHashMulti(seed, state.roomId, quintptr(state.scrollController), quintptr(state.replyingTo.get()),
                      quintptr(state.forwardingTo.get()), state.isSelectionMode, state.selectedMessageIds.size(),
                      state.pinnedCurrentPage, state.isJumpingToMessage);
}
