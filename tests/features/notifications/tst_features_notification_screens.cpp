/*
 * Drives the notification and announcement screens, the ticket counters and the avatar download
 * against a test server that runs inside the test. Before each test a fresh server, a signed-in
 * user, a session and a router are built, and afterwards they are taken down in dependency order.
 * A test usually changes data on the server first, lets a screen or service load it, then checks
 * both what is displayed and how many requests reached the server. Delays such as reload
 * debouncing run on the fixture's manual clock, so they are stepped exactly instead of waited for.
 */
#include "base/app_localizations.h"
#include "chat/chat_ws_event.h"
#include "chat/notification_service.h"
#include "chat/session.h"
#include "chat/ticket_inbox_service.h"
#include "features/notifications/announcement_screen.h"
#include "features/notifications/app_notification_routing.h"
#include "features/notifications/app_notification_service.h"
#include "features/notifications/notification_avatar_cache.h"
#include "features/notifications/notification_list_tile.h"
#include "features/notifications/notification_presentation.h"
#include "features/notifications/notification_test_screen.h"
#include "features/notifications/notifications_screen.h"
#include "http_message.h"
#include "models/settings_service.h"
#include "notification_feed.h"
#include "platform/platform_method_channel.h"
#include "session/auth_state.h"
#include "shell/app_router.h"
#include "shell/background_permission_service.h"
#include "support/screenshot.h"
#include "support/session_test_fixture.h"
#include "support/signed_in_session.h"
#include "support/test_registry.h"
#include "support/ui_probes.h"
#include "ui/elided_label.h"
#include "ui/kit_button.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/text_entry_dialog.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

using namespace std::chrono_literals;

namespace {

using uiprobe::en;

// Builds the JSON fields of one notification for add(). The defaults suit tests that care about
// the event name alone, because the event decides how a notice is shown and what opening it does.
OvJson feedEvent(const char* name, const char* title = "t", const char* sender = "U2")
{
    return {{"event", name}, {"title", title}, {"content", "text"}, {"sender", sender}, {"meta", OvJson::object()}};
}

} // namespace

// The notification screens, the ticket counters and the avatar files against
// the test server with a signed-in user, on the offscreen platform.
class TestNotificationScreens : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qputenv("QT_LOGGING_RULES", "TestServer.debug=false"); }
    void init();
    void cleanup();

    void relativeTime_data();
    void relativeTime();

    void listAndFilters();
    void markAllReadKeepsMessagesUnread();
    void openingAnAccountNoticeOnlyMarksIt();
    void lockedNoticeIsNotDeleted();
    void failedSwipeDeleteSpringsBack();
    void shortListNeverPages();

    void announcementBadge_data();
    void announcementBadge();
    void announcementsListAndNames();
    void announcementReloads();
    void blankAnnouncementSendsNothing();

    void testScreenFollowsSettings();
    void backgroundChannelPushesRoute();

    void ticketCounters();
    void ticketDebounce();

    void avatarFiles_data();
    void avatarFiles();
    void untrustedAvatarIsNotFetched();

private:
    // Dereferences the holder's service without a check, so it may be called only between begin()
    // in init() and end() in cleanup().
    NotificationService& feed() { return *m_sessions.notifications(); }
    // Stores the notification on the server and nowhere else. The client learns of it through a
    // later load or through a live event passed in by hand. The returned id is what
    // announcementReloads() uses to build such an event.
    qint64 add(double time, OvJson fields, bool read = false, bool locked = false)
    {
        return ovtest::addNotification(f->server(), f->aliceUid, time, std::move(fields), read, locked);
    }
    // Blocks until the inbox has loaded again, so a check on the next line already sees the new
    // feed.
    void fetch() { runTask(feed().inbox().fetchNotifications()); }
    NotificationListTile* tileFor(NotificationsScreen& screen, const QString& event);

    // Owns the test server and the manual clock. The session and the notification service are
    // handed that clock, so the fixture has to be the last thing released.
    std::unique_ptr<SessionFixture> f;
    SessionHolder m_sessions;
    std::unique_ptr<AppRouter> m_router;
};

// The order matters: the server must run before the sign-in, and the sign-in must be done before
// the session begins, since the session starts loading the feed and the ticket count at once.
void TestNotificationScreens::init()
{
    f = std::make_unique<SessionFixture>();
    QVERIFY(f->start());
    QCOMPARE(f->signIn(), std::nullopt);
    // The service is a process-wide singleton, so it is emptied here and tied to this test's
    // clock. Queued items left by an earlier test would spoil checks such as the item count in
    // testScreenFollowsSettings().
    AppNotificationService::instance().resetForTests(&f->clock);
    m_sessions.begin(testSessionFoundation(f->clock));
    // The session's first load is in before a test adds to the feed.
    QTRY_VERIFY(firstFeedLoadDone(m_sessions));
    // Clears the last message, otherwise text left by an earlier test could satisfy a snackbar
    // check before the action under test has done anything.
    OrvaneSnackbarService::instance().resetForTests();
    m_router = std::make_unique<AppRouter>(QStringLiteral("/"));
}

// Takes things down in the reverse of their dependencies. The session goes first because it uses
// the clock and the server, then the singleton is reset without a clock so that it keeps no
// pointer into the fixture, and the fixture itself goes last.
void TestNotificationScreens::cleanup()
{
    m_sessions.end();
    AppNotificationService::instance().resetForTests();
    m_router.reset();
    f.reset();
}

// Returns the first tile whose event matches, or null when there is none, so it also serves to
// check that a notice is absent. Tests look a tile up again after an action instead of holding the
// pointer, since the list may have changed.
NotificationListTile* TestNotificationScreens::tileFor(NotificationsScreen& screen, const QString& event)
{
    for (NotificationListTile* tile : screen.tiles())
        if (tile->notification().event == event) return tile;
    return nullptr;
}

// ---------------------------------------------------------- relative time

void TestNotificationScreens::relativeTime_data()
{
    QTest::addColumn<qint64>("secondsAgo");
    QTest::addColumn<QString>("text");
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000);
    // A negative age puts the notification 30 s after now, as when the two clocks disagree. It
    // must read as "just now" and not as a negative number of minutes.
    QTest::newRow("future") << qint64(-30) << "just now";
    QTest::newRow("59 s") << qint64(59) << "just now";
    QTest::newRow("1 min") << qint64(60) << "1 min ago";
    // 59 * 60 + 59 = 3599 s, the last second before the text changes to hours. Whole minutes are
    // rounded down, so this is 59 and not 60.
    QTest::newRow("59 min") << qint64(59 * 60 + 59) << "59 min ago";
    QTest::newRow("1 hour") << qint64(3600) << "1 hour ago";
    // 23 * 3600 + 3599 = 86399 s, one second short of a full day, and still counted in hours.
    QTest::newRow("23 hours") << qint64(23 * 3600 + 3599) << "23 hours ago";
    // 25 hours is 90000 s, which is one whole day of 86400 s and a remainder, and one day is
    // worded as "yesterday".
    QTest::newRow("25 hours") << qint64(25 * 3600) << "yesterday";
    QTest::newRow("2 days") << qint64(2 * 86400) << "2 days ago";
    // From exactly seven days on, a date replaces the relative text. The moment is 8 January 2027,
    // 08:00 UTC, which is still the 7th in zones more than eight hours behind. The expected text
    // is therefore computed in local time instead of being written out.
    QTest::newRow("7 days") << qint64(7 * 86400)
                            << now.addSecs(-7 * 86400).toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

void TestNotificationScreens::relativeTime()
{
    QFETCH(qint64, secondsAgo);
    QFETCH(QString, text);
    // Must be the same moment as in the data function, because the "7 days" row derives its
    // expected date from it.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000);
    QCOMPARE(NotificationPresentation::relativeTime(en(), now.addSecs(-secondsAgo), now), text);
}

// ------------------------------------------------------------ the screen

void TestNotificationScreens::listAndFilters()
{
    NotificationsScreen screen(m_router.get(), m_sessions);
    screen.resize(480, 900);
    screen.show();
    // Both conditions are needed: an inbox that is not loading could also be one that has not
    // started, and its list would be empty.
    QTRY_VERIFY(!feed().inbox().isLoading() && !feed().inbox().notifications().isEmpty());
    // The seeded feed: friend request and invitation (read), forum, message, announcement (unread).
    QCOMPARE(screen.summaryLabel()->text(), QStringLiteral("5 notifications · 3 unread"));
    // The chips carry the count of their own filter whichever filter is selected, so they can be
    // checked before any is clicked.
    QCOMPARE(screen.chip(NotificationFilter::all)->text(), QStringLiteral("All 5"));
    QCOMPARE(screen.chip(NotificationFilter::system)->text(), QStringLiteral("System 1"));
    // The group filter lists friend requests too.
    QCOMPARE(screen.chip(NotificationFilter::group)->text(), QStringLiteral("Groups 2"));
    QCOMPARE(screen.tiles().size(), 5);

    NotificationListTile* forum = tileFor(screen, QStringLiteral("forum.post.replied"));
    QVERIFY(forum);
    // The object name is derived from the notification's id, which lets other tests find one
    // particular row.
    QCOMPARE(forum->objectName(), QStringLiteral("notification-%1").arg(forum->notification().id));
    QCOMPARE(forum->pillTexts(), (QStringList{QStringLiteral("Forum"), QStringLiteral("Unread")}));
    // Unread state is shown twice, by the pill and by the bold title. The read friend request
    // below has neither.
    QVERIFY(forum->titleLabel()->font().bold());
    NotificationListTile* request = tileFor(screen, QStringLiteral("friend.request"));
    QCOMPARE(request->pillTexts(), QStringList{QStringLiteral("Friends")});
    QVERIFY(!request->titleLabel()->font().bold());

    // Clicking a chip rebuilds the list at once, so the tile count is compared without waiting.
    screen.chip(NotificationFilter::group)->click();
    QCOMPARE(screen.tiles().size(), 2);
    QVERIFY(!screen.markAllReadButton()->isVisibleTo(&screen)); // both read
    // This filter is narrower than the group one: the friend request stays and the group
    // invitation drops out.
    screen.chip(NotificationFilter::friends)->click();
    QCOMPARE(screen.tiles().size(), 1);
    QCOMPARE(screen.footerLabel()->text(), QStringLiteral("No more notifications"));

    QWidget* shot = &screen;
    // Back to the full list first, so that the saved picture shows all five rows.
    screen.chip(NotificationFilter::all)->click();
    ovtest::saveShot(*shot, QStringLiteral("notifications_screen"));
}

// Of the three unread notices in the seeded feed, the forum reply and the announcement are marked
// and the private message is not, which leaves 3 - 2 = 1.
void TestNotificationScreens::markAllReadKeepsMessagesUnread()
{
    NotificationsScreen screen(m_router.get(), m_sessions);
    screen.show();
    QTRY_VERIFY(!feed().inbox().isLoading() && !feed().inbox().notifications().isEmpty());
    QVERIFY(screen.markAllReadButton()->isVisibleTo(&screen));
    runTask(screen.markAllRead());
    // The message notification belongs to no marked view: it stays unread and the button stays.
    QTRY_COMPARE(NotificationInbox::categoryUnreadCount(feed().inbox().allNotifications()), 1);
    // The button depends on unread notices being left, not on whether it was pressed before. With
    // the message still unread it has to stay and be usable again after the action ends.
    QVERIFY(screen.markAllReadButton()->isVisibleTo(&screen));
    QVERIFY(screen.markAllReadButton()->isEnabled());
    NotificationListTile* message = tileFor(screen, QStringLiteral("message.private"));
    QVERIFY(message && message->isUnreadStyle());
}

void TestNotificationScreens::openingAnAccountNoticeOnlyMarksIt()
{
    // Added after the session's first load, and fetch() is not called, so the tile awaited below
    // can appear only when the feed is loaded again.
    add(1800000000, feedEvent("auth.password.changed"));
    NotificationsScreen screen(m_router.get(), m_sessions);
    screen.show();
    QTRY_VERIFY(!feed().inbox().isLoading() && tileFor(screen, QStringLiteral("auth.password.changed")));
    const QString start = m_router->currentLocation();
    // Taken as a baseline, so the check below counts the one request caused by opening the notice,
    // whatever was sent earlier.
    const int marks = f->server().requestCount(QStringLiteral("/notification/mark_read"));
    runTask(screen.openNotification(tileFor(screen, QStringLiteral("auth.password.changed"))->notification()));
    QTRY_COMPARE(f->server().requestCount(QStringLiteral("/notification/mark_read")), marks + 1);
    // An account notice has no page to lead to: it is marked as read and the location stays as it
    // was.
    QCOMPARE(m_router->currentLocation(), start);

    // A forum notice leads to its post.
    runTask(screen.openNotification(tileFor(screen, QStringLiteral("forum.post.replied"))->notification()));
    QCOMPARE(m_router->currentLocation(), QStringLiteral("/forum/3/post/8"));
}

void TestNotificationScreens::lockedNoticeIsNotDeleted()
{
    // The last two arguments make the notice unread and locked.
    add(1800000000, feedEvent("punishment.muted"), false, true);
    NotificationsScreen screen(m_router.get(), m_sessions);
    screen.resize(480, 900);
    screen.show();
    QTRY_VERIFY(!feed().inbox().isLoading() && tileFor(screen, QStringLiteral("punishment.muted")));
    NotificationListTile* tile = tileFor(screen, QStringLiteral("punishment.muted"));
    QVERIFY(tile->pillTexts().contains(QStringLiteral("Locked")));
    // Swipe from the end towards the start.
    const QPoint start(tile->width() - 20, tile->height() / 2);
    // A drag needs a press, a series of moves and a release. On a tile 400 px wide the pointer
    // starts at x = 380, moves left in steps of 20 px up to 240 px, which is 60 % of the width,
    // and is released at x = 140.
    QTest::mousePress(tile, Qt::LeftButton, {}, start);
    for (int dx = 20; dx <= tile->width() * 0.6; dx += 20)
        QTest::mouseMove(tile, start - QPoint(dx, 0));
    QTest::mouseRelease(tile, Qt::LeftButton, {}, start - QPoint(int(tile->width() * 0.6), 0));
    // The message shows that the swipe was long enough to count as a delete, so the missing
    // request below is due to the lock and not to a gesture that was too short.
    QTRY_COMPARE(OrvaneSnackbarService::instance().message(),
                 std::optional<QString>(QStringLiteral("This notice stays until the punishment expires")));
    QCOMPARE(f->server().requestCount(QStringLiteral("/notification/delete_ids")), 0);
    QVERIFY(tileFor(screen, QStringLiteral("punishment.muted")));
    // The row has to slide back to its resting place, or it would stay half off the screen.
    QCOMPARE(tileFor(screen, QStringLiteral("punishment.muted"))->swipeOffset(), 0);
}

void TestNotificationScreens::failedSwipeDeleteSpringsBack()
{
    NotificationsScreen screen(m_router.get(), m_sessions);
    screen.show();
    QTRY_VERIFY(!feed().inbox().isLoading() && tileFor(screen, QStringLiteral("forum.post.replied")));
    // A copy, not a reference into the tile, because the tile may be gone while the deletion runs
    // and the same data is needed for the second attempt.
    const NotificationInfo forum = tileFor(screen, QStringLiteral("forum.post.replied"))->notification();
    // The number of dropped connections has to cover every try made by the first deletion and
    // still let the second one succeed.
    f->server().injectFault(QStringLiteral("/notification/delete_ids"), {.dropConnection = true, .times = 3});
    // Calls the deletion directly, without a mouse gesture. The result is false when the server
    // could not be reached.
    QVERIFY(!runTask(screen.deleteNotification(forum)));
    QCOMPARE(OrvaneSnackbarService::instance().message(),
             std::optional<QString>(QStringLiteral("Delete failed, please retry")));
    // Polls, since the row may come back a little after the failed call has returned.
    QTRY_VERIFY(tileFor(screen, QStringLiteral("forum.post.replied")));

    QVERIFY(runTask(screen.deleteNotification(forum)));
    QCOMPARE(OrvaneSnackbarService::instance().message(),
             std::optional<QString>(QStringLiteral("Notification deleted")));
    QVERIFY(!tileFor(screen, QStringLiteral("forum.post.replied")));
}

void TestNotificationScreens::shortListNeverPages()
{
    NotificationsScreen screen(m_router.get(), m_sessions);
    // Tall enough for the five seeded rows to fit without scrolling, which the next check on the
    // scroll bar confirms.
    screen.resize(480, 2000);
    screen.show();
    QTRY_VERIFY(!feed().inbox().isLoading() && !screen.tiles().isEmpty());
    QCOMPARE(screen.scrollArea()->verticalScrollBar()->maximum(), 0);
    // With nothing to scroll, value and maximum are both 0, so a plain "at the end" test would be
    // true here. The signal is sent by hand to show that this does not ask the server for older
    // notifications.
    Q_EMIT screen.scrollArea()->verticalScrollBar()->valueChanged(0);
    // An absent request cannot be polled for, so a short real wait gives a wrong one time to
    // arrive.
    QTest::qWait(50);
    QCOMPARE(f->server().requestCount(QStringLiteral("/notification/query_before")), 0);
}

// ---------------------------------------------------------- announcements

void TestNotificationScreens::announcementBadge_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    // No unread announcements gives an empty text, not "0".
    QTest::newRow("none") << 0 << "";
    QTest::newRow("one") << 1 << "1";
    // 99 is the last count written out. One more, 100, turns into "99+" in the next row.
    QTest::newRow("99") << 99 << "99";
    QTest::newRow("100") << 100 << "99+";
}

void TestNotificationScreens::announcementBadge()
{
    QFETCH(int, count);
    QFETCH(QString, text);
    QCOMPARE(AnnouncementScreen::badgeFor(count), text);
}

void TestNotificationScreens::announcementsListAndNames()
{
    const qint64 bob = f->server().addUser(QStringLiteral("bob"), QStringLiteral("builder-1"));
    for (int i = 0; i < 12; ++i) {
        // The first announcement comes from bob, who has a profile. The others come from ids 90001
        // to 90011, which do not exist on the server, so their names cannot be found.
        const qint64 sender = i == 0 ? bob : 90000 + i; // eleven senders without a profile
        ovtest::addAnnouncement(f->server(), QString::number(1750000000 + i), sender,
                                QStringLiteral("Note **%1**").arg(i));
    }
    fetch();
    AnnouncementScreen screen(m_router.get(), m_sessions, nullptr, &f->clock);
    screen.resize(800, 900);
    screen.show();
    QTRY_VERIFY(!screen.isLoading());
    // The 12 announcements added here and 2 already on the server.
    QCOMPARE(screen.entries()->size(), 14);
    // Newest key first.
    QCOMPARE(screen.entries()->first().announcement.key, QStringLiteral("1750000011"));
    // Counts the matches, because the loop alone would also pass if bob's announcement were
    // missing from the list.
    int named = 0;
    for (const auto& entry : *screen.entries())
        if (entry.announcement.sender == bob) {
            QCOMPARE(entry.senderName, std::optional<QString>(QStringLiteral("bob")));
            ++named;
        } else if (entry.announcement.sender >= 90000) {
            // An unknown sender leaves the name empty and does not stop the rest of the list from
            // loading.
            QCOMPARE(entry.senderName, std::nullopt);
        }
    QCOMPARE(named, 1);
    QCOMPARE(screen.cards().size(), 14);
    QCOMPARE(screen.badgeText(), QStringLiteral("1")); // the seeded unread announcement notification
    // Not an administrator: neither "+" nor edit and delete.
    QVERIFY(!screen.addButton()->isVisibleTo(&screen));
    // For ordinary users these buttons are not created at all, which is stricter than being
    // hidden.
    QVERIFY(!screen.findChild<QToolButton*>(QStringLiteral("announcement-edit")));
    QVERIFY(!screen.findChild<QToolButton*>(QStringLiteral("announcement-delete")));
    ovtest::saveShot(screen, QStringLiteral("announcement_screen"));
}

void TestNotificationScreens::blankAnnouncementSendsNothing()
{
    QVERIFY(f->server().data().addUser(QStringLiteral("ada"), QStringLiteral("admin-pass-1"), QStringLiteral("admin")) >
            0);
    // Signs in over the user from init(), so the screen built below finds an administrator and
    // offers the "+" button.
    QCOMPARE(runTask(AuthState::instance().login(QStringLiteral("ada"), QStringLiteral("admin-pass-1"))), std::nullopt);
    QVERIFY(AuthState::instance().isAdmin());

    AnnouncementScreen screen(m_router.get(), m_sessions, nullptr, &f->clock);
    screen.resize(800, 900);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QTRY_VERIFY(!screen.isLoading());
    QVERIFY(screen.addButton()->isVisibleTo(&screen));

    screen.addButton()->click();
    TextEntryDialog* dialog = nullptr;
    // The dialog appears some time after the click. The assignment inside the condition keeps the
    // pointer from the try that found it.
    QTRY_VERIFY((dialog = screen.window()->findChild<TextEntryDialog*>()) != nullptr);
    QVERIFY(dialog->textEdit());
    // Spaces, a line break and a tab: not empty as a string, but nothing is left once it is
    // trimmed.
    dialog->textEdit()->setPlainText(QStringLiteral("   \n\t  "));
    dialog->confirmButton()->click();

    QTRY_COMPARE(OrvaneSnackbarService::instance().message(), en().announceContentEmpty());
    QCOMPARE(f->server().requestCount(QStringLiteral("/announcement/upload_announcement")), 0);
}

void TestNotificationScreens::announcementReloads()
{
    fetch();
    AnnouncementScreen screen(m_router.get(), m_sessions, nullptr, &f->clock);
    screen.show();
    QTRY_VERIFY(!screen.isLoading());
    // Loads are compared with this baseline, since opening the screen has already caused at least
    // one.
    const int loads = screen.loadCount();

    // Three announcement notifications within 2 s: one reload, 2 s after the last.
    for (int i = 0; i < 3; ++i) {
        const qint64 id = add(1800000000 + i, feedEvent("announcement.published", "New"));
        // Passes the event to the live feed as if it had come over the socket, with the item in
        // the form the server would send.
        feed().live()._onWsEvent(
            {QStringLiteral("NOTIFICATION.NEW"), ovtest::notificationItem(f->server(), f->aliceUid, id)});
        f->clock.advance(500ms);
    }
    // The events come at 0, 500 and 1000 ms and the loop ends at 1500 ms. This step leads to 2900
    // ms, 1.9 s after the last event, and the next one to 3000 ms, where the reload is due.
    f->clock.advance(1400ms);
    QCOMPARE(screen.loadCount(), loads);
    f->clock.advance(100ms);
    QCOMPARE(screen.loadCount(), loads + 1);
    // The reload must be over before the route changes, so that the next load is counted on its
    // own.
    QTRY_VERIFY(!screen.isLoading());

    // Coming back from another section reloads; moving within the section does not.
    m_router->go(QStringLiteral("/account"));
    m_router->go(QStringLiteral("/announcement"));
    QCOMPARE(screen.loadCount(), loads + 2);
    // During a reload the entries already loaded stay on screen.
    QCOMPARE(screen.currentBody()->metaObject()->className(), QByteArray("QScrollArea")); // no skeleton
    m_router->go(QStringLiteral("/announcement"));
    QCOMPARE(screen.loadCount(), loads + 2);
}

// ------------------------------------------------------------ test page

// A route handed over on the background channel opens pushed; other calls are
// ignored, and no route is waiting at start-up.
void TestNotificationScreens::backgroundChannelPushesRoute()
{
    AppNotificationRouting routing;
    QCOMPARE(routing.takePendingRoute(), std::nullopt);
    routing.installRouteHandler();
    runTask(AppNotificationService::instance().initialize(m_router.get()));

    // Reaches the handler by the channel's name alone, as the platform side would, so the name
    // must be the one the handler was installed under.
    const PlatformMethodChannel channel(QLatin1String(BackgroundPermissionService::kChannel));
    QVERIFY(channel.hasHandler());
    const QString before = m_router->currentLocation();
    // Each of these two calls has one thing wrong: here the method is right but the argument is a
    // number, and in the next the route is right but the method is unknown.
    QVERIFY(!channel.invoke(QStringLiteral("openNotificationRoute"), 42).isValid());
    QVERIFY(!channel.invoke(QStringLiteral("somethingElse"), QStringLiteral("/notifications")).isValid());
    QCOMPARE(m_router->currentLocation(), before);

    // The handler gives no result even when it accepts the call, so success can be seen only in
    // the router's location.
    QVERIFY(!channel.invoke(QStringLiteral("openNotificationRoute"), QStringLiteral("/notifications")).isValid());
    QCOMPARE(m_router->currentLocation(), QStringLiteral("/notifications"));
}

void TestNotificationScreens::testScreenFollowsSettings()
{
    NotificationTestScreen screen;
    screen.show();
    QCOMPARE(screen.samples().size(), 6);
    // Desktop notifications are not set up: every system button is off.
    for (int row = 0; row < 6; ++row) {
        QVERIFY(screen.inAppButton(row)->isEnabled());
        QVERIFY(!screen.systemButton(row)->isEnabled());
    }
    // The id starts with the event name and a colon. What follows differs each time the rows are
    // rebuilt, which is checked further down.
    const QString firstId = screen.rowNotification(0).id;
    QVERIFY(firstId.startsWith(QStringLiteral("message.private:")));
    QCOMPARE(screen.rowNotification(0).subtitle, std::optional<QString>(QStringLiteral("message.private")));

    screen.inAppButton(2)->click();
    screen.inAppButton(2)->click(); // the same id while queued
    // The queue recognises a notice by its id, so clicking the same row twice leaves one entry.
    QCOMPARE(AppNotificationService::instance().items().size(), 1);

    // Turning off private chat notifications disables both buttons of row 0, the private message
    // sample, and leaves row 1 alone.
    SettingsService::instance().setValue(QStringLiteral("privateChat"), false);
    QTRY_VERIFY(!screen.inAppButton(0)->isEnabled());
    QVERIFY(!screen.systemButton(0)->isEnabled());
    QVERIFY(screen.inAppButton(1)->isEnabled());
    QVERIFY(screen.rowNotification(0).id != firstId); // rebuilt rows carry new ids

    bool shown = true;
    // The flag turns false only after triggerSystem() has returned, which proves the task ends
    // even when nothing can be shown. The lambda is a named variable because a coroutine reads its
    // captures through it, so it has to live until runTask() is done.
    auto run = [&]() -> QCoro::Task<void> {
        co_await screen.triggerSystem(3);
        shown = false;
    };
    runTask(run());
    QVERIFY(!shown);
    QCOMPARE(OrvaneSnackbarService::instance().message(),
             std::optional<QString>(
                 QStringLiteral("System notifications are not initialized or supported on this platform.")));
}

// ---------------------------------------------------------------- tickets

void TestNotificationScreens::ticketCounters()
{
    TicketInboxService& tickets = *m_sessions.ticketInbox();
    // Waiting for the session's own first request makes the counts below exact: 1 now, 2 after the
    // explicit refresh.
    QTRY_COMPARE(f->server().requestCount(QStringLiteral("/ticket/my_count")), 1); // the session's first count
    runTask(tickets.refresh());
    QCOMPARE(tickets.pendingCount(), 0);
    QCOMPARE(f->server().requestCount(QStringLiteral("/ticket/pending_count")), 0); // not an administrator
    QCOMPARE(f->server().requestCount(QStringLiteral("/ticket/my_count")), 2);
    QVERIFY(!tickets.isFallbackTimerRunning());

    // Without a signed-in user a refresh resets both counters and sends nothing, so the number of
    // requests stays at 2.
    runTask(AuthState::instance().logout());
    runTask(tickets.refresh());
    QCOMPARE(tickets.pendingCount(), 0);
    QCOMPARE(tickets.unreadCount(), 0);
    QCOMPARE(f->server().requestCount(QStringLiteral("/ticket/my_count")), 2);
}

void TestNotificationScreens::ticketDebounce()
{
    // The session's ticket counters watch its feed from the start.
    QVERIFY(m_sessions.ticketInbox());
    QTRY_COMPARE(f->server().requestCount(QStringLiteral("/ticket/my_count")), 1);
    add(1800000000, feedEvent("ticket.replied"));
    fetch(); // the feed now holds a ticket notification
    for (int i = 0; i < 5; ++i) {
        f->clock.advance(500ms);
        // Sent with no change to the feed, since it is the signal that restarts the wait. The
        // signals come at 500 ms steps, the last at 2500 ms.
        Q_EMIT feed().inbox().changed();
    }
    // Leads to 2.9 s after the last signal, still too early. The next 100 ms complete the 3 s and
    // release a single request for the whole series.
    f->clock.advance(2900ms);
    QCOMPARE(f->server().requestCount(QStringLiteral("/ticket/my_count")), 1);
    f->clock.advance(100ms);
    QTRY_COMPARE(f->server().requestCount(QStringLiteral("/ticket/my_count")), 2);
    // Gives a second, unwanted request time to show up before the count is checked again.
    QTest::qWait(50);
    QCOMPARE(f->server().requestCount(QStringLiteral("/ticket/my_count")), 2);
}

// ----------------------------------------------------------- avatar files

void TestNotificationScreens::avatarFiles_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("stored");
    QTest::newRow("empty") << 0 << false;
    // The limit itself is still accepted. One byte more, in the next row, is refused.
    QTest::newRow("2 MiB") << int(kNotificationAvatarMaxBytes) << true;
    QTest::newRow("2 MiB + 1") << int(kNotificationAvatarMaxBytes + 1) << false;
}

void TestNotificationScreens::avatarFiles()
{
    QFETCH(int, size);
    QFETCH(bool, stored);
    // The body is a run of the letter x that is merely labelled as a JPEG, so the size decides the
    // outcome here and not the picture. The size is captured by copy because the handler stays
    // registered after this statement.
    f->server().onPlain(
        "GET", QStringLiteral("/test-avatar/"),
        [size](const ovtest::HttpRequest&) {
            return ovtest::HttpResponse::text(200, QByteArray(size, 'x'), "image/jpeg");
        },
        true);
    const QString url = f->server().httpBaseUrl() + QStringLiteral("/test-avatar/a.jpg");
    const std::optional<QString> path = runTask(cacheNotificationAvatarAttachment(url));
    QCOMPARE(path.has_value(), stored);
    // For a refused file there is no path, and reading it below would be an error.
    if (!stored) return;
    const QFileInfo file(*path);
    QCOMPARE(file.size(), qint64(size));
    QCOMPARE(file.absolutePath(), QDir(notificationAvatarFolder()).absolutePath());
    // Private to the user, and the same address always gives the same file.
    QCOMPARE(QFileInfo(notificationAvatarFolder()).permissions() & (QFile::ReadGroup | QFile::ReadOther),
             QFileDevice::Permissions());
    // A second call for the same address has to give the same path, not a second copy of the file.
    QCOMPARE(runTask(cacheNotificationAvatarAttachment(url)), path);
}

// Three inputs that must give no file: an address on a host other than the server's, a local file
// address, and no address at all.
void TestNotificationScreens::untrustedAvatarIsNotFetched()
{
    QCOMPARE(runTask(cacheNotificationAvatarAttachment(QStringLiteral("http://avatars.example.invalid/a.jpg"))),
             std::nullopt);
    QCOMPARE(runTask(cacheNotificationAvatarAttachment(QStringLiteral("file:///etc/passwd"))), std::nullopt);
    QCOMPARE(runTask(cacheNotificationAvatarAttachment(std::nullopt)), std::nullopt);
}

// Supplies the program's entry point. The moc file has to be included below because the class with
// Q_OBJECT is defined in this source file and not in a header.
ORVANE_TEST_MAIN(TestNotificationScreens)
#include "tst_features_notification_screens.moc"
