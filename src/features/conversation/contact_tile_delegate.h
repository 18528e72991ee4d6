#pragma once

#include <QStyledItemDelegate>

// Draws a friend's row of the contact list: the round avatar with the online
// dot while the friend is online, then the name.
class ContactTileDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 56;
    static constexpr int kAvatarSize = 40;

    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
