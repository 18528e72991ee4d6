// The forum list against the local test server: signed out and signed in,
// the joined and explore tabs, the quick strip of the compact style, the
// unread badge, the create-forum dialog with its draft and request id, the
// routes of the forum notifications, and how a forum is opened in each style.
#include "chat/session.h"
#include "support/session_test_fixture.h"
#include "support/signed_in_session.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "chat/notification_service.h"
#include "features/forums/forum_create_dialog.h"
#include "features/forums/forum_list_screen.h"
#include "features/forums/forum_list_tile.h"
#include "features/forums/forum_notification_button.h"
#include "features/forums/forum_notification_sheet.h"
#include "features/forums/forum_quick_strip.h"
#include "features/forums/forum_screens.h"
#include "features/people/profile_picture_widget.h"
#include "notification_feed.h"
#include "route_families.h"
#include "shell/app_router.h"
#include "shell/route_screen_registry.h"
#include "storage/draft_service.h"
#include "support/ui_probes.h"
#include "test_server.h"
#include "ui/form_field.h"
#include "ui/kit_button.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/overlay_host.h"

#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTest>

#include <memory>

namespace {

using uiprobe::kWait;

// Keeps the order of the tiles, so a comparison with a list of names checks the order as well as
// the members.
QStringList namesOf(const QList<ForumListTile*>& tiles)
{
    QStringList names;
    for (const ForumListTile* tile : tiles)
        names << tile->forum().name;
    return names;
}

// The same for plain Forum values, so that the strip's forums and the screen's own lists can be
// compared by name.
QStringList namesOf(const QList<Forum>& forums)
{
    QStringList names;
    for (const Forum& forum : forums)
        names << forum.name;
    return names;
}

} // namespace

// Qt Test runs init() and cleanup() around every test and every data row, so each one starts with
// a new server, an empty snackbar and newly registered forum screens. Tests that need only the
// list call open(); tests that follow navigation call makeRouter(), where the forum page is built
// by the router.
class TestForumList : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void signedOutSeesThePromptAndEveryForum_data();
    void signedOutSeesThePromptAndEveryForum();
    void tabsAndQuickStrip_data();
    void tabsAndQuickStrip();
    void forumsWithoutDecimalIdsGetNoTile();
    void forumWithoutPictureShowsTheForumIcon();
    void unreadBadgeIsWrittenOutInFull();
    void notificationRoutes_data();
    void notificationRoutes();
    void tappingANotificationOpensItsPlace();
    void fullStylePushesAndReloadsOnReturn();
    void compactStyleReplacesTheLocation();
    void blankNameSendsNothing();
    void draftAndRequestIdAcrossRefusalAndAcceptance();

private:
    // Null when the screen was not exposed or did not finish loading in time, so callers check the
    // result first. m_screen owns the screen, and the next open() destroys it.
    ForumScreen* open(bool compact);
    ForumCreateDialog* openDialog();
    bool dialogGone() const;
    AppRouter* makeRouter(const QString& location);
    void addForums(int count);
    void joinOnly(const QList<qint64>& fids, int forumCount);

    // Members are destroyed in reverse order of declaration: screen, window, session, fixture.
    // That is the order cleanup() uses too, so keep it when adding a member.
    std::unique_ptr<SessionFixture> m_f;
    SessionHolder m_sessions; // a session only for the tests of the notification bell and sheet
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<ForumScreen> m_screen;
    qint64 m_bob = 0;
};

void TestForumList::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    // The tests compare literal texts such as "Please enter a title" and "Failed to create forum",
    // so the language is fixed to English.
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
}

void TestForumList::init()
{
    m_f = std::make_unique<SessionFixture>();
    QVERIFY(m_f->start());
    m_bob = m_f->server().addUser(QStringLiteral("bob"), QStringLiteral("bob-password-1"));
    QVERIFY(m_bob > 0);
    // The snackbar service is shared by the whole process. A message left by an earlier test could
    // otherwise satisfy a check in a later one.
    OrvaneSnackbarService::instance().resetForTests();
    RouteScreenRegistry::instance().resetForTests();
    // Registered after the reset, so that the reset cannot drop it. The router tests rely on this
    // to get a ForumScreen for /forum.
    registerForumScreens(m_sessions);
}

void TestForumList::cleanup()
{
    // Widgets go first, since the screens were built on m_sessions and talk to the fixture's
    // server. Only then does the session end, and the server goes last.
    m_screen.reset();
    m_window.reset();
    RouteScreenRegistry::instance().resetForTests();
    m_sessions.end();
    m_f.reset();
}

ForumScreen* TestForumList::open(bool compact)
{
    // The new screen is built before the assignment destroys the old one. A pointer from an
    // earlier open() is dangling from here on.
    m_screen = std::make_unique<ForumScreen>(m_sessions, compact);
    m_screen->resize(compact ? QSize(360, 760) : QSize(720, 760));
    m_screen->show();
    if (!QTest::qWaitForWindowExposed(m_screen.get())) return nullptr;
    if (!QTest::qWaitFor([&] { return !m_screen->isLoading(); }, kWait)) return nullptr;
    // Handles events still queued when loading ended, so that tests look at the tiles after those
    // updates.
    QCoreApplication::processEvents();
    return m_screen.get();
}

AppRouter* TestForumList::makeRouter(const QString& location)
{
    // Replaces any earlier window. The host is a child of the window and the router is a child of
    // the host, so callers get a borrowed pointer that ends with m_window.
    m_window = std::make_unique<QWidget>();
    m_window->resize(900, 760);
    auto* host = new OverlayHost(m_window.get());
    auto* router = new AppRouter(location, host);
    host->addLayer(router->view(), OverlayHost::Layer::content);
    // No layout is set on the window here, so the host is given the full 900 by 760 by hand before
    // the window is shown.
    host->setGeometry(m_window->rect());
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get())) return nullptr;
    return router;
}

// Forums 3, 4, ... owned by bob.
void TestForumList::addForums(int count)
{
    // The server already has forums 1 and 2, so a count of 3 adds "Extra 1" to "Extra 3" as forums
    // 3 to 5.
    for (int i = 0; i < count; ++i)
        ovtest::addForum(m_f->server(), QStringLiteral("Extra %1").arg(i + 1),
                         QStringLiteral("Room number %1").arg(i + 1), m_bob);
}

// Alice belongs to exactly the forums fids among 1..forumCount.
void TestForumList::joinOnly(const QList<qint64>& fids, int forumCount)
{
    // Rank -1 means no membership. With fids {1, 2, 3} and a forumCount of 5, the ranks set are
    // 100, 100, 0, -1 and -1. Every forum is written, so memberships the server started with do
    // not linger.
    for (qint64 fid = 1; fid <= forumCount; ++fid)
        QVERIFY(
            ovtest::setForumRank(m_f->server(), fid, m_f->aliceUid, fids.contains(fid) ? (fid <= 2 ? 100 : 0) : -1));
}

ForumCreateDialog* TestForumList::openDialog()
{
    // Through the screen's own add button, as a user opens it.
    QTest::mouseClick(m_screen->addButton(), Qt::LeftButton);
    // Written on every poll. The search starts at the top-level window, and a dialog counts only
    // once it is visible, so a hidden one left from an earlier opening does not end the wait.
    ForumCreateDialog* dialog = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            dialog = m_screen->window()->findChild<ForumCreateDialog*>();
            return dialog && dialog->isVisible();
        },
        kWait);
    return dialog;
}

bool TestForumList::dialogGone() const
{
    // Hidden and destroyed both count as gone, so the answer does not depend on when a closed
    // dialog is deleted. This waits up to kWait and is not an instant check.
    return QTest::qWaitFor(
        [&] {
            auto* dialog = m_screen->window()->findChild<ForumCreateDialog*>();
            return !dialog || !dialog->isVisible();
        },
        kWait);
}

// --- tests ----------------------------------------------------------------------------------

void TestForumList::signedOutSeesThePromptAndEveryForum_data()
{
    QTest::addColumn<bool>("compact");
    QTest::newRow("full") << false;
    QTest::newRow("compact") << true;
}

void TestForumList::signedOutSeesThePromptAndEveryForum()
{
    QFETCH(bool, compact);
    addForums(3);
    ForumScreen* screen = open(compact);
    QVERIFY(screen);
    // signIn() was not called on the fixture, which is what makes this the signed-out case.
    QVERIFY(!ForumScreen::isSignedIn());
    QVERIFY(!screen->error());
    QCOMPARE(screen->joinedIds().size(), 0);
    // Without an account the screen must not even ask for memberships. An empty joined list alone
    // would not show that.
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/forum/my_memberships")), 0);
    QVERIFY(!screen->addButton()); // no way to ask for a forum without an account
    QVERIFY(screen->tiles(ForumScreen::Tab::joined).isEmpty());
    auto* prompt =
        screen->tabPage(ForumScreen::Tab::joined)->findChild<QWidget*>(QStringLiteral("forumListSignInPrompt"));
    QVERIFY(prompt);
    QVERIFY(prompt->findChild<KitButton*>(QStringLiteral("forumListLogIn")));
    screen->setTab(ForumScreen::Tab::explore);
    // Nothing is joined, so all five forums are here: the server's own two, then the three added
    // ones in the order they were added.
    QCOMPARE(namesOf(screen->tiles(ForumScreen::Tab::explore)),
             QStringList({"Orvane lounge", "Night shift", "Extra 1", "Extra 2", "Extra 3"}));
}

void TestForumList::tabsAndQuickStrip_data()
{
    QTest::addColumn<int>("extraForums");
    QTest::addColumn<QList<qint64>>("joined");
    QTest::addColumn<QStringList>("joinedNames");
    QTest::addColumn<int>("stripItems"); // 0: no strip
    // Five forums in all, two joined: three are left to explore, and two joined forums give no
    // strip.
    QTest::newRow("two of five") << 3 << QList<qint64>{1, 2} << QStringList{"Orvane lounge", "Night shift"} << 0;
    QTest::newRow("three of five") << 3 << QList<qint64>{1, 2, 3}
                                   << QStringList{"Orvane lounge", "Night shift", "Extra 1"} << 3;
    // With nothing joined the strip falls back to the forums to explore, so all four appear in it.
    QTest::newRow("none of four") << 2 << QList<qint64>{} << QStringList{} << 4;
}

void TestForumList::tabsAndQuickStrip()
{
    QFETCH(int, extraForums);
    QFETCH(QList<qint64>, joined);
    QFETCH(QStringList, joinedNames);
    QFETCH(int, stripItems);
    // The optional returned by signIn() is empty when signing in worked.
    QVERIFY(!m_f->signIn().has_value());
    addForums(extraForums);
    // Memberships are set before the screen opens, because it reads them while loading. The count
    // adds the server's own two forums to the extra ones.
    joinOnly(joined, 2 + extraForums);
    // Both styles are opened on the same server state, so their tabs must agree. Only the strip
    // may differ.
    for (const bool compact : {false, true}) {
        ForumScreen* screen = open(compact);
        QVERIFY(screen);
        QCOMPARE(namesOf(screen->tiles(ForumScreen::Tab::joined)), joinedNames);
        // The explore tab leaves out joined forums: 5 - 2 = 3, 5 - 3 = 2 and 4 - 0 = 4 for the
        // three rows.
        QCOMPARE(screen->tiles(ForumScreen::Tab::explore).size(), 2 + extraForums - joined.size());
        QVERIFY(screen->addButton());
        const bool noneJoined =
            screen->tabPage(ForumScreen::Tab::joined)->findChild<QWidget*>(QStringLiteral("forumListNoneJoined"));
        // The notice must be there when nothing is joined and absent otherwise. The comparison
        // checks both directions.
        QCOMPARE(noneJoined, joined.isEmpty());
        if (noneJoined) { // the notice's wrapped lines are whole
            auto* notice =
                screen->tabPage(ForumScreen::Tab::joined)->findChild<QWidget*>(QStringLiteral("forumListNoneJoined"));
            // A label has its final width only after it is laid out, so the heights are measured
            // once the notice is visible.
            QTRY_VERIFY(notice->isVisible());
            for (const QLabel* label : notice->findChildren<QLabel*>()) {
                // heightForWidth() gives the height the wrapped text needs at the label's present
                // width. A smaller label would cut off its last line.
                if (label->wordWrap() && !label->text().isEmpty())
                    QVERIFY(label->height() >= label->heightForWidth(label->width()));
            }
        }
        if (!compact) {
            QVERIFY(!screen->quickStrip()); // only the compact style has one
            continue;
        }
        // The screen's own answer and the widget's real visibility are checked separately, since
        // one could change without the other.
        QCOMPARE(screen->quickStripShown(), stripItems > 0);
        QCOMPARE(screen->quickStrip()->isVisible(), stripItems > 0);
        if (stripItems > 0) {
            QCOMPARE(screen->quickStrip()->items().size(), stripItems);
            // Names are taken from the screen's lists and not from the row, so this also checks
            // that the strip keeps their order.
            const QStringList expected =
                joined.isEmpty() ? namesOf(screen->exploreForums()) : namesOf(screen->joinedForums());
            QCOMPARE(namesOf(screen->quickStrip()->forums()), expected);
        }
    }
}

void TestForumList::forumsWithoutDecimalIdsGetNoTile()
{
    QVERIFY(!m_f->signIn().has_value());
    // Sent as raw bytes, because the rows need ids the server's own forums would not have: a path
    // and a number followed by a letter, next to the plain numbers 1 and 12.
    const QByteArray rows = R"([[1, "Orvane lounge", 1, 1700000000.0, "a"],
        ["../admin", "Sneaky", 1, 1700000000.0, "b"],
        ["7x", "Also sneaky", 1, 1700000000.0, "c"],
        [12, "Twelve", 1, 1700000000.0, null]])";
    ovtest::TestServer::Fault fault;
    fault.rawBody = rows;
    m_f->server().injectFault(QStringLiteral("/forum/get_forum_list"), fault);
    ForumScreen* screen = open(false);
    QVERIFY(screen);
    QStringList ids;
    for (const Forum& forum : screen->forums().value_or(QList<Forum>()))
        ids << forum.id;
    // The bad rows are dropped from the loaded list itself, not just left without a tile, and they
    // do not make the whole reply fail.
    QCOMPARE(ids, QStringList({"1", "12"}));
    // "Orvane lounge" passed the id check but is missing here because Alice has joined it, and
    // joined forums are not offered for exploring.
    QCOMPARE(namesOf(screen->tiles(ForumScreen::Tab::explore)), QStringList({"Twelve"}));
}

// A forum has an avatar address whether or not it has a picture: where none
// loads, the card shows the forum icon, not an empty circle.
void TestForumList::forumWithoutPictureShowsTheForumIcon()
{
    // Signed out, so no forum is joined and the explore tab is sure to have tiles.
    ForumScreen* screen = open(false);
    QVERIFY(screen);
    const QList<ForumListTile*> tiles = screen->tiles(ForumScreen::Tab::explore);
    QVERIFY(!tiles.isEmpty());
    auto* picture = tiles.first()->findChild<ProfilePictureWidget*>(QStringLiteral("forumListTilePicture"));
    QVERIFY(picture);
    QVERIFY(picture->imageUrl().has_value());
    // The fallback appears only after the picture has failed to load, so this has to wait for the
    // request.
    QTRY_VERIFY_WITH_TIMEOUT(picture->showsFallback(), kWait);
    // Inside the circle more than the fill colour is drawn: the icon.
    const QImage drawn = picture->grab().toImage();
    // Only the middle half is sampled in each direction; for a side of 40 that is pixels 10 to 29.
    // This keeps clear of the circle's smoothed edge, whose blended colours would make even an
    // empty circle pass. The width serves for both directions, so the picture is taken to be
    // square.
    const int side = drawn.width();
    QSet<QRgb> colours;
    for (int y = side / 4; y < side * 3 / 4; ++y) {
        for (int x = side / 4; x < side * 3 / 4; ++x)
            colours.insert(drawn.pixel(x, y));
    }
    QVERIFY2(colours.size() > 1, "an empty circle");
}

void TestForumList::unreadBadgeIsWrittenOutInFull()
{
    QVERIFY(!m_f->signIn().has_value());
    m_sessions.begin(testSessionFoundation(m_f->clock));
    ForumScreen* screen = open(false);
    QVERIFY(screen);
    QTRY_VERIFY(firstFeedLoadDone(m_sessions));                                 // the session's first load
    const int already = m_sessions.notifications()->inbox().forumUnreadCount(); // the server's own
    // A count of zero gives an empty badge text, not "0".
    QCOMPARE(screen->notificationButton()->badgeText(), already ? QString::number(already) : QString());
    // Starts at the count already there, so the total is exactly 250 whatever the server began
    // with. With 2 present, 248 are added. Adding i to the time gives each one its own timestamp.
    for (int i = already; i < 250; ++i) {
        OvJson meta = {{"fid", 1}, {"pid", 1}};
        ovtest::addNotification(m_f->server(), m_f->aliceUid, 1800000000 + i,
                                {{"event", "forum.post.replied"},
                                 {"title", "Reply"},
                                 {"content", "text"},
                                 {"sender", "U1"},
                                 {"meta", meta}});
    }
    // The next session loads them all.
    m_sessions.end();
    // The screen stays open while the session is replaced. Its button must therefore follow the
    // holder's current session and not the one it was opened with.
    m_sessions.begin(testSessionFoundation(m_f->clock));
    QTRY_VERIFY(firstFeedLoadDone(m_sessions));
    QCOMPARE(m_sessions.notifications()->inbox().forumUnreadCount(), 250);
    QCOMPARE(screen->notificationButton()->count(), 250);
    // The whole number is expected, with no shortened form such as "99+".
    QCOMPARE(screen->notificationButton()->badgeText(), QStringLiteral("250"));
}

void TestForumList::notificationRoutes_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("meta");
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("symbol");
    // The event alone decides this route: the fid is present but not used.
    QTest::newRow("review pending") << "forum.review.pending"
                                    << R"({"fid": 3})"
                                    << "/admin/pending-forums"
                                    << "rate_review";
    // A valid pid is given, yet the route stops at the forum, since the post is gone.
    QTest::newRow("post deleted goes to the forum") << "forum.post.deleted"
                                                    << R"({"fid": 3, "pid": 8})"
                                                    << "/forum/3"
                                                    << "error";
    QTest::newRow("reply goes to the post") << "forum.post.replied"
                                            << R"({"fid": 3, "pid": 8})"
                                            << "/forum/3/post/8"
                                            << "forum";
    QTest::newRow("mention") << "forum.comment.mentioned"
                             << R"({"fid": 3, "pid": 8})"
                             << "/forum/3/post/8"
                             << "alternate_email";
    QTest::newRow("fid only") << "forum.forum.approved"
                              << R"({"fid": 3})"
                              << "/forum/3"
                              << "check";
    QTest::newRow("rejected, no fid") << "forum.forum.rejected"
                                      << R"({})"
                                      << "/forum"
                                      << "error";
    // Ids count only as whole positive JSON numbers. Text is refused even when it holds digits,
    // and without a usable fid the pid is ignored and the route falls back to /forum.
    QTest::newRow("fid as text") << "forum.post.replied"
                                 << R"({"fid": "3", "pid": 8})"
                                 << "/forum"
                                 << "forum";
    QTest::newRow("fid as a path") << "forum.post.replied"
                                   << R"({"fid": "../admin", "pid": 8})"
                                   << "/forum"
                                   << "forum";
    QTest::newRow("negative fid") << "forum.post.replied"
                                  << R"({"fid": -3, "pid": 8})"
                                  << "/forum"
                                  << "forum";
    QTest::newRow("fractional fid") << "forum.post.replied"
                                    << R"({"fid": 3.5})"
                                    << "/forum"
                                    << "forum";
    // A bad pid costs only the post part of the route; the valid fid still leads to its forum.
    QTest::newRow("pid as text") << "forum.post.replied"
                                 << R"({"fid": 3, "pid": "8"})"
                                 << "/forum/3"
                                 << "forum";
    QTest::newRow("meta not an object") << "forum.post.replied"
                                        << R"([3, 8])"
                                        << "/forum"
                                        << "forum";
}

void TestForumList::notificationRoutes()
{
    QFETCH(QString, event);
    QFETCH(QString, meta);
    QFETCH(QString, route);
    QFETCH(QString, symbol);
    NotificationInfo notification;
    notification.event = event;
    // The "meta not an object" row is still valid JSON, so parsing succeeds and routeFor() has to
    // cope with an array.
    notification.meta = OvJson::parse(meta.toStdString());
    QCOMPARE(ForumNotificationSheet::routeFor(notification), route);
    // The glyph depends on the event alone, so rows with the same event and different meta share a
    // symbol.
    QCOMPARE(QString::fromLatin1(kitGlyphSymbol(ForumNotificationSheet::glyphFor(event)).name), symbol);
}

void TestForumList::tappingANotificationOpensItsPlace()
{
    QVERIFY(!m_f->signIn().has_value());
    ovtest::addForumPosts(m_f->server(), 1, m_bob, 1, QStringLiteral("Tide table "));
    // Both notices are added before the session begins, so its first load brings them in. This one
    // is a second older than the next and must be listed after it.
    ovtest::addNotification(m_f->server(), m_f->aliceUid, 1800000001,
                            {{"event", "forum.post.deleted"},
                             {"title", "Removed"},
                             {"content", "A post of yours was removed"},
                             {"meta", {{"fid", 1}, {"pid", 2}}}});
    ovtest::addNotification(m_f->server(), m_f->aliceUid, 1800000002,
                            {{"event", "forum.post.replied"},
                             {"title", "New reply"},
                             {"content", "Someone answered"},
                             {"meta", {{"fid", 1}, {"pid", 3}}}});
    m_sessions.begin(testSessionFoundation(m_f->clock));
    QTRY_VERIFY(firstFeedLoadDone(m_sessions)); // the session's first load
    AppRouter* router = makeRouter(QStringLiteral("/forum/1"));
    QVERIFY(router);
    QCOMPARE(router->currentLocation(), QStringLiteral("/forum/1"));
    // Kept for comparison, because the location alone would not show a second /forum/1 pushed on
    // top of the first.
    const QStringList stackBefore = router->branchStack(router->currentBranch());

    int closed = 0;
    auto* sheet = new ForumNotificationSheet(
        router, m_sessions, [&closed] { ++closed; }, m_window.get());
    const QList<NotificationInfo> notices = m_sessions.notifications()->inbox().forumNotifications();
    // Compared with the inbox and not with 2, since the server may hold forum notices of its own.
    QCOMPARE(sheet->rows().size(), notices.size());
    QCOMPARE(notices.at(0).title, QStringLiteral("New reply")); // newest first
    QCOMPARE(notices.at(1).title, QStringLiteral("Removed"));
    // The deleted post's notice leads to the forum shown now: the sheet only closes.
    sheet->activate(notices.at(1));
    QCOMPARE(closed, 1);
    QCOMPARE(router->currentLocation(), QStringLiteral("/forum/1"));
    QCOMPARE(router->branchStack(router->currentBranch()), stackBefore);
    // The reply's notice opens the post.
    sheet->activate(notices.at(0));
    QCOMPARE(closed, 2);
    QTRY_COMPARE_WITH_TIMEOUT(router->currentLocation(), QStringLiteral("/forum/1/post/3"), kWait);
    // The sheet's callback refers to the local counter, so the sheet is deleted before that goes
    // out of scope.
    delete sheet;
}

void TestForumList::fullStylePushesAndReloadsOnReturn()
{
    QVERIFY(!m_f->signIn().has_value());
    AppRouter* router = makeRouter(QStringLiteral("/forum"));
    QVERIFY(router);
    ForumScreen* screen = nullptr;
    // The page is assigned anew on every poll. The cast gives null until the router shows a
    // ForumScreen, and the loop then goes on until that screen has loaded.
    QTRY_VERIFY_WITH_TIMEOUT((screen = qobject_cast<ForumScreen*>(router->currentPage())) && !screen->isLoading(),
                             kWait);
    QVERIFY(!screen->isCompact());
    QCOMPARE(screen->tiles(ForumScreen::Tab::joined).size(), 2);
    // The check after the return wants more than loads + 1 requests, so one further request is not
    // enough: with 1 here, it waits for the third.
    const int loads = m_f->server().requestCount(QStringLiteral("/forum/get_forum_list"));
    bool showedSkeleton = false;
    // Samples the loading state at each change of location, so a skeleton shown at the moment of
    // return is caught even if it is gone before the later checks.
    const auto watch = connect(router, &AppRouter::locationChanged, this,
                               [&](const QString&) { showedSkeleton = showedSkeleton || screen->isLoading(); });

    QTest::mouseClick(screen->tiles(ForumScreen::Tab::joined).first(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(router->currentLocation(), QStringLiteral("/forum/1"), kWait);
    QCOMPARE(router->branchStack(router->currentBranch()), QStringList({"/forum", "/forum/1"})); // pushed
    QVERIFY(router->back());
    QTRY_COMPARE_WITH_TIMEOUT(router->currentLocation(), QStringLiteral("/forum"), kWait);
    // Back on the list: it asked again without the skeleton.
    QTRY_VERIFY_WITH_TIMEOUT(m_f->server().requestCount(QStringLiteral("/forum/get_forum_list")) > loads + 1, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), kWait);
    QVERIFY(!showedSkeleton);
    // The handler refers to locals of this test, while the router lives on until cleanup().
    disconnect(watch);
}

void TestForumList::compactStyleReplacesTheLocation()
{
    QVERIFY(!m_f->signIn().has_value());
    AppRouter* router = makeRouter(QStringLiteral("/forum/1"));
    QVERIFY(router);
    QTRY_VERIFY_WITH_TIMEOUT(router->currentPage(), kWait);
    // Starting at /forum/1 puts /forum below it, so the stack has two entries before anything is
    // tapped.
    QCOMPARE(router->branchStack(router->currentBranch()), QStringList({"/forum", "/forum/1"}));
    // The compact list as the section's sidebar holds it, inside the routed area.
    auto* screen = new ForumScreen(m_sessions, true, router->currentPage());
    screen->resize(320, 700);
    // A child added to a page that is already visible stays hidden until it is shown itself.
    screen->show();
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), kWait);
    // The second joined tile is forum 2. A tap on the first would lead to forum 1, where the
    // router already is, and prove nothing.
    QTest::mouseClick(screen->tiles(ForumScreen::Tab::joined).at(1), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(router->currentLocation(), QStringLiteral("/forum/2"), kWait);
    // Replaced, not pushed on top of forum 1.
    QCOMPARE(router->branchStack(router->currentBranch()), QStringList({"/forum", "/forum/2"}));
}

void TestForumList::blankNameSendsNothing()
{
    QVERIFY(!m_f->signIn().has_value());
    ForumScreen* screen = open(false);
    QVERIFY(screen);
    ForumCreateDialog* dialog = openDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->nameField()->text(), QString());
    // Spaces only: the field is not empty, so this passes only if the name is judged without its
    // surrounding blanks.
    dialog->nameField()->lineEdit()->setText(QStringLiteral("   "));
    QTest::mouseClick(dialog->publishButton(), Qt::LeftButton);
    QCOMPARE(dialog->nameField()->error(), QStringLiteral("Please enter a title"));
    QVERIFY(dialog->isVisible());
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/forum/create_forum")), 0);
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    QVERIFY(dialogGone());
    // Counted again after closing, so that cancelling cannot send the request either.
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/forum/create_forum")), 0);
}

void TestForumList::draftAndRequestIdAcrossRefusalAndAcceptance()
{
    QVERIFY(!m_f->signIn().has_value());
    ForumScreen* screen = open(false);
    QVERIFY(screen);

    // Typed, then cancelled: the draft keeps the text for the next opening.
    ForumCreateDialog* dialog = openDialog();
    QVERIFY(dialog);
    // The id starts with the user's id and a hyphen. It belongs to one opening of the dialog:
    // reopening gives a new one, while repeated presses keep it.
    const QString firstId = dialog->requestId();
    QVERIFY(firstId.startsWith(QString::number(m_f->aliceUid) + u'-'));
    QTest::keyClicks(dialog->nameField()->lineEdit(), QStringLiteral("Harbour pilots"));
    dialog->descriptionField()->setPlainText(QStringLiteral("Where the pilots meet"));
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    QVERIFY(dialogGone());
    // The draft is read from the storage service directly, to show it was stored and does not just
    // survive in a widget. The description is kept under the key "introduction".
    const std::optional<OvJson> saved =
        runTask(DraftService::instance().loadDraft(QStringLiteral("forum_create"), QStringLiteral("new")));
    QVERIFY(saved);
    QCOMPARE(saved->value("name", ""), std::string("Harbour pilots"));
    QCOMPARE(saved->value("introduction", ""), std::string("Where the pilots meet"));

    // Reopened: the text is back, with a new request id. The server refuses twice.
    dialog = openDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->nameField()->text(), QStringLiteral("Harbour pilots"));
    QCOMPARE(dialog->descriptionField()->toPlainText(), QStringLiteral("Where the pilots meet"));
    const QString secondId = dialog->requestId();
    QVERIFY(secondId != firstId);
    ovtest::TestServer::Fault refusal; // a reply that is no answer counts as a refusal
    refusal.rawBody = QByteArray("not an answer");
    // Covers exactly the two presses of the loop below, so the third press gets the server's real
    // answer.
    refusal.times = 2;
    m_f->server().injectFault(QStringLiteral("/forum/create_forum"), refusal);
    for (int press = 1; press <= 2; ++press) {
        // Created before the click, so the signal cannot be missed. A new spy for each press keeps
        // the count at one.
        QSignalSpy done(dialog, &ForumCreateDialog::publishDone);
        QTest::mouseClick(dialog->publishButton(), Qt::LeftButton);
        // Checked right after the click with no waiting: the dialog must be locked at once, or a
        // second click could send again or close it during the request.
        QVERIFY(dialog->isBusy());
        QVERIFY(!dialog->publishButton()->isEnabled());
        QVERIFY(!dialog->cancelButton()->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, kWait);
        // The second argument of publishDone tells whether the forum was accepted.
        QCOMPARE(done.first().at(1).toBool(), false);
        QVERIFY(!dialog->isBusy());
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->nameField()->text(), QStringLiteral("Harbour pilots"));
        QCOMPARE(OrvaneSnackbarService::instance().message().value_or(QString()),
                 QStringLiteral("Failed to create forum"));
    }
    // A refusal must not discard the draft, since the text has not reached a confirmed forum yet.
    QVERIFY(runTask(DraftService::instance().loadDraft(QStringLiteral("forum_create"), QStringLiteral("new"))));
    // The server did take the first request; only its answer was lost.
    QCOMPARE(ovtest::forumRequestCount(m_f->server()), 1);

    // Accepted: one more press with the same id; the draft goes, the list reloads.
    const int loads = m_f->server().requestCount(QStringLiteral("/forum/get_forum_list"));
    QTest::mouseClick(dialog->publishButton(), Qt::LeftButton);
    QVERIFY(dialogGone());
    QTRY_VERIFY_WITH_TIMEOUT(m_f->server().requestCount(QStringLiteral("/forum/get_forum_list")) > loads, kWait);
    QStringList sentIds;
    for (const auto& request : m_f->server().requests()) {
        if (request.path == u"/forum/create_forum")
            sentIds << QString::fromStdString(request.inner.value("request_id", ""));
    }
    // Two refused presses and one accepted press make at least three requests. The bound is not
    // exact, so extra resends within one press are allowed as long as they carry the same id.
    QVERIFY(sentIds.size() >= 3);
    for (const QString& id : std::as_const(sentIds))
        QCOMPARE(id, secondId);
    QCOMPARE(ovtest::forumRequestCount(m_f->server()), 1); // the resends were the same request
    // The draft is removed only on acceptance; otherwise the next opening would offer a forum that
    // was already submitted.
    QVERIFY(!runTask(DraftService::instance().loadDraft(QStringLiteral("forum_create"), QStringLiteral("new"))));
    QCOMPARE(OrvaneSnackbarService::instance().message().value_or(QString()),
             QStringLiteral("Forum submitted for review"));
}

// The test class with Q_OBJECT is defined in this source file, so its moc output has to be
// included after the class, as is done below.
ORVANE_TEST_MAIN(TestForumList)
#include "tst_features_forum_list.moc"
