// The first start and the account page over the composed program: a fresh
// profile opens at the welcome page, answers the update question, signs in
// through the sign-in screen and reaches the chat list; the account section,
// reached on the rail, shows the profile and signs out (the server hears
// "/auth/logout") back to the sign-in screen. The frames of the welcome page,
// the update question and the account page are saved in English and Chinese
// when ORVANE_SHOT_DIR is set.
#include "support/login_test_fixture.h"
#include "support/scenario_app.h"
#include "support/session_test_fixture.h"
#include "support/signed_in_session.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/account/account_profile_card.h"
#include "features/account/account_screen.h"
#include "features/app_composition.h"
#include "features/conversation/chat_list_screen.h"
#include "features/login/login_screen.h"
#include "features/login/update_setup_screen.h"
#include "features/login/welcome_screen.h"
#include "features/main/main_screen.h"
#include "features/main/main_section_nav.h"
#include "features/people/account_name_widget.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "ui/kit_button.h"
#include "ui/setting_nav_tile.h"

#include <QDir>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

const QString kKeyPromptTitle =
    QStringLiteral("This appears to be your first connection to this server. Save the RSA encryption key?");

void save(OrvaneApp& app, const QString& name)
{
    const QString dir = qEnvironmentVariable("ORVANE_SHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    QVERIFY(app.grab().toImage().save(QDir(dir).filePath(name + QStringLiteral(".png"))));
}

// The first-start state of a profile that has never been used.
void forgetFirstStart()
{
    auto& settings = SettingsService::instance();
    for (const char* key : {"isFirstLaunch", "appUpdateSetupHandled", "appUpdateAutoCheckEnabled"})
        settings.remove(QString::fromLatin1(key));
}

std::unique_ptr<OrvaneApp> openApp(bool firstLaunch, bool loggedIn)
{
    OrvaneAppConfig config;
    config.isFirstLaunch = firstLaunch;
    config.isLoggedIn = loggedIn;
    auto app = std::make_unique<OrvaneApp>(config);
    app->resize(1100, 760);
    app->show();
    if (!QTest::qWaitForWindowExposed(app.get())) return nullptr;
    return app;
}

} // namespace

class TestAccountRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void freshProfileReachesTheChatListAndSignsOut();
    void unansweredUpdateQuestionComesOnTopOnce();
    void frames_data();
    void frames();
};

void TestAccountRoad::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    composeApplication();
}

void TestAccountRoad::freshProfileReachesTheChatListAndSignsOut()
{
    SessionFixture f;
    QVERIFY(f.start());
    forgetFirstStart();
    SettingsService::instance().setValue(QStringLiteral("language"), QStringLiteral("en"));
    // As the start-up computes it for a profile without the preference.
    const bool firstLaunch = SettingsService::instance().getValue(QStringLiteral("isFirstLaunch"), true);
    QVERIFY(firstLaunch);
    std::unique_ptr<OrvaneApp> app = openApp(firstLaunch, AuthState::instance().hasSavedSession());
    QVERIFY(app);

    WelcomeScreen* welcome = nullptr;
    TRY_VERIFY_IN_ORDER((welcome = scenario::shownIn<WelcomeScreen>(*app)) != nullptr);
    QCOMPARE(app->router()->currentPath(), QStringLiteral("/welcome"));
    QTest::mouseClick(welcome->getStartedButton(), Qt::LeftButton);

    UpdateSetupScreen* setup = nullptr;
    TRY_VERIFY_IN_ORDER((setup = scenario::shownIn<UpdateSetupScreen>(*app)) != nullptr);
    QTest::mouseClick(setup->continueButton(), Qt::LeftButton);
    QVERIFY(SettingsService::instance().getValue(QStringLiteral("appUpdateSetupHandled"), false));

    LoginScreen* login = nullptr;
    TRY_VERIFY_IN_ORDER((login = scenario::shownIn<LoginScreen>(*app)) != nullptr);
    login->usernameField()->setText(QStringLiteral("alice"));
    login->passwordField()->setText(QString::fromLatin1(SessionFixture::kAlicePassword));
    QTest::mouseClick(login->loginButton(), Qt::LeftButton);
    OrvaneAlertDialog* firstConnect = nullptr;
    TRY_VERIFY_IN_ORDER((firstConnect = findAlert(kKeyPromptTitle)) != nullptr);
    alertButton(firstConnect, QStringLiteral("Save Key"))->click();
    TRY_VERIFY_IN_ORDER(app->router()->isShellShown());
    TRY_VERIFY_IN_ORDER(scenario::shownIn<ChatListScreen>(*app) != nullptr);
    QCOMPARE(app->router()->currentPath(), QStringLiteral("/chat"));
    // The first start is over: the next start opens at sign-in or the chat list.
    QCOMPARE(SettingsService::instance().getValue(QStringLiteral("isFirstLaunch"), true), false);

    QVERIFY(scenario::tapSection(*app, QStringLiteral("/account")));
    AccountScreen* account = nullptr;
    TRY_VERIFY_IN_ORDER((account = scenario::shownIn<AccountScreen>(*app)) != nullptr);
    QCOMPARE(app->router()->currentPath(), QStringLiteral("/account"));
    QCOMPARE(account->profileCard()->nameLabel()->text(), QStringLiteral("alice"));

    QTest::mouseClick(account->menuRow(QStringLiteral("accountLogout")), Qt::LeftButton);
    OrvaneAlertDialog* confirm = nullptr;
    TRY_VERIFY_IN_ORDER((confirm = findAlert(QStringLiteral("Logout"))) != nullptr);
    alertButton(confirm, QStringLiteral("Logout"))->click();
    TRY_VERIFY_IN_ORDER(scenario::shownIn<LoginScreen>(*app) != nullptr);
    QCOMPARE(app->router()->currentPath(), QStringLiteral("/login"));
    QVERIFY(!AuthState::instance().isSignedIn());
    TRY_COMPARE_IN_ORDER(f.server().requestCount(QStringLiteral("/auth/logout")), 1);
}

// A signed-in user who never answered the update question (an older profile)
// gets it on top of the chat list at start; "Skip" returns there, and the next
// start does not ask again.
void TestAccountRoad::unansweredUpdateQuestionComesOnTopOnce()
{
    SessionFixture f;
    QVERIFY(f.start());
    forgetFirstStart();
    SettingsService::instance().setValue(QStringLiteral("isFirstLaunch"), false);
    SettingsService::instance().setValue(QStringLiteral("language"), QStringLiteral("en"));
    QVERIFY(f.signIn() == std::nullopt);
    {
        std::unique_ptr<OrvaneApp> app = openApp(false, true);
        QVERIFY(app);
        UpdateSetupScreen* setup = nullptr;
        TRY_VERIFY_IN_ORDER((setup = scenario::shownIn<UpdateSetupScreen>(*app)) != nullptr);
        QCOMPARE(app->router()->currentPath(), QStringLiteral("/updates/setup"));
        QTest::mouseClick(setup->skipButton(), Qt::LeftButton);
        TRY_VERIFY_IN_ORDER(scenario::shownIn<ChatListScreen>(*app) != nullptr);
        QCOMPARE(app->router()->currentPath(), QStringLiteral("/chat"));
        QVERIFY(SettingsService::instance().getValue(QStringLiteral("appUpdateSetupHandled"), false));
        // Skip answers the question without changing the switch.
        QVERIFY(SettingsService::instance().getValue(QStringLiteral("appUpdateAutoCheckEnabled"), true));
    }
    std::unique_ptr<OrvaneApp> app = openApp(false, true);
    QVERIFY(app);
    TRY_VERIFY_IN_ORDER(scenario::shownIn<ChatListScreen>(*app) != nullptr);
    QTest::qWait(300);
    QVERIFY(scenario::shownIn<UpdateSetupScreen>(*app) == nullptr);
    QCOMPARE(app->router()->currentPath(), QStringLiteral("/chat"));
}

void TestAccountRoad::frames_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("en") << "en";
    QTest::newRow("zh") << "zh";
}

void TestAccountRoad::frames()
{
    QFETCH(QString, language);
    SessionFixture f;
    QVERIFY(f.start());
    forgetFirstStart();
    SettingsService::instance().setValue(QStringLiteral("language"), language);
    {
        std::unique_ptr<OrvaneApp> app = openApp(true, false);
        QVERIFY(app);
        WelcomeScreen* welcome = nullptr;
        TRY_VERIFY_IN_ORDER((welcome = scenario::shownIn<WelcomeScreen>(*app)) != nullptr);
        QTest::qWait(400);
        save(*app, QStringLiteral("welcome-") + language);
        QTest::mouseClick(welcome->getStartedButton(), Qt::LeftButton);
        TRY_VERIFY_IN_ORDER(scenario::shownIn<UpdateSetupScreen>(*app) != nullptr);
        QTest::qWait(400);
        save(*app, QStringLiteral("update-setup-") + language);
    }

    QVERIFY(f.signIn() == std::nullopt);
    // A signature, so the card shows everything it holds.
    QCoro::waitFor(OvApiClient::instance().users().changeSign(
        *AuthState::instance().uid(), AuthState::instance().password().value_or(QString()),
        language == u"zh" ? QStringLiteral("今天也要好好喝茶") : QStringLiteral("Tea at five, always")));
    SettingsService::instance().setValue(QStringLiteral("appUpdateSetupHandled"), true);
    SettingsService::instance().setValue(QStringLiteral("appUpdateAutoCheckEnabled"), false);
    std::unique_ptr<OrvaneApp> app = openApp(false, true);
    QVERIFY(app);
    TRY_VERIFY_IN_ORDER(app->router()->isShellShown());
    QVERIFY(scenario::tapSection(*app, QStringLiteral("/account")));
    AccountScreen* account = nullptr;
    TRY_VERIFY_IN_ORDER((account = scenario::shownIn<AccountScreen>(*app)) != nullptr);
    TRY_VERIFY_IN_ORDER(account->profileCard()->signatureEditor() != nullptr);
    // The signed-in session's feed starts empty: its first load is in before the badge is read.
    const MainScreen* main = app->findChild<MainScreen*>();
    QVERIFY(main);
    TRY_VERIFY_IN_ORDER(firstFeedLoadDone(main->sessions()));
    QTest::qWait(900); // the section transition and the quiet refresh
    save(*app, QStringLiteral("account-") + language);
    // The lower half: notifications with their badge, About and Logout.
    for (QScrollArea* scroll : account->findChildren<QScrollArea*>()) {
        if (scroll->isVisible()) scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    }
    QTest::qWait(100);
    save(*app, QStringLiteral("account-menu-") + language);
    SettingNavTile* notifications = account->menuRow(QStringLiteral("accountMenuNotifications"));
    QVERIFY(notifications);
    const QString badge = AccountScreen::badgeText(account->unreadCount(), QStringLiteral("99+"));
    auto* pill = notifications->findChild<QLabel*>(QStringLiteral("accountNotificationBadge"));
    QCOMPARE(pill != nullptr, !badge.isEmpty());
    if (pill) QCOMPARE(pill->text(), badge);
    QTest::mouseClick(account->menuRow(QStringLiteral("accountLogout")), Qt::LeftButton);
    QTest::qWait(400);
    save(*app, QStringLiteral("account-logout-") + language);
    for (OrvaneAlertDialog* dialog : findEverywhere<OrvaneAlertDialog>()) {
        if (dialog->isVisible() && !dialog->actionButtons().isEmpty()) dialog->actionButtons().first()->click();
    }
    TRY_VERIFY_IN_ORDER(findEverywhere<OrvaneAlertDialog>().isEmpty() ||
                        !findEverywhere<OrvaneAlertDialog>().first()->isVisible());
    QVERIFY(AuthState::instance().isSignedIn());
    SettingsService::instance().setValue(QStringLiteral("language"), QStringLiteral("en"));
}

ORVANE_TEST_MAIN(TestAccountRoad)
#include "tst_features_account_road.moc"
