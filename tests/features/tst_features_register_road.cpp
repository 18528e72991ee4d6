// The registration road over the composed program: from the sign-in page's
// "Register" through a refused and an accepted picture captcha, the e-mail
// step and the activation code (one that starts with 0) to the success page,
// back to sign-in, which the registration pages no longer lie under, and a
// sign-in as the new user. Frames of every step in English and Chinese.
#include "support/session_test_fixture.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/app_composition.h"
#include "features/login/login_screen.h"
#include "features/login/register_form_field.h"
#include "features/login/register_screen.h"
#include "features/login/register_step2_screen.h"
#include "features/login/register_step3_screen.h"
#include "features/login/register_success_screen.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "support/login_test_fixture.h"
#include "support/scenario_app.h"
#include "support/screenshot.h"
#include "ui/kit_button.h"

#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QTest>

namespace {

// With no snackbar up this gives an empty string, so a comparison with an expected text fails with
// a readable message.
QString snackbarMessage()
{
    return OrvaneSnackbarService::instance().message().value_or(QString());
}

// Clears the field first, so a second call replaces the old text instead of adding to it. Sending
// key events takes the path of real typing, which setText() would bypass.
void typeInto(RegisterFormField* field, const QString& text)
{
    field->lineEdit()->setFocus();
    field->lineEdit()->clear();
    QTest::keyClicks(field->lineEdit(), text);
}

} // namespace

// The whole road is one data-driven test that runs once per language. Each run has its own server
// fixture and window, while the composition made in initTestCase() and the singleton services are
// shared by both. The steps cannot be reordered: every page is reached through the one before it,
// and the captcha and activation code are read from or set on the server between clicks.
class TestRegisterRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
        AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
        composeApplication();
    }

    // The value picks the language and also goes into the user name and the frame names, so the
    // runs register "neoen" and "neozh" and save separate frames.
    void registerActivateAndSignIn_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("zh") << "zh";
    }

    void registerActivateAndSignIn()
    {
        QFETCH(QString, language);
        // Expected texts come from the localization table, so the same assertions hold in both
        // runs.
        const AppLocalizations& l10n =
            AppLocalizations::forKind(language == u"zh" ? AppLocalizations::Kind::Zh : AppLocalizations::Kind::En);
        const QString shot = QStringLiteral("register-%1-").arg(language);
        SessionFixture f;
        QVERIFY(f.start());
        // Both switches are set before the window exists, so that the app finds them in the server
        // info: the first asks for a picture captcha, the second for activation by e-mail.
        f.server().info()["captcha"] = true;
        f.server().info()["email_activate"] = true;
        // Written before the window is built, so that its pages come up in this language.
        SettingsService::instance().setValue(QStringLiteral("language"), language);
        scenario::quietFirstRunPrompts();
        OrvaneAppConfig config;
        config.isFirstLaunch = false;
        // Created after the fixture and therefore destroyed before it, while the server still
        // exists.
        auto app = std::make_unique<OrvaneApp>(config);
        app->resize(1000, 800);
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));

        LoginScreen* login = nullptr;
        // The page and its button are awaited together, as the button may become visible later
        // than the page.
        TRY_VERIFY_IN_ORDER((login = scenario::shownIn<LoginScreen>(*app)) != nullptr &&
                            login->registerButton()->isVisible());
        QTest::mouseClick(login->registerButton(), Qt::LeftButton);
        RegisterScreen* step1 = nullptr;
        // The captcha is loaded apart from the page. Its stamp is read below, so the test must not
        // go on before it is there.
        TRY_VERIFY_IN_ORDER((step1 = scenario::shownIn<RegisterScreen>(*app)) != nullptr &&
                            step1->captcha().has_value());
        QCOMPARE(app->router()->currentPath(), QStringLiteral("/register"));
        QTest::qWait(400); // the page transition
        ovtest::saveShot(*app, shot + QStringLiteral("1-step-one"));

        // Nothing typed: every rule speaks.
        QTest::mouseClick(step1->nextButton(), Qt::LeftButton);
        QCOMPARE(step1->usernameField()->errorText(), l10n.registerUsernameEmpty());
        QCOMPARE(step1->captchaField()->errorText(), l10n.registerCaptchaEmpty());
        QTest::qWait(200); // the relayout under the messages
        ovtest::saveShot(*app, shot + QStringLiteral("2-step-one-rules"));

        const QString name = QStringLiteral("neo") + language;
        typeInto(step1->usernameField(), name);
        typeInto(step1->passwordField(), QStringLiteral("follow-the-rabbit"));
        typeInto(step1->confirmField(), QStringLiteral("follow-the-rabbit"));
        // The stamp identifies the picture. The server gives the right answer for it, and a
        // changed stamp later shows that a new picture came.
        const QString firstStamp = step1->captcha()->stamp;
        QString wrong = f.server().captchaAnswer(firstStamp);
        // Moves the first digit up by one, wrapping at ten: 7 becomes 8 and 9 becomes 0. The
        // answer keeps its length and form but is certain to be wrong.
        wrong[0] = QChar(u'0' + (wrong.at(0).digitValue() + 1) % 10);
        typeInto(step1->captchaField(), wrong);
        // A wrong answer does not hold the user on step one. It goes along to step two and is
        // refused when that page is submitted.
        QTest::mouseClick(step1->nextButton(), Qt::LeftButton);

        RegisterStep2Screen* step2 = nullptr;
        TRY_VERIFY_IN_ORDER((step2 = scenario::shownIn<RegisterStep2Screen>(*app)) != nullptr);
        typeInto(step2->emailField(), name + QStringLiteral("@zion.org"));
        QTest::qWait(400);
        ovtest::saveShot(*app, shot + QStringLiteral("3-step-two"));
        QTest::mouseClick(step2->submitButton(), Qt::LeftButton);

        // Refused: back on step one with a new picture and an empty answer.
        TRY_VERIFY_IN_ORDER(scenario::shownIn<RegisterScreen>(*app) == step1);
        // The new picture may come later than the page change, so the stamp is polled until it
        // differs from the first.
        TRY_VERIFY_IN_ORDER(step1->captcha() && step1->captcha()->stamp != firstStamp);
        QCOMPARE(step1->captchaField()->text(), QString());
        // It is the same page object as before, and what was typed besides the captcha is kept.
        QCOMPARE(step1->usernameField()->text(), name);
        QCOMPARE(snackbarMessage(), l10n.registerCaptchaWrong());
        QTest::qWait(400);
        ovtest::saveShot(*app, shot + QStringLiteral("4-captcha-refused"));

        // The answer must belong to the new stamp; the one for firstStamp is of no use now.
        typeInto(step1->captchaField(), f.server().captchaAnswer(step1->captcha()->stamp));
        QTest::mouseClick(step1->nextButton(), Qt::LeftButton);
        // Fetched again, because the second visit to step two may have built a new page and the
        // old pointer could be stale.
        TRY_VERIFY_IN_ORDER((step2 = scenario::shownIn<RegisterStep2Screen>(*app)) != nullptr);
        typeInto(step2->emailField(), name + QStringLiteral("@zion.org"));
        // Has to be set before the submit that creates the account. The leading zeros show that
        // the code is handled as text: as a number it would shrink to 4217.
        f.server().setNextActivationCode(QStringLiteral("004217"));
        QTest::mouseClick(step2->submitButton(), Qt::LeftButton);

        RegisterStep3Screen* step3 = nullptr;
        TRY_VERIFY_IN_ORDER((step3 = scenario::shownIn<RegisterStep3Screen>(*app)) != nullptr);
        const ovtest::TestUser* user = f.server().data().userByName(name);
        QVERIFY(user);
        // The id is copied out, and the record is looked up afresh after activation instead of
        // through this pointer.
        const qint64 uid = user->uid;
        QCOMPARE(f.server().activationCode(uid), QStringLiteral("004217"));
        // Not activated yet: the account cannot sign in.
        QVERIFY(QCoro::waitFor(AuthState::instance().login(name, QStringLiteral("follow-the-rabbit"))).has_value());
        typeInto(step3->codeField(), QStringLiteral("004217"));
        QTest::qWait(400);
        ovtest::saveShot(*app, shot + QStringLiteral("5-step-three"));
        QTest::mouseClick(step3->submitButton(), Qt::LeftButton);

        RegisterSuccessScreen* success = nullptr;
        TRY_VERIFY_IN_ORDER((success = scenario::shownIn<RegisterSuccessScreen>(*app)) != nullptr);
        QCOMPARE(app->router()->currentPath(), QStringLiteral("/register/success"));
        // Checked on the server itself, so the success page alone does not count as proof of
        // activation.
        QCOMPARE(f.server().data().user(uid)->stat, QStringLiteral("user"));
        QTest::qWait(400);
        ovtest::saveShot(*app, shot + QStringLiteral("6-success"));

        QTest::mouseClick(success->backToLoginButton(), Qt::LeftButton);
        TRY_VERIFY_IN_ORDER((login = scenario::shownIn<LoginScreen>(*app)) != nullptr);
        // The stack holds sign-in alone, so there is no registration page under it to go back to.
        QCOMPARE(app->router()->rootStack(), QStringList{QStringLiteral("/login")});
        // Back from sign-in goes nowhere: the registration pages are gone.
        QTest::keyClick(app.get(), Qt::Key_Escape);
        // Nothing is expected to happen here, so there is no condition to poll. The fixed wait
        // gives a wrong navigation time to show.
        QTest::qWait(200);
        QCOMPARE(app->router()->currentPath(), QStringLiteral("/login"));
        QVERIFY(!scenario::shownIn<RegisterScreen>(*app) && !scenario::shownIn<RegisterSuccessScreen>(*app));

        login->usernameField()->setText(name);
        login->passwordField()->setText(QStringLiteral("follow-the-rabbit"));
        QTest::mouseClick(login->loginButton(), Qt::LeftButton);
        // The server's key is asked about on the first sign-in through the page.
        OrvaneAlertDialog* firstConnect = nullptr;
        // Waits for whichever comes first, the question about the server's key or the signed-in
        // shell. Waiting for the dialog alone would fail when no question is asked.
        waitInOrder([&] {
            firstConnect = findAlert(l10n.loginRsaFirstConnectTitle());
            return firstConnect != nullptr || app->router()->isShellShown();
        });
        // Null means the shell appeared without the question, so there is nothing to confirm.
        if (firstConnect) alertButton(firstConnect, l10n.loginRsaSaveKey())->click();
        TRY_VERIFY_IN_ORDER(app->router()->isShellShown());
        QVERIFY(AuthState::instance().isSignedIn());
        // The account that signed in must be the one registered above and not merely any user.
        QCOMPARE(AuthState::instance().uid().value_or(0), uid);
        // The settings service is a singleton, so the language is put back for whatever runs after
        // this.
        SettingsService::instance().setValue(QStringLiteral("language"), QStringLiteral("en"));
    }
};

ORVANE_TEST_MAIN(TestRegisterRoad)
#include "tst_features_register_road.moc"
