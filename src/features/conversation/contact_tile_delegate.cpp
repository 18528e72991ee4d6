/*
 * Paints one contact row from the model's name and room id, in layers: the style's backdrop, the
 * avatar, the online dot and the name. Presence is read from the session holder at paint time and
 * not stored in the model, so a presence change needs a repaint but no model update.
 */
#include "features/conversation/contact_tile_delegate.h"

#include "chat/session.h"
#include "features/conversation/contact_list_model.h"
#include "features/conversation/room_tile_delegate.h"
#include "features/people/online_avatar_badge.h"
#include "ui/kit_style.h"

#include <QApplication>
#include <QPainter>

ContactTileDelegate::ContactTileDelegate(const SessionHolder& sessions, QObject* parent)
    : QStyledItemDelegate(parent), m_sessions(sessions)
{}

QSize ContactTileDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return QSize(option.rect.width(), kRowHeight);
}

void ContactTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The option is const, so a copy takes the index's font, palette and text.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The hover and press backdrop of the platform's item views.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

    const QString name = index.data(Qt::DisplayRole).toString();
    const QString roomId = index.data(ContactListModel::RoomIdRole).toString();
    // Centred vertically: a 56 high row leaves (56 - 40) / 2 = 8 above the avatar.
    const QRect avatar(opt.rect.left() + 8, opt.rect.top() + (opt.rect.height() - kAvatarSize) / 2, kAvatarSize,
                       kAvatarSize);
    RoomTileDelegate::paintAvatar(*painter, avatar, name, false, opt.palette);
    if (OnlineAvatarBadge::showsDot(m_sessions.presence(), OnlineAvatarBadge::uidOfRoom(roomId))) {
        painter->save();
        // The dot is placed relative to a square at 0,0, so the origin moves to the avatar's
        // corner; restore() undoes this before the name is drawn.
        painter->translate(avatar.topLeft());
        const QColor ring = KitStyle::color(opt.palette, KitRole::surface);
        OnlineAvatarBadge::paintDot(*painter, QRectF(0, 0, kAvatarSize, kAvatarSize), 20, ring);
        painter->restore();
    }

    // In a row from x 0 that is 300 wide, the avatar covers 8 to 47 and the name starts at 60 with
    // a width of 299 - 47 - 21 = 231.
    const QRect text(avatar.right() + 13, opt.rect.top(), opt.rect.right() - avatar.right() - 21, opt.rect.height());
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(QPalette::Text));
    painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                      opt.fontMetrics.elidedText(name, Qt::ElideRight, text.width()));
    painter->restore();
}
