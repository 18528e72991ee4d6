// The password and devices road over the composed program: from the sign-in
// screen a forgotten password is reset with the mailed code and used to sign
// in; the password is changed on its page, and after signing out only the new
// one signs in; the devices page, opened from the account page, removes the
// other device after confirmation. The frames of the three pages are saved in
// English and Chinese when ORVANE_SHOT_DIR is set.
#include "support/login_test_fixture.h"
#include "support/scenario_app.h"
#include "support/session_test_fixture.h"
#include "support/test_registry.h"

#include "api/ov_device_fields_source.h"
#include "base/app_localizations.h"
#include "features/account/account_screen.h"
#include "features/account/change_password_screen.h"
#include "features/account/forgot_password_screen.h"
#include "features/account/session_devices_screen.h"
#include "features/app_composition.h"
#include "features/login/login_screen.h"
#include "features/main/main_screen.h"
#include "features/main/main_section_nav.h"
#include "route_families.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "support/ui_probes.h"
#include "ui/form_field.h"
#include "ui/kit_button.h"
#include "ui/setting_nav_tile.h"

#include <QDir>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QTabBar>
#include <QTest>

namespace {

// Drives the composed program through its own widgets against a test server, and checks results
// both on screen and in the server's data. The helpers prepare the settings and window, sign in
// through the login screen, and add a second device for dora by calling the account endpoint
// directly. The long test is one chain in which each password depends on the step before it. The
// frames test skips the login form, signs in through AuthState and only visits pages to save them.
// Settings, snackbars, sign-in state and the device fields source are process-wide singletons, so
// both tests set what they need before creating the window.
const QString kFirstKeyTitle =
    QStringLiteral("This appears to be your first connection to this server. Save the RSA encryption key?");
// The account is created with this address, and the reset code is later looked up under it, so the
// form and the server must use the same value.
const QString kDoraEmail = QStringLiteral("dora@example.org");
const QString kFirstPassword = QStringLiteral("first-pass");

// Does nothing when the variable is unset. QVERIFY returns only from this helper, so after a
// failed save the calling test records the failure but runs on to its next line.
void saveShot(OrvaneApp& app, const QString& name)
{
    const QString dir = qEnvironmentVariable("ORVANE_SHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    QVERIFY(app.grab().toImage().save(QDir(dir).filePath(name + QStringLiteral(".png"))));
}

using uiprobe::snackbar;

// The settings are written before OrvaneApp is constructed. loggedIn only fills the config and
// signs nobody in: a caller passing true must have signed in through AuthState first. QVERIFY
// cannot be used in a function that returns a value, so a window that is never exposed gives
// nullptr, which callers have to check.
std::unique_ptr<OrvaneApp> openAppSignedIn(bool loggedIn)
{
    auto& settings = SettingsService::instance();
    settings.setValue(QStringLiteral("isFirstLaunch"), false);
    settings.setValue(QStringLiteral("appUpdateSetupHandled"), true);
    settings.setValue(QStringLiteral("appUpdateAutoCheckEnabled"), false);
    OrvaneAppConfig config;
    config.isFirstLaunch = false;
    config.isLoggedIn = loggedIn;
    auto app = std::make_unique<OrvaneApp>(config);
    app->resize(1100, 760);
    app->show();
    if (!QTest::qWaitForWindowExposed(app.get())) return nullptr;
    return app;
}

using uiprobe::typeInto;

// Signs in through the sign-in screen, saving the server's key when asked.
void signInThroughTheScreen(OrvaneApp& app, const QString& password)
{
    LoginScreen* login = nullptr;
    // The assignment inside the condition leaves login pointing at the screen that ended the wait.
    TRY_VERIFY_IN_ORDER((login = scenario::shownIn<LoginScreen>(app)) != nullptr);
    login->usernameField()->setText(QStringLiteral("dora"));
    login->passwordField()->setText(password);
    QTest::mouseClick(login->loginButton(), Qt::LeftButton);
    // Either outcome ends this wait, because the key question comes up only on a first connection.
    // Waiting for the shell alone would hang behind the open dialog. Without a dialog the last
    // wait below passes at once.
    TRY_VERIFY_IN_ORDER(app.router()->isShellShown() || findAlert(kFirstKeyTitle));
    if (OrvaneAlertDialog* firstConnect = findAlert(kFirstKeyTitle))
        alertButton(firstConnect, QStringLiteral("Save Key"))->click();
    TRY_VERIFY_IN_ORDER(app.router()->isShellShown());
}

// A fixed device identity that differs from the program's own, so the server lists a separate
// device. The test finds its row by this exact title.
class DoraPhone : public OvDeviceFieldsSource
{
public:
    OvDeviceFields deviceFields() override { return {QStringLiteral("phone-7"), QStringLiteral("Dora's phone"), 5}; }
};

// A second sign-in of dora on her phone; its token.
QString signInOnThePhone(qint64 uid, const QString& password)
{
    // The source is registered as a pointer to this local object, so the login has to finish, and
    // the source has to be put back, before the function returns.
    DoraPhone phone;
    OvAccountEndpoints::setDeviceFieldsSource(&phone);
    const OvLoginResult result = QCoro::waitFor(OvApiClient::instance().accounts().login(uid, password, false));
    // Puts the program's own identity back. Without this the global pointer would outlive the
    // phone object, and later sign-ins would read from a destroyed source.
    OvAccountEndpoints::setDeviceFieldsSource(&DeviceIdentityService::instance());
    // A sign-in that yields no token becomes an empty string, which the caller can test for.
    return result.token.value_or(QString());
}

} // namespace

// Holds no members: each test builds its own fixture and window as locals, so accounts and windows
// are not carried from one to the next. Qt Test runs initTestCase first and calls frames once for
// each row of frames_data.
class TestPasswordRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void resetChangeAndRemoveTheOtherDevice();
    void frames_data();
    void frames();
};

void TestPasswordRoad::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    // Dialogs, buttons and snackbars are looked up by their English text.
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    composeApplication();
}

// The password goes from first-pass to second-pass by the reset, then to third-pass on the change
// page. Later sign-ins use the newest one, so the steps cannot be reordered.
void TestPasswordRoad::resetChangeAndRemoveTheOtherDevice()
{
    SessionFixture f;
    QVERIFY(f.start());
    const qint64 dora = f.server().addUser(QStringLiteral("dora"), kFirstPassword, QStringLiteral("user"), kDoraEmail);
    QVERIFY(dora > 0);
    SettingsService::instance().setValue(QStringLiteral("language"), QStringLiteral("en"));
    // Declared after the fixture and therefore destroyed before it, so the server is still there
    // while the window closes.
    std::unique_ptr<OrvaneApp> app = openAppSignedIn(false);
    QVERIFY(app);

    // Forgotten: the sign-in screen leads to the reset page.
    LoginScreen* login = nullptr;
    TRY_VERIFY_IN_ORDER((login = scenario::shownIn<LoginScreen>(*app)) != nullptr);
    QTest::mouseClick(login->forgotButton(), Qt::LeftButton);
    ForgotPasswordScreen* reset = nullptr;
    TRY_VERIFY_IN_ORDER((reset = scenario::shownIn<ForgotPasswordScreen>(*app)) != nullptr);
    QCOMPARE(app->router()->currentPath(), QStringLiteral("/forgot-password"));
    // A click needs the button to be really on screen, and finding the page does not yet prove
    // that.
    TRY_VERIFY_IN_ORDER(!reset->sendButton()->visibleRegion().isEmpty());
    typeInto(reset->emailField(), kDoraEmail);
    QTest::mouseClick(reset->sendButton(), Qt::LeftButton);
    // The first request to the server may raise the key question before the code is sent. It has
    // to be answered for the sending to go on.
    TRY_VERIFY_IN_ORDER(reset->codeSent() || findAlert(kFirstKeyTitle));
    if (OrvaneAlertDialog* firstConnect = findAlert(kFirstKeyTitle))
        alertButton(firstConnect, QStringLiteral("Save Key"))->click();
    TRY_COMPARE_IN_ORDER(snackbar(), QStringLiteral("Verification code sent. Check your email."));
    // Compared at once, not polled: the countdown starts at 60, so a pause added before this line
    // could let it show a lower number.
    QCOMPARE(reset->sendButton()->text(), QStringLiteral("Resend (60)"));
    const QString mailed = ovtest::passwordResetCodeFor(f.server(), kDoraEmail);
    QCOMPARE(mailed.size(), 6);
    typeInto(reset->codeField(), mailed);
    typeInto(reset->newPasswordField(), QStringLiteral("second-pass"));
    typeInto(reset->confirmationField(), QStringLiteral("second-pass"));
    QTest::mouseClick(reset->submitButton()->button(), Qt::LeftButton);
    TRY_COMPARE_IN_ORDER(snackbar(), QStringLiteral("Password reset successfully"));
    TRY_COMPARE_IN_ORDER(app->router()->currentPath(), QStringLiteral("/login"));

    // The old password no longer signs in; the reset one does.
    QVERIFY(!f.server().data().checkPassword(dora, kFirstPassword));
    signInThroughTheScreen(*app, QStringLiteral("second-pass"));
    QCOMPARE(AuthState::instance().uid(), std::optional<qint64>(dora));

    // Changed on its page (the profile editor will lead there; here by the route).
    QVERIFY(scenario::tapSection(*app, QStringLiteral("/account")));
    TRY_VERIFY_IN_ORDER(scenario::shownIn<AccountScreen>(*app) != nullptr);
    // Pushed on top of the account page, which is why a successful change ends on /account below,
    // while the reset ends on /login. The task is held but not awaited, since the test has to work
    // the page while it is open.
    QCoro::Task<QVariant> pushed = app->router()->push(QStringLiteral("/change-password"));
    Q_UNUSED(pushed)
    ChangePasswordScreen* change = nullptr;
    TRY_VERIFY_IN_ORDER((change = scenario::shownIn<ChangePasswordScreen>(*app)) != nullptr);
    TRY_VERIFY_IN_ORDER(!change->submitButton()->button()->visibleRegion().isEmpty());
    typeInto(change->currentField(), QStringLiteral("second-pass"));
    typeInto(change->newPasswordField(), QStringLiteral("third-pass"));
    typeInto(change->confirmationField(), QStringLiteral("third-pass"));
    QTest::mouseClick(change->submitButton()->button(), Qt::LeftButton);
    TRY_COMPARE_IN_ORDER(snackbar(), QStringLiteral("Password changed"));
    TRY_COMPARE_IN_ORDER(app->router()->currentPath(), QStringLiteral("/account"));

    // Signed out, the new password signs in again.
    AccountScreen* account = nullptr;
    TRY_VERIFY_IN_ORDER((account = scenario::shownIn<AccountScreen>(*app)) != nullptr);
    QTest::mouseClick(account->menuRow(QStringLiteral("accountLogout")), Qt::LeftButton);
    OrvaneAlertDialog* confirm = nullptr;
    TRY_VERIFY_IN_ORDER((confirm = findAlert(QStringLiteral("Logout"))) != nullptr);
    alertButton(confirm, QStringLiteral("Logout"))->click();
    TRY_VERIFY_IN_ORDER(scenario::shownIn<LoginScreen>(*app) != nullptr);
    QVERIFY(!AuthState::instance().isSignedIn());
    QVERIFY(!f.server().data().checkPassword(dora, QStringLiteral("second-pass")));
    signInThroughTheScreen(*app, QStringLiteral("third-pass"));

    // Her phone signs in as well; the devices page removes it.
    const QString phoneToken = signInOnThePhone(dora, QStringLiteral("third-pass"));
    QVERIFY(!phoneToken.isEmpty());
    QVERIFY(scenario::tapSection(*app, QStringLiteral("/account")));
    // Looked up again, because the earlier pointer dates from before the sign-out.
    TRY_VERIFY_IN_ORDER((account = scenario::shownIn<AccountScreen>(*app)) != nullptr);
    QTest::mouseClick(account->menuRow(QStringLiteral("accountMenuSessions")), Qt::LeftButton);
    SessionDevicesScreen* devices = nullptr;
    TRY_VERIFY_IN_ORDER((devices = scenario::shownIn<SessionDevicesScreen>(*app)) != nullptr);
    TRY_VERIFY_IN_ORDER(!devices->isLoading());
    // One row for this program and one for the phone. The program signed in twice, with
    // second-pass and then third-pass, yet still counts as one device.
    QCOMPARE(devices->rows(SessionDevicesScreen::devicesTab).size(), 2);
    QWidget* phoneRow = nullptr;
    // Picks the row by title, so the order of the list does not matter. With no match phoneRow
    // stays null and the check below fails.
    for (QWidget* row : devices->rows(SessionDevicesScreen::devicesTab)) {
        auto* title = row->findChild<QLabel*>(QStringLiteral("sessionDeviceTitle"));
        if (title && title->text() == u"Dora's phone") phoneRow = row;
    }
    QVERIFY(phoneRow);
    QTest::mouseClick(SessionDevicesScreen::removeButtonOf(phoneRow), Qt::LeftButton);
    OrvaneAlertDialog* remove = nullptr;
    TRY_VERIFY_IN_ORDER((remove = findAlert(QStringLiteral("Remove device?"))) != nullptr);
    alertButton(remove, QStringLiteral("Remove device"))->click();
    TRY_COMPARE_IN_ORDER(snackbar(), QStringLiteral("Device removed"));
    // The rows are fetched anew on each try, and the loading flag must be down too, so a
    // half-reloaded list does not count.
    TRY_VERIFY_IN_ORDER(!devices->isLoading() && devices->rows(SessionDevicesScreen::devicesTab).size() == 1);
    // Proves that the phone's session ended on the server and not just that its row went away. The
    // next check shows that the program's own session survived.
    QVERIFY(f.server().tokens().lookup(phoneToken).state != ovtest::TokenStore::State::Valid);
    QVERIFY(AuthState::instance().isSignedIn());

    // Back (Esc) returns to the account page.
    QTest::keyClick(devices, Qt::Key_Escape);
    TRY_COMPARE_IN_ORDER(app->router()->currentPath(), QStringLiteral("/account"));
}

void TestPasswordRoad::frames_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("en") << "en";
    QTest::newRow("zh") << "zh";
}

void TestPasswordRoad::frames()
{
    QFETCH(QString, language);
    SessionFixture f;
    QVERIFY(f.start());
    // The snackbar service outlives a run, so a message left by an earlier test could otherwise
    // appear in the frames.
    OrvaneSnackbarService::instance().resetForTests();
    const qint64 dora = f.server().addUser(QStringLiteral("dora"), kFirstPassword, QStringLiteral("user"), kDoraEmail);
    SettingsService::instance().setValue(QStringLiteral("language"), language);
    // login returns an error or nothing, so nullopt means success.
    QCOMPARE(QCoro::waitFor(AuthState::instance().login(QStringLiteral("dora"), kFirstPassword)), std::nullopt);
    // Gives the devices page a second entry to show. The token is not needed here.
    signInOnThePhone(dora, kFirstPassword);
    std::unique_ptr<OrvaneApp> app = openAppSignedIn(true);
    QVERIFY(app);
    TRY_VERIFY_IN_ORDER(app->router()->isShellShown());

    QCoro::Task<QVariant> devicesPage = app->router()->push(QStringLiteral("/session-devices"));
    Q_UNUSED(devicesPage)
    SessionDevicesScreen* devices = nullptr;
    TRY_VERIFY_IN_ORDER((devices = scenario::shownIn<SessionDevicesScreen>(*app)) != nullptr && !devices->isLoading());
    QTest::qWait(400);
    saveShot(*app, QStringLiteral("session-devices-") + language);
    devices->tabBar()->setCurrentIndex(SessionDevicesScreen::sessionsTab);
    QTest::qWait(200);
    saveShot(*app, QStringLiteral("session-devices-sessions-") + language);
    // Each page is closed before the next is pushed, so they do not pile up. The check also fails
    // if there was nothing to close.
    QVERIFY(app->router()->pop());

    QCoro::Task<QVariant> changePage = app->router()->push(QStringLiteral("/change-password"));
    Q_UNUSED(changePage)
    ChangePasswordScreen* change = nullptr;
    TRY_VERIFY_IN_ORDER((change = scenario::shownIn<ChangePasswordScreen>(*app)) != nullptr);
    QTest::qWait(400);
    QTest::mouseClick(change->submitButton()->button(), Qt::LeftButton); // the field errors
    saveShot(*app, QStringLiteral("change-password-") + language);
    QVERIFY(app->router()->pop());

    QCoro::Task<QVariant> resetPage = app->router()->push(QStringLiteral("/forgot-password"));
    Q_UNUSED(resetPage)
    ForgotPasswordScreen* reset = nullptr;
    TRY_VERIFY_IN_ORDER((reset = scenario::shownIn<ForgotPasswordScreen>(*app)) != nullptr);
    QTest::qWait(400);
    typeInto(reset->emailField(), kDoraEmail);
    QTest::mouseClick(reset->sendButton(), Qt::LeftButton);
    // The countdown is the sign that the code was sent in both languages, whereas the snackbar
    // text changes with the language.
    TRY_VERIFY_IN_ORDER(reset->countdown() > 0);
    saveShot(*app, QStringLiteral("forgot-password-") + language);
    // The settings outlive this run, so the Chinese row must not leave its language behind.
    SettingsService::instance().setValue(QStringLiteral("language"), QStringLiteral("en"));
}

ORVANE_TEST_MAIN(TestPasswordRoad)
#include "tst_features_password_road.moc"
