/*
 * Shows the session's notification inbox as a filtered, scrolling list, with actions to open,
 * delete, mark as read and load more. The inbox holds the entries: rebuild reads it afresh through
 * the session holder and redraws the summary, chips, tiles and body state. It runs at
 * construction, when the holder reports a change, when the filter changes and around a mark-all
 * run. User actions go to the service's inbox or its actions, the slower ones as coroutines. The
 * holder may have no service, so each use looks it up and tests it.
 */
#include "features/notifications/notifications_screen.h"

#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "chat/notification_service.h"
#include "chat/session.h"
#include "features/notifications/app_notification_service.h"
#include "features/notifications/notification_glyphs.h"
#include "features/notifications/notification_list_tile.h"
#include "features/notifications/notification_presentation.h"
#include "shell/app_router.h"
#include "ui/app_sheet.h"
#include "ui/divider_line.h"
#include "ui/empty_state.h"
#include "ui/error_state.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_style.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/sheet_scaffold.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

using NotificationPresentation::l10nOf;

namespace {

// Sets the order of the chips. The constructor and rebuild both walk this array, so every filter
// that rebuild looks up in m_chips has a button.
constexpr NotificationFilter kFilters[] = {NotificationFilter::all, NotificationFilter::system,
                                           NotificationFilter::forum, NotificationFilter::friends,
                                           NotificationFilter::group};

QList<NotificationInfo> listFor(const NotificationService* notifications, NotificationFilter filter)
{
    // Without a service the result is an empty list, so callers can treat a missing session as an
    // empty inbox.
    if (!notifications) return {};
    const NotificationInbox& feed = notifications->inbox();
    switch (filter) {
    case NotificationFilter::all:
        return feed.allNotifications();
    case NotificationFilter::system:
        return feed.systemNotifications();
    case NotificationFilter::forum:
        return feed.forumNotifications();
    case NotificationFilter::friends:
        return feed.friendNotifications();
    case NotificationFilter::group:
        // The group filter shows the inbox's invitations; markAllRead pairs it with markInviteRead
        // in the same way, and the two must stay matched.
        return feed.inviteNotifications();
    }
    return {};
}

QToolButton* iconButton(QWidget* parent, NotificationGlyph glyph, const QString& tooltip)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(notificationGlyphIcon(glyph, KitStyle::color(parent, KitRole::onSurface), 22));
    button->setIconSize(QSize(22, 22));
    button->setToolTip(tooltip);
    return button;
}

} // namespace

// SessionHolder is a QObject and cannot be copied: the screen refers to the caller's holder, which
// has to outlive it.
NotificationsScreen::NotificationsScreen(AppRouter* router, SessionHolder& sessions, QWidget* parent)
    : QWidget(parent), m_router(router), m_sessions(sessions)
{
    setObjectName(QStringLiteral("notifications-screen"));
    const AppLocalizations& l10n = l10nOf(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // App bar.
    auto* bar = new QWidget(this);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 8, 8, 8);
    auto* back = iconButton(bar, NotificationGlyph::back, tr("Back"));
    connect(back, &QToolButton::clicked, this, &NotificationsScreen::goBack);
    auto* title = new QLabel(l10n.notifTitle(), bar);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    title->setFont(titleFont);
    m_markAll = new KitButton(KitButton::Kind::text, l10n.notifMarkAllRead(), false, bar);
    m_markAll->setObjectName(QStringLiteral("mark-all-read"));
    connect(m_markAll, &QPushButton::clicked, this, [this] { markAllRead(); });
    m_refresh = iconButton(bar, NotificationGlyph::refresh, l10n.notifRefresh());
    connect(m_refresh, &QToolButton::clicked, this, [this] {
        // Looked up at each click instead of captured, since the holder may have a different
        // service by then, or none.
        if (NotificationService* feed = m_sessions.notifications()) feed->inbox().fetchNotifications();
    });
    barLayout->addWidget(back);
    barLayout->addWidget(title, 1);
    barLayout->addWidget(m_markAll);
    barLayout->addWidget(m_refresh);
    layout->addWidget(bar);

    m_summary = new QLabel(this);
    m_summary->setContentsMargins(16, 0, 16, 4);
    layout->addWidget(m_summary);

    // Filter chips.
    auto* chipScroll = new QScrollArea(this);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setWidgetResizable(true);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* chipRow = new QWidget(chipScroll);
    auto* chipLayout = new QHBoxLayout(chipRow);
    chipLayout->setContentsMargins(16, 4, 16, 8);
    chipLayout->setSpacing(8);
    for (const NotificationFilter filter : kFilters) {
        auto* chip = new QPushButton(chipRow);
        // A click toggles a checkable button by itself, so clicking the active chip would uncheck
        // it. The rebuild that setFilter runs sets every chip again from m_filter, which keeps
        // exactly one checked.
        chip->setCheckable(true);
        chip->setObjectName(QStringLiteral("filter-chip-%1").arg(int(filter)));
        connect(chip, &QPushButton::clicked, this, [this, filter] { setFilter(filter); });
        chipLayout->addWidget(chip);
        m_chips.insert(int(filter), chip);
    }
    chipLayout->addStretch(1);
    chipScroll->setWidget(chipRow);
    // Measured once the chips are in the row, then fixed, so the strip does not compete with the
    // list for vertical space.
    chipScroll->setFixedHeight(chipRow->sizeHint().height() + 4);
    layout->addWidget(chipScroll);

    auto* divider = dividerLine(this);
    layout->addWidget(divider);

    // Body.
    m_errorState = new ErrorState(
        l10n.notifLoadFailed(), QString(),
        [this] {
            if (NotificationService* feed = m_sessions.notifications()) feed->inbox().forceRefresh();
        },
        l10n.notifRetry());
    m_emptyState = new EmptyState({notificationGlyphIcon(NotificationGlyph::bell, Qt::black, 48),
                                   l10n.notifEmptyTitle(), l10n.notifEmptySubtitle(), nullptr, false, true});
    m_scroll = new QScrollArea();
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_listHost = new QWidget(m_scroll);
    m_listLayout = new QVBoxLayout(m_listHost);
    m_listLayout->setContentsMargins(16, 12, 16, 12);
    m_listLayout->setSpacing(8);
    m_footer = new QWidget(m_listHost);
    auto* footerLayout = new QHBoxLayout(m_footer);
    footerLayout->setContentsMargins(0, 0, 0, 0);
    m_footerSpinner = new InlineLoadingIndicator(20, 0, m_footer);
    m_footerText = new QLabel(m_footer);
    m_footerText->setAlignment(Qt::AlignCenter);
    footerLayout->addStretch(1);
    footerLayout->addWidget(m_footerSpinner);
    footerLayout->addWidget(m_footerText);
    footerLayout->addStretch(1);
    // The footer and the stretch stay in the layout for good. rebuildList inserts its tiles from
    // index 0, which keeps both below the last tile.
    m_listLayout->addWidget(m_footer);
    m_listLayout->addStretch(1);
    m_scroll->setWidget(m_listHost);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &NotificationsScreen::onScrolled);
    m_body = new LoadStateBody({new InlineLoadingIndicator(20, 24), m_errorState, m_emptyState, m_scroll}, this);
    layout->addWidget(m_body, 1);

    // Connected and drawn before the fetch, so entries already in the inbox show at once and a
    // change reported during the fetch is not missed.
    connect(&m_sessions, &SessionHolder::notificationsChanged, this, &NotificationsScreen::rebuild);
    rebuild();
    if (NotificationService* feed = m_sessions.notifications()) feed->inbox().fetchNotifications();
}

QString NotificationsScreen::chipLabel(NotificationFilter filter, qsizetype count) const
{
    const AppLocalizations& l10n = l10nOf(this);
    QString label;
    switch (filter) {
    case NotificationFilter::all:
        label = l10n.notifFilterAll();
        break;
    case NotificationFilter::system:
        label = l10n.notifFilterSystem();
        break;
    case NotificationFilter::forum:
        label = l10n.notifFilterForum();
        break;
    case NotificationFilter::friends:
        label = l10n.notifFilterFriend();
        break;
    case NotificationFilter::group:
        label = l10n.notifFilterGroup();
        break;
    }
    // A count of 0 is left out; 3 gives the label, a space and 3. rebuild passes the full list
    // size, so read entries count too.
    return count > 0 ? QStringLiteral("%1 %2").arg(label).arg(count) : label;
}

void NotificationsScreen::setFilter(NotificationFilter filter)
{
    m_filter = filter;
    rebuild();
}

QList<NotificationInfo> NotificationsScreen::selectedList() const
{
    return listFor(m_sessions.notifications(), m_filter);
}

QWidget* NotificationsScreen::currentBody() const
{
    return m_body->currentWidget();
}

QList<NotificationListTile*> NotificationsScreen::tiles() const
{
    QList<NotificationListTile*> list;
    for (const auto& tile : m_tiles)
        if (tile) list.append(tile);
    return list;
}

void NotificationsScreen::rebuild()
{
    const NotificationService* notifications = m_sessions.notifications();
    const AppLocalizations& l10n = l10nOf(this);
    // The summary covers the whole inbox whatever the filter, while the mark-all button below goes
    // by the selected list alone.
    const QList<NotificationInfo> all = listFor(notifications, NotificationFilter::all);
    m_summary->setVisible(!all.isEmpty());
    m_summary->setText(
        l10n.notifSummary(QString::number(all.size()), QString::number(NotificationInbox::categoryUnreadCount(all))));
    for (const NotificationFilter filter : kFilters) {
        QAbstractButton* chip = m_chips.value(int(filter));
        chip->setText(chipLabel(filter, listFor(notifications, filter).size()));
        // setChecked does not emit clicked, the signal the chips are connected to, so this does
        // not lead back into setFilter.
        chip->setChecked(filter == m_filter);
    }

    const QList<NotificationInfo> list = selectedList();
    const bool anyUnread = NotificationInbox::categoryUnreadCount(list) > 0;
    // The button shows only while the selected list has unread entries; during a mark-all run it
    // is disabled and shows an ellipsis.
    m_markAll->setVisible(anyUnread);
    m_markAll->setEnabled(!m_marking);
    m_markAll->setText(m_marking ? QStringLiteral("…") : l10n.notifMarkAllRead());

    // A list already shown stays while it refreshes or a refresh fails.
    rebuildList(list);
    // Without a service both flags are false and the list is empty, so the body is chosen as for a
    // finished load with no entries.
    const bool loading = notifications && notifications->inbox().isLoading();
    const bool failed = notifications && notifications->inbox().error().has_value();
    m_body->setState(list.isEmpty() ? LoadStateBody::stateFor(loading, failed, true) : LoadStateBody::State::content);
}

void NotificationsScreen::rebuildList(const QList<NotificationInfo>& list)
{
    // A rebuild can start from a tile's own signal, for example when opening an entry marks it as
    // read, so the old tiles are deleted later and not at once. Until then they stay in the
    // layout, below the new ones inserted from the top.
    for (const auto& tile : std::as_const(m_tiles))
        if (tile) tile->deleteLater();
    m_tiles.clear();
    // One time for the whole list, so that the ages on the tiles agree with each other.
    const QDateTime now = QDateTime::currentDateTime();
    int index = 0;
    for (const NotificationInfo& notification : list) {
        auto* tile = new NotificationListTile(notification, now, m_listHost);
        connect(tile, &NotificationListTile::tapped, this, [this, notification] { openNotification(notification); });
        connect(tile, &NotificationListTile::longPressed, this, [this, notification] { showEntrySheet(notification); });
        // A delete takes time, and a rebuild meanwhile may destroy the tile. The guarded pointer
        // then turns null and the handler leaves the tile alone.
        QPointer<NotificationListTile> guarded(tile);
        connect(tile, &NotificationListTile::swipedToDelete, this, [this, notification, guarded] {
            // This inner lambda is a coroutine and captures nothing on purpose: its closure is a
            // temporary that is gone after the first suspension, and captures would go with it.
            // Parameters are copied into the coroutine frame and last until it ends.
            [](NotificationsScreen* screen, NotificationInfo n, QPointer<NotificationListTile> t) -> QCoro::Task<void> {
                const bool deleted = co_await whileAlive(screen, screen->deleteNotification(n));
                // A refused or failed delete puts the swiped tile back in place.
                if (t && !deleted) t->springBack();
            }(this, notification, guarded);
        });
        m_listLayout->insertWidget(index++, tile);
        m_tiles.append(tile);
    }
    const NotificationService* notifications = m_sessions.notifications();
    const bool loadingMore = notifications && notifications->inbox().isLoadingMore();
    const bool hasMore = notifications && notifications->inbox().hasMore();
    // The footer has three looks: a spinner while a page loads, a blank strip at least 12 high
    // when more can be loaded, and the closing text when nothing is left.
    m_footerSpinner->setVisible(loadingMore);
    m_footerText->setVisible(!loadingMore);
    m_footerText->setText(loadingMore || hasMore ? QString() : l10nOf(this).notifNoMore());
    m_footer->setMinimumHeight(hasMore && !loadingMore ? 12 : 0);
}

void NotificationsScreen::onScrolled()
{
    const QScrollBar* bar = m_scroll->verticalScrollBar();
    if (bar->maximum() <= 0) return; // a list shorter than the view never pages
    // With a maximum of 1000 and a value of 900, 100 remain below the view; the next page is
    // requested once the rest is no more than kPagingDistance. This runs on each scroll step in
    // that range, and the screen itself does not track a request already running.
    if (bar->maximum() - bar->value() > kPagingDistance) return;
    if (NotificationService* feed = m_sessions.notifications()) feed->inbox().loadMoreNotifications();
}

AppRouter* NotificationsScreen::router() const
{
    // A screen built before the presenter was bound finds the router there later.
    return m_router ? m_router.data() : AppNotificationService::instance().router();
}

void NotificationsScreen::goBack()
{
    AppRouter* nav = router();
    if (!nav) return;
    // When nothing lies beneath this screen, as when it was the first route, back leads to the
    // account page instead.
    if (nav->canPop())
        nav->pop();
    else
        nav->go(QStringLiteral("/account"));
}

QCoro::Task<void> NotificationsScreen::openNotification(NotificationInfo notification)
{
    NotificationService* feed = m_sessions.notifications();
    // Started but not awaited, so navigation does not wait for the result. Entries that already
    // have a read time are skipped.
    if (feed && !notification.readAt) feed->actions().markReadFor(notification);
    const QString route = AppNotification::routeFor(notification);
    // From here on it is only about navigation: a hidden screen must not push a page, though the
    // entry has been marked by now.
    if (!isVisible()) co_return;
    // An empty route or the account page counts as no target of its own, so a tap on such an entry
    // only marks it as read.
    if (route.isEmpty() || route == u"/account") co_return;
    if (AppRouter* nav = router()) nav->push(route);
}

// Takes the notification by value, because the coroutine outlives the call and a reference could
// dangle after the wait. The result tells the swipe handler whether the tile has to spring back.
QCoro::Task<bool> NotificationsScreen::deleteNotification(NotificationInfo notification)
{
    const AppLocalizations& l10n = l10nOf(this);
    // A locked entry is turned down here with a message, before the service is asked.
    if (notification.locked) {
        OrvaneSnackbarService::instance().show(l10n.notifLockedCannotDelete());
        co_return false;
    }
    NotificationService* feed = m_sessions.notifications();
    if (!feed) co_return false;
    // Both texts are copied before the wait, so the lines after it use only locals and not the
    // catalogue or the screen.
    const QString deleted = l10n.notifDeleted();
    const QString failed = l10n.notifDeleteFailed();
    const bool ok = co_await whileAlive(this, feed->actions().deleteFor(notification));
    OrvaneSnackbarService::instance().show(ok ? deleted : failed);
    co_return ok;
}

QCoro::Task<void> NotificationsScreen::markAllRead()
{
    NotificationService* notifications = m_sessions.notifications();
    // m_marking admits one run at a time. It is set before the first wait and cleared at the end,
    // and the rebuild after each change updates the button.
    if (m_marking || !notifications) co_return;
    m_marking = true;
    rebuild();
    NotificationActions& feed = notifications->actions();
    // The filter is read once, before any wait, so choosing another chip during the run does not
    // change what gets marked.
    switch (m_filter) {
    case NotificationFilter::all: {
        // The four marks run together.
        QCoro::Task<bool> system = feed.markSystemRead();
        QCoro::Task<bool> friends = feed.markFriendRead();
        QCoro::Task<bool> invites = feed.markInviteRead();
        QCoro::Task<bool> forum = feed.markForumRead();
        // QCoro tasks start when they are called, so all four are already under way; waiting for
        // them in turn takes about as long as the slowest, not the sum.
        co_await whileAlive(this, std::move(system));
        co_await whileAlive(this, std::move(friends));
        co_await whileAlive(this, std::move(invites));
        co_await whileAlive(this, std::move(forum));
        break;
    }
    case NotificationFilter::system:
        co_await whileAlive(this, feed.markSystemRead());
        break;
    case NotificationFilter::forum:
        co_await whileAlive(this, feed.markForumRead());
        break;
    case NotificationFilter::friends:
        co_await whileAlive(this, feed.markFriendRead());
        break;
    case NotificationFilter::group:
        co_await whileAlive(this, feed.markInviteRead());
        break;
    }
    // The results of the marks are not used, so a mark that returns false still leads here. The
    // rebuild then goes by what the inbox holds: entries still unread keep the button visible and
    // enabled again.
    m_marking = false;
    rebuild();
}

QCoro::Task<void> NotificationsScreen::showEntrySheet(NotificationInfo notification)
{
    // The builder captures this copy of the text, so it needs neither the screen nor the catalogue
    // when it runs.
    const QString label = l10nOf(this).notifDeleteNotification();
    const AppSheet::Builder builder = [label]() {
        auto* sheet = new SheetScaffold(QString(), 0.8);
        auto* body = new QWidget(sheet);
        auto* layout = new QVBoxLayout(body);
        layout->setContentsMargins(8, 8, 8, 16);
        auto* entry = new QPushButton(body);
        entry->setObjectName(QStringLiteral("delete-notification-entry"));
        entry->setFlat(true);
        entry->setIcon(notificationGlyphIcon(NotificationGlyph::deleteBin, KitStyle::color(body, KitRole::error), 22));
        entry->setText(label);
        // Closes the sheet with true as its result, the value that the wait below receives.
        QObject::connect(entry, &QPushButton::clicked, sheet, [sheet] { AppSheet::closeWith(sheet, true); });
        layout->addWidget(entry);
        sheet->setBody(body);
        return sheet;
    };
    const std::optional<bool> chosen = co_await whileAlive(this, showAppSheet<bool>(this, builder));
    // No value and false are treated alike: the notification stays.
    if (!chosen || !*chosen) co_return;
    // Takes the same path as a swipe, so a locked entry gets the same refusal. The result is
    // dropped because no tile was moved and none has to spring back.
    co_await whileAlive(this, deleteNotification(notification));
}
