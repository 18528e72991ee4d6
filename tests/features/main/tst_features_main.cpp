// The main screen and the command palette with the real router, session and
// test server: destinations by flags and role, selection by location, badges,
// the rail and bar layouts, the banned notice, scoring and the palette's keys.
#include "chat/session.h"
#include "support/session_test_fixture.h"
#include "support/signed_in_session.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "chat/ticket_inbox_service.h"
#include "features/main/command_palette.h"
#include "features/main/command_palette_dialog.h"
#include "features/main/main_screen.h"
#include "features/main/main_screens.h"
#include "features/main/main_section_nav.h"
#include "shell/app_router.h"
#include "shell/feature_flags.h"
#include "shell/route_screen_registry.h"
#include "ui/kit_navigation.h"
#include "ui/overlay_host.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

#include <QShortcut>
#include <QTest>

namespace {

// Flags not named here keep the defaults of OvFeatureFlags. The result goes into the process-wide
// FeatureFlags, so init() and cleanup() both reset it to keep one test from steering the next.
void setFlags(bool announcement, bool forum)
{
    OvFeatureFlags flags;
    flags.announcement = announcement;
    flags.forum = forum;
    FeatureFlags::instance().apply(flags);
}

// Flattens each destination to "path:branch", for example "/account:3", so one list comparison
// checks which sections exist, their order and the branch each one carries.
QStringList pathsOf(const QList<MainDestination>& destinations)
{
    QStringList paths;
    for (const MainDestination& d : destinations)
        paths << d.path + u':' + QString::number(d.branch);
    return paths;
}

// Joins title and score as "Chat=100", so a single comparison covers the order, the scores and the
// dropped items.
QStringList titlesOf(const QList<ScoredCommand>& results)
{
    QStringList titles;
    for (const ScoredCommand& r : results)
        titles << r.item.title + u'=' + QString::number(r.score);
    return titles;
}

// The last member stays empty because the scoring and filtering tests depend on title and subtitle
// alone.
CommandPaletteItem item(const QString& title, const QString& subtitle = {})
{
    return CommandPaletteItem{KitGlyph::search, title, subtitle, {}};
}

} // namespace

// Tests share process-wide services (sign-in state, flags, screen registry, settings), so
// isolation comes from init() and cleanup() around each run. Qt Test runs the slots in declaration
// order, and calls the data slot of a test before its rows.
class TestFeaturesMain : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void destinations_data();
    void destinations();
    void selection_data();
    void selection();
    void badgeText_data();
    void badgeText();
    void tapSelectsBranchNotPosition();
    void layoutFollowsWidthAndKeepsStacks();
    void bannedUserSeesNotice();
    void adminBadgeCountsPendingTickets();
    void scoring_data();
    void scoring();
    void filterOrdersByScoreThenTitle();
    void paletteKeysAndSelection();
    void shortcutFollowsSetting();

private:
    // The test server and clock behind a test. It is rebuilt in init() and released last in
    // cleanup(), so it outlives the window and the session that may still talk to it.
    std::unique_ptr<SessionFixture> m_fixture;
    // Handed to registerMainScreens() and to each MainScreen built by hand. It stays without a
    // session until adminBadgeCountsPendingTickets() begins one.
    SessionHolder m_sessions;
    // Held as a member, not a local, so that cleanup() also destroys it when a failing check
    // leaves the test early.
    std::unique_ptr<QWidget> m_window;
    void signInAs(const QString& name, const QString& stat);
    AppRouter* makeRouter(QWidget* window, const QString& location);
};

void TestFeaturesMain::initTestCase()
{
    qputenv("QT_LOGGING_RULES", "TestServer.debug=false");
    // Later checks compare literal English texts such as "Logout" and "Settings", so the language
    // is fixed once for the whole class.
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
}

// Qt Test calls this before each data row as well, so a table of eight rows gets eight fresh
// servers and flag resets.
void TestFeaturesMain::init()
{
    m_fixture = std::make_unique<SessionFixture>();
    QVERIFY(m_fixture->start());
    FeatureFlags::instance().resetForTests();
    RouteScreenRegistry::instance().resetForTests();
    // Has to follow the registry reset above, which would otherwise drop the registration and
    // leave the router without a main screen to build.
    registerMainScreens(m_sessions);
    // The windows here are bare widgets, not the real program's root view, so the overlay host is
    // looked up from the widget that asks for it.
    KitNavigation::setRootOverlayLookupForTests([](QWidget* context) -> QWidget* { return OverlayHost::of(context); });
}

void TestFeaturesMain::cleanup()
{
    // The teardown order matters: the window goes first because its main screen refers to
    // m_sessions, then the session ends, and the server goes last.
    m_window.reset();
    m_sessions.end();
    // An empty function takes away the lookup set in init().
    KitNavigation::setRootOverlayLookupForTests({});
    RouteScreenRegistry::instance().resetForTests();
    FeatureFlags::instance().resetForTests();
    m_fixture.reset();
}

void TestFeaturesMain::signInAs(const QString& name, const QString& stat)
{
    // The account must exist on the server before the login, and a positive result is its new id.
    // A later call signs in another account on the same AuthState, which is how one test can act
    // as several users.
    QVERIFY(m_fixture->server().addUser(name, QStringLiteral("pass-word-1"), stat) > 0);
    // The login task gives an optional error, so nullopt means success.
    QVERIFY(runTask(AuthState::instance().login(name, QStringLiteral("pass-word-1"))) == std::nullopt);
}

// Builds the least a router needs: an overlay host that is a child of the window, with the
// router's view in its content layer. No layout ties the host to the window, so its geometry is
// set by hand, and a test that resizes the window has to set it again.
AppRouter* TestFeaturesMain::makeRouter(QWidget* window, const QString& location)
{
    auto* host = new OverlayHost(window);
    auto* router = new AppRouter(location, host);
    host->addLayer(router->view(), OverlayHost::Layer::content);
    host->setGeometry(window->rect());
    return router;
}

// Expected entries read "path:branch". The branch number belongs to the section and does not shift
// when a section is hidden, while the position in the list does.
void TestFeaturesMain::destinations_data()
{
    QTest::addColumn<bool>("announcement");
    QTest::addColumn<bool>("forum");
    QTest::addColumn<QString>("stat");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("all on, user") << true << true << "user"
                                  << QStringList{"/chat:0", "/announcement:1", "/forum:2", "/account:3"};
    QTest::newRow("all on, admin") << true << true << "admin"
                                   << QStringList{"/chat:0", "/announcement:1", "/forum:2", "/account:3", "/admin:4"};
    // With two sections gone Account moves up to position 1 but keeps branch 3, so a position must
    // not be used as a branch.
    QTest::newRow("flags off: account at position 1 is branch 3")
        << false << false << "user" << QStringList{"/chat:0", "/account:3"};
    // Root gets the Admin section just as admin does. The hidden forum leaves a gap in the branch
    // numbers: 0, 1, 3, 4.
    QTest::newRow("forum off, root") << true << false << "root"
                                     << QStringList{"/chat:0", "/announcement:1", "/account:3", "/admin:4"};
}

void TestFeaturesMain::destinations()
{
    QFETCH(bool, announcement);
    QFETCH(bool, forum);
    QFETCH(QString, stat);
    QFETCH(QStringList, expected);
    // buildDestinations() takes no arguments and reads the flags and the signed-in user from
    // shared state, so both have to be in place before the call.
    setFlags(announcement, forum);
    signInAs(QStringLiteral("someone"), stat);
    QCOMPARE(pathsOf(MainScreen::buildDestinations()), expected);
}

// Nobody signs in and announcements stay on, so the list is chat 0, announcement 1, forum 2,
// account 3. Without the forum, account is at 2.
void TestFeaturesMain::selection_data()
{
    QTest::addColumn<bool>("forum");
    QTest::addColumn<QString>("location");
    QTest::addColumn<int>("position");
    QTest::newRow("root selects chat") << true << "/" << 0;
    QTest::newRow("conversation") << true << "/chat/U12" << 0;
    QTest::newRow("chat query") << true << "/chat?x=1" << 0;
    QTest::newRow("forum page") << true << "/forum/3" << 2;
    // "/accounts" starts with the text "/account" but is a different path segment, so nothing
    // matches and the selection falls back to position 0.
    QTest::newRow("prefix only is no match") << true << "/accounts" << 0;
    QTest::newRow("account") << true << "/account/sessions" << 3;
    QTest::newRow("forum off: forum location falls to chat") << false << "/forum/3" << 0;
    QTest::newRow("forum off: account moves to 2") << false << "/account" << 2;
}

void TestFeaturesMain::selection()
{
    QFETCH(bool, forum);
    QFETCH(QString, location);
    QFETCH(int, position);
    setFlags(true, forum);
    QCOMPARE(MainScreen::currentIndex(MainScreen::buildDestinations(), location), position);
}

void TestFeaturesMain::badgeText_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << qint64(0) << "";
    QTest::newRow("negative") << qint64(-3) << "";
    QTest::newRow("one") << qint64(1) << "1";
    QTest::newRow("99") << qint64(99) << "99";
    // The cap starts right after 99: counts of 100 and more share the text "99+", while zero and
    // negative counts give an empty text that shows no number.
    QTest::newRow("100") << qint64(100) << "99+";
    QTest::newRow("150") << qint64(150) << "99+";
}

void TestFeaturesMain::badgeText()
{
    QFETCH(qint64, count);
    QFETCH(QString, text);
    QCOMPARE(MainSectionNav::badgeText(count), text);
}

// With both flags off the list holds chat (branch 0) and account (branch 3). Tapping position 1
// must therefore report 3, and tapping position 0 reports 0.
void TestFeaturesMain::tapSelectsBranchNotPosition()
{
    setFlags(false, false);
    QList<int> selected;
    // The callback records what the screen asks for, so no router is needed and the third argument
    // can be null.
    MainScreen screen(m_sessions, new QWidget, nullptr, [&selected](int branch) { selected << branch; });
    screen.onItemTapped(1);
    screen.onItemTapped(0);
    screen.onItemTapped(2); // beyond the list: ignored
    screen.onItemTapped(-1);
    QCOMPARE(selected, (QList<int>{3, 0}));
}

// Takes pointers to the content and the page at the wide size and compares them after the resize.
// Equal pointers prove that the widgets moved between layouts and kept their state.
void TestFeaturesMain::layoutFollowsWidthAndKeepsStacks()
{
    signInAs(QStringLiteral("bob"), QStringLiteral("user"));
    m_window = std::make_unique<QWidget>();
    m_window->resize(1280, 800);
    AppRouter* router = makeRouter(m_window.get(), QStringLiteral("/chat"));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    auto* screen = m_window->findChild<MainScreen*>();
    QVERIFY(screen);
    QVERIFY(screen->isWideLayout());
    QVERIFY(screen->rail()->isVisible());
    QVERIFY(screen->bottomBar()->isHidden());

    router->go(QStringLiteral("/account"));
    // No flags are set in this test. Account at position 3 shows that both optional sections are
    // on after a reset.
    QCOMPARE(screen->selectedPosition(), 3);
    QWidget* content = screen->sectionContent();
    QWidget* accountPage = router->currentPage();

    m_window->resize(500, 800);
    // Resizing the window does not resize the host, so without this line the screen would stay
    // 1280 wide and never turn narrow.
    m_window->findChild<OverlayHost*>()->setGeometry(m_window->rect());
    // The switch may come with a later event, so it is polled. The breakpoint lies somewhere
    // between 500 and 1280; this test does not pin it.
    QTRY_VERIFY(!screen->isWideLayout());
    QVERIFY(screen->rail()->isHidden());
    QVERIFY(screen->bottomBar()->isVisible());
    // The same content and the same page: nothing was rebuilt.
    QCOMPARE(screen->sectionContent(), content);
    QCOMPARE(router->currentPage(), accountPage);
    // The account section was chosen while the rail was showing, so the bar has to take over the
    // same position.
    QCOMPARE(screen->bottomBar()->selected(), 3);

    // A conversation uses the whole height; back on the list the bar returns.
    router->go(QStringLiteral("/chat/U99"));
    QTRY_VERIFY(screen->bottomBar()->isHidden());
    router->go(QStringLiteral("/chat"));
    QTRY_VERIFY(screen->bottomBar()->isVisible());

    // A tap on the bar goes through the router.
    QTest::mouseClick(screen->bottomBar(), Qt::LeftButton, {}, screen->bottomBar()->itemRect(1).center());
    // Position 1 is Announcement with all sections on. The check reads the router, not the screen,
    // to show that the click really navigated.
    QCOMPARE(router->currentBranch(), static_cast<int>(AppRoutes::announcementBranch));
}

void TestFeaturesMain::bannedUserSeesNotice()
{
    // The server refuses a banned account at sign-in; the ban arrives with a later profile refresh.
    signInAs(QStringLiteral("mallory"), QStringLiteral("user"));
    const qint64 uid = AuthState::instance().uid().value_or(0);
    // Replaces the server's answer to the profile query. The uid must be that of the signed-in
    // user, which is why it is read from AuthState and captured.
    m_fixture->server().onEnvelope(QStringLiteral("/auth/query_self"), [uid](const auto&) {
        OvJson profile = OvJson::object();
        profile["uid"] = uid;
        profile["username"] = "mallory";
        profile["stat"] = "banned";
        profile["create_time"] = 1700000000;
        return ovtest::TestServer::EnvelopeReply::ok(profile);
    });
    runTask(AuthState::instance().refreshProfile());
    // The refresh result is not looked at; this check is what proves that the new profile arrived
    // and was taken over.
    QVERIFY(AuthState::instance().isBanned());
    MainScreen screen(m_sessions, new QWidget, nullptr, [](int) {});
    screen.resize(1280, 800);
    // isVisible() is true only when the parents are shown too, so the screen has to be on display
    // before the banner can be checked.
    screen.show();
    QVERIFY(screen.bannedBanner()->isVisible());
    // The object names "bannedText" and "bannedLogout" tie the screen to this test; renaming one
    // there means renaming it here.
    auto* text = screen.bannedBanner()->findChild<QLabel*>(QStringLiteral("bannedText"));
    QCOMPARE(text->text(), QStringLiteral("You have been banned and cannot send messages"));
    auto* logout = screen.bannedBanner()->findChild<QAbstractButton*>(QStringLiteral("bannedLogout"));
    QCOMPARE(logout->text(), QStringLiteral("Logout"));
    logout->click();
    // Signing out runs as a task after the click, so its effects are polled: first the sign-in
    // state, then the banner that follows it.
    QTRY_VERIFY(!AuthState::instance().isSignedIn());
    QTRY_VERIFY(screen.bannedBanner()->isHidden());
}

void TestFeaturesMain::adminBadgeCountsPendingTickets()
{
    // Two users file tickets; the administrator's Admin section counts them.
    for (const char* name : {"tess", "tom"}) {
        // Each round replaces the signed-in user, so the uid has to be read again after the login
        // for the ticket to belong to the right account.
        signInAs(QString::fromLatin1(name), QStringLiteral("user"));
        const qint64 uid = AuthState::instance().uid().value_or(0);
        const auto id = runTask(OvApiClient::instance().tickets().createTicket(
            uid, QStringLiteral("pass-word-1"), TicketType::consult, QStringLiteral("Help"), QStringLiteral("Please"),
            TicketPriority::normal, std::nullopt, std::nullopt, {}));
        QVERIFY(id.has_value());
    }
    // The administrator signs in last and before the screen is built, so that the screen's
    // destinations include Admin.
    signInAs(QStringLiteral("ada"), QStringLiteral("admin"));
    MainScreen screen(m_sessions, new QWidget, nullptr, [](int) {});
    screen.resize(1280, 800);
    screen.show();
    // Admin comes last when it is present; the path check on the next line guards that assumption.
    const qsizetype admin = screen.destinations().size() - 1;
    QCOMPARE(screen.destinations().at(admin).path, QStringLiteral("/admin"));
    QCOMPARE(screen.rail()->items().at(admin).badge, 0); // no session yet

    // The session begins; the screen follows its services without being asked.
    m_sessions.begin(testSessionFoundation(m_fixture->clock));
    // The inbox is there only while a session runs, so this reference must not be used after
    // m_sessions.end() below.
    TicketInboxService& tickets = *m_sessions.ticketInbox();
    runTask(tickets.refresh());
    QCOMPARE(tickets.pendingCount(), 2);
    // The count is right at once because it is computed on request. The rail shows it a little
    // later, hence the polling on the next line.
    QCOMPARE(screen.badgeCountFor(QStringLiteral("/admin")), 2);
    QTRY_COMPARE(screen.rail()->items().at(admin).badge, 2);
    QCOMPARE(screen.rail()->items().at(0).badge, screen.badgeCountFor(QStringLiteral("/chat")));

    // The session ends: nothing of it is counted any more.
    m_sessions.end();
    // Asked again without a session, the screen must fall back to 0 and not reach for the inbox
    // that has gone.
    QCOMPARE(screen.badgeCountFor(QStringLiteral("/admin")), 0);
    QTRY_COMPARE(screen.rail()->items().at(admin).badge, 0);
}

// The scores form tiers, and the best tier that fits wins: equal title 120, title prefix 100,
// title contains 80, subtitle contains 40, title letters in order 20, otherwise 0.
void TestFeaturesMain::scoring_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("score");
    QTest::newRow("equal, trimmed, any case") << "Chat"
                                              << ""
                                              << "  CHAT " << 120;
    QTest::newRow("prefix") << "Chat"
                            << ""
                            << "c" << 100;
    QTest::newRow("contains") << "Account"
                              << ""
                              << "c" << 80;
    QTest::newRow("subtitle") << "Bob"
                              << "see you at the cafe"
                              << "cafe" << 40;
    // "frq" is not a substring of "Friend Requests", but F, r and q occur in that order, so the
    // weakest tier applies. The next row turns the letters round: no r follows the q, so it scores
    // 0.
    QTest::newRow("subsequence") << "Friend Requests"
                                 << ""
                                 << "frq" << 20;
    QTest::newRow("subsequence out of order") << "Friend Requests"
                                              << ""
                                              << "qrf" << 0;
    // x and z occur in order in "xyz", but a subtitle counts only when it contains the whole
    // query.
    QTest::newRow("subtitle is not a subsequence source") << "Bob"
                                                          << "xyz"
                                                          << "xz" << 0;
    // Blanks are trimmed away first, and an empty query scores 0 although each title starts with
    // an empty string.
    QTest::newRow("empty query") << "Chat"
                                 << ""
                                 << "   " << 0;
}

void TestFeaturesMain::scoring()
{
    QFETCH(QString, title);
    QFETCH(QString, subtitle);
    QFETCH(QString, query);
    QFETCH(int, score);
    QCOMPARE(CommandPalette::scoreCommand(item(title, subtitle), query), score);
}

void TestFeaturesMain::filterOrdersByScoreThenTitle()
{
    // For "c" the two chat titles score 100 as prefixes, Account 80, and Zed 40 through "call me".
    // Settings and About score 0 and are dropped. "chat room" is listed before "Chat" so that the
    // tie at 100 must be settled by title.
    const QList<CommandPaletteItem> items{item("Account"),        item("chat room"), item("Chat"),
                                          item("Zed", "call me"), item("Settings"),  item("About")};
    QCOMPARE(titlesOf(CommandPalette::filterCommands(items, QStringLiteral("c"))),
             (QStringList{"Chat=100", "chat room=100", "Account=80", "Zed=40"}));
    QVERIFY(CommandPalette::filterCommands(items, QString()).isEmpty());

    // The built-in items follow the flags: no "Forum" with the forum off.
    setFlags(true, false);
    // No command is run here, only titles are read, so screen and router can be null.
    const QList<CommandPaletteItem> builtIn = CommandPalette::buildDefaultCommands(nullptr, nullptr);
    QVERIFY(CommandPalette::filterCommands(builtIn, QStringLiteral("forum")).isEmpty());
    QCOMPARE(builtIn.first().title, QStringLiteral("Chat"));
}

void TestFeaturesMain::paletteKeysAndSelection()
{
    signInAs(QStringLiteral("carol"), QStringLiteral("user"));
    m_window = std::make_unique<QWidget>();
    m_window->resize(1280, 800);
    AppRouter* router = makeRouter(m_window.get(), QStringLiteral("/chat"));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    auto* screen = m_window->findChild<MainScreen*>();

    // show() puts up the dialog right away and returns a task that ends when the palette closes.
    // The task is kept so that the test can press keys in between and wait for it afterwards.
    auto task = CommandPalette::show(screen, router);
    auto* dialog = m_window->findChild<CommandPaletteDialog*>();
    QVERIFY(dialog);
    // Only the search row at first.
    QVERIFY(dialog->results().isEmpty());
    QVERIFY(!dialog->isNoResultsShown());
    // The fraction is taken of the window height of 800 and cut to whole pixels.
    QCOMPARE(dialog->panelRect().top(), static_cast<int>(800 * CommandPaletteDialog::kTopFraction));

    QTest::keyClicks(dialog->queryField(), QStringLiteral("zzzz"));
    // Unlike the empty query above, a query that matches nothing shows the no-results notice.
    QVERIFY(dialog->isNoResultsShown());
    QTest::keyClick(dialog->queryField(), Qt::Key_Return);
    QVERIFY(dialog->isVisible()); // Enter without results keeps it open

    dialog->queryField()->clear();
    QTest::keyClicks(dialog->queryField(), QStringLiteral("s"));
    const int last = static_cast<int>(dialog->results().size()) - 1;
    // With fewer than two results the Up key below would have no row to move to.
    QVERIFY(last >= 1);
    // Presses Down three times more than needed. With four results last is 3 and six presses still
    // end on row 3: the highlight stops at the end and does not wrap to the top.
    for (int i = 0; i < last + 3; ++i)
        QTest::keyClick(dialog->queryField(), Qt::Key_Down);
    QCOMPARE(dialog->highlightedRow(), last);
    QTest::keyClick(dialog->queryField(), Qt::Key_Up);
    QCOMPARE(dialog->highlightedRow(), last - 1);

    // Choosing "Settings" closes the palette and pushes the page over the main screen.
    dialog->queryField()->setText(QStringLiteral("settings"));
    // The highlight was on row last - 1. A new query must bring it back to the first row, or Enter
    // would choose the wrong command.
    QCOMPARE(dialog->highlightedRow(), 0);
    QCOMPARE(dialog->results().first().item.title, QStringLiteral("Settings"));
    QTest::keyClick(dialog->queryField(), Qt::Key_Return);
    // The navigation is checked only after the task has ended, when the chosen command has run.
    QCoro::waitFor(std::move(task));
    QCOMPARE(router->currentLocation(), QStringLiteral("/settings"));
    QVERIFY(router->canPop());
    router->pop();
    QCOMPARE(router->currentLocation(), QStringLiteral("/chat"));

    // "Forum" replaces the location; Esc closes without choosing.
    auto second = CommandPalette::show(screen, router);
    // The earlier dialog may still be among the window's children, so the newest one is taken from
    // the end of the list.
    dialog = m_window->findChildren<CommandPaletteDialog*>().last();
    dialog->queryField()->setText(QStringLiteral("forum"));
    QTest::keyClick(dialog->queryField(), Qt::Key_Return);
    QCoro::waitFor(std::move(second));
    QCOMPARE(router->currentLocation(), QStringLiteral("/forum"));
    // A section takes the place of the current location, so unlike Settings there is nothing to go
    // back to.
    QVERIFY(!router->canPop());
    auto third = CommandPalette::show(screen, router);
    dialog = m_window->findChildren<CommandPaletteDialog*>().last();
    QTest::keyClick(dialog->queryField(), Qt::Key_Escape);
    QCoro::waitFor(std::move(third));
    QCOMPARE(router->currentLocation(), QStringLiteral("/forum"));
}

// Turns the setting off for the whole process. paletteKeysAndSelection() needs the palette enabled
// and so runs before this slot.
void TestFeaturesMain::shortcutFollowsSetting()
{
    MainScreen screen(m_sessions, new QWidget, nullptr, [](int) {});
    QVERIFY(screen.paletteShortcut(0)->isEnabled());
    // Two shortcuts cover both modifier keys. On macOS Qt swaps them: CTRL is the Command key and
    // META the Control key.
    QCOMPARE(screen.paletteShortcut(0)->key(), QKeySequence(Qt::CTRL | Qt::Key_K));
    QCOMPARE(screen.paletteShortcut(1)->key(), QKeySequence(Qt::META | Qt::Key_K));
    SettingsService::instance().setValue(QStringLiteral("commandPaletteEnabled"), false);
    // Checked without waiting: the screen must react to the changed setting at once, not when it
    // is next built.
    QVERIFY(!screen.paletteShortcut(0)->isEnabled());
    QVERIFY(!screen.paletteShortcut(1)->isEnabled());
    QVERIFY(!CommandPalette::isEnabled());
    // Opening it by hand does nothing either.
    QWidget window;
    auto* host = new OverlayHost(&window);
    // The task has to finish by itself although no palette opens, or this wait would never return.
    // It ends before the null router matters.
    QCoro::waitFor(CommandPalette::show(host, nullptr));
    QVERIFY(!host->findChild<CommandPaletteDialog*>());
}

ORVANE_TEST_MAIN(TestFeaturesMain)
#include "tst_features_main.moc"
