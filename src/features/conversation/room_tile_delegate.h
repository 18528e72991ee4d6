#pragma once

#include <QStyledItemDelegate>

class RoomListModel;
class SessionHolder;

// Draws a conversation row: avatar with its unread badge, the name (bold
// while unread), the last message's preview and its short time text; the
// open conversation's row on the secondary container colour; and the
// "Pinned" section header.
class RoomTileDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 68;
    static constexpr int kHeaderHeight = 36;

    // A private room's avatar carries the online dot of the current session's presence.
    RoomTileDelegate(const SessionHolder& sessions, RoomListModel* model, QObject* parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // A count badge: the number up to 99, "99+" from 100.
    static QString badgeText(qint64 count);
    // Draws a round avatar: the initial of name, or a person/group sign when empty.
    static void paintAvatar(QPainter& painter, const QRect& rect, const QString& name, bool group,
                            const QPalette& palette);

private:
    const SessionHolder& m_sessions;
    RoomListModel* m_model;
};
