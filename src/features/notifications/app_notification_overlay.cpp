/*
 * Mirrors the queue held by AppNotificationService as one card widget per notification id. A
 * change in the service or in the lock state runs sync(), which reconciles the cards with the
 * queue and then calls relayout(). A parent resize or a card's entryChanged signal needs only
 * relayout(), since the queue is the same. Each layout pass also rebuilds the widget mask, which
 * decides where the overlay is drawn and takes clicks.
 */
#include "features/notifications/app_notification_overlay.h"

#include "features/notifications/app_notification_service.h"
#include "features/notifications/notification_banner_card.h"
#include "shell/lock_service.h"
#include "shell/wide_screen_helper.h"

#include <QEvent>
#include <QRegion>

#include <algorithm>

AppNotificationOverlay::AppNotificationOverlay(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("app-notification-overlay"));
    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    connect(&AppNotificationService::instance(), &AppNotificationService::changed, this, &AppNotificationOverlay::sync);
    // Banners already shown hide their message text as soon as the app locks.
    connect(&LockService::instance(), &LockService::changed, this, &AppNotificationOverlay::sync);
    // Picks up items queued before this overlay existed, for which no further signal may come.
    sync();
}

// Follows m_order because the hash has no stable order, and skips ids whose card is already
// destroyed.
QList<NotificationBannerCard*> AppNotificationOverlay::cards() const
{
    QList<NotificationBannerCard*> list;
    for (const QString& id : m_order)
        if (NotificationBannerCard* card = m_cards.value(id)) list.append(card);
    return list;
}

NotificationBannerCard* AppNotificationOverlay::cardFor(const QString& id) const
{
    return m_cards.value(id);
}

bool AppNotificationOverlay::isWideLayout() const
{
    return WideScreenHelper::isWide(this);
}

bool AppNotificationOverlay::eventFilter(QObject* watched, QEvent* event)
{
    // The event still goes on to the parent, which needs it for its own layout.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        relayout();
    }
    return QWidget::eventFilter(watched, event);
}

// Reuses a card whose id is still queued, so its entry progress survives an update. m_order must
// be replaced before relayout(), which finds its cards through it.
void AppNotificationOverlay::sync()
{
    const QList<AppNotificationItem> items = AppNotificationService::instance().items();
    const bool wide = isWideLayout();
    QStringList order;
    for (const AppNotificationItem& item : items) {
        const QString& id = item.notification.id;
        order.append(id);
        NotificationBannerCard* card = m_cards.value(id);
        if (card) {
            card->update(item);
        } else {
            card = new NotificationBannerCard(item, wide, this);
            connect(card, &NotificationBannerCard::entryChanged, this, &AppNotificationOverlay::relayout);
            m_cards.insert(id, card);
            card->show();
        }
    }
    // Cards the presenter dropped go at once, without an exit animation.
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (!order.contains(it.key())) {
            // Deletion is deferred because this can run while the card is still handling an event
            // of its own.
            if (it.value()) it.value()->deleteLater();
            it = m_cards.erase(it);
        } else {
            ++it;
        }
    }
    m_order = order;
    relayout();
}

void AppNotificationOverlay::relayout()
{
    const QList<NotificationBannerCard*> list = cards();
    if (list.isEmpty()) {
        m_area = {};
        clearMask();
        hide();
        return;
    }
    const bool wide = isWideLayout();
    const int shadow = NotificationBannerCard::kShadow;
    QRegion taken;
    const auto cardHeight = [](NotificationBannerCard* card, int cardWidth) {
        return card->hasHeightForWidth() ? std::max(card->heightForWidth(cardWidth), card->sizeHint().height())
                                         : card->sizeHint().height();
    };
    if (wide) {
        // In an 800 px wide window the card gets the full 420 and x is 800 - 16 - 420 = 364.
        const int cardWidth = std::clamp(width() - 2 * kSideMargin, 0, int(kWideWidth));
        const int x = width() - kSideMargin - cardWidth;
        int y = kTopOffset;
        for (NotificationBannerCard* card : list) {
            card->setWide(true);
            const int outer = cardWidth + 2 * shadow;
            const int h = cardHeight(card, outer);
            const double entry = card->entry();
            // Slides in from one card width to the right; the cards below follow its height.
            const int dx = qRound((1.0 - entry) * cardWidth);
            card->setGeometry(x - shadow + dx, y - shadow, outer, h);
            // A card that would reach below the window waits hidden until the ones above leave.
            const bool fits = y + h - 2 * shadow <= height();
            // A hidden card still advances y, so a shorter one behind it can't overtake it. With y
            // = 500, a 120 px card and a 600 px window, 620 doesn't fit.
            card->setVisible(entry > 0 && fits);
            if (entry > 0 && fits) taken += card->geometry();
            // Scaled by entry, so at 0.5 a 100 px card pushes the next one down by 50 + 8.
            y += qRound((h - 2 * shadow) * entry) + (entry > 0 ? kGap : 0);
        }
        m_area = QRect(x, kTopOffset, cardWidth, std::max(y - kTopOffset - kGap, 0));
    } else {
        const int x = kSideMargin;
        const int w = std::max(width() - 2 * kSideMargin, 0);
        const int n = int(list.size());
        // Three cards give 2 * 20 + 130 = 170 px, whatever their entry progress.
        m_area = QRect(x, kTopOffset, w, (n - 1) * kStackStep + kNarrowCardHeight);
        for (int i = 0; i < n; ++i) {
            NotificationBannerCard* card = list.at(i);
            card->setWide(false);
            const int outer = w + 2 * shadow;
            const int h = std::min(cardHeight(card, outer), kNarrowCardHeight + 2 * shadow);
            const double entry = card->entry();
            // Slides down from one card height above its place.
            const int y = kTopOffset + i * kStackStep - qRound((1.0 - entry) * h);
            card->setGeometry(x - shadow, y - shadow, outer, h);
            card->setVisible(entry > 0);
            // Later cards end up on top, leaving a 20 px strip of each earlier one in view.
            card->raise();
            // Cuts off the part of a sliding card that is still above the stack's top edge.
            if (entry > 0) taken += card->geometry() & QRect(0, kTopOffset - shadow, width(), height());
        }
    }
    show();
    raise();
    // Clicks outside the cards reach the application underneath; while the app
    // is locked, clicks on the cards too (they reach the lock screen).
    setAttribute(Qt::WA_TransparentForMouseEvents, AppNotificationService::instance().isLocked());
    // An empty region would remove the mask and let the whole overlay block clicks, so one pixel
    // stands in while no card is visible.
    setMask(taken.isEmpty() ? QRegion(0, 0, 1, 1) : taken);
}
