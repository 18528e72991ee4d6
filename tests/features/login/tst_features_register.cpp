// Registration against the local test server: the field rules, the hand-over
// from step one, the outcomes of step two, the activation code of step three
// and the hand-back rules of the web captcha page.
#include "features/login/register_form_field.h"
#include "features/login/register_rules.h"
#include "features/login/register_screen.h"
#include "features/login/register_step2_screen.h"
#include "features/login/register_step3_screen.h"
#include "features/login/register_success_screen.h"
#include "features/login/third_party_captcha_sheet.h"
#include "support/login_test_fixture.h"
#include "support/screenshot.h"
#include "support/test_registry.h"
#include "support/ui_probes.h"
#include "ui/kit_button.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

namespace {

using uiprobe::en;

using uiprobe::snackbar;

// Returns the first visible screen of the type, or null. Visibility matters because covered pages
// stay alive: step one still exists beneath step two. The window has to be open already, and it
// keeps ownership of the result. Tests call this inside a waiting condition, since page changes
// take a few turns of the event loop.
template <typename T>
T* shownScreen(LoginFixture& f)
{
    for (T* screen : f.window->findChildren<T*>()) {
        if (screen->isVisible()) return screen;
    }
    return nullptr;
}

// The inner body of the last envelope request to path.
OvJson lastInner(ovtest::TestServer& server, const QString& path)
{
    // The list is held in a local so that the iterators stay valid. It is searched from the end,
    // because a test may send several requests to one path, such as a wrong activation code before
    // the right one.
    const auto requests = server.requests();
    for (auto it = requests.crbegin(); it != requests.crend(); ++it) {
        if (it->path == path) return it->inner;
    }
    // No such request gives an empty value, in which a key is missing too. Tests that check for
    // absent keys therefore also check one that must be there.
    return OvJson();
}

// Enters the password twice, so that the form's own checks pass. A captcha answer, if the server
// wants one, is left to the caller.
void fill(RegisterScreen* screen, const QString& username, const QString& password)
{
    screen->usernameField()->setText(username);
    screen->passwordField()->setText(password);
    screen->confirmField()->setText(password);
}

} // namespace

// The tests go from the inside out. The first ones call RegisterRules directly with rows of input.
// The next drive the real pages through the router of a LoginFixture and compare what the user
// sees with what the test server received and stored. The last ones cover ThirdPartyCaptchaSheet,
// first by calling its methods, then with a real browser view where a display exists. Settings of
// the server come before the window is opened, because the page reads them while loading.
class TestRegister : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { qputenv("QT_LOGGING_RULES", "TestServer.debug=false"); }

    void fieldRules_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("other");
        QTest::addColumn<QString>("expected");
        // Expected messages come from the same localisation the rules use, so a change of wording
        // does not touch the table. An empty expected text means that the input is accepted.
        const AppLocalizations& l = en();
        QTest::newRow("name empty") << "username"
                                    << ""
                                    << "" << l.registerUsernameEmpty();
        // Two characters are too few and three, in the next row, are enough.
        QTest::newRow("name of two") << "username"
                                     << "ab"
                                     << "" << l.registerUsernameTooShort();
        QTest::newRow("name of three") << "username"
                                       << "abc"
                                       << ""
                                       << "";
        // User names are not trimmed, neither for the length rule nor later on: three spaces are
        // three characters.
        QTest::newRow("name of spaces counts as typed") << "username"
                                                        << "   "
                                                        << ""
                                                        << "";
        QTest::newRow("password empty") << "password"
                                        << ""
                                        << "" << l.registerPasswordEmpty();
        // For passwords only emptiness is refused here; there is no minimum length.
        QTest::newRow("password of one") << "password"
                                         << "x"
                                         << ""
                                         << "";
        QTest::newRow("confirm empty") << "confirm"
                                       << ""
                                       << "pw" << l.registerConfirmEmpty();
        // The trailing space makes the difference. Trimming either side would accept a
        // confirmation that is not what was typed first.
        QTest::newRow("confirm differs") << "confirm"
                                         << "pw "
                                         << "pw" << l.registerPasswordsDiffer();
        QTest::newRow("confirm equal") << "confirm"
                                       << "pw"
                                       << "pw"
                                       << "";
        QTest::newRow("captcha empty") << "captcha"
                                       << ""
                                       << "" << l.registerCaptchaEmpty();
        QTest::newRow("email blank") << "email"
                                     << "  "
                                     << "" << l.registerEmailRequired();
        QTest::newRow("email no at") << "email"
                                     << "neo.example.org"
                                     << "" << l.registerEmailNoAt();
        QTest::newRow("email two at") << "email"
                                      << "neo@a@b.org"
                                      << "" << l.registerEmailManyAt();
        QTest::newRow("email no domain") << "email"
                                         << "neo@"
                                         << "" << l.registerEmailNoDomain();
        // A domain without a dot gets the same message as no domain at all, so a bare local host
        // name is not accepted for e-mail.
        QTest::newRow("email domain without dot") << "email"
                                                  << "neo@localhost"
                                                  << "" << l.registerEmailNoDomain();
        // The part after the last dot needs more than one character: ".o" fails here where ".org"
        // passes below.
        QTest::newRow("email short top level") << "email"
                                               << "neo@example.o"
                                               << "" << l.registerEmailInvalid();
        QTest::newRow("email with space inside") << "email"
                                                 << "n eo@example.org"
                                                 << "" << l.registerEmailInvalid();
        // Spaces around an address are forgiven, while the space inside it in the row above is
        // not.
        QTest::newRow("email trimmed") << "email"
                                       << " neo@example.org "
                                       << ""
                                       << "";
        QTest::newRow("code empty") << "code"
                                    << ""
                                    << "" << l.registerCodeEmpty();
        QTest::newRow("code of five") << "code"
                                      << "12345"
                                      << "" << l.registerCodeSixDigits();
        QTest::newRow("code with a letter") << "code"
                                            << "12a456"
                                            << "" << l.registerCodeSixDigits();
        // Unlike the e-mail rule this one does not trim. It is stricter than parseCode(), which
        // accepts spaces around the digits.
        QTest::newRow("code with a space") << "code"
                                           << " 123456"
                                           << "" << l.registerCodeSixDigits();
        // These characters are digits in Unicode, and QChar::isDigit() says yes to them. The rule
        // has to look for 0 to 9 alone.
        QTest::newRow("code of Arabic-Indic digits")
            << "code" << QString::fromUtf8("١٢٣٤٥٦") << "" << l.registerCodeSixDigits();
        // A leading zero is part of a valid code: the six characters are counted before the text
        // becomes a number.
        QTest::newRow("code starting with zero") << "code"
                                                 << "012345"
                                                 << ""
                                                 << "";
    }

    void fieldRules()
    {
        QFETCH(QString, rule);
        QFETCH(QString, text);
        QFETCH(QString, other);
        QFETCH(QString, expected);
        const AppLocalizations& l = en();
        // One line below fits each rule name used in the table. A row with a new name needs a line
        // of its own here, since the result would otherwise stay empty and look like accepted
        // input.
        QString actual;
        if (rule == u"username") actual = RegisterRules::usernameError(l, text);
        if (rule == u"password") actual = RegisterRules::passwordError(l, text);
        if (rule == u"confirm") actual = RegisterRules::confirmError(l, text, other);
        if (rule == u"captcha") actual = RegisterRules::captchaError(l, text);
        if (rule == u"email") actual = RegisterRules::emailError(l, text);
        if (rule == u"code") actual = RegisterRules::codeError(l, text);
        QCOMPARE(actual, expected);
    }

    void codeParsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("expected"); // -1: does not parse
        // The code travels as a number, so the zero in front is lost: "012345" becomes 12345.
        QTest::newRow("leading zero") << "012345" << qint64(12345);
        // Zero is a proper result, which is why failure is an empty optional, shown as -1 in this
        // table, and not 0.
        QTest::newRow("all zeros") << "000000" << qint64(0);
        QTest::newRow("spaces around") << " 654321 " << qint64(654321);
        QTest::newRow("letters") << "12ab56" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
        QTest::newRow("real") << "1.5" << qint64(-1);
    }

    void codeParsing()
    {
        QFETCH(QString, text);
        QFETCH(qint64, expected);
        const std::optional<qint64> code = RegisterRules::parseCode(text);
        QCOMPARE(code.value_or(-1), expected);
    }

    void handOverMap_data()
    {
        QTest::addColumn<bool>("captchaEnabled");
        QTest::addColumn<bool>("web");
        QTest::addColumn<bool>("withPicture");
        QTest::addColumn<QVariantMap>("expected");
        // These three keys are handed over in all cases. The name keeps its leading space, as it
        // must reach step two just as typed.
        const QVariantMap base{{"username", " neo"}, {"password", "pw"}, {"requiresEmail", true}};
        QVariantMap none = base;
        // The keys are present with null values, which differs from leaving them out. The test
        // tells the two apart by comparing the key lists.
        none.insert("captchaStamp", QVariant());
        none.insert("captchaCode", QVariant());
        QVariantMap picture = base;
        picture.insert("captchaStamp", "1000");
        picture.insert("captchaCode", "4821");
        // The picture never arrived, so there is no stamp, but the typed answer is still passed
        // on.
        QVariantMap noPicture = base;
        noPicture.insert("captchaStamp", QVariant());
        noPicture.insert("captchaCode", "4821");
        // With the web captcha the stamp and code keys are missing altogether, not null, and the
        // token takes their place.
        QVariantMap web = base;
        web.insert("captchaToken", "tok");
        QTest::newRow("no captcha: stamp and code null") << false << false << false << none;
        QTest::newRow("picture captcha") << true << false << true << picture;
        QTest::newRow("picture captcha not loaded") << true << false << false << noPicture;
        QTest::newRow("web captcha: the token alone") << true << true << true << web;
    }

    void handOverMap()
    {
        QFETCH(bool, captchaEnabled);
        QFETCH(bool, web);
        QFETCH(bool, withPicture);
        QFETCH(QVariantMap, expected);
        RegisterRules::StepOne step;
        step.username = QStringLiteral(" neo");
        step.password = QStringLiteral("pw");
        step.requiresEmail = true;
        step.captchaEnabled = captchaEnabled;
        step.webCaptcha = web;
        // Token and code are filled in for every row, whatever the row is about. handOver() must
        // choose by the two flags and not by which fields happen to hold something.
        step.captchaToken = QStringLiteral("tok");
        if (withPicture) step.captcha = OvCaptchaInfo{QStringLiteral("aGk="), QStringLiteral("1000")};
        step.captchaCode = QStringLiteral("4821");
        const QVariantMap map = RegisterRules::handOver(step);
        // Comparing the keys first catches additions and omissions, which the loop over the
        // expected entries would not all notice. QVariantMap keeps its keys sorted, so the order
        // is not a concern.
        QCOMPARE(map.keys(), expected.keys());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            // Null is checked as such before any value, so a null stamp cannot pass for an empty
            // text.
            QCOMPARE(map.value(it.key()).isNull(), it.value().isNull());
            if (!it.value().isNull()) QCOMPARE(map.value(it.key()), it.value());
        }
        // The route accepts what step one hands over.
        QVERIFY(AppRoutes::isValidRegisterStep2Extra(map));
    }

    // Without a captcha: the form checks its fields in order, the first failing
    // one takes the focus, and a name is handed over as typed.
    void stepOneChecksTheFormAndHandsOverAsTyped()
    {
        LoginFixture f;
        QVERIFY(f.start());
        f.openWindow(QStringLiteral("/register"));
        RegisterScreen* screen = nullptr;
        TRY_VERIFY_IN_ORDER((screen = shownScreen<RegisterScreen>(f)) != nullptr && !screen->isLoading());
        QVERIFY(!screen->captchaSection()->isVisible());
        QVERIFY(screen->nextButton()->isVisible());

        screen->usernameField()->setText(QStringLiteral("ab"));
        screen->passwordField()->setText(QStringLiteral("pw"));
        // Name and confirmation are wrong while the password is fine, so the checks below can tell
        // that each field is judged on its own.
        screen->confirmField()->setText(QStringLiteral("px"));
        QTest::mouseClick(screen->nextButton(), Qt::LeftButton);
        QCOMPARE(screen->usernameField()->errorText(), en().registerUsernameTooShort());
        QCOMPARE(screen->passwordField()->errorText(), QString());
        // The check does not stop at the first failure: the confirmation shows its message too,
        // although only the name field gets the focus.
        QCOMPARE(screen->confirmField()->errorText(), en().registerPasswordsDiffer());
        QVERIFY(screen->usernameField()->lineEdit()->hasFocus());
        QCOMPARE(f.router->currentPath(), QStringLiteral("/register"));

        // A checked field follows every edit.
        QTest::keyClick(screen->usernameField()->lineEdit(), Qt::Key_C);
        QCOMPARE(screen->usernameField()->errorText(), QString());
        screen->usernameField()->setText(QStringLiteral(" neo"));
        // The password still holds "pw" from above, so this makes the two equal and the form ready
        // to leave.
        screen->confirmField()->setText(QStringLiteral("pw"));
        // A double press opens step two once.
        QTest::mouseClick(screen->nextButton(), Qt::LeftButton);
        // The second press calls submit() directly. The page itself has to ignore it, whatever
        // state the button is in by then.
        screen->submit();
        RegisterStep2Screen* step2 = nullptr;
        TRY_VERIFY_IN_ORDER((step2 = shownScreen<RegisterStep2Screen>(f)) != nullptr);
        // A second step two would open a moment later, so the stack is counted only after a short
        // wait.
        QTest::qWait(50);
        QCOMPARE(f.router->rootStack().count(QStringLiteral("/register/step2")), 1);
        // The server does not ask for e-mail, so step two has no such field and its button already
        // completes the registration.
        QVERIFY(!step2->emailField());
        QCOMPARE(step2->submitButton()->text(), en().registerComplete());

        // Complete Registration: the name as typed, no captcha keys, then the success page.
        QTest::mouseClick(step2->submitButton(), Qt::LeftButton);
        TRY_VERIFY_IN_ORDER(shownScreen<RegisterSuccessScreen>(f) != nullptr);
        const OvJson body = lastInner(f.server(), QStringLiteral("/auth/register"));
        QCOMPARE(jsonString(body, "username").value_or(QString()), QStringLiteral(" neo"));
        QVERIFY(!body.contains("captcha_stamp") && !body.contains("captcha_code") && !body.contains("email"));
        QVERIFY(f.server().data().userByName(QStringLiteral(" neo")));
        // The success page replaces the whole stack, so going back cannot lead to a form that has
        // already been sent.
        QCOMPARE(f.router->rootStack(), QStringList{QStringLiteral("/register/success")});
    }

    // The sign-in page's name and password arrive in step one's fields.
    void stepOneStartsWithTheSignInFields()
    {
        LoginFixture f;
        QVERIFY(f.start());
        f.openWindow(QStringLiteral("/login"));
        // The values travel as the extra data of the route, as they do when the user comes from
        // the sign-in page.
        f.router->go(QStringLiteral("/register"),
                     QVariantMap{{"username", QStringLiteral("trinity")}, {"password", QStringLiteral("matrix")}});
        RegisterScreen* screen = nullptr;
        TRY_VERIFY_IN_ORDER((screen = shownScreen<RegisterScreen>(f)) != nullptr);
        QCOMPARE(screen->usernameField()->text(), QStringLiteral("trinity"));
        QCOMPARE(screen->passwordField()->text(), QStringLiteral("matrix"));
        // The confirmation stays empty: the user has to type the password once more, even if it
        // was carried over.
        QCOMPARE(screen->confirmField()->text(), QString());
    }

    // A server that cannot be reached: no captcha, no e-mail step, Next available.
    void stepOneWithoutServerInformation()
    {
        LoginFixture f;
        QVERIFY(f.start());
        // Set before the window opens, because the page asks for the server information as soon as
        // it loads.
        f.server().setInfoStatus(500);
        f.openWindow(QStringLiteral("/register"));
        RegisterScreen* screen = nullptr;
        // Loading has to end after the failed request as well; a page waiting for an answer would
        // never offer Next.
        TRY_VERIFY_IN_ORDER((screen = shownScreen<RegisterScreen>(f)) != nullptr && !screen->isLoading());
        QVERIFY(!screen->captchaEnabled());
        QVERIFY(!screen->requiresEmail());
        QVERIFY(screen->nextButton()->isVisible());
        QVERIFY(!screen->captchaSection()->isVisible());
    }

    // A wrong picture answer comes back from step two: a new picture and an
    // empty answer; the right one with e-mail leads to activation.
    void pictureCaptchaRefusedThenAcceptedThenActivated()
    {
        LoginFixture f;
        QVERIFY(f.start());
        f.server().info()["captcha"] = true;
        f.server().info()["email_activate"] = true;
        f.openWindow(QStringLiteral("/register"));
        RegisterScreen* screen = nullptr;
        // Waiting for the end of loading would not be enough of a condition here, as the test goes
        // on to use the picture and its stamp.
        TRY_VERIFY_IN_ORDER((screen = shownScreen<RegisterScreen>(f)) != nullptr && screen->captcha().has_value());
        QVERIFY(screen->captchaField()->isVisible());
        QVERIFY(!screen->captchaPicture()->pixmap().isNull());
        QVERIFY(!screen->webCaptchaStatus()->isVisible());
        // The stamp identifies the picture. It is kept to recognise later that a new one was
        // fetched.
        const QString firstStamp = screen->captcha()->stamp;

        fill(screen, QStringLiteral("morpheus"), QStringLiteral("red-pill"));
        QTest::mouseClick(screen->nextButton(), Qt::LeftButton);
        QCOMPARE(screen->captchaField()->errorText(), en().registerCaptchaEmpty());
        QCOMPARE(f.router->currentPath(), QStringLiteral("/register"));

        // Step one only asks for some answer. Whether it is right is decided by the server when
        // step two registers, which is why this goes forward first and comes back afterwards.
        screen->captchaField()->setText(QStringLiteral("wrong"));
        QTest::mouseClick(screen->nextButton(), Qt::LeftButton);
        RegisterStep2Screen* step2 = nullptr;
        TRY_VERIFY_IN_ORDER((step2 = shownScreen<RegisterStep2Screen>(f)) != nullptr);
        QCOMPARE(step2->submitButton()->text(), en().registerNext());
        // The e-mail field checks as it is typed.
        QTest::keyClicks(step2->emailField()->lineEdit(), QStringLiteral("morpheus"));
        // Without an "@" the text is not an address yet; the second half typed below completes it
        // and clears the message.
        QCOMPARE(step2->emailField()->errorText(), en().registerEmailNoAt());
        QTest::keyClicks(step2->emailField()->lineEdit(), QStringLiteral("@zion.org"));
        QCOMPARE(step2->emailField()->errorText(), QString());
        QTest::mouseClick(step2->submitButton(), Qt::LeftButton);
        // The very same page object comes back. It was covered by step two, not built anew, so the
        // name and password are still in its fields.
        TRY_VERIFY_IN_ORDER(shownScreen<RegisterScreen>(f) == screen);
        QCOMPARE(snackbar(), en().registerCaptchaWrong());
        // The new picture needs another request and arrives after the page is visible, hence the
        // separate wait. A different stamp proves that it is not the old one.
        TRY_VERIFY_IN_ORDER(screen->captcha() && screen->captcha()->stamp != firstStamp);
        QCOMPARE(screen->captchaField()->text(), QString());
        QVERIFY(!f.server().data().userByName(QStringLiteral("morpheus")));

        // The test server knows the answer to each picture by its stamp, so the current stamp has
        // to be used and not firstStamp.
        screen->captchaField()->setText(f.server().captchaAnswer(screen->captcha()->stamp));
        QTest::mouseClick(screen->nextButton(), Qt::LeftButton);
        // The earlier pointer belongs to the step two that was closed, so the page now on screen
        // is looked up again.
        TRY_VERIFY_IN_ORDER((step2 = shownScreen<RegisterStep2Screen>(f)) != nullptr);
        step2->emailField()->setText(QStringLiteral("morpheus@zion.org"));
        // The code is fixed before submitting, because the server needs it at the moment it
        // creates the account. Its leading zero is the point of the checks below.
        f.server().setNextActivationCode(QStringLiteral("012345"));
        QTest::mouseClick(step2->submitButton(), Qt::LeftButton);
        RegisterStep3Screen* step3 = nullptr;
        TRY_VERIFY_IN_ORDER((step3 = shownScreen<RegisterStep3Screen>(f)) != nullptr);
        const ovtest::TestUser* user = f.server().data().userByName(QStringLiteral("morpheus"));
        QVERIFY(user);
        // Step three sends the code for this uid, so it has to be the one the server gave to the
        // pending account.
        QCOMPARE(step3->uid(), user->uid);
        QCOMPARE(user->stat, QStringLiteral("pending"));

        // A wrong code keeps the page; "012345" goes as the number 12345.
        step3->codeField()->setText(QStringLiteral("999999"));
        QTest::mouseClick(step3->submitButton(), Qt::LeftButton);
        TRY_COMPARE_IN_ORDER(snackbar(), en().registerActivationFailed());
        // The page must be the same object after a wrong code, not a fresh one, and it has to
        // accept another attempt.
        QVERIFY(shownScreen<RegisterStep3Screen>(f) == step3);
        step3->codeField()->setText(QStringLiteral("012345"));
        QTest::mouseClick(step3->submitButton(), Qt::LeftButton);
        TRY_VERIFY_IN_ORDER(shownScreen<RegisterSuccessScreen>(f) != nullptr);
        const OvJson body = lastInner(f.server(), QStringLiteral("/auth/activate"));
        // The type is checked apart from the value, as the server expects a JSON number and the
        // text "012345" would be a different request.
        QVERIFY(body.value("activate_code", OvJson()).is_number_integer());
        QCOMPARE(body.value("activate_code", qint64(0)), qint64(12345));
        // The account is looked up again instead of reading through the earlier pointer, which
        // might not survive changes to the server's data. Activation turns it from pending into an
        // ordinary user.
        QCOMPARE(f.server().data().userByName(QStringLiteral("morpheus"))->stat, QStringLiteral("user"));
    }

    // Step two's failures keep the page; Previous returns null and step one keeps its picture.
    void stepTwoFailureAndPrevious()
    {
        LoginFixture f;
        QVERIFY(f.start());
        f.server().info()["captcha"] = true;
        f.openWindow(QStringLiteral("/register"));
        RegisterScreen* screen = nullptr;
        TRY_VERIFY_IN_ORDER((screen = shownScreen<RegisterScreen>(f)) != nullptr && screen->captcha().has_value());
        const QString stamp = screen->captcha()->stamp;
        fill(screen, QStringLiteral("alice"), QStringLiteral("pw"));
        // The answer is right, so the refusal below can only be due to the name.
        const QString answer = f.server().captchaAnswer(stamp);
        screen->captchaField()->setText(answer);
        QTest::mouseClick(screen->nextButton(), Qt::LeftButton);
        RegisterStep2Screen* step2 = nullptr;
        TRY_VERIFY_IN_ORDER((step2 = shownScreen<RegisterStep2Screen>(f)) != nullptr);
        QTest::mouseClick(step2->submitButton(), Qt::LeftButton); // the name is taken
        TRY_COMPARE_IN_ORDER(snackbar(), en().registerFailed());
        // Only a refused captcha leads back to step one. Other failures leave the user on step two
        // with the button ready for another try.
        QVERIFY(shownScreen<RegisterStep2Screen>(f) == step2);
        QVERIFY(step2->submitButton()->isVisible());

        QTest::mouseClick(step2->previousButton(), Qt::LeftButton);
        TRY_VERIFY_IN_ORDER(shownScreen<RegisterScreen>(f) == screen);
        // Fetching a new picture takes a moment. The wait gives a needless fetch the time to show
        // up before the stamp is compared.
        QTest::qWait(50);
        QCOMPARE(screen->captcha()->stamp, stamp);
        QCOMPARE(screen->captchaField()->text(), answer);
    }

    // With the web captcha: Next without a token shows the message and stays;
    // a closed page keeps the token; a refused captcha forgets it.
    void webCaptchaToken()
    {
        LoginFixture f;
        QVERIFY(f.start());
        f.server().info()["captcha"] = true;
        // Naming a provider switches the page from the picture to the web captcha, while "captcha"
        // alone means the picture.
        f.server().info()["captcha_provider"] = "turnstile";
        f.openWindow(QStringLiteral("/register"));
        RegisterScreen* screen = nullptr;
        TRY_VERIFY_IN_ORDER((screen = shownScreen<RegisterScreen>(f)) != nullptr && !screen->isLoading());
        QVERIFY(screen->isThirdPartyCaptcha());
        QVERIFY(screen->webCaptchaStatus()->isVisible());
        QVERIFY(!screen->captchaField()->isVisible());
        QVERIFY(!screen->captcha().has_value());
        // No picture may be requested for a captcha that is solved elsewhere; its answer could not
        // be used.
        QCOMPARE(f.server().requestCount(QStringLiteral("/auth/captcha")), 0);
        QVERIFY(screen->webCaptchaStatus()->text().contains(en().registerWebCaptchaPending()));
        QCOMPARE(screen->webCaptchaButton()->text(), en().registerVerify());
        ovtest::saveShot(*f.window, QStringLiteral("register-web-captcha"));

        fill(screen, QStringLiteral("tank"), QStringLiteral("pw"));
        QTest::mouseClick(screen->nextButton(), Qt::LeftButton);
        QCOMPARE(snackbar(), en().registerCaptchaEmpty());
        // An unwanted change to step two would happen only after the click has returned, so the
        // path is checked with a delay.
        QTest::qWait(50);
        QCOMPARE(f.router->currentPath(), QStringLiteral("/register"));

        // Hands over a token as the captcha sheet would, without opening a browser. The page
        // cannot judge it and shows it as verified; the server decides in step two.
        screen->acceptCaptchaToken(QStringLiteral("forged"));
        QVERIFY(screen->webCaptchaStatus()->text().contains(en().registerWebCaptchaVerified()));
        QCOMPARE(screen->webCaptchaButton()->text(), en().registerRefresh());
        ovtest::saveShot(*f.window, QStringLiteral("register-web-captcha-verified"));
        screen->acceptCaptchaToken(std::nullopt); // the page was closed
        QCOMPARE(screen->captchaToken().value_or(QString()), QStringLiteral("forged"));
        // Step two returns null for Previous, which must leave the token alone. A refused captcha
        // returns something else and is played through below.
        QCoro::waitFor(screen->applyStepTwoResult(QVariant())); // Previous
        QCOMPARE(screen->captchaToken().value_or(QString()), QStringLiteral("forged"));

        // The server refuses a token its page did not hand out.
        QTest::mouseClick(screen->nextButton(), Qt::LeftButton);
        RegisterStep2Screen* step2 = nullptr;
        TRY_VERIFY_IN_ORDER((step2 = shownScreen<RegisterStep2Screen>(f)) != nullptr);
        QTest::mouseClick(step2->submitButton(), Qt::LeftButton);
        TRY_VERIFY_IN_ORDER(shownScreen<RegisterScreen>(f) == screen);
        // The token goes away a little after the page is back. The user then has to solve a new
        // captcha, as the server would refuse the old token again.
        TRY_VERIFY_IN_ORDER(!screen->captchaToken().has_value());
        QVERIFY(screen->webCaptchaStatus()->text().contains(en().registerWebCaptchaPending()));
        const OvJson body = lastInner(f.server(), QStringLiteral("/auth/register"));
        QCOMPARE(jsonString(body, "captcha_token").value_or(QString()), QStringLiteral("forged"));
        QVERIFY(!body.contains("captcha_stamp"));
    }

    void captchaHandBack_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("pageUrl");
        QTest::addColumn<QString>("expected"); // empty: the page stays open
        const QString page = QStringLiteral("http://127.0.0.1:7001/auth/captcha/page");
        // The arguments arrive as the JSON text of a list, as the page's script passed them. Only
        // the first one counts, as the next row shows.
        QTest::newRow("token") << R"(["t0k"])" << page << "t0k";
        QTest::newRow("extra arguments ignored") << R"(["t0k", 5])" << page << "t0k";
        // A number is taken over as its text, 42 becoming "42", while null and an empty text count
        // as no token.
        QTest::newRow("number") << R"([42])" << page << "42";
        QTest::newRow("empty text") << R"([""])" << page << "";
        QTest::newRow("null") << R"([null])" << page << "";
        QTest::newRow("no argument") << R"([])" << page << "";
        QTest::newRow("not a list") << R"("t0k")" << page << "";
        // What must match is the origin, that is scheme, host and port. The path may differ,
        // because the page can move on within its own server.
        QTest::newRow("same origin, other path") << R"(["t0k"])"
                                                 << "http://127.0.0.1:7001/other"
                                                 << "t0k";
        // This row and the next two each change exactly one part of the origin, so each part is
        // shown to matter on its own.
        QTest::newRow("other host") << R"(["t0k"])"
                                    << "http://evil.test:7001/auth/captcha/page"
                                    << "";
        QTest::newRow("other port") << R"(["t0k"])"
                                    << "http://127.0.0.1:7002/auth/captcha/page"
                                    << "";
        QTest::newRow("other scheme") << R"(["t0k"])"
                                      << "https://127.0.0.1:7001/auth/captcha/page"
                                      << "";
        // An empty URL has no origin and so matches none; the token is not taken.
        QTest::newRow("no page") << R"(["t0k"])"
                                 << ""
                                 << "";
    }

    void captchaHandBack()
    {
        QFETCH(QString, arguments);
        QFETCH(QString, pageUrl);
        QFETCH(QString, expected);
        ThirdPartyCaptchaSheet sheet(QUrl(QStringLiteral("http://127.0.0.1:7001/auth/captcha/page")), nullptr, false);
        QStringList tokens;
        connect(&sheet, &ThirdPartyCaptchaSheet::finished, this, [&tokens](const QString& token) { tokens << token; });
        // Called directly in place of the browser's callback, with the address of the page that
        // made the call. No web page has to be loaded for this.
        sheet.handleCaptchaDone(arguments, QUrl(pageUrl));
        QCOMPARE(tokens, expected.isEmpty() ? QStringList() : QStringList{expected});
        // Closed once: a later call changes nothing.
        sheet.handleCaptchaDone(QStringLiteral(R"(["again"])"), QUrl(QStringLiteral("http://127.0.0.1:7001/")));
        QCOMPARE(tokens.size(), 1);
    }

    void captchaNavigation_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("mainFrame");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("the page") << "http://127.0.0.1:7001/auth/captcha/page" << true << true;
        QTest::newRow("other host on top") << "http://localhost/x" << true << false;
        QTest::newRow("other site on top") << "https://provider.example/challenge" << true << false;
        // The same address that is refused on top is allowed in a frame, since a captcha provider
        // shows its challenge in a frame of the page.
        QTest::newRow("other site in a frame") << "https://provider.example/challenge" << false << true;
        QTest::newRow("non-web scheme on top") << "mailto:a@b.org" << true << false;
        // Frames are free to visit other web sites but not to use other schemes, so a local file
        // is refused there as well.
        QTest::newRow("non-web scheme in a frame") << "file:///etc/passwd" << false << false;
    }

    void captchaNavigation()
    {
        QFETCH(QString, address);
        QFETCH(bool, mainFrame);
        QFETCH(bool, allowed);
        ThirdPartyCaptchaSheet sheet(QUrl(QStringLiteral("http://127.0.0.1:7001/auth/captcha/page")), nullptr, false);
        QCOMPARE(sheet.acceptNavigation(QUrl(address), mainFrame), allowed);
        // A refused top-level address is named, never silently dropped.
        QCOMPARE(!sheet.blockedAddress().isEmpty(), mainFrame && !allowed);
    }

    // In the real browser: calls without a token and a frame of another origin
    // leave the page open; the top-level page's token closes it.
    void webCaptchaPageHandsBackItsToken()
    {
        // The offscreen platform cannot run the browser view, so the test is skipped there instead
        // of failing.
        if (QGuiApplication::platformName() == u"offscreen") QSKIP("QtWebEngine needs a display");
        LoginFixture f;
        QVERIFY(f.start());
        const QByteArray port = QByteArray::number(f.server().httpPort());
        f.server().onPlain("GET", QStringLiteral("/auth/captcha/page"), [port](const ovtest::HttpRequest&) {
            // The three calls without a token come first and must not close the sheet. The real
            // token follows after 1.5 seconds, which gives the frame time to load and try its own
            // calls; if one of those were accepted, the result would not be "tok-1".
            QByteArray html = "<html><body><p>captcha</p>"
                              "<iframe src='http://localhost:PORT/frame' width=300 height=60></iframe><script>"
                              "captchaDone(''); captchaDone(null); captchaDone();"
                              "setTimeout(function(){captchaDone('tok-1');},1500);</script></body></html>";
            // The port is known only once the server runs, so it is put into the frame's address
            // here. The frame is served by the same server under the name localhost, which makes
            // it another origin.
            html.replace("PORT", port);
            return ovtest::HttpResponse::text(200, html, "text/html; charset=utf-8");
        });
        // The frame tries its own captchaDone and then the one of its parent. Each call has its
        // own try block, so that an error in the first does not keep the second from running.
        f.server().onPlain("GET", QStringLiteral("/frame"), [](const ovtest::HttpRequest&) {
            return ovtest::HttpResponse::text(200,
                                              "<html><body><script>"
                                              "try{captchaDone('frame-token');}catch(e){}"
                                              "try{parent.captchaDone('parent-token');}catch(e){}"
                                              "</script>frame</body></html>",
                                              "text/html; charset=utf-8");
        });
        QWidget host;
        host.resize(800, 900);
        host.show();
        const QUrl page(f.server().httpBaseUrl() + QStringLiteral("/auth/captcha/page"));
        // Returns only when the sheet closes, and the event loop keeps running meanwhile, so the
        // page, the frame and the timer can do their work.
        const std::optional<QString> token = QCoro::waitFor(ThirdPartyCaptchaSheet::show(&host, page));
        QCOMPARE(token.value_or(QString()), QStringLiteral("tok-1"));
    }

    // The server's own page in the real browser; closing it returns nothing.
    void webCaptchaPageClosedReturnsNothing()
    {
        if (QGuiApplication::platformName() == u"offscreen") QSKIP("QtWebEngine needs a display");
        LoginFixture f;
        QVERIFY(f.start());
        QWidget host;
        host.resize(800, 700);
        host.show();
        const QUrl page(f.server().httpBaseUrl() + QStringLiteral("/auth/captcha/page"));
        // Kept as a pending task, because the test itself has to press the close button before it
        // can finish.
        QCoro::Task<std::optional<QString>> shown = ThirdPartyCaptchaSheet::show(&host, page);
        SheetScaffold* sheet = nullptr;
        // value(0) gives null while the list is still empty, so the condition can be repeated
        // until the sheet exists and is open.
        TRY_VERIFY_IN_ORDER((sheet = findEverywhere<SheetScaffold>().value(0)) != nullptr && sheet->isOpen());
        TRY_COMPARE_IN_ORDER(f.server().requestCount(QStringLiteral("/auth/captcha/page")), 1);
        QTest::qWait(1500); // the page's first paint
        ovtest::saveShot(*sheet->window(), QStringLiteral("register-web-captcha-page"));
        QVERIFY(findEverywhere<ThirdPartyCaptchaSheet>().value(0)->loadError().isEmpty());
        sheet->closeButton()->click();
        // Closing gives an empty optional, which step one takes as a reason to keep whatever token
        // it had.
        QVERIFY(!QCoro::waitFor(std::move(shown)).has_value());

        // Again, and the page's button this time: its token registers once.
        f.server().info()["captcha"] = true;
        f.server().info()["captcha_provider"] = "turnstile";
        // The finished task was moved away above, so the variable is free to hold the second run.
        shown = ThirdPartyCaptchaSheet::show(&host, page);
        ThirdPartyCaptchaSheet* body = nullptr;
        TRY_VERIFY_IN_ORDER((body = findEverywhere<ThirdPartyCaptchaSheet>().value(0)) != nullptr && body->webView());
        // The counter goes on from the first opening: 2 means that the page was fetched afresh and
        // not taken from a cache.
        TRY_COMPARE_IN_ORDER(f.server().requestCount(QStringLiteral("/auth/captcha/page")), 2);
        QTest::qWait(1500);
        QWidget* view = body->webView();
        // QtWebEngine receives its mouse input in an inner widget, which the view names as its
        // focus proxy. A click sent to the view itself would not reach the page.
        QWidget* surface = view->focusProxy() ? view->focusProxy() : view;
        // The button sits centred below the page's line of text.
        const QPoint button = surface->mapFrom(view, QPoint(view->width() / 2, 127));
        QTest::mouseClick(surface, Qt::LeftButton, {}, button);
        const std::optional<QString> token = QCoro::waitFor(std::move(shown));
        QVERIFY(token.has_value());
        auto& client = OvApiClient::instance();
        QCOMPARE(QCoro::waitFor(client.accounts().registerAccount(QStringLiteral("switch"), QStringLiteral("pw"),
                                                                  std::nullopt, std::nullopt, token)),
                 RegisterResult::success);
        // The same token again, but with a new name, so the refusal is about the used token and
        // not about a name already taken.
        QCOMPARE(QCoro::waitFor(client.accounts().registerAccount(QStringLiteral("apoc"), QStringLiteral("pw"),
                                                                  std::nullopt, std::nullopt, token)),
                 RegisterResult::captchaInvalid);
    }

    // A load error of the page is shown above it.
    void captchaLoadError()
    {
        ThirdPartyCaptchaSheet sheet(QUrl(QStringLiteral("http://127.0.0.1:7001/auth/captcha/page")), nullptr, false);
        // The expected message has to be announced before the call that logs it. Qt Test also
        // fails the test if it never comes, so this checks the logging as well.
        QTest::ignoreMessage(QtCriticalMsg, "ThirdPartyCaptchaSheet error: Connection refused");
        sheet.showLoadError(QStringLiteral("Connection refused"));
        QCOMPARE(sheet.loadError(), QStringLiteral("Connection refused"));
        // The text is checked on the label too, found by its object name, since loadError() alone
        // would not prove that the user sees anything.
        QCOMPARE(sheet.findChild<QLabel*>(QStringLiteral("captchaLoadError"))->text(),
                 QStringLiteral("Connection refused"));
    }
};

// As in the other test program, the moc output for the class above is included after it, because
// the class is declared in a .cpp file.
ORVANE_TEST_MAIN(TestRegister)
#include "tst_features_register.moc"
