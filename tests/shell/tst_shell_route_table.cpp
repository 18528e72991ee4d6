// The route table on its own: matching order, public paths, guards' pure
// rules, what each route hands to its screen, and section directions.
#include "models/chat_message.h"
#include "models/settings_service.h"
#include "session/auth_state.h"
#include "shell/feature_flags.h"
#include "shell/route_table.h"
#include "support/test_registry.h"

#include <QTemporaryDir>
#include <QTest>

// Drives AppRoutes and compares plain results, without building a screen. A location goes through
// RouteState::parse, AppRoutes::match finds the route and fills the parameters, and pageFor turns
// that state into arguments, a key or a centred text. Functions with a _data partner run once per
// row, and an empty expected string there means no route or no redirect. The settings, sign-in
// state and feature flags are process-wide singletons, so they are reset in the set-up functions
// before a test reads them.
class TestRouteTable : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void matching_data();
    void matching();
    void publicPaths();
    void authRedirect_data();
    void authRedirect();
    void subPageNavigation_data();
    void subPageNavigation();
    void registerExtras_data();
    void registerExtras();
    void initialLocation_data();
    void initialLocation();
    void featureRedirects_data();
    void featureRedirects();
    void pageArguments();
    void centredPages();
    void sectionDirections();
    void roomAndPlainTransitions();

private:
    // Holds the preferences file for the whole run. The folder is deleted with the test object, so
    // nothing is left behind between runs.
    QTemporaryDir m_dir;
};

// The path is set before SettingsService::init(), so that the service starts on the temporary
// folder. AuthState is reset once here and no test signs in afterwards; featureRedirects() relies
// on that signed-out state.
void TestRouteTable::initTestCase()
{
    SettingsService::instance().resetForTests(m_dir.filePath(QStringLiteral("preferences.json")));
    SettingsService::instance().init();
    AuthState::instance().resetForTests();
}

// Qt Test calls this before every test function and also before every data row, so a switch turned
// off by one row of featureRedirects() is on its defaults again for the next.
void TestRouteTable::init()
{
    FeatureFlags::instance().resetForTests();
}

void TestRouteTable::matching_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("param");

    // "/group/search" would also fit "/group/:gid" with gid = "search", so the fixed pattern has
    // to be preferred over the one with a parameter.
    QTest::newRow("group search wins over an id") << "/group/search"
                                                  << "/group/search"
                                                  << "";
    QTest::newRow("group id") << "/group/42"
                              << "/group/:gid"
                              << "42";
    QTest::newRow("group essence") << "/group/42/essence"
                                   << "/group/:gid/essence"
                                   << "42";
    QTest::newRow("forum search wins over an id") << "/forum/search"
                                                  << "/forum/search"
                                                  << "";
    QTest::newRow("forum id") << "/forum/7"
                              << "/forum/:forumId"
                              << "7";
    QTest::newRow("forum post") << "/forum/7/post/9"
                                << "/forum/:forumId/post/:postId"
                                << "7";
    QTest::newRow("conversation") << "/chat/U5"
                                  << "/chat/:roomId"
                                  << "U5";
    QTest::newRow("trailing slash") << "/chat/"
                                    << "/chat"
                                    << "";
    QTest::newRow("query ignored") << "/login?from=tray"
                                   << "/login"
                                   << "";
    QTest::newRow("admin page is not nested") << "/admin/tickets"
                                              << "/admin/tickets"
                                              << "";
    QTest::newRow("unknown") << "/nowhere"
                             << ""
                             << "";
    // A pattern has to cover the whole path: "/chat/:roomId" fits the first two segments, but the
    // third one left over makes the match fail.
    QTest::newRow("too deep") << "/chat/U5/extra"
                              << ""
                              << "";
}

void TestRouteTable::matching()
{
    QFETCH(QString, location);
    QFETCH(QString, pattern);
    QFETCH(QString, param);
    const RouteState state = RouteState::parse(location);
    QMap<QString, QString> params;
    // match() gives a null pointer when no pattern fits. That becomes a null QString, which
    // compares equal to the empty pattern in the table.
    const RouteDef* route = AppRoutes::match(state.path, &params);
    QCOMPARE(route ? route->pattern : QString(), pattern);
    // QMap keeps its keys sorted, so for "/forum/7/post/9" first() is forumId ("7") and not postId
    // ("9"). Rows without a parameter skip this, because first() must not be called on an empty
    // map.
    if (!param.isEmpty()) QCOMPARE(params.first(), param);
}

void TestRouteTable::publicPaths()
{
    // The exact count makes a change to the public list show up here: adding or removing a path
    // means updating this number deliberately.
    QCOMPARE(AppRoutes::publicPaths().size(), 14);
    // Every public path must also lead to a route; an entry with a typing error would fail here
    // with the path as the message.
    for (const QString& path : AppRoutes::publicPaths())
        QVERIFY2(AppRoutes::match(path), qPrintable(path));
    QVERIFY(!AppRoutes::isPublicPath(QStringLiteral("/change-password")));
    // The comparison is exact: the trailing slash that matching() accepts on "/chat/" is not
    // accepted here, so what is passed in matters.
    QVERIFY(!AppRoutes::isPublicPath(QStringLiteral("/login/")));
}

void TestRouteTable::authRedirect_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("restorable");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    QTest::newRow("signed out, private page") << false << false << "/chat"
                                              << "/login";
    QTest::newRow("signed out, public page") << false << false << "/tickets"
                                             << "";
    // A session that can be restored counts like a signed-in one, although signedIn is still
    // false; the user is not sent to the login page in the meantime.
    QTest::newRow("restorable session keeps the page") << false << true << "/chat"
                                                       << "";
    QTest::newRow("signed in on a public page stays") << true << false << "/login"
                                                      << "";
    QTest::newRow("signed in, private page") << true << false << "/search"
                                             << "";
    // A path without a route is treated as private, so a signed-out user gets the login page for
    // it.
    QTest::newRow("signed out, unknown page") << false << false << "/nowhere"
                                              << "/login";
}

void TestRouteTable::authRedirect()
{
    QFETCH(bool, signedIn);
    QFETCH(bool, restorable);
    QFETCH(QString, path);
    QFETCH(QString, expected);
    // No redirect (an empty optional) is folded into an empty string to fit the table's column.
    QCOMPARE(AppRoutes::authRedirect(signedIn, restorable, path).value_or(QString()), expected);
}

void TestRouteTable::subPageNavigation_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("subPage");
    QTest::newRow("chat") << "/chat" << false;
    QTest::newRow("conversation") << "/chat/U1" << true;
    QTest::newRow("forum") << "/forum" << false;
    QTest::newRow("forum page") << "/forum/search" << true;
    QTest::newRow("account") << "/account" << false;
    // "/chats" begins with the letters of "/chat" but not with "/chat/", so a plain prefix test
    // without the slash would fail this row.
    QTest::newRow("chatty prefix") << "/chats" << false;
}

void TestRouteTable::subPageNavigation()
{
    QFETCH(QString, path);
    QFETCH(bool, subPage);
    QCOMPARE(AppRoutes::isSubPageNavigation(path), subPage);
}

void TestRouteTable::registerExtras_data()
{
    QTest::addColumn<QVariant>("extra");
    QTest::addColumn<bool>("step2");
    QTest::addColumn<bool>("step3");

    const QVariantMap minimal{{"username", "neo"}, {"password", "pw"}};
    QVariantMap full = minimal;
    full.insert("requiresEmail", true);
    full.insert("captchaStamp", "s");
    full.insert("captchaCode", "c");
    full.insert("captchaToken", "t");
    // Two kinds of null are tried: an invalid QVariant and a valid one that holds nullptr. Both
    // must count as a captcha value that was not given.
    QVariantMap nullCaptcha = minimal;
    nullCaptcha.insert("captchaStamp", QVariant());
    nullCaptcha.insert("captchaCode", QVariant::fromValue(nullptr));
    // QVariant would convert "yes" to true, and the number 1234 below to the text "1234". Both
    // rows fail unless the stored type itself is checked.
    QVariantMap badEmailFlag = minimal;
    badEmailFlag.insert("requiresEmail", "yes");
    QVariantMap badCaptcha = minimal;
    badCaptcha.insert("captchaCode", 1234);
    const QVariantMap step3{{"username", "neo"}, {"uid", qint64(10001)}};
    // toLongLong() would read 10001 from this text and from the real number below, yet both are
    // refused; the accepted row stores a qint64.
    const QVariantMap step3TextUid{{"username", "neo"}, {"uid", "10001"}};
    const QVariantMap step3DoubleUid{{"username", "neo"}, {"uid", 10001.0}};

    QTest::newRow("none") << QVariant() << false << false;
    QTest::newRow("not a map") << QVariant(QStringLiteral("neo")) << false << false;
    QTest::newRow("step 2 minimal") << QVariant(minimal) << true << false;
    QTest::newRow("step 2 full") << QVariant(full) << true << false;
    QTest::newRow("step 2 captcha values null") << QVariant(nullCaptcha) << true << false;
    QTest::newRow("email flag not a boolean") << QVariant(badEmailFlag) << false << false;
    QTest::newRow("captcha code not a text") << QVariant(badCaptcha) << false << false;
    QTest::newRow("step 3") << QVariant(step3) << false << true;
    QTest::newRow("step 3 uid as text") << QVariant(step3TextUid) << false << false;
    QTest::newRow("step 3 uid as real") << QVariant(step3DoubleUid) << false << false;
}

void TestRouteTable::registerExtras()
{
    QFETCH(QVariant, extra);
    QFETCH(bool, step2);
    QFETCH(bool, step3);
    // Both validators see every row, so an extra meant for step 2 must also be refused by step 3,
    // and the other way round.
    QCOMPARE(AppRoutes::isValidRegisterStep2Extra(extra), step2);
    QCOMPARE(AppRoutes::isValidRegisterStep3Extra(extra), step3);
}

void TestRouteTable::initialLocation_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<bool>("firstLaunch");
    QTest::addColumn<QString>("location");
    // The first launch outranks the saved session: with both true the result is "/welcome" and not
    // "/".
    QTest::newRow("first launch with a saved session") << true << true << "/welcome";
    QTest::newRow("saved session") << true << false << "/";
    QTest::newRow("nothing saved") << false << false << "/login";
}

void TestRouteTable::initialLocation()
{
    QFETCH(bool, loggedIn);
    QFETCH(bool, firstLaunch);
    QFETCH(QString, location);
    QCOMPARE(AppRoutes::initialLocation(loggedIn, firstLaunch), location);
}

void TestRouteTable::featureRedirects_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("switchOff");
    QTest::addColumn<QString>("expected");
    // Signed out without a saved session: what is not sent home goes to "/login".
    QTest::newRow("forum off") << "/forum/123"
                               << "forum"
                               << "/";
    QTest::newRow("announcement off") << "/announcement"
                                      << "announcement"
                                      << "/";
    QTest::newRow("private chat off") << "/chat/U5"
                                      << "privateChat"
                                      << "/";
    // The letter before the number picks the switch: U5 follows privateChat and G5 follows
    // groupChat. With private chat off, G5 passes the feature check and then meets the sign-in
    // check, hence "/login".
    QTest::newRow("private chat off, group room") << "/chat/G5"
                                                  << "privateChat"
                                                  << "/login";
    QTest::newRow("group chat off") << "/chat/G5"
                                    << "groupChat"
                                    << "/";
    QTest::newRow("all on, public page") << "/about"
                                         << ""
                                         << "";
}

void TestRouteTable::featureRedirects()
{
    QFETCH(QString, path);
    QFETCH(QString, switchOff);
    QFETCH(QString, expected);
    // Starts from the default flags and turns off at most one. An empty switchOff matches none of
    // the names and applies the defaults unchanged.
    OvFeatureFlags flags;
    if (switchOff == u"forum") flags.forum = false;
    if (switchOff == u"announcement") flags.announcement = false;
    if (switchOff == u"privateChat") flags.privateChat = false;
    if (switchOff == u"groupChat") flags.groupChat = false;
    FeatureFlags::instance().apply(flags);
    QCOMPARE(AppRoutes::topLevelRedirect(path).value_or(QString()), expected);
}

void TestRouteTable::pageArguments()
{
    // Takes the steps in the order pageFor() needs: the route and its parameters must be in the
    // state before the page is made from them. The two false values are the expanded and keepsList
    // settings that centredPages() varies.
    auto page = [](const QString& location, const QVariant& extra = {}) {
        RouteState state = RouteState::parse(location, extra);
        state.route = AppRoutes::match(state.path, &state.params);
        return AppRoutes::pageFor(state, false, false);
    };

    QCOMPARE(page("/call/10002").args.value("peerUid").toLongLong(), 10002);
    QCOMPARE(page("/tickets").args.value("staffQueue").toBool(), false);
    QCOMPARE(page("/admin/tickets").args.value("staffQueue").toBool(), true);
    QCOMPARE(page("/browser/history").args.value("mode").toString(), QStringLiteral("history"));
    QCOMPARE(page("/browser", QStringLiteral("https://example.org")).args.value("initialUrl").toString(),
             QStringLiteral("https://example.org"));
    // 42 could be converted to the text "42", but an extra that is not stored as text is left out
    // altogether.
    QVERIFY(!page("/browser", 42).args.contains("initialUrl"));

    // Optional extras of the wrong type count as absent.
    const auto registerPage = page("/register", QVariantMap{{"username", "neo"}, {"password", 7}});
    // A wrong type drops just that value: the password 7 is gone while the username beside it is
    // kept.
    QCOMPARE(registerPage.args.value("username").toString(), QStringLiteral("neo"));
    QVERIFY(!registerPage.args.contains("password"));
    const auto devices = page("/session-devices", QVariantMap{{"uid", "10001"}, {"username", "neo"}});
    QVERIFY(!devices.args.contains("uid"));
    QCOMPARE(devices.args.value("username").toString(), QStringLiteral("neo"));
    // Compares the QVariant itself and not toBool(): a missing key would give an invalid QVariant,
    // which differs from false, so the default must really be in the arguments.
    QCOMPARE(page("/register/step2", QVariantMap{{"username", "a"}, {"password", "b"}}).args.value("requiresEmail"),
             QVariant(false));

    // Arguments come from two sources: gid from the path, groupName from the extra. The text given
    // as initialData has the wrong type and is dropped.
    const auto group = page("/group/12", QVariantMap{{"groupName", "Readers"}, {"initialData", "oops"}});
    QCOMPARE(group.args.value("gid").toString(), QStringLiteral("12"));
    QCOMPARE(group.args.value("groupName").toString(), QStringLiteral("Readers"));
    QVERIFY(!group.args.contains("initialData"));

    ChatMessage message;
    message.id = QStringLiteral("m1");
    const auto forward = page("/forward", QVariant::fromValue(message));
    QVERIFY(!forward.centredText);
    QCOMPARE(forward.args.value("message").value<ChatMessage>().id, QStringLiteral("m1"));

    // Page keys decide reuse on the stack.
    QCOMPARE(page("/chat/U5").key, QStringLiteral("U5"));
    // The prefixes keep forum 3 apart from a room or post with the same number, and the post key
    // carries both ids, so post 8 of another forum gets a different key.
    QCOMPARE(page("/forum/3").key, QStringLiteral("forum-3"));
    QCOMPARE(page("/forum/3/post/8").key, QStringLiteral("post-3-8"));
    QCOMPARE(page("/forum/3").args.value("showPostPane").toBool(), false);
}

void TestRouteTable::centredPages()
{
    auto page = [](const QString& location, bool expanded, bool keepsList, const QVariant& extra = {}) {
        RouteState state = RouteState::parse(location, extra);
        state.route = AppRoutes::match(state.path, &state.params);
        return AppRoutes::pageFor(state, expanded, keepsList);
    };
    QCOMPARE(page("/call/abc", false, false).centredText.value_or(QString()), QStringLiteral("Invalid call request"));
    // Read as a real number, "1e3" would be 1000; here it must be refused just like "abc".
    QCOMPARE(page("/call/1e3", false, false).centredText.value_or(QString()), QStringLiteral("Invalid call request"));
    // An empty map is present but holds no ChatMessage, so the page shows the failure text in
    // place of a forward screen.
    QCOMPARE(page("/forward", false, false, QVariantMap()).centredText.value_or(QString()),
             QStringLiteral("Forward failed"));
    QCOMPARE(page("/chat", true, false).centredText.value_or(QString()),
             QStringLiteral("Select a chat to start talking"));
    QVERIFY(!page("/chat", false, false).centredText);
    // The forum placeholder follows keepsList, whereas the chat placeholder above follows
    // expanded; the next check swaps the two values to show that expanded alone does not bring it
    // up.
    QCOMPARE(page("/forum", false, true).centredText.value_or(QString()), QStringLiteral("Select a forum to view it"));
    QVERIFY(!page("/forum", true, false).centredText);
}

void TestRouteTable::sectionDirections()
{
    // Passed by address and updated by each call, so the steps below depend on their order. It
    // starts empty, and the first section then counts as forward.
    std::optional<int> last;
    struct Step {
        const char* path;
        bool forward;
        std::optional<int> lastAfter;
    };
    // Traced: "/admin" sets 5, "/admin/pending-forums" has its own index 6 and goes forward, and
    // back to "/admin" is 5 < 6, so backward. "/account" is 4, again backward. "/admin/tickets"
    // takes the 5 of "/admin", and 5 > 4 is forward.
    const Step steps[] = {
        {"/admin", true, 5},         {"/admin/pending-forums", true, 6}, {"/admin", false, 5}, {"/account", false, 4},
        {"/chat/U5", true, 4},       // a sub-page: no transition, index unchanged
        {"/admin/tickets", true, 5}, // begins with "/admin/"
        {"/unlisted", false, 5},     // not in the order: backward after any section, index kept
    };
    for (const Step& step : steps) {
        const PageTransition t = AppRoutes::sectionTransition(QString::fromLatin1(step.path), &last, true);
        QVERIFY2(t.forward == step.forward, step.path);
        QVERIFY2(last == step.lastAfter, step.path);
    }
    // The same function answers for sub-pages: "/forum/2" gets no transition at all, while the
    // section "/announcement" below gets 500 ms each way.
    const PageTransition sub = AppRoutes::sectionTransition(QStringLiteral("/forum/2"), &last, true);
    QCOMPARE(sub.kind, RouteTransitionKind::none);
    const PageTransition section = AppRoutes::sectionTransition(QStringLiteral("/announcement"), &last, true);
    QCOMPARE(section.enterMs, 500);
    QCOMPARE(section.exitMs, 500);
    // With the last argument false the change is immediate, even though the path is an ordinary
    // section.
    QCOMPARE(AppRoutes::sectionTransition(QStringLiteral("/account"), &last, false).enterMs, 0);
}

void TestRouteTable::roomAndPlainTransitions()
{
    // The first argument picks the wide or narrow timing and the second turns the animation on. In
    // both layouts leaving is shorter than entering: 240 against 260 ms, and 260 against 300 ms.
    const PageTransition expanded = AppRoutes::roomTransition(true, true);
    QCOMPARE(expanded.enterMs, 260);
    QCOMPARE(expanded.exitMs, 240);
    const PageTransition narrow = AppRoutes::roomTransition(false, true);
    QCOMPARE(narrow.enterMs, 300);
    QCOMPARE(narrow.exitMs, 260);
    QCOMPARE(AppRoutes::roomTransition(false, false).kind, RouteTransitionKind::none);

    RouteState chat = RouteState::parse(QStringLiteral("/chat"));
    // The state gets its route before pageTransition() sees it, as in the page helpers above. No
    // parameter map is passed, since "/chat" has no parameters.
    chat.route = AppRoutes::match(chat.path);
    QCOMPARE(AppRoutes::pageTransition(chat, false, true).enterMs, 0);
}

// The .moc file included next is needed because the Q_OBJECT class is declared in a source file
// and not in a header; without it the class's meta-object code would be missing at link time.
ORVANE_TEST_GUILESS_MAIN(TestRouteTable)
#include "tst_shell_route_table.moc"
