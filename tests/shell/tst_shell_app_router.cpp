// The router on real widgets with the real session against the test server:
// redirects and guards, stacks per branch, push results, screen factories.
#include "support/session_test_fixture.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "shell/app_router.h"
#include "shell/feature_flags.h"
#include "shell/render_error_view.h"
#include "shell/route_navigator.h"
#include "shell/route_placeholder_page.h"
#include "shell/route_screen_registry.h"
#include "ui/app_route_observer.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace {
// The screen a stand-in page names (never shown), or the centred text of the route table's own pages.
QString shownText(const AppRouter& router)
{
    auto* page = qobject_cast<RoutePlaceholderPage*>(router.currentPage());
    if (!page) return QString();
    // The name wins over the text because unbuilt screens share one sentence, so the text could
    // not tell /search from /group/search. A page without a name, such as the one for /nowhere, is
    // known by its text.
    return page->screenName().isEmpty() ? page->text() : page->screenName();
}

RoutePlaceholderPage* placeholderOf(const AppRouter& router)
{
    return qobject_cast<RoutePlaceholderPage*>(router.currentPage());
}

// A shown window around the router's view, as the root view holds it.
struct RouterWindow {
    // A plain member, so leaving the test function closes the window. The router is created with
    // it as parent and the tests never delete it themselves.
    QWidget window;
    AppRouter* router = nullptr;
    explicit RouterWindow(const QString& location)
    {
        router = new AppRouter(location, &window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(router->view());
        window.resize(900, 700);
        window.show();
        // Focus and window-wide keys depend on Qt's active window, which showing the window alone
        // does not settle on every platform.
        QApplication::setActiveWindow(&window);
    }
};
} // namespace

// The tests share process-wide singletons: the session, the settings, the feature flags and the
// screen registry. init() therefore builds a new fixture and clears flags and factories before
// each function, and a test that changes other global state, such as the language, has to put it
// back.
class TestAppRouter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void signedOutStartsAtLogin();
    void firstLaunchStartsAtWelcome();
    void unknownLocations();
    void rolesGuardAdministration_data();
    void rolesGuardAdministration();
    void branchStacksAndReuse();
    void selectingBranches();
    void featureSwitchedOffSendsHome();
    void registrationExtras();
    void pushCompletesWithPopResult();
    void screenFactories();
    void signOutMovesPrivatePagesToLogin();
    void restorableSessionKeepsThePage();
    void routeChangesAreLogged();
    void unbuiltScreensSayNotAvailableYet();
    void waysBackLeavePushedPages_data();
    void waysBackLeavePushedPages();
    void backspaceInATextFieldStaysThere();
    void pageOfAnotherSectionReturnsToIt();
    void pagesThatReplacedEverythingGoHome();
    void nowhereToGoBack();
    void routeObserverHearsCoverAndUncover();

private:
    // Held by pointer so that init() and cleanup() can build and destroy it around each test
    // function instead of once for the whole class.
    std::unique_ptr<SessionFixture> m_fixture;
    // Creates the account on the test server first, so it can be called once per role within a
    // test function. False means that the login reported an error or left nobody signed in.
    bool signInAs(const QString& stat);
};

void TestAppRouter::init()
{
    qputenv("QT_LOGGING_RULES", "TestServer.debug=false");
    m_fixture = std::make_unique<SessionFixture>();
    QVERIFY(m_fixture->start());
    FeatureFlags::instance().resetForTests();
    // Registered factories capture local variables of their test by reference. One that survived
    // into the next test would write to variables that no longer exist.
    RouteScreenRegistry::instance().resetForTests();
}

void TestAppRouter::cleanup()
{
    m_fixture.reset();
}

bool TestAppRouter::signInAs(const QString& stat)
{
    // The role is also part of the name: "root" gives the account user_root with the role root.
    const QString name = QStringLiteral("user_") + stat;
    m_fixture->server().addUser(name, QStringLiteral("pw-123456"), stat);
    // Set before the login below, so that the sign-in already runs with this setting.
    SettingsService::instance().setValue(QStringLiteral("legacyAuthMode"), false);
    // runTask waits for the coroutine. A failed login comes back as a value and does not throw, so
    // both the missing error and the session state are checked.
    const auto error = runTask(AuthState::instance().login(name, QStringLiteral("pw-123456")));
    return !error && AuthState::instance().isSignedIn();
}

void TestAppRouter::signedOutStartsAtLogin()
{
    AppRouter router(QStringLiteral("/"));
    QCOMPARE(router.currentLocation(), QStringLiteral("/login"));
    QCOMPARE(shownText(router), QStringLiteral("LoginScreen"));
    // A single entry shows that the redirect took the place of "/" and that no page lies beneath
    // the login.
    QCOMPARE(router.rootStack(), QStringList{QStringLiteral("/login")});
}

void TestAppRouter::firstLaunchStartsAtWelcome()
{
    QVERIFY(m_fixture->signIn() == std::nullopt);
    // The sign-in above is needed to leave credentials behind; the restart then drops the running
    // session but keeps what was saved.
    m_fixture->restart(); // a saved session, nobody signed in yet
    QVERIFY(AuthState::instance().hasSavedSession());
    // The second argument marks the first launch and outweighs the saved session:
    // restorableSessionKeepsThePage passes false for it and gets the chat instead.
    AppRouter router(AppRoutes::initialLocation(true, true));
    QCOMPARE(router.currentLocation(), QStringLiteral("/welcome"));
}

void TestAppRouter::unknownLocations()
{
    {
        // The guard runs before the lookup of the page, so a signed-out user sees the login and
        // not the error page. The inner scope ends this router before the sign-in changes the
        // session.
        AppRouter router(QStringLiteral("/nowhere"));
        QCOMPARE(router.currentLocation(), QStringLiteral("/login")); // signed out: not public
    }
    QVERIFY(signInAs(QStringLiteral("user")));
    AppRouter router(QStringLiteral("/nowhere"));
    QCOMPARE(shownText(router), QStringLiteral("Page not found: /nowhere"));
    // The error page is replaced by the next navigation.
    router.go(QStringLiteral("/search"));
    QCOMPARE(shownText(router), QStringLiteral("UniversalSearchScreen"));
    // One entry means that the error page was replaced and not kept below the search page.
    QCOMPARE(router.rootStack().size(), 1);
}

void TestAppRouter::rolesGuardAdministration_data()
{
    // The expected location depends on the role as well as the page. A user is sent to /account
    // from each administration address listed here, an admin who may not open the server settings
    // falls back to the hub /admin, and root gets through.
    QTest::addColumn<QString>("stat");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("expected");
    QTest::newRow("user, server settings") << "user"
                                           << "/admin/server-settings"
                                           << "/account";
    QTest::newRow("user, hub") << "user"
                               << "/admin"
                               << "/account";
    QTest::newRow("user, tickets queue") << "user"
                                         << "/admin/tickets"
                                         << "/account";
    QTest::newRow("admin, server settings") << "admin"
                                            << "/admin/server-settings"
                                            << "/admin";
    QTest::newRow("admin, accounts") << "admin"
                                     << "/admin/account-management"
                                     << "/admin/account-management";
    QTest::newRow("root, server settings") << "root"
                                           << "/admin/server-settings"
                                           << "/admin/server-settings";
}

void TestAppRouter::rolesGuardAdministration()
{
    QFETCH(QString, stat);
    QFETCH(QString, location);
    QFETCH(QString, expected);
    QVERIFY(signInAs(stat));
    AppRouter router(QStringLiteral("/"));
    router.go(location);
    QCOMPARE(router.currentLocation(), expected);
    // The fallback targets are sections of the main screen too, so the shell must be there after a
    // refusal as well as after a success.
    QVERIFY(router.isShellShown());
}

void TestAppRouter::branchStacksAndReuse()
{
    QVERIFY(signInAs(QStringLiteral("user")));
    AppRouter router(QStringLiteral("/"));
    QCOMPARE(router.currentLocation(), QStringLiteral("/chat"));
    QCOMPARE(router.currentBranch(), int(AppRoutes::chatBranch));
    // QPointer turns null when the page is deleted. If the router rebuilt the list, the
    // comparisons below would fail cleanly instead of comparing a dangling address.
    QPointer<QWidget> list = router.currentPage();

    router.go(QStringLiteral("/chat/U5"));
    // Going to a nested location also builds its parents: /chat/U5 puts the list /chat beneath the
    // room.
    QCOMPARE(router.branchStack(AppRoutes::chatBranch), (QStringList{"/chat", "/chat/U5"}));
    QCOMPARE(router.branchNavigator(AppRoutes::chatBranch)->pages().first(), list.data());
    QPointer<QWidget> room = router.currentPage();

    // Another room: the list stays, the room page is new.
    router.go(QStringLiteral("/chat/G9"));
    QCOMPARE(router.branchNavigator(AppRoutes::chatBranch)->pages().first(), list.data());
    // Holds whether the old room is already deleted, which makes room null, or is still waiting
    // for deletion.
    QVERIFY(router.currentPage() != room.data());

    router.go(QStringLiteral("/forum/3/post/8"));
    // Three pages for five path segments: "post" has no page of its own, so popping the post leads
    // straight to /forum/3.
    QCOMPARE(router.branchStack(AppRoutes::forumBranch), (QStringList{"/forum", "/forum/3", "/forum/3/post/8"}));
    QCOMPARE(shownText(router), QStringLiteral("ForumPostDetailScreen"));
    QVERIFY(router.pop());
    QCOMPARE(router.currentLocation(), QStringLiteral("/forum/3"));

    router.go(QStringLiteral("/group/search"));
    QCOMPARE(shownText(router), QStringLiteral("GroupSearchScreen"));
    // This page lies outside the main screen, and go replaces the whole root stack. The shell is
    // closed with all its branch stacks, which is why the chat stack below is empty.
    QVERIFY(!router.isShellShown());
    QCOMPARE(router.branchStack(AppRoutes::chatBranch), QStringList()); // the main screen was closed
}

void TestAppRouter::selectingBranches()
{
    QVERIFY(signInAs(QStringLiteral("user")));
    AppRouter router(QStringLiteral("/"));
    router.go(QStringLiteral("/chat/U5"));
    // A branch that was not opened before starts at its first page.
    router.selectBranch(AppRoutes::accountBranch);
    QCOMPARE(router.currentLocation(), QStringLiteral("/account"));
    router.go(QStringLiteral("/notifications"));
    // /notifications belongs to the account branch but is not nested under /account, so go leaves
    // it alone on the stack with no parent beneath.
    QCOMPARE(router.branchStack(AppRoutes::accountBranch), QStringList{"/notifications"});

    // Another branch: its last page comes back.
    router.selectBranch(AppRoutes::chatBranch);
    QCOMPARE(router.currentLocation(), QStringLiteral("/chat/U5"));
    router.selectBranch(AppRoutes::accountBranch);
    QCOMPARE(router.currentLocation(), QStringLiteral("/notifications"));
    // The same branch again: back to its first page.
    router.selectBranch(AppRoutes::accountBranch);
    QCOMPARE(router.currentLocation(), QStringLiteral("/account"));
    // A plain user's administration tab ends on the account page.
    router.selectBranch(AppRoutes::adminBranch);
    // Choosing a tab passes the same role guard as go does in rolesGuardAdministration.
    QCOMPARE(router.currentLocation(), QStringLiteral("/account"));
}

void TestAppRouter::featureSwitchedOffSendsHome()
{
    QVERIFY(signInAs(QStringLiteral("user")));
    AppRouter router(QStringLiteral("/"));
    router.go(QStringLiteral("/forum/3"));
    QCOMPARE(router.currentLocation(), QStringLiteral("/forum/3"));

    OvFeatureFlags flags;
    flags.forum = false;
    flags.privateChat = false;
    // apply puts both switches into effect at once; the other flags keep their defaults.
    FeatureFlags::instance().apply(flags);
    // A page already shown stays: switches alone do not navigate.
    QCOMPARE(router.currentLocation(), QStringLiteral("/forum/3"));
    // The next run of the redirects (a session change) sends it home.
    router.refresh();
    QCOMPARE(router.currentLocation(), QStringLiteral("/chat"));
    router.go(QStringLiteral("/chat/U5"));
    // With privateChat off the letter before the number decides: /chat/U5 is sent back to the
    // list, while /chat/G5 below still opens.
    QCOMPARE(router.currentLocation(), QStringLiteral("/chat"));
    router.go(QStringLiteral("/chat/G5"));
    QCOMPARE(router.currentLocation(), QStringLiteral("/chat/G5"));
}

void TestAppRouter::registrationExtras()
{
    AppRouter router(QStringLiteral("/login"));
    // The second step needs what the first one collected. With the username alone the router
    // returns to the start of the registration instead of opening a form that cannot be completed.
    router.go(QStringLiteral("/register/step2"), QVariantMap{{"username", "neo"}});
    QCOMPARE(router.currentLocation(), QStringLiteral("/register"));
    const QVariantMap extra{{"username", "neo"}, {"password", "pw"}, {"captchaCode", "1234"}};
    router.go(QStringLiteral("/register/step2"), extra);
    QCOMPARE(router.currentLocation(), QStringLiteral("/register/step2"));
    // The extras must reach the page unchanged, since they are not part of the location and could
    // not be recovered from it.
    QCOMPARE(router.currentState().extra.toMap(), extra);
    // A username and uid do not satisfy the third step either, and the fallback is the first step,
    // not the second.
    router.go(QStringLiteral("/register/step3"), QVariantMap{{"username", "neo"}, {"uid", "x"}});
    QCOMPARE(router.currentLocation(), QStringLiteral("/register"));
}

void TestAppRouter::pushCompletesWithPopResult()
{
    AppRouter router(QStringLiteral("/login"));
    // Two levels of "nothing" matter here: an empty optional means the push has not completed,
    // while an optional holding an invalid QVariant means it completed without a result.
    std::optional<QVariant> result;
    // The coroutine starts at once and runs on after its returned task is dropped. It reaches
    // result through the lambda's capture, so the lambda must be a named variable that outlives
    // the wait; a temporary would leave the capture dangling.
    auto waitFor = [&result](QCoro::Task<QVariant> task) -> QCoro::Task<void> { result = co_await std::move(task); };
    waitFor(router.push(QStringLiteral("/about")));
    QCOMPARE(router.rootStack(), (QStringList{"/login", "/about"}));
    // Showing the page does not complete the push; that happens when the page leaves the stack.
    QVERIFY(!result);
    QVERIFY(router.pop(QStringLiteral("done")));
    // The waiting coroutine may resume through the event loop, so the result is polled for and not
    // read directly after the pop.
    QTRY_VERIFY(result);
    QCOMPARE(result->toString(), QStringLiteral("done"));
    QCOMPARE(router.currentLocation(), QStringLiteral("/login"));
    // The last page cannot be popped, so the stack does not become empty.
    QVERIFY(!router.pop());

    // A page that is replaced by "go" completes with nothing.
    result.reset();
    waitFor(router.push(QStringLiteral("/licenses")));
    router.go(QStringLiteral("/about"));
    QTRY_VERIFY(result);
    QVERIFY(!result->isValid());
}

void TestAppRouter::screenFactories()
{
    auto& registry = RouteScreenRegistry::instance();
    QVariantMap seenArgs;
    // Factories are keyed by the route pattern, not by a concrete location, and receive the
    // matched parts by name: /call/10007 arrives as peerUid = 10007. Registration has to precede
    // the router, which builds its first page in the constructor.
    registry.registerScreen(QStringLiteral("/call/:peerUid"), [&seenArgs](const RouteState&, const QVariantMap& args) {
        seenArgs = args;
        return new QLabel(QStringLiteral("call"));
    });
    // The return type is spelled out because a lambda that only throws would be deduced as
    // returning void.
    registry.registerScreen(QStringLiteral("/about"), [](const RouteState&, const QVariantMap&) -> QWidget* {
        throw std::runtime_error("broken page");
    });
    QVERIFY(signInAs(QStringLiteral("user")));
    AppRouter router(QStringLiteral("/call/10007"));
    QCOMPARE(qobject_cast<QLabel*>(router.currentPage())->text(), QStringLiteral("call"));
    QCOMPARE(seenArgs.value("peerUid").toLongLong(), 10007);
    // The route's own error page does not reach the factory.
    seenArgs.clear();
    // "ten" is not a number, so the route answers with its own error text. The map was cleared
    // just before, so it stays empty only if the factory was not called.
    router.go(QStringLiteral("/call/ten"));
    QCOMPARE(shownText(router), QStringLiteral("Invalid call request"));
    QVERIFY(seenArgs.isEmpty());

    // Must be announced before the navigation that logs it. The test also fails if the message
    // does not come.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Building the screen of /about failed"));
    router.go(QStringLiteral("/about"));
    // The exception does not leave go: the router catches it and shows an error view in place of
    // the screen.
    QVERIFY(qobject_cast<RenderErrorView*>(router.currentPage()));
}

void TestAppRouter::signOutMovesPrivatePagesToLogin()
{
    QVERIFY(signInAs(QStringLiteral("user")));
    AppRouter router(QStringLiteral("/"));
    // Each session change runs the redirects again. This is how the logout below moves the page
    // without a call to go.
    connect(&AuthState::instance().sessionNotifier(), &AuthSessionNotifier::changed, &router, &AppRouter::refresh);
    router.go(QStringLiteral("/profile/edit"));
    runTask(AuthState::instance().logout());
    QCOMPARE(router.currentLocation(), QStringLiteral("/login"));
}

void TestAppRouter::restorableSessionKeepsThePage()
{
    QVERIFY(m_fixture->signIn() == std::nullopt);
    m_fixture->restart();
    AppRouter router(AppRoutes::initialLocation(AuthState::instance().hasSavedSession(), false));
    connect(&AuthState::instance().sessionNotifier(), &AuthSessionNotifier::changed, &router, &AppRouter::refresh);
    // Not signed in yet, but restorable: the chat opens while the restore runs.
    QCOMPARE(router.currentLocation(), QStringLiteral("/chat"));
    // The restore changes the session too and so triggers refresh; the page that opened early must
    // survive it.
    QVERIFY(runTask(AuthState::instance().restoreSavedSession()));
    QCOMPARE(router.currentLocation(), QStringLiteral("/chat"));
    runTask(AuthState::instance().logout());
    // The logout leaves nothing to restore, so the chat loses the ground on which it was shown
    // before the sign-in.
    QCOMPARE(router.currentLocation(), QStringLiteral("/login"));
}

void TestAppRouter::routeChangesAreLogged()
{
    QLoggingCategory::setFilterRules(QStringLiteral("AppRouter.debug=true\nTestServer.debug=false"));
    // Expected before the constructor because the first navigation happens inside it. There is no
    // previous location yet, which is written as null.
    QTest::ignoreMessage(QtDebugMsg, "Route: null -> /login");
    AppRouter router(QStringLiteral("/login"));
    QTest::ignoreMessage(QtDebugMsg, "Route: /login -> /about");
    router.go(QStringLiteral("/about"));
    router.go(QStringLiteral("/about")); // same location: no line
}

void TestAppRouter::unbuiltScreensSayNotAvailableYet()
{
    QVERIFY(signInAs(QStringLiteral("user")));
    AppRouter router(QStringLiteral("/"));
    for (const char* location : {"/settings", "/user/7", "/search", "/friends/requests", "/about", "/group/search"}) {
        // Nobody waits for the result, so the returned task is dropped. The pop at the end of each
        // round brings every push back to the same starting page.
        router.push(QString::fromLatin1(location));
        RoutePlaceholderPage* page = placeholderOf(router);
        QVERIFY2(page, location);
        QCOMPARE(page->text(), QStringLiteral("This page is not available yet"));
        // The internal screen name must not be what the user reads.
        QVERIFY(page->text() != page->screenName());
        QVERIFY(router.pop());
    }
    // The language is process-wide. It is switched before the push because the page takes its
    // texts when built, and set back at the end because other tests compare English texts.
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::Zh));
    router.push(QStringLiteral("/register"));
    QCOMPARE(placeholderOf(router)->text(), QStringLiteral("此页面暂未开放"));
    QCOMPARE(placeholderOf(router)->backButton()->toolTip(), QStringLiteral("返回"));
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
}

void TestAppRouter::waysBackLeavePushedPages_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("location");
    // Five ways times three kinds of page give fifteen rows. /settings covers the main screen,
    // /forward opened without extras shows an error, and /forum/3 stays inside its section.
    for (const char* way : {"Esc", "Alt+Left", "Backspace", "mouse back button", "back control"}) {
        QTest::addRow("%s from a full page", way) << way << "/settings";
        QTest::addRow("%s from an error page", way) << way << "/forward";
        QTest::addRow("%s from a section page", way) << way << "/forum/3";
    }
}

void TestAppRouter::waysBackLeavePushedPages()
{
    QFETCH(QString, way);
    QFETCH(QString, location);
    QVERIFY(signInAs(QStringLiteral("user")));
    RouterWindow w(QStringLiteral("/forum"));
    AppRouter& router = *w.router;
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    const QString start = router.currentLocation();
    router.push(location);
    // Without this check a redirect back to the start would let the final comparison pass although
    // no page was ever left.
    QVERIFY(router.currentLocation() != start);
    RoutePlaceholderPage* page = placeholderOf(router);
    QVERIFY(page);
    QTRY_VERIFY(page->isVisible());
    QVERIFY(page->backButton()->isVisible());

    // The strings must match the rows of the data function; the back control is the remaining
    // case.
    if (way == u"Esc")
        QTest::keyClick(page, Qt::Key_Escape);
    else if (way == u"Alt+Left")
        QTest::keyClick(page, Qt::Key_Left, Qt::AltModifier);
    else if (way == u"Backspace")
        QTest::keyClick(page, Qt::Key_Backspace);
    else if (way == u"mouse back button")
        QTest::mouseClick(page, Qt::BackButton);
    else
        page->backButton()->click();
    QCOMPARE(router.currentLocation(), start);
    // Exactly one page was pushed, so one step back must leave nothing more to pop.
    QCOMPARE(router.canPop(), false);
}

void TestAppRouter::backspaceInATextFieldStaysThere()
{
    QLineEdit* field = nullptr;
    RouteScreenRegistry::instance().registerScreen(QStringLiteral("/about"),
                                                   [&field](const RouteState&, const QVariantMap&) {
                                                       auto* screen = new QWidget();
                                                       // The field belongs to the screen and dies with it,
                                                       // so the pointer must not be used once Esc has
                                                       // closed the page.
                                                       field = new QLineEdit(QStringLiteral("abc"), screen);
                                                       return screen;
                                                   });
    RouterWindow w(QStringLiteral("/login"));
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    w.router->push(QStringLiteral("/about"));
    QVERIFY(field);
    // A line edit made with a text has its cursor at the end, so Backspace turns "abc" into "ab".
    // The field consumes the key, and the router must not take it as a way back.
    QTest::keyClick(field, Qt::Key_Backspace);
    QCOMPARE(field->text(), QStringLiteral("ab"));
    QCOMPARE(w.router->currentLocation(), QStringLiteral("/about"));
    // The field has no use for Esc: it leaves the page.
    QTest::keyClick(field, Qt::Key_Escape);
    QCOMPARE(w.router->currentLocation(), QStringLiteral("/login"));
}

void TestAppRouter::pageOfAnotherSectionReturnsToIt()
{
    QVERIFY(signInAs(QStringLiteral("user")));
    RouterWindow w(QStringLiteral("/"));
    AppRouter& router = *w.router;
    router.go(QStringLiteral("/chat/U5"));
    // The notifications live in the account section, which was never opened.
    router.push(QStringLiteral("/notifications"));
    QCOMPARE(router.currentBranch(), int(AppRoutes::accountBranch));
    QVERIFY(router.canPop());
    // Asks whether the button would show if its page did, so the test need not wait for the window
    // to be exposed.
    QVERIFY(placeholderOf(router)->backButton()->isVisibleTo(placeholderOf(router)));
    // The account stack has a single page, so going back must return to the section from which the
    // push came, not just pop within the branch.
    QVERIFY(router.back());
    QCOMPARE(router.currentLocation(), QStringLiteral("/chat/U5"));
    QCOMPARE(router.currentBranch(), int(AppRoutes::chatBranch));
    // The account section starts afresh when it is chosen.
    router.selectBranch(AppRoutes::accountBranch);
    // The pushed page did not stay behind in the account stack, otherwise /notifications would
    // come back.
    QCOMPARE(router.currentLocation(), QStringLiteral("/account"));
}

void TestAppRouter::pagesThatReplacedEverythingGoHome()
{
    QVERIFY(signInAs(QStringLiteral("user")));
    RouterWindow w(QStringLiteral("/"));
    AppRouter& router = *w.router;
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    for (const char* location : {"/settings", "/nowhere"}) {
        router.go(QString::fromLatin1(location));
        QVERIFY(!router.canPop());
        // Going back is more than popping: go left no page beneath, yet a way back exists because
        // the router can lead to the home page.
        QVERIFY(router.canGoBack());
        QTest::keyClick(placeholderOf(router), Qt::Key_Escape);
        QCOMPARE(router.currentLocation(), QStringLiteral("/chat"));
    }
}

void TestAppRouter::nowhereToGoBack()
{
    RouterWindow w(QStringLiteral("/login"));
    AppRouter& router = *w.router;
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    // The sign-in page is where a signed-out program starts: no back control, the keys do nothing.
    QVERIFY(!router.canGoBack());
    // isHidden tells that the button itself was hidden, whatever the state of its parents.
    QVERIFY(placeholderOf(router)->backButton()->isHidden());
    QTest::keyClick(placeholderOf(router), Qt::Key_Escape);
    QCOMPARE(router.rootStack(), QStringList{QStringLiteral("/login")});

    // Nothing leaves a page while the routed area is hidden (behind the lock).
    router.push(QStringLiteral("/about"));
    router.view()->hide();
    // Sent to the window and not to the page, so the check covers a key that arrives from outside
    // the hidden area.
    QTest::keyClick(&w.window, Qt::Key_Escape);
    QCOMPARE(router.currentLocation(), QStringLiteral("/about"));
    router.view()->show();
    QTest::keyClick(&w.window, Qt::Key_Escape);
    QCOMPARE(router.currentLocation(), QStringLiteral("/login"));
}

void TestAppRouter::routeObserverHearsCoverAndUncover()
{
    QVERIFY(signInAs(QStringLiteral("user")));
    AppRouter router(QStringLiteral("/"));
    router.go(QStringLiteral("/chat/U5"));
    // A plain pointer is enough while the room stays on its stack; the last step closes it, and
    // nothing dereferences it afterwards.
    QWidget* room = router.currentPage();
    int covered = 0;
    int uncovered = 0;
    AppRouteObserver& observer = AppRouteObserver::instance();
    // The first callback reports that the room was covered, the second that it shows again. Both
    // capture local counters, so the subscription has to end before this function does.
    observer.subscribe(this, room, {[&covered] { ++covered; }, [&uncovered] { ++uncovered; }});

    router.push(QStringLiteral("/about")); // a full page over the main screen
    QCOMPARE(covered, 1);
    QVERIFY(router.pop());
    QCOMPARE(uncovered, 1);

    router.selectBranch(AppRoutes::accountBranch); // another section hides it
    QCOMPARE(covered, 2);
    router.selectBranch(AppRoutes::chatBranch);
    QCOMPARE(uncovered, 2);
    // Switching sections hides the room and keeps it: the same widget returns and is not rebuilt.
    QCOMPARE(router.currentPage(), room);

    // Pages that come and go above it are not reported as the room's.
    QPointer<QWidget> about;
    router.push(QStringLiteral("/about"));
    about = router.currentPage();
    router.push(QStringLiteral("/licenses"));
    // Three and not four: /about covers the room, while /licenses covers /about, which is no news
    // for the room.
    QCOMPARE(covered, 3);
    QVERIFY(router.pop());
    QVERIFY(router.pop());
    // The first pop uncovers /about and only the second uncovers the room, so the count rises by
    // one.
    QCOMPARE(uncovered, 3);
    observer.unsubscribe(this);

    // Closed for good (replaced by another room): nothing more is said to it.
    observer.subscribe(this, room, {[&covered] { ++covered; }, [&uncovered] { ++uncovered; }});
    router.go(QStringLiteral("/chat/U6"));
    // /chat/U6 replaces the room instead of covering it, so the counter stays at 3.
    QCOMPARE(covered, 3);
    observer.unsubscribe(this);
}

ORVANE_TEST_MAIN(TestAppRouter)
#include "tst_shell_app_router.moc"
