/*
 * Paints the number of unread forum notifications over a bell button. The holder's
 * notificationsChanged leads to refresh(), which copies the count from the current feed and asks
 * for a repaint only when it differs; paintEvent() then draws the badge from that copy. A press
 * marks the notifications read before it opens the sheet.
 */
#include "features/forums/forum_notification_button.h"

#include "base/app_localizations.h"
#include "chat/notification_service.h"
#include "chat/session.h"
#include "features/forums/forum_notification_sheet.h"
#include "ui/kit_style.h"
#include "ui/symbol_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

ForumNotificationButton::ForumNotificationButton(SessionHolder& sessions, QWidget* parent)
    : QToolButton(parent), m_sessions(sessions)
{
    setObjectName(QStringLiteral("forumNotificationButton"));
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setIcon(Symbols::icon({"notifications"}, KitRole::onSurface));
    setIconSize(QSize(22, 22));
    setFixedSize(44, 40);
    const QString hint = AppLocalizations::forContext(this).forumListNotifications();
    setToolTip(hint);
    setAccessibleName(hint);
    // The feed is fetched anew through the holder at each use and not stored, so a replaced feed
    // leaves no stale pointer here. The holder itself must outlive the button.
    connect(&m_sessions, &SessionHolder::notificationsChanged, this, &ForumNotificationButton::refresh);
    connect(this, &QToolButton::clicked, this, [this] {
        if (NotificationService* feed = m_sessions.notifications()) feed->actions().markForumRead(); // not waited for
        ForumNotificationSheet::open(this, m_sessions);
    });
    refresh();
}

void ForumNotificationButton::refresh()
{
    const NotificationService* feed = m_sessions.notifications();
    const int count = feed ? feed->inbox().forumUnreadCount() : 0;
    if (count == m_count) return;
    m_count = count;
    update();
}

void ForumNotificationButton::paintEvent(QPaintEvent* event)
{
    QToolButton::paintEvent(event);
    const QString text = badgeText();
    if (text.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = this->font();
    font.setPointSizeF(font.pointSizeF() * 0.72);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const int height = metrics.height() + 2;
    // Never narrower than high, so a single digit sits in a circle and longer numbers in a pill:
    // at height 14, a text 6 wide gives 14 and one 18 wide gives 26.
    const int width = std::max(height, metrics.horizontalAdvance(text) + 8);
    const QRectF badge(std::max(0, this->width() - width - 1), 2, width, height);
    QPainterPath shape;
    shape.addRoundedRect(badge, height / 2.0, height / 2.0);
    painter.fillPath(shape, KitStyle::color(this, KitRole::error));
    painter.setPen(KitStyle::color(this, KitRole::onError));
    painter.drawText(badge, Qt::AlignCenter, text);
}
