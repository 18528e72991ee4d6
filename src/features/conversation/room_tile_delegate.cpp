/*
 * Draws the rows of the conversation list: the section header, or a room with avatar, unread
 * badge, name, time and message preview. sizeHint and paint look a row up in m_model by its number
 * rather than through the index's data, so the view must show that very model, not a proxy that
 * reorders or filters it. The selected room also comes from the model, not from the view's
 * selection flag. Session data is used just for the online dot.
 */
#include "features/conversation/room_tile_delegate.h"

#include "base/app_localizations.h"
#include "chat/session.h"
#include "features/conversation/room_list_model.h"
#include "features/conversation/room_time_format.h"
#include "features/people/online_avatar_badge.h"
#include "ui/font_chain.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>

// The model must be set and outlive the delegate's use, since sizeHint and paint call it directly.
RoomTileDelegate::RoomTileDelegate(const SessionHolder& sessions, RoomListModel* model, QObject* parent)
    : QStyledItemDelegate(parent), m_sessions(sessions), m_model(model)
{}

QString RoomTileDelegate::badgeText(qint64 count)
{
    // 99 is still shown as a number; from 100 on the overflow text replaces it.
    return count >= 100 ? AppLocalizations::forContext().convBadgeOverflow() : QString::number(count);
}

// Heights depend only on the kind of row, so a font change or a missing preview never alters them.
QSize RoomTileDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return {option.rect.width(), m_model->isHeader(index.row()) ? kHeaderHeight : kRowHeight};
}

void RoomTileDelegate::paintAvatar(QPainter& painter, const QRect& rect, const QString& name, bool group,
                                   const QPalette& palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(KitStyle::color(palette, KitRole::primaryContainer));
    painter.drawEllipse(rect);
    painter.setPen(KitStyle::color(palette, KitRole::onPrimaryContainer));
    QFont font = painter.font();
    // Two fifths of the circle: 40 px gives a 16 px letter, with a floor of 10 for small avatars.
    font.setPixelSize(std::max(10, rect.height() * 2 / 5));
    font.setBold(true);
    painter.setFont(font);
    // Without a name a glyph fills the middle half: in a 40 px circle it is inset by 10 on each
    // side and 20 px wide.
    if (name.isEmpty())
        paintKitGlyph(
            painter,
            QRectF(rect).adjusted(rect.width() / 4.0, rect.height() / 4.0, -rect.width() / 4.0, -rect.height() / 4.0),
            group ? KitGlyph::group : KitGlyph::person, painter.pen().color());
    else
        painter.drawText(rect, Qt::AlignCenter, name.left(1).toUpper());
    painter.restore();
}

void RoomTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QPalette& palette = option.palette;
    // The inset leaves 4 px between the backgrounds of neighbouring rows.
    const QRect r = option.rect.adjusted(6, 2, -6, -2);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (m_model->isHeader(index.row())) {
        QPainterPath path;
        path.addRoundedRect(QRectF(r), 16, 16);
        painter->fillPath(path, KitStyle::withAlpha(KitStyle::color(palette, KitRole::surfaceContainerHighest), 0.5));
        painter->setPen(KitStyle::color(palette, KitRole::onSurfaceVariant));
        const QColor ink = painter->pen().color();
        paintKitGlyph(*painter, QRectF(r.left() + 14, r.center().y() - 8, 16, 16), KitGlyph::pushPin, ink);
        painter->drawText(r.adjusted(38, 0, -14, 0), Qt::AlignVCenter | Qt::AlignLeft,
                          AppLocalizations::forContext().convPinned());
        // The arrow shows the section's state: downwards while open, sideways while closed.
        paintKitGlyph(*painter, QRectF(r.right() - 34, r.center().y() - 10, 20, 20),
                      m_model->pinnedExpanded() ? KitGlyph::expandMore : KitGlyph::chevronRight, ink);
        painter->restore();
        return;
    }
    const ChatRoom* room = m_model->roomAt(index.row());
    // No room for this row number, so nothing is drawn. The early exits restore the painter
    // themselves to balance the save above.
    if (!room) {
        painter->restore();
        return;
    }
    const bool selected = room->id == m_model->selectedRoomId();
    QColor fg = KitStyle::color(palette, KitRole::onSurface);
    QColor muted = KitStyle::color(palette, KitRole::onSurfaceVariant);
    // Selection wins over hover. Both text colours become the one that belongs on the selected
    // fill, so name and preview no longer differ in tone.
    if (selected) {
        QPainterPath path;
        path.addRoundedRect(QRectF(r), 12, 12);
        painter->fillPath(path, KitStyle::withAlpha(KitStyle::color(palette, KitRole::secondaryContainer), 0.55));
        fg = muted = KitStyle::color(palette, KitRole::onSecondaryContainer);
    } else if (option.state & QStyle::State_MouseOver) {
        QPainterPath path;
        path.addRoundedRect(QRectF(r), 12, 12);
        painter->fillPath(path, KitStyle::withAlpha(KitStyle::color(palette, KitRole::onSurface), 0.05));
    }
    const QRect avatar(r.left() + 10, r.center().y() - 20, 40, 40);
    paintAvatar(*painter, avatar, room->name, room->type == ChatType::group, palette);
    // Groups are skipped because the dot stands for one person, whose uid is taken from the room
    // id.
    if (room->type != ChatType::group &&
        OnlineAvatarBadge::showsDot(m_sessions.presence(), OnlineAvatarBadge::uidOfRoom(room->id)))
        OnlineAvatarBadge::paintDot(*painter, QRectF(avatar), 20, KitStyle::color(palette, KitRole::surface));
    const bool unread = room->unreadCount > 0;
    if (unread) {
        QFont badgeFont = option.font;
        badgeFont.setPixelSize(9);
        badgeFont.setBold(true);
        const QString badge = badgeText(room->unreadCount);
        // A single digit stays at 16 px, which the radius of 8 turns into a circle; 14 px of text
        // gives 22.
        const int w = std::max(16, QFontMetrics(badgeFont).horizontalAdvance(badge) + 8);
        // The right end is fixed 5 px past the avatar, so a longer number grows to the left and
        // stays clear of the text.
        const QRect badgeRect(avatar.right() - w + 6, avatar.top() - 2, w, 16);
        painter->setPen(Qt::NoPen);
        painter->setBrush(KitStyle::color(palette, KitRole::error));
        painter->drawRoundedRect(badgeRect, 8, 8);
        painter->setPen(KitStyle::color(palette, KitRole::onError));
        painter->setFont(badgeFont);
        painter->drawText(badgeRect, Qt::AlignCenter, badge);
    }

    QFont nameFont = option.font;
    nameFont.setWeight(unread ? QFont::Bold : QFont::Normal);
    QFont small = option.font;
    // A font set in pixels has no positive point size; 9 points is used then.
    small.setPointSizeF(option.font.pointSizeF() > 0 ? option.font.pointSizeF() * 0.85 : 9);
    const int textLeft = avatar.right() + 12;
    QString time;
    if (room->lastMessageTime)
        time = formatRoomTime(*room->lastMessageTime, QDateTime::currentDateTimeUtc(), AppLocalizations::forContext());
    // Includes 8 px of distance to the name. Without a time it is 0 and the name gets the full
    // width.
    const int timeWidth = time.isEmpty() ? 0 : QFontMetrics(small).horizontalAdvance(time) + 8;
    // Heights over the whole fallback chain: a preview mixing Latin and CJK is
    // as tall as its tallest family, and a shorter box would clip descenders.
    const int nameHeight = FontChain::lineHeight(nameFont);
    const int previewHeight = FontChain::lineHeight(small);
    // A recalled newest message leaves the preview empty: the list says it was recalled.
    const std::optional<QString> previewText =
        room->lastMessageRecalled ? std::optional<QString>(AppLocalizations::forContext().convRecalled())
                                  : room->lastMessage;
    // Tests for a value, not for content: an empty preview still takes its line, while a missing
    // one lets the name sit centred alone. Heights of 20 and 16 make a block of 40.
    const int block = previewText ? nameHeight + 4 + previewHeight : nameHeight;
    // The floor of 2 keeps the name inside the background when large fonts make the block taller
    // than the row.
    const QRect nameRect(textLeft, r.top() + std::max(2, (r.height() - block) / 2),
                         r.right() - textLeft - 10 - timeWidth, nameHeight);
    painter->setFont(nameFont);
    painter->setPen(fg);
    FontChain::drawLine(*painter, nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                        QFontMetrics(nameFont).elidedText(room->name, Qt::ElideRight, nameRect.width()));
    if (!time.isEmpty()) {
        painter->setFont(small);
        painter->setPen(muted);
        // The time is centred over the full row height, which is why the preview leaves its width
        // free as well.
        painter->drawText(QRect(r.right() - 10 - timeWidth, r.top(), timeWidth, r.height()),
                          Qt::AlignRight | Qt::AlignVCenter, time);
    }
    if (previewText) {
        // The 4 is the same gap that block counted; change both together or the pair is no longer
        // centred.
        const QRect preview(textLeft, nameRect.bottom() + 1 + 4, r.right() - textLeft - 10 - timeWidth, previewHeight);
        painter->setFont(small);
        painter->setPen(unread ? fg : muted);
        QString text = *previewText;
        // Line breaks become spaces before the text is shortened, so the width is measured on the
        // single line that gets drawn.
        text.replace(u'\n', u' ');
        FontChain::drawLine(*painter, preview, Qt::AlignLeft | Qt::AlignVCenter,
                            QFontMetrics(small).elidedText(text, Qt::ElideRight, preview.width()));
    }
    painter->restore();
}
