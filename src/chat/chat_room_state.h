#pragma once

#include "chat/chat_room_ui_state.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class ChatScrollController;

// Holds one open conversation's view state (ChatRoomUiState) and its scroll
// controller, which it owns. Every setter replaces the state with a modified
// copy and emits changed().
class ChatRoomState : public QObject
{
    Q_OBJECT
public:
    explicit ChatRoomState(QString roomId);
    ~ChatRoomState() override;

    const ChatRoomUiState& state() const { return m_state; }

    // nullopt clears the target.
    void setReplyingTo(const std::optional<ChatMessage>& message);
    void setForwardingTo(const std::optional<ChatMessage>& message);
    // Selection mode with just this message selected.
    void enterSelectionMode(const QString& messageId);
    void exitSelectionMode();
    // Adds or removes the id; selection mode stays as it is.
    void toggleMessageSelection(const QString& messageId);
    void setPinnedPage(int page);
    void setJumpingToMessage(bool value);

Q_SIGNALS:
    void changed();

private:
    void replace(const ChatRoomUiState::Changes& changes);

    std::unique_ptr<ChatScrollController> m_scrollController;
    ChatRoomUiState m_state;
};
