#pragma once

#include <QStyledItemDelegate>

class SessionHolder;

// Draws a friend's row of the contact list: the round avatar with the online
// dot while the friend is online (in the current session), then the name.
class ContactTileDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 56;
    static constexpr int kAvatarSize = 40;

    explicit ContactTileDelegate(const SessionHolder& sessions, QObject* parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const SessionHolder& m_sessions;
};
