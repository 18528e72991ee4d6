#pragma once

#include <QFrame>
#include <QList>
#include <QString>

class SessionHolder;
class QVBoxLayout;

// The account page's card of waiting items: one row per count above zero
// (unread chats, announcements, notifications, forum notifications, forums
// awaiting review), each leading to its screen; with nothing waiting, a short
// all-clear that leads to the notifications. Redrawn on every change of the
// services it reads.
class InboxSummaryCard : public QFrame
{
    Q_OBJECT
public:
    struct Item {
        QString key; // "chat", "announce", "notifications", "forum", "admin"
        qint64 count = 0;
        QString route;
    };

    explicit InboxSummaryCard(SessionHolder& sessions, QWidget* parent = nullptr);

    // The rows the services' counts give, in the card's order.
    QList<Item> currentItems() const;
    // The count as shown: the number up to 99, "99+" from 100.
    static QString countText(qint64 count);

    const QList<Item>& items() const { return m_items; }

    // A row's tap: replaces the navigation with route.
    void openRoute(const QString& route);
    // The all-clear's tap: pushes the notifications.
    void openAllNotifications();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void redraw();

    SessionHolder& m_sessions;
    QVBoxLayout* m_column = nullptr;
    QList<Item> m_items;
};
