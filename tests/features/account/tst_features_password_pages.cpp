// The password pages over the real router and the local test server: the
// reset page (its checks, the countdown of the send button, the code and the
// password as sent, a reset that really changes the password) and the change
// page (its field errors, success with and without a page below, a wrong
// current password, the password a legacy session signs with afterwards).
#include "chat/session.h"
#include "support/login_test_fixture.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/account/account_form_page.h"
#include "features/account/account_screens.h"
#include "features/account/change_password_screen.h"
#include "features/account/forgot_password_screen.h"
#include "route_families.h"
#include "support/screenshot.h"
#include "support/ui_probes.h"
#include "ui/form_field.h"
#include "ui/kit_button.h"

#include <QLineEdit>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>

using Reply = ovtest::TestServer::EnvelopeReply;

namespace {

// The address belongs to alice2, the user that openReset() adds, not to the alice who signs in for
// the change page.
const QString kEmail = QStringLiteral("alice@example.org");

using uiprobe::snackbar;

// Collects the inner bodies of the encrypted requests to one path and passes over those sent
// unencrypted. Callers take last() of the result, which needs a non-empty list, so they first wait
// for a message or a request count that proves the request arrived.
QList<OvJson> bodiesOf(ovtest::TestServer& server, const QString& path)
{
    QList<OvJson> out;
    for (const auto& request : server.requests()) {
        if (request.path == path && request.encrypted) out << request.inner;
    }
    return out;
}

using uiprobe::typeInto;

// True once some request to the path has a reply status. The tests that close a page during a
// request wait for this, because the arrival of a request alone does not show that its delayed
// answer was given.
bool replied(ovtest::TestServer& server, const QString& path)
{
    const auto requests = server.requests();
    for (const auto& request : requests) {
        if (request.path == path && request.replyStatus > 0) return true;
    }
    return false;
}

} // namespace

// openReset() and openChange() bring up one of the two pages, then a test fills the fields,
// clicks, and looks at three places: the page and its snackbar, the requests the server received,
// and the passwords the server holds. Checks made by the page itself are read straight after the
// click, while results that depend on the server are waited for.
class TestPasswordPages : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void resetSendWithoutEmailAsksForIt_data();
    void resetSendWithoutEmailAsksForIt();
    void resetCountdownRunsFromSixtyToResend();
    void resetFailedSendKeepsTheLabel();
    void resetFieldChecks_data();
    void resetFieldChecks();
    void resetSendsTrimmedCodeAndPasswordAsTyped();
    void resetWithWrongCodeStays();
    void resetClosedDuringRequestShowsNothing();
    void changeWithEmptyFieldsShowsThreeErrors();
    void changeConfirmationDiffersByCase();
    void changeSucceedsAndCloses();
    void changeAsOnlyPageStays();
    void changeWithWrongCurrentPasswordStays();
    void changeInLegacySessionSignsWithTheNewPassword();
    void changeClosedDuringRequestShowsNothing();

private:
    ForgotPasswordScreen* openReset();
    ChangePasswordScreen* openChange(bool overAccount);

    std::unique_ptr<LoginFixture> m_f;
    SessionHolder m_sessions; // no session: these pages do not read one
};

void TestPasswordPages::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    // The snackbar, label and error texts are compared as English literals.
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
}

void TestPasswordPages::init()
{
    // A new fixture for each test function and data row means that request counts start at 0 and
    // that openReset() can add alice2 again.
    m_f = std::make_unique<LoginFixture>();
    QVERIFY(m_f->start());
    registerAccountScreens(m_sessions);
}

void TestPasswordPages::cleanup()
{
    m_f.reset();
}

// Puts the reset page on top of "/login", so both a pop and a successful reset end there. Returns
// null when the user cannot be added or the page does not become current in time, so each caller
// checks the pointer before using it.
ForgotPasswordScreen* TestPasswordPages::openReset()
{
    // alice has no address yet: one for her.
    const qint64 uid = m_f->server().addUser(QStringLiteral("alice2"), QString::fromLatin1(LoginFixture::kPassword),
                                             QStringLiteral("user"), kEmail);
    if (uid < 0) return nullptr;
    AppRouter* router = m_f->openWindow(QStringLiteral("/login"));
    // The task is held in a local and not awaited. What the tests need is the page on screen, and
    // that is polled for below.
    QCoro::Task<QVariant> pushed = router->push(QStringLiteral("/forgot-password"));
    Q_UNUSED(pushed)
    ForgotPasswordScreen* screen = nullptr;
    (void)QTest::qWaitFor(
        [&] { return (screen = qobject_cast<ForgotPasswordScreen*>(router->currentPage())) && screen->isVisible(); });
    // Laid out: the buttons take clicks where they are drawn.
    if (screen) (void)QTest::qWaitFor([&] { return !screen->submitButton()->button()->visibleRegion().isEmpty(); });
    return screen;
}

// With overAccount the page lies above "/account" and can be popped. Without it the page is the
// first and only one, the case that changeAsOnlyPageStays() needs. Returns null when the sign-in
// or the page does not come about.
ChangePasswordScreen* TestPasswordPages::openChange(bool overAccount)
{
    // The sign-in comes before the window, so the session exists by the time the router opens a
    // page. A result that counts as true means it failed.
    if (m_f->signIn()) return nullptr;
    AppRouter* router = m_f->openWindow(overAccount ? QStringLiteral("/account") : QStringLiteral("/change-password"));
    if (overAccount) {
        QCoro::Task<QVariant> pushed = router->push(QStringLiteral("/change-password"));
        Q_UNUSED(pushed)
    }
    ChangePasswordScreen* screen = nullptr;
    (void)QTest::qWaitFor(
        [&] { return (screen = qobject_cast<ChangePasswordScreen*>(router->currentPage())) && screen->isVisible(); });
    // Same wait as in openReset(): a simulated click needs a button that has its place on screen.
    if (screen) (void)QTest::qWaitFor([&] { return !screen->submitButton()->button()->visibleRegion().isEmpty(); });
    return screen;
}

void TestPasswordPages::resetSendWithoutEmailAsksForIt_data()
{
    QTest::addColumn<QString>("email");
    QTest::newRow("empty") << QString();
    // Three blanks must count as empty, so the address is trimmed before it is checked.
    QTest::newRow("blanks") << QStringLiteral("   ");
}

void TestPasswordPages::resetSendWithoutEmailAsksForIt()
{
    QFETCH(QString, email);
    ForgotPasswordScreen* screen = openReset();
    QVERIFY(screen);
    typeInto(screen->emailField(), email);
    QTest::mouseClick(screen->sendButton(), Qt::LeftButton);
    // No wait is needed, since the page answers this by itself without asking the server.
    QCOMPARE(snackbar(), QStringLiteral("Please enter your email"));
    // The form is not checked: the field shows no error, and nothing is sent.
    QVERIFY(screen->emailField()->error().isEmpty());
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/auth/forgot_password")), 0);
    QCOMPARE(screen->sendButton()->text(), QStringLiteral("Send Code"));
}

// Steps through the whole countdown by calling countdownTick() directly, which avoids waiting a
// real minute. That the timer is active with an interval of 1000 ms is checked separately.
void TestPasswordPages::resetCountdownRunsFromSixtyToResend()
{
    ForgotPasswordScreen* screen = openReset();
    QVERIFY(screen);
    typeInto(screen->emailField(), QStringLiteral("  ") + kEmail + QStringLiteral(" "));
    QTest::mouseClick(screen->sendButton(), Qt::LeftButton);
    TRY_COMPARE_IN_ORDER(snackbar(), QStringLiteral("Verification code sent. Check your email."));
    // The address was typed with blanks on both sides and must reach the server without them.
    // Taking last() is fine here because the success message has already been seen.
    QCOMPARE(
        fromStd(bodiesOf(m_f->server(), QStringLiteral("/auth/forgot_password")).last()["email"].get<std::string>()),
        kEmail);
    QVERIFY(screen->codeSent());
    QVERIFY(screen->countdownTimer()->isActive());
    QCOMPARE(screen->countdownTimer()->interval(), 1000);
    ovtest::saveShot(*m_f->window, QStringLiteral("password_reset_countdown"));

    QStringList labels;
    // Each pass looks first and ticks afterwards, so the 60 passes see 60 down to 1 and the last
    // tick leads to 0. Nothing in the loop runs the event loop, so the real timer cannot add a
    // tick of its own.
    for (int second = 60; second >= 1; --second) {
        QCOMPARE(screen->countdown(), second);
        labels << screen->sendButton()->text();
        QVERIFY(!screen->sendButton()->isEnabled());
        screen->countdownTick();
    }
    QCOMPARE(labels.first(), QStringLiteral("Resend (60)"));
    QCOMPARE(labels.last(), QStringLiteral("Resend (1)"));
    // At 0 the timer stops and the button opens again. Its label becomes "Resend" and does not go
    // back to "Send Code", since a code has been sent.
    QCOMPARE(screen->countdown(), 0);
    QVERIFY(!screen->countdownTimer()->isActive());
    QCOMPARE(screen->sendButton()->text(), QStringLiteral("Resend"));
    QVERIFY(screen->sendButton()->isEnabled());

    // Sending again restarts it, and a new code replaces the first.
    const QString first = ovtest::passwordResetCodeFor(m_f->server(), kEmail);
    QCOMPARE(first.size(), 6);
    QTest::mouseClick(screen->sendButton(), Qt::LeftButton);
    // The count shows just that the second request arrived. The countdown starts after a
    // successful answer, so it gets a wait of its own.
    TRY_COMPARE_IN_ORDER(m_f->server().requestCount(QStringLiteral("/auth/forgot_password")), 2);
    TRY_COMPARE_IN_ORDER(screen->countdown(), 60);
    QCOMPARE(screen->sendButton()->text(), QStringLiteral("Resend (60)"));
}

// No user has this address, so the server refuses it. The countdown must not start, or the user
// would be locked out of the button for a minute after a typing mistake.
void TestPasswordPages::resetFailedSendKeepsTheLabel()
{
    ForgotPasswordScreen* screen = openReset();
    QVERIFY(screen);
    typeInto(screen->emailField(), QStringLiteral("nobody@example.org"));
    QTest::mouseClick(screen->sendButton(), Qt::LeftButton);
    TRY_COMPARE_IN_ORDER(snackbar(), QStringLiteral("Failed to send verification code"));
    QVERIFY(!screen->codeSent());
    QCOMPARE(screen->countdown(), 0);
    QCOMPARE(screen->sendButton()->text(), QStringLiteral("Send Code"));
    QVERIFY(screen->sendButton()->isEnabled());
    // The typed address stays in the field, ready to be corrected.
    QCOMPARE(screen->emailField()->text(), QStringLiteral("nobody@example.org"));
}

void TestPasswordPages::resetFieldChecks_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    // An empty string stands for a field without an error.
    QTest::addColumn<QStringList>("errors"); // e-mail, new password, confirmation
    QTest::newRow("all empty") << QString() << QString() << QString()
                               << QStringList{"Please enter your email", "Please enter a new password",
                                              "Please confirm the new password"};
    // Passwords are compared exactly as typed. "secret" and "secret " differ by one blank, and
    // trimming either of them would hide that.
    QTest::newRow("confirmation with a trailing blank")
        << kEmail << "secret"
        << "secret " << QStringList{QString(), QString(), "Passwords do not match"};
    // Two blanks count as no address, while the two matching passwords give no error.
    QTest::newRow("blank e-mail") << "  "
                                  << "secret"
                                  << "secret" << QStringList{"Please enter your email", QString(), QString()};
}

void TestPasswordPages::resetFieldChecks()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(QStringList, errors);
    ForgotPasswordScreen* screen = openReset();
    QVERIFY(screen);
    typeInto(screen->emailField(), email);
    // A well-formed code is filled in for each row, so that just the three fields under test can
    // hold the submit back.
    typeInto(screen->codeField(), QStringLiteral("123456"));
    typeInto(screen->newPasswordField(), password);
    typeInto(screen->confirmationField(), confirmation);
    QTest::mouseClick(screen->submitButton()->button(), Qt::LeftButton);
    // The inner parentheses keep the preprocessor from splitting the braced list into separate
    // macro arguments at its commas.
    QCOMPARE((QStringList{screen->emailField()->error(), screen->newPasswordField()->error(),
                          screen->confirmationField()->error()}),
             errors);
    // The label has to be visible exactly when there is a text to show, so the two conditions are
    // compared with each other.
    QVERIFY(screen->confirmationField()->errorLabel()->isVisible() == !errors.last().isEmpty());
    // One failing field is enough to keep the request from being sent.
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/auth/reset_password")), 0);
}

// Submits the same form three times and changes just the code in between: "12a" is stopped by the
// page, " 042 " reaches the server and is refused, and the mailed code succeeds. The password has
// a blank at both ends, which must survive the whole way.
void TestPasswordPages::resetSendsTrimmedCodeAndPasswordAsTyped()
{
    ForgotPasswordScreen* screen = openReset();
    QVERIFY(screen);
    typeInto(screen->emailField(), kEmail);
    QTest::mouseClick(screen->sendButton(), Qt::LeftButton);
    // The server has a code for the address once this message appears. The last step of the test
    // reads that code.
    TRY_COMPARE_IN_ORDER(snackbar(), QStringLiteral("Verification code sent. Check your email."));

    // Not a number: asked for, nothing sent.
    typeInto(screen->newPasswordField(), QStringLiteral(" new pass "));
    typeInto(screen->confirmationField(), QStringLiteral(" new pass "));
    typeInto(screen->codeField(), QStringLiteral("12a"));
    QTest::mouseClick(screen->submitButton()->button(), Qt::LeftButton);
    QCOMPARE(snackbar(), QStringLiteral("Please enter the verification code"));
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/auth/reset_password")), 0);

    // " 042 " goes as the number 42 (the server's code is another: refused).
    typeInto(screen->codeField(), QStringLiteral(" 042 "));
    QTest::mouseClick(screen->submitButton()->button(), Qt::LeftButton);
    TRY_COMPARE_IN_ORDER(m_f->server().requestCount(QStringLiteral("/auth/reset_password")), 1);
    const OvJson sent = bodiesOf(m_f->server(), QStringLiteral("/auth/reset_password")).last();
    // The code travels as a JSON integer and not as a string. " 042 " therefore loses its blanks
    // and its leading zero and arrives as 42.
    QVERIFY(sent["activate_code"].is_number_integer());
    QCOMPARE(sent["activate_code"].get<qint64>(), 42);
    // Unlike the code, the password is sent with its outer blanks.
    QCOMPARE(fromStd(sent["new_pwd"].get<std::string>()), QStringLiteral(" new pass "));

    // The mailed code resets it, as typed, and the sign-in page follows.
    TRY_VERIFY_IN_ORDER(!screen->isBusy());
    // The page had to become idle first, because the submit button is disabled during a request
    // and a click on it would be lost.
    typeInto(screen->codeField(), ovtest::passwordResetCodeFor(m_f->server(), kEmail));
    ovtest::saveShot(*m_f->window, QStringLiteral("password_reset_filled"));
    QTest::mouseClick(screen->submitButton()->button(), Qt::LeftButton);
    TRY_COMPARE_IN_ORDER(snackbar(), QStringLiteral("Password reset successfully"));
    TRY_COMPARE_IN_ORDER(m_f->router->currentPath(), QStringLiteral("/login"));
    // Looked up by name, as openReset() does not hand out the uid it created.
    const qint64 uid = m_f->server().data().userByName(QStringLiteral("alice2"))->uid;
    // The new password is accepted with its blanks and the old one no longer is, which shows that
    // the server really replaced it.
    QVERIFY(m_f->server().data().checkPassword(uid, QStringLiteral(" new pass ")));
    QVERIFY(!m_f->server().data().checkPassword(uid, QString::fromLatin1(LoginFixture::kPassword)));
}

// "1" is a number and passes the page's own check, so the refusal has to come from the server. No
// code was requested in this test.
void TestPasswordPages::resetWithWrongCodeStays()
{
    ForgotPasswordScreen* screen = openReset();
    QVERIFY(screen);
    typeInto(screen->emailField(), kEmail);
    typeInto(screen->codeField(), QStringLiteral("1"));
    typeInto(screen->newPasswordField(), QStringLiteral("pw"));
    typeInto(screen->confirmationField(), QStringLiteral("pw"));
    QTest::mouseClick(screen->submitButton()->button(), Qt::LeftButton);
    TRY_COMPARE_IN_ORDER(snackbar(), QStringLiteral("Password reset failed. Check the code or email."));
    QCOMPARE(m_f->router->currentPath(), QStringLiteral("/forgot-password"));
    // The page stays as it was, with the code still filled in and the button enabled for another
    // try.
    QCOMPARE(screen->codeField()->text(), QStringLiteral("1"));
    QVERIFY(screen->submitButton()->button()->isEnabled());
}

// Closes the page while its request is on the way. The late answer must neither touch the deleted
// page nor show a message over the page that follows.
void TestPasswordPages::resetClosedDuringRequestShowsNothing()
{
    ForgotPasswordScreen* screen = openReset();
    QVERIFY(screen);
    ovtest::TestServer::Fault slow;
    // Holds the answer back for 300 ms, which leaves time to check the busy state and pop the
    // page.
    slow.delayMs = 300;
    m_f->server().injectFault(QStringLiteral("/auth/forgot_password"), slow);
    typeInto(screen->emailField(), kEmail);
    QTest::mouseClick(screen->sendButton(), Qt::LeftButton);
    // Busy is set within the click. Both buttons are locked, so a send and a submit cannot
    // overlap.
    QVERIFY(screen->isBusy());
    QVERIFY(!screen->sendButton()->isEnabled());
    QVERIFY(!screen->submitButton()->button()->isEnabled());
    // Popping deletes the screen, so the raw pointer must not be used after this. The QPointer
    // shows when the object is gone.
    QPointer<ForgotPasswordScreen> page(screen);
    QVERIFY(m_f->router->pop());
    QTRY_VERIFY(!page);
    TRY_VERIFY_IN_ORDER(replied(m_f->server(), QStringLiteral("/auth/forgot_password")));
    // The server has answered, but the client still has to receive it. A message that should not
    // appear gives no condition to wait for, so a short fixed time is allowed before looking.
    QTest::qWait(50);
    QCOMPARE(snackbar(), QString());
    QCOMPARE(m_f->router->currentPath(), QStringLiteral("/login"));
}

// All three errors appear from one click, so the check does not stop at the first empty field.
void TestPasswordPages::changeWithEmptyFieldsShowsThreeErrors()
{
    ChangePasswordScreen* screen = openChange(true);
    QVERIFY(screen);
    QCOMPARE(screen->titleLabel()->text(), QStringLiteral("Change Password"));
    QTest::mouseClick(screen->submitButton()->button(), Qt::LeftButton);
    QCOMPARE((QStringList{screen->currentField()->error(), screen->newPasswordField()->error(),
                          screen->confirmationField()->error()}),
             (QStringList{"Please enter your current password", "Please enter a new password",
                          "Please confirm the new password"}));
    ovtest::saveShot(*m_f->window, QStringLiteral("password_change_errors"));
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/auth/change_pwd")), 0);
    // Typing clears a field's error.
    QTest::keyClicks(screen->currentField()->lineEdit(), QStringLiteral("a"));
    // A single typed character is enough: the error text goes and its label is hidden, without
    // another submit.
    QVERIFY(screen->currentField()->error().isEmpty());
    QVERIFY(!screen->currentField()->errorLabel()->isVisible());
}

void TestPasswordPages::changeConfirmationDiffersByCase()
{
    ChangePasswordScreen* screen = openChange(true);
    QVERIFY(screen);
    // The current password is right, so the differing confirmation is all that can stop the
    // submit.
    typeInto(screen->currentField(), QString::fromLatin1(LoginFixture::kPassword));
    typeInto(screen->newPasswordField(), QStringLiteral("Secret"));
    typeInto(screen->confirmationField(), QStringLiteral("secret"));
    QTest::mouseClick(screen->submitButton()->button(), Qt::LeftButton);
    // "Secret" and "secret" differ just by case and must not count as equal.
    QCOMPARE(screen->confirmationField()->error(), QStringLiteral("Passwords do not match"));
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/auth/change_pwd")), 0);
    // The eye shows and hides each field on its own.
    QVERIFY(screen->newPasswordField()->isObscured());
    QTest::mouseClick(screen->newPasswordField()->revealButton(), Qt::LeftButton);
    QCOMPARE(screen->newPasswordField()->lineEdit()->echoMode(), QLineEdit::Normal);
    // Revealing one field leaves the other hidden: the new password now has echo mode Normal and
    // the confirmation still has Password.
    QCOMPARE(screen->confirmationField()->lineEdit()->echoMode(), QLineEdit::Password);
}

void TestPasswordPages::changeSucceedsAndCloses()
{
    ChangePasswordScreen* screen = openChange(true);
    QVERIFY(screen);
    const QString old = QString::fromLatin1(LoginFixture::kPassword);
    // Taken before the change, to be compared at the end: a session that signs with a token keeps
    // that same token.
    const std::optional<QString> tokenBefore = AuthState::instance().token();
    typeInto(screen->currentField(), old);
    // The same password again is sent like any other; here a new one.
    typeInto(screen->newPasswordField(), QStringLiteral(" fresh-1 "));
    // The blanks at both ends belong to the password and are expected unchanged in the request and
    // on the server.
    typeInto(screen->confirmationField(), QStringLiteral(" fresh-1 "));
    QTest::mouseClick(screen->submitButton()->button(), Qt::LeftButton);
    TRY_COMPARE_IN_ORDER(snackbar(), QStringLiteral("Password changed"));
    // After a success the page closes itself, which brings back the page that openChange() put
    // below it.
    TRY_COMPARE_IN_ORDER(m_f->router->currentPath(), QStringLiteral("/account"));
    // The request carries the old password as "password" and the new one as "new_pwd", together
    // with the session's token.
    const OvJson sent = bodiesOf(m_f->server(), QStringLiteral("/auth/change_pwd")).last();
    QCOMPARE(fromStd(sent["password"].get<std::string>()), old);
    QCOMPARE(fromStd(sent["new_pwd"].get<std::string>()), QStringLiteral(" fresh-1 "));
    QVERIFY(sent.contains("token"));
    QVERIFY(m_f->server().data().checkPassword(m_f->aliceUid, QStringLiteral(" fresh-1 ")));
    QVERIFY(!m_f->server().data().checkPassword(m_f->aliceUid, old));
    // A token session stays as it was.
    QVERIFY(AuthState::instance().isSignedIn());
    QCOMPARE(AuthState::instance().token(), tokenBefore);
}

// With no page below there is nothing to go back to. A success must then leave the page where it
// is and not try to pop it.
void TestPasswordPages::changeAsOnlyPageStays()
{
    ChangePasswordScreen* screen = openChange(false);
    QVERIFY(screen);
    QVERIFY(!m_f->router->canPop());
    typeInto(screen->currentField(), QString::fromLatin1(LoginFixture::kPassword));
    typeInto(screen->newPasswordField(), QStringLiteral("fresh"));
    typeInto(screen->confirmationField(), QStringLiteral("fresh"));
    QTest::mouseClick(screen->submitButton()->button(), Qt::LeftButton);
    TRY_COMPARE_IN_ORDER(snackbar(), QStringLiteral("Password changed"));
    QCOMPARE(m_f->router->currentPath(), QStringLiteral("/change-password"));
    // Compares the widget itself and not just the path, so a page that had been replaced by a new
    // one on the same path would not pass.
    QCOMPARE(m_f->router->currentPage(), screen);
    QVERIFY(!screen->isBusy());
}

// The page cannot judge the current password itself. It sends the request, and the server's
// refusal leaves the form and the stored password as they were.
void TestPasswordPages::changeWithWrongCurrentPasswordStays()
{
    ChangePasswordScreen* screen = openChange(true);
    QVERIFY(screen);
    typeInto(screen->currentField(), QStringLiteral("not-it"));
    typeInto(screen->newPasswordField(), QStringLiteral("fresh"));
    typeInto(screen->confirmationField(), QStringLiteral("fresh"));
    QTest::mouseClick(screen->submitButton()->button(), Qt::LeftButton);
    TRY_COMPARE_IN_ORDER(snackbar(), QStringLiteral("Failed to change password. Check your current password."));
    QCOMPARE(m_f->router->currentPath(), QStringLiteral("/change-password"));
    QCOMPARE(screen->currentField()->text(), QStringLiteral("not-it"));
    QVERIFY(m_f->server().data().checkPassword(m_f->aliceUid, QString::fromLatin1(LoginFixture::kPassword)));
}

void TestPasswordPages::changeInLegacySessionSignsWithTheNewPassword()
{
    // A server without tokens: the sign-in answers a bare "True".
    ovtest::TestServer* server = &m_f->server();
    // Must be in place before openChange(), which signs in. An answer without a token is what puts
    // the session into legacy mode.
    server->onEnvelope(
        QStringLiteral("/auth/login"),
        [server](const ovtest::TestServer::EnvelopeRequest& request) {
            const auto uid = request.body.find("uid");
            const auto password = jsonString(request.body, "password");
            // The order of the conditions matters: the iterator is compared with end() before it
            // is read, and the optional password is tested before it is dereferenced. A request
            // that lacks either one is answered with "False".
            const bool ok = uid != request.body.end() && uid->is_number_integer() && password &&
                            server->data().checkPassword(uid->get<qint64>(), *password);
            return Reply::bare(ok ? "True" : "False");
        },
        false);
    ChangePasswordScreen* screen = openChange(true);
    QVERIFY(screen);
    AuthState& auth = AuthState::instance();
    // Confirms the setup. In a token session the rest of this test would not touch the case it is
    // meant for.
    QCOMPARE(auth.authMode(), OvAuthMode::legacy);
    typeInto(screen->currentField(), QString::fromLatin1(LoginFixture::kPassword));
    typeInto(screen->newPasswordField(), QStringLiteral("legacy-2"));
    typeInto(screen->confirmationField(), QStringLiteral("legacy-2"));
    QTest::mouseClick(screen->submitButton()->button(), Qt::LeftButton);
    TRY_COMPARE_IN_ORDER(snackbar(), QStringLiteral("Password changed"));
    // A legacy session signs its requests with the password, so the copy it holds must follow the
    // change, or its next request would use the old one.
    TRY_COMPARE_IN_ORDER(auth.password(), std::optional<QString>(QStringLiteral("legacy-2")));
    // The stored copy has to change as well as the one in memory. read() is a coroutine, so
    // waitFor() runs the event loop until it has a value.
    TRY_COMPARE_IN_ORDER(QCoro::waitFor(SecureCredentials::instance().read(SecureCredentials::kPasswordKey)),
                         std::optional<QString>(QStringLiteral("legacy-2")));
    // Requests signed with what the session holds still pass.
    QVERIFY(QCoro::waitFor(OvApiClient::instance().users().getSelfProfile(auth.uid(), auth.password())));
    // The session must come through the change without a new sign-in.
    QVERIFY(auth.isSignedIn());
}

// The counterpart of resetClosedDuringRequestShowsNothing() for the change page, with the same
// steps: delay the answer, pop the page, wait for its deletion and for the reply, then look for a
// message.
void TestPasswordPages::changeClosedDuringRequestShowsNothing()
{
    ChangePasswordScreen* screen = openChange(true);
    QVERIFY(screen);
    ovtest::TestServer::Fault slow;
    slow.delayMs = 300;
    m_f->server().injectFault(QStringLiteral("/auth/change_pwd"), slow);
    typeInto(screen->currentField(), QString::fromLatin1(LoginFixture::kPassword));
    typeInto(screen->newPasswordField(), QStringLiteral("fresh"));
    typeInto(screen->confirmationField(), QStringLiteral("fresh"));
    QTest::mouseClick(screen->submitButton()->button(), Qt::LeftButton);
    QVERIFY(screen->isBusy());
    // Locked during the request, so a second click cannot send the change twice.
    QVERIFY(!screen->submitButton()->button()->isEnabled());
    // From the pop on, just this guarded pointer may be looked at, as the screen gets deleted.
    QPointer<ChangePasswordScreen> page(screen);
    QVERIFY(m_f->router->pop());
    QTRY_VERIFY(!page);
    TRY_VERIFY_IN_ORDER(replied(m_f->server(), QStringLiteral("/auth/change_pwd")));
    QTest::qWait(50);
    QCOMPARE(snackbar(), QString());
    // One pop took away one page: the late success must not close "/account" as well.
    QCOMPARE(m_f->router->currentPath(), QStringLiteral("/account"));
}

ORVANE_TEST_MAIN(TestPasswordPages)
#include "tst_features_password_pages.moc"
