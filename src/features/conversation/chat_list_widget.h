#pragma once

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QListView;
class RoomListModel;
class SessionHolder;
struct ChatRoom;
struct ChatChanges;

// The conversations of the chat data: the pinned section, then the other
// rooms, the open room marked, a tap opening the room and a context menu to
// pin or unpin the room and to clear its locally stored messages. Follows
// the chat data's deliveries: rows move when the order changed and are
// redrawn when what they show changed.
class ChatListWidget : public QWidget
{
    Q_OBJECT
public:
    // The online dots of private rooms are those of the current session.
    explicit ChatListWidget(const SessionHolder& sessions, QWidget* parent = nullptr);

    RoomListModel* roomModel() const { return m_model; }
    QListView* listView() const { return m_view; }
    QWidget* placeholder() const { return m_placeholder; }
    // Re-reads the open room from the current location.
    void refreshSelection();

    QCoro::Task<> togglePin(QString roomId);
    QCoro::Task<> clearLocalData(QString roomId);

private:
    void refresh();
    void onChanges(const ChatChanges& changes);
    void openRow(int row);
    void showMenu(const QPoint& pos);

    RoomListModel* m_model = nullptr;
    QListView* m_view = nullptr;
    QPointer<QWidget> m_placeholder;
    QString m_placeholderKind;
};
