#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class ChatDetailController;
class ChatInputBar;
class MessageListView;
class QLabel;
class QShortcut;
class QToolButton;
class QVBoxLayout;
class QWidget;
class RoomSelectionMode;

// The conversation's selection mode as shown: the header's selection row (a
// close button and the count) and the action bar that stand in for the
// header and the input area, and what the bar does with the selection: copy
// it as text, or send it as one merged message to another conversation or to
// this one, each after the user's confirmation.
class ChatDetailSelectionView : public QObject
{
    Q_OBJECT
public:
    // One conversation a merged forward can go to.
    struct MergeForwardTarget {
        QString id; // the room id
        QString name;
    };

    // Parts of the view it works with: its column, the header it stands in
    // for, the composer area it hides, the list and the input bar.
    struct Parts {
        QWidget* view = nullptr;
        QVBoxLayout* column = nullptr;
        QWidget* header = nullptr;
        QLabel* title = nullptr;
        QWidget* composerArea = nullptr;
        MessageListView* list = nullptr;
        ChatInputBar* inputBar = nullptr;
    };
    ChatDetailSelectionView(ChatDetailController& room, const Parts& parts);

    RoomSelectionMode* selectionBar() const { return m_selectionBar; }
    QToolButton* exitSelectionButton() const { return m_exitSelection; }
    QLabel* selectionTitleLabel() const { return m_selectionTitle; }

    // The selection as text on the clipboard, one line per message.
    QCoro::Task<> copySelectedMessages();
    // Picks a conversation and sends the selection there as one merged message.
    QCoro::Task<> mergeForwardSelected();
    // Sends the selection as one merged message into this conversation.
    QCoro::Task<> redirectToCurrentChat();
    // The merged forward itself, after the user's confirmation; true only when the server took it.
    QCoro::Task<bool> redirectSelected(QString recipientId, QString displayName);
    // The picker's rows: friends, then groups, each room once.
    static QList<MergeForwardTarget> mergeForwardCandidates();

private:
    void refreshSelection();
    // The target picker sheet; none when it closed without a choice.
    QCoro::Task<std::optional<MergeForwardTarget>> pickMergeForwardTarget();

    ChatDetailController& m_room;
    Parts m_parts;
    RoomSelectionMode* m_selectionBar = nullptr;
    QWidget* m_selectionHeader = nullptr;
    QToolButton* m_exitSelection = nullptr;
    QLabel* m_selectionTitle = nullptr;
    QShortcut* m_exitSelectionKey = nullptr;
};
