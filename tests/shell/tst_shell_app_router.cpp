// The router on real widgets with the real session against the test server:
// redirects and guards, stacks per branch, push results, screen factories.
#include "../session/session_test_fixture.h"

#include "shell/app_router.h"
#include "shell/feature_flags.h"
#include "shell/render_error_view.h"
#include "shell/route_navigator.h"
#include "shell/route_placeholder_page.h"
#include "shell/route_screen_registry.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QTest>

#include <stdexcept>

namespace {
QString shownText(const AppRouter& router)
{
    auto* page = qobject_cast<RoutePlaceholderPage*>(router.currentPage());
    return page ? page->text() : QString();
}
} // namespace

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

private:
    std::unique_ptr<SessionFixture> m_fixture;
    bool signInAs(const QString& stat);
};

void TestAppRouter::init()
{
    qputenv("QT_LOGGING_RULES", "TestServer.debug=false");
    m_fixture = std::make_unique<SessionFixture>();
    QVERIFY(m_fixture->start());
    FeatureFlags::instance().resetForTests();
    RouteScreenRegistry::instance().resetForTests();
}

void TestAppRouter::cleanup()
{
    m_fixture.reset();
}

bool TestAppRouter::signInAs(const QString& stat)
{
    const QString name = QStringLiteral("user_") + stat;
    m_fixture->server().addUser(name, QStringLiteral("pw-123456"), stat);
    SettingsService::instance().setValue(QStringLiteral("legacyAuthMode"), false);
    const auto error = runTask(AuthState::instance().login(name, QStringLiteral("pw-123456")));
    return !error && AuthState::instance().isSignedIn();
}

void TestAppRouter::signedOutStartsAtLogin()
{
    AppRouter router(QStringLiteral("/"));
    QCOMPARE(router.currentLocation(), QStringLiteral("/login"));
    QCOMPARE(shownText(router), QStringLiteral("LoginScreen"));
    QCOMPARE(router.rootStack(), QStringList{QStringLiteral("/login")});
}

void TestAppRouter::firstLaunchStartsAtWelcome()
{
    QVERIFY(m_fixture->signIn() == std::nullopt);
    m_fixture->restart(); // a saved session, nobody signed in yet
    QVERIFY(AuthState::instance().hasSavedSession());
    AppRouter router(AppRoutes::initialLocation(true, true));
    QCOMPARE(router.currentLocation(), QStringLiteral("/welcome"));
}

void TestAppRouter::unknownLocations()
{
    {
        AppRouter router(QStringLiteral("/nowhere"));
        QCOMPARE(router.currentLocation(), QStringLiteral("/login")); // signed out: not public
    }
    QVERIFY(signInAs(QStringLiteral("user")));
    AppRouter router(QStringLiteral("/nowhere"));
    QCOMPARE(shownText(router), QStringLiteral("Page not found: /nowhere"));
    // The error page is replaced by the next navigation.
    router.go(QStringLiteral("/search"));
    QCOMPARE(shownText(router), QStringLiteral("UniversalSearchScreen"));
    QCOMPARE(router.rootStack().size(), 1);
}

void TestAppRouter::rolesGuardAdministration_data()
{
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
    QVERIFY(router.isShellShown());
}

void TestAppRouter::branchStacksAndReuse()
{
    QVERIFY(signInAs(QStringLiteral("user")));
    AppRouter router(QStringLiteral("/"));
    QCOMPARE(router.currentLocation(), QStringLiteral("/chat"));
    QCOMPARE(router.currentBranch(), int(AppRoutes::chatBranch));
    QPointer<QWidget> list = router.currentPage();

    router.go(QStringLiteral("/chat/U5"));
    QCOMPARE(router.branchStack(AppRoutes::chatBranch), (QStringList{"/chat", "/chat/U5"}));
    QCOMPARE(router.branchNavigator(AppRoutes::chatBranch)->pages().first(), list.data());
    QPointer<QWidget> room = router.currentPage();

    // Another room: the list stays, the room page is new.
    router.go(QStringLiteral("/chat/G9"));
    QCOMPARE(router.branchNavigator(AppRoutes::chatBranch)->pages().first(), list.data());
    QVERIFY(router.currentPage() != room.data());

    router.go(QStringLiteral("/forum/3/post/8"));
    QCOMPARE(router.branchStack(AppRoutes::forumBranch), (QStringList{"/forum", "/forum/3", "/forum/3/post/8"}));
    QCOMPARE(shownText(router), QStringLiteral("ForumPostDetailScreen"));
    QVERIFY(router.pop());
    QCOMPARE(router.currentLocation(), QStringLiteral("/forum/3"));

    router.go(QStringLiteral("/group/search"));
    QCOMPARE(shownText(router), QStringLiteral("GroupSearchScreen"));
    QVERIFY(!router.isShellShown());
    QCOMPARE(router.branchStack(AppRoutes::chatBranch), QStringList()); // the main screen was closed
}

void TestAppRouter::selectingBranches()
{
    QVERIFY(signInAs(QStringLiteral("user")));
    AppRouter router(QStringLiteral("/"));
    router.go(QStringLiteral("/chat/U5"));
    router.selectBranch(AppRoutes::accountBranch);
    QCOMPARE(router.currentLocation(), QStringLiteral("/account"));
    router.go(QStringLiteral("/notifications"));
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
    FeatureFlags::instance().apply(flags);
    // A page already shown stays: switches alone do not navigate.
    QCOMPARE(router.currentLocation(), QStringLiteral("/forum/3"));
    // The next run of the redirects (a session change) sends it home.
    router.refresh();
    QCOMPARE(router.currentLocation(), QStringLiteral("/chat"));
    router.go(QStringLiteral("/chat/U5"));
    QCOMPARE(router.currentLocation(), QStringLiteral("/chat"));
    router.go(QStringLiteral("/chat/G5"));
    QCOMPARE(router.currentLocation(), QStringLiteral("/chat/G5"));
}

void TestAppRouter::registrationExtras()
{
    AppRouter router(QStringLiteral("/login"));
    router.go(QStringLiteral("/register/step2"), QVariantMap{{"username", "neo"}});
    QCOMPARE(router.currentLocation(), QStringLiteral("/register"));
    const QVariantMap extra{{"username", "neo"}, {"password", "pw"}, {"captchaCode", "1234"}};
    router.go(QStringLiteral("/register/step2"), extra);
    QCOMPARE(router.currentLocation(), QStringLiteral("/register/step2"));
    QCOMPARE(router.currentState().extra.toMap(), extra);
    router.go(QStringLiteral("/register/step3"), QVariantMap{{"username", "neo"}, {"uid", "x"}});
    QCOMPARE(router.currentLocation(), QStringLiteral("/register"));
}

void TestAppRouter::pushCompletesWithPopResult()
{
    AppRouter router(QStringLiteral("/login"));
    std::optional<QVariant> result;
    auto waitFor = [&result](QCoro::Task<QVariant> task) -> QCoro::Task<void> { result = co_await std::move(task); };
    waitFor(router.push(QStringLiteral("/about")));
    QCOMPARE(router.rootStack(), (QStringList{"/login", "/about"}));
    QVERIFY(!result);
    QVERIFY(router.pop(QStringLiteral("done")));
    QTRY_VERIFY(result);
    QCOMPARE(result->toString(), QStringLiteral("done"));
    QCOMPARE(router.currentLocation(), QStringLiteral("/login"));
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
    registry.registerScreen(QStringLiteral("/call/:peerUid"), [&seenArgs](const RouteState&, const QVariantMap& args) {
        seenArgs = args;
        return new QLabel(QStringLiteral("call"));
    });
    registry.registerScreen(QStringLiteral("/about"), [](const RouteState&, const QVariantMap&) -> QWidget* {
        throw std::runtime_error("broken page");
    });
    QVERIFY(signInAs(QStringLiteral("user")));
    AppRouter router(QStringLiteral("/call/10007"));
    QCOMPARE(qobject_cast<QLabel*>(router.currentPage())->text(), QStringLiteral("call"));
    QCOMPARE(seenArgs.value("peerUid").toLongLong(), 10007);
    // The route's own error page does not reach the factory.
    seenArgs.clear();
    router.go(QStringLiteral("/call/ten"));
    QCOMPARE(shownText(router), QStringLiteral("Invalid call request"));
    QVERIFY(seenArgs.isEmpty());

    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Building the screen of /about failed"));
    router.go(QStringLiteral("/about"));
    QVERIFY(qobject_cast<RenderErrorView*>(router.currentPage()));
}

void TestAppRouter::signOutMovesPrivatePagesToLogin()
{
    QVERIFY(signInAs(QStringLiteral("user")));
    AppRouter router(QStringLiteral("/"));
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
    QVERIFY(runTask(AuthState::instance().restoreSavedSession()));
    QCOMPARE(router.currentLocation(), QStringLiteral("/chat"));
    runTask(AuthState::instance().logout());
    QCOMPARE(router.currentLocation(), QStringLiteral("/login"));
}

void TestAppRouter::routeChangesAreLogged()
{
    QLoggingCategory::setFilterRules(QStringLiteral("AppRouter.debug=true\nTestServer.debug=false"));
    QTest::ignoreMessage(QtDebugMsg, "Route: null -> /login");
    AppRouter router(QStringLiteral("/login"));
    QTest::ignoreMessage(QtDebugMsg, "Route: /login -> /about");
    router.go(QStringLiteral("/about"));
    router.go(QStringLiteral("/about")); // same location: no line
}

QTEST_MAIN(TestAppRouter)
#include "tst_shell_app_router.moc"
