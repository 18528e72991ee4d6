#pragma once

#include "models/chat_message.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class AppLocalizations;
struct ChatRoomContext;

// The selection of a conversation's messages: selection mode, the selected
// messages, their text for the clipboard, and the merged forward of them.
class ChatSelectionController : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxMergedMessages = 100;

    ChatSelectionController(ChatRoomContext& room, QObject* parent);

    // Selection mode with this message the only one selected (its "Select multiple" action).
    void enterSelection(const ChatMessage& message);
    // A tap on a row in selection mode; selection mode stays on when nothing is left.
    void toggleSelection(const ChatMessage& message);
    void exitSelection();
    bool isSelectionMode() const;
    // The selected messages still in the room's list, oldest first.
    QList<ChatMessage> selectedMessages() const;
    // The copied lines of messages (deleted and blank ones give none).
    static QStringList copyLinesOf(const QList<ChatMessage>& messages, const AppLocalizations& l10n);

    // What a merged forward of the selection would send: the server ids of the
    // selected messages, or the text that says why nothing can be sent (empty
    // when there is simply nothing to send).
    struct MergePlan {
        QList<qint64> mids;
        QString refusal;
    };
    MergePlan planMergedForward() const;
    // Sends the messages to the conversation as one merged message; true only
    // when the server took it (the selection then ends).
    QCoro::Task<bool> sendMergedForward(QString recipientId, QList<qint64> mids);

private:
    ChatRoomContext& m_room;
};
