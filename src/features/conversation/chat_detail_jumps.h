#pragma once

#include "models/chat_message.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <optional>

class ChatDetailController;
class MessageListView;
class QTimer;
class QVariantAnimation;
class QWidget;

// The conversation's jumps: a tapped quote or pin scrolls to a loaded message;
// a found message is looked for in older history, page by page, then brought
// into view. Either way the row is highlighted with three blinks.
class ChatDetailJumps : public QObject
{
    Q_OBJECT
public:
    static constexpr int kJumpMaxPages = 30;
    static constexpr int kFlashMs = 1600;
    static constexpr int kBlinkMs = 420;
    static constexpr int kBlinks = 3;
    static constexpr double kJumpAlignment = 0.35;
    static constexpr int kQuoteScrollMs = 250;

    // view: the conversation's view, for its motion settings and language.
    ChatDetailJumps(ChatDetailController& room, MessageListView* list, QWidget* view);

    // Brings the message into view when it is loaded (animated) and highlights
    // it; nothing scrolls when it is not loaded.
    void scrollToQuotedMessage(qint64 mid);
    // Loads older pages (at most 30) until the message is there, then brings it
    // into view and highlights it; "No matching messages found" when the
    // history ends without it.
    QCoro::Task<> jumpToMessage(ChatMessage message);
    // The row of the message (by server id, else local id, else client id); -1 when absent.
    int indexOfMessage(const ChatMessage& message) const;
    void flashMessage(std::optional<qint64> mid);
    std::optional<qint64> flashMid() const;

private:
    void setJumpingToMessage(bool jumping);
    QCoro::Task<bool> waitForOngoingMessageLoad();
    void scrollToMessageIndex(int index);
    void showJumpMessageNotFound();

    ChatDetailController& m_room;
    MessageListView* m_list = nullptr;
    QWidget* m_view = nullptr;
    QTimer* m_flashTimer = nullptr;
    QVariantAnimation* m_flashBlink = nullptr;
    int m_jumpGeneration = 0;
};
