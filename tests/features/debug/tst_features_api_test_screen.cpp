// The request console against the test server: what it refuses before sending,
// what goes out with and without the session's credentials, how the reply is
// shown (masked secrets, indented JSON, failures without a reply), the switches
// of a signed-out session and the two-column layout.
#include "support/test_registry.h"

#include "features/debug/api_test_screen.h"
#include "session/auth_state.h"
#include "support/screenshot.h"
#include "support/session_test_fixture.h"
#include "ui/kit_button.h"
#include "ui/kit_switch.h"
#include "ui/orvane_snackbar_service.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

using ovtest::TestServer;

namespace {

// The mask has a fixed length and so tells nothing about the secret: the three characters of "a-1"
// and the twelve of "typed-secret" both show as eight stars.
const QString kMask = QStringLiteral("********");

// Gives the text of the first section with that title. A missing section and a blank one both
// answer an empty string, so tests that care about the difference compare sectionTitles() as well.
QString sectionText(ApiTestScreen* page, const QString& title)
{
    for (const auto& [shownTitle, text] : page->resultSections())
        if (shownTitle == title) return text;
    return {};
}

// Keeps the order on the page, so comparing the list checks the order of the sections and that
// there are no extra ones.
QStringList sectionTitles(ApiTestScreen* page)
{
    QStringList titles;
    for (const auto& [title, text] : page->resultSections())
        titles << title;
    return titles;
}

} // namespace

class TestApiTestScreen : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qputenv("QT_LOGGING_RULES", "TestServer.debug=false"); }
    void init();
    void cleanup();

    void helpers_data();
    void helpers();
    void inputRefusedBeforeSending_data();
    void inputRefusedBeforeSending();
    void blankEditorSendsNoParameters();
    void getGoesInTheClearWhateverTheEncryptSwitch();
    void credentialsOffSendNothingOfTheSession();
    void loginReplyTokensAreMasked();
    void repliesShownAsTheyCame_data();
    void repliesShownAsTheyCame();
    void failureBeforeAnyReply();
    void closingWhileSendingDropsTheResult();
    void signedOutLeavesCredentialsOff();
    void cardsSideBySideFrom960_data();
    void cardsSideBySideFrom960();

private:
    ApiTestScreen* openPage(int width = 1000);
    bool send(ApiTestScreen* page);
    void choose(ApiTestScreen* page, OvDebugRequestMethod method, bool credentials, bool encrypt);

    // Server and session of the current test, made anew in init() for each data row, so requests,
    // faults and routes of one row never reach the next.
    std::unique_ptr<SessionFixture> f;
    // Holds the page under test; openPage() replaces it, and a page pointer from an earlier call
    // must not be used after that.
    std::unique_ptr<QWidget> m_window;
    // Turns null by itself when the page is destroyed, which is how
    // closingWhileSendingDropsTheResult() notices the end of the page without touching a dangling
    // pointer.
    QPointer<ApiTestScreen> m_page;
};

void TestApiTestScreen::init()
{
    f = std::make_unique<SessionFixture>();
    QVERIFY(f->start());
    // The snackbar service is a singleton and outlives the fixture. Without the reset an old
    // message could pass for a new one: the rows "a list" and "a number" expect the same text one
    // after the other.
    OrvaneSnackbarService::instance().resetForTests();
    f->server().onPlain("GET", QStringLiteral("/debug/echo"),
                        [](const auto&) { return TestServer::HttpResponse::text(200, "fine"); });
    // "True" is not valid JSON, so this reply also shows that a decrypted text that cannot be
    // indented is left as it is.
    f->server().onEnvelope(
        QStringLiteral("/debug/sealed"), [](const auto&) { return TestServer::EnvelopeReply::bare("True"); }, false);
}

void TestApiTestScreen::cleanup()
{
    // The window goes first, and the page with it, so that the page is not left running against a
    // server and session that are already gone.
    m_window.reset();
    f.reset();
}

// The width is that of the window, not of the page's content. The answer is null when the window
// does not get on screen, and callers check it before they go on.
ApiTestScreen* TestApiTestScreen::openPage(int width)
{
    m_window = std::make_unique<QWidget>();
    m_window->resize(width, 760);
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get())) return nullptr;
    m_page = ApiTestScreen::open(m_window.get());
    return m_page;
}

bool TestApiTestScreen::send(ApiTestScreen* page)
{
    // The spy must exist before the click, or a request that finishes within the click would go
    // unnoticed. wait() only answers true for a new signal, so in that case it runs out its 20
    // seconds and the count decides.
    QSignalSpy finished(page, &ApiTestScreen::requestFinished);
    QTest::mouseClick(page->sendButton(), Qt::LeftButton);
    return finished.wait(20000) || finished.size() == 1;
}

void TestApiTestScreen::choose(ApiTestScreen* page, OvDebugRequestMethod method, bool credentials, bool encrypt)
{
    // Entry 0 is GET and entry 1 is POST. The encryption value is set for GET as well, where the
    // switch is disabled but keeps what it is given.
    page->methodChoice()->setCurrentIndex(method == OvDebugRequestMethod::get ? 0 : 1);
    page->credentialsSwitch()->setChecked(credentials);
    page->encryptSwitch()->setChecked(encrypt);
}

void TestApiTestScreen::helpers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isObject");
    QTest::addColumn<QString>("formatted");
    // Blank input counts as an object without parameters, so it parses, while the formatter hands
    // the white space back untouched.
    QTest::newRow("empty") << "" << true << "";
    QTest::newRow("white space") << " \n\t " << true << " \n\t ";
    QTest::newRow("object") << R"({"a":1,"b":[true]})" << true << "{\n  \"a\": 1,\n  \"b\": [\n    true\n  ]\n}";
    QTest::newRow("list") << "[1,2]" << false << "[\n  1,\n  2\n]";
    // A lone number is valid JSON and comes back from the formatter, but it is no object and
    // cannot serve as a set of parameters.
    QTest::newRow("number") << "42" << false << "42";
    QTest::newRow("bare word") << "True" << false << "True";
    // Text that does not parse is returned as it stands, so a cut-off reply can still be read.
    QTest::newRow("broken JSON") << "{\"a\":" << false << "{\"a\":";
}

void TestApiTestScreen::helpers()
{
    QFETCH(QString, text);
    QFETCH(bool, isObject);
    QFETCH(QString, formatted);
    QCOMPARE(ApiTestScreen::parseRequestBody(text).has_value(), isObject);
    QCOMPARE(ApiTestScreen::formatJsonLike(text), formatted);
}

void TestApiTestScreen::inputRefusedBeforeSending_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("editor");
    QTest::addColumn<bool>("get");
    QTest::addColumn<bool>("credentials");
    QTest::addColumn<bool>("encrypt");
    QTest::addColumn<QString>("message");
    const QString notObject = QStringLiteral("Request body must be a JSON object.");
    const QString needsEnvelope = QStringLiteral("Login credentials are only sent in an encrypted POST request. "
                                                 "Choose POST with encryption, or turn off the credentials.");
    // Each row breaks a single rule and is valid otherwise, so the expected message can only come
    // from that rule. Two spaces count as no endpoint.
    QTest::newRow("blank endpoint") << "  "
                                    << "{}" << false << false << true << "Please enter an endpoint.";
    QTest::newRow("a list") << "/debug/sealed"
                            << "[1,2]" << false << false << true << notObject;
    QTest::newRow("a number") << "/debug/sealed"
                              << "42" << false << false << true << notObject;
    // The encryption switch is on here and does not help, because a GET goes out unencrypted
    // whatever it says.
    QTest::newRow("credentials in GET") << "/debug/echo"
                                        << "{}" << true << true << true << needsEnvelope;
    QTest::newRow("credentials in plain POST") << "/debug/sealed"
                                               << "{}" << false << true << false << needsEnvelope;
}

void TestApiTestScreen::inputRefusedBeforeSending()
{
    QFETCH(QString, endpoint);
    QFETCH(QString, editor);
    QFETCH(bool, get);
    QFETCH(bool, credentials);
    QFETCH(bool, encrypt);
    QFETCH(QString, message);
    // signIn() answers an error or nothing, so nullopt means success. A session is needed here for
    // the rows that submit credentials.
    QCOMPARE(f->signIn(true), std::nullopt);
    ApiTestScreen* page = openPage();
    QVERIFY(page);
    page->endpointField()->setText(endpoint);
    page->editor()->setPlainText(editor);
    choose(page, get ? OvDebugRequestMethod::get : OvDebugRequestMethod::post, credentials, encrypt);
    // Signing in has already reached the server, so its requests are dropped before the count of
    // zero below can mean anything.
    f->server().clearRequests();
    // Clicks directly, because send() would wait up to 20 seconds for a request to finish and a
    // refused input starts none.
    QTest::mouseClick(page->sendButton(), Qt::LeftButton);
    QCOMPARE(OrvaneSnackbarService::instance().message(), std::optional(message));
    // A request that slipped through would need a moment to arrive; the count is read only after
    // that.
    QTest::qWait(50);
    QVERIFY(!page->isSending());
    QVERIFY(!page->lastResult());
    QCOMPARE(f->server().requests().size(), 0);
    QVERIFY(page->emptyResultLabel()->isVisible());
    // Every input stays as typed.
    QCOMPARE(page->editor()->toPlainText(), editor);
}

void TestApiTestScreen::blankEditorSendsNoParameters()
{
    ApiTestScreen* page = openPage();
    QVERIFY(page);
    QCOMPARE(page->endpointField()->text(), QStringLiteral("/auth/login"));
    QCOMPARE(page->editor()->toPlainText(), QStringLiteral("{\n}"));
    // The spaces are trimmed and the missing slash is put in front, so the server sees
    // "/debug/echo".
    page->endpointField()->setText(QStringLiteral(" debug/echo "));
    // Only white space, which stands for no parameters: the request goes out with an empty query
    // instead of being refused as no JSON object.
    page->editor()->setPlainText(QStringLiteral("   \n  "));
    choose(page, OvDebugRequestMethod::get, false, true);
    QVERIFY(send(page));
    const auto sent = f->server().requests().last();
    QCOMPARE(sent.path, QStringLiteral("/debug/echo"));
    QCOMPARE(sent.query, QString());
    QCOMPARE(page->statusText(), QStringLiteral("Status: HTTP 200"));
    // No parameters: no payload section.
    QCOMPARE(sectionTitles(page), (QStringList{"Request URL", "Raw Response"}));
}

void TestApiTestScreen::getGoesInTheClearWhateverTheEncryptSwitch()
{
    QCOMPARE(f->signIn(), std::nullopt);
    ApiTestScreen* page = openPage();
    QVERIFY(page);
    page->endpointField()->setText(QStringLiteral("/debug/echo"));
    // The value with a space needs escaping in the URL, while the section on the page shows it as
    // typed. "q" stands before "n" there too, so the parameters keep their typed order and are not
    // sorted.
    page->editor()->setPlainText(QStringLiteral(R"({"q": "x y", "n": 2})"));
    QCOMPARE(page->editorLabel()->text(), QStringLiteral("Request Body"));
    // The credentials have to go off first: they start on in a signed-in session, and a GET with
    // them is refused.
    choose(page, OvDebugRequestMethod::get, false, true);
    // The switch keeps its value; it is simply not used.
    QVERIFY(page->encryptSwitch()->isChecked());
    QVERIFY(!page->encryptSwitch()->isEnabled());
    QCOMPARE(page->encryptNote()->text(), QStringLiteral("GET requests are sent without encryption."));
    QCOMPARE(page->editorLabel()->text(), QStringLiteral("Query Parameters"));
    QCOMPARE(page->editor()->placeholderText(), QStringLiteral("Enter a JSON object used as GET query parameters"));
    QVERIFY(send(page));

    const auto sent = f->server().requests().last();
    QCOMPARE(sent.method, QByteArray("GET"));
    QVERIFY(!sent.encrypted);
    QVERIFY(sent.rawBody.isEmpty());
    // Checks the plain parameter only, since a space may be escaped in more than one way.
    QVERIFY(sent.query.contains(u"n=2"));
    QVERIFY(!page->lastResult()->encrypted);
    QCOMPARE(sectionTitles(page), (QStringList{"Request URL", "Query Parameters", "Raw Response"}));
    QCOMPARE(sectionText(page, "Query Parameters"), QStringLiteral("{\n  \"q\": \"x y\",\n  \"n\": 2\n}"));
    QVERIFY(sectionText(page, "Request URL").startsWith(f->server().httpBaseUrl() + "/debug/echo?"));
}

void TestApiTestScreen::credentialsOffSendNothingOfTheSession()
{
    QCOMPARE(f->signIn(), std::nullopt);
    QVERIFY(AuthState::instance().token());
    ApiTestScreen* page = openPage();
    QVERIFY(page);
    // Signed in by token: both switches start on and usable.
    QVERIFY(page->credentialsSwitch()->isChecked());
    QVERIFY(page->tokenSwitch()->isEnabled());
    QCOMPARE(page->tokenNote()->text(), QStringLiteral("Attaches the current JWT in JWT sessions; turn off to test "
                                                       "auth-free requests like login."));

    page->credentialsSwitch()->setChecked(false);
    // The token switch depends on the credentials switch: it is disabled along with it but keeps
    // its value, so turning the credentials on again restores the token too.
    QVERIFY(page->tokenSwitch()->isChecked());
    QVERIFY(!page->tokenSwitch()->isEnabled());
    QCOMPARE(page->tokenNote()->text(), QStringLiteral("Only available in JWT sessions."));
    page->endpointField()->setText(QStringLiteral("/debug/sealed"));
    page->editor()->setPlainText(QStringLiteral(R"({"a": 1})"));
    QVERIFY(send(page));
    // These are the bodies as the server decrypted them, so the check covers what really went out
    // and not what the page says it sent.
    const QList<OvJson> inner = f->bodiesOf(QStringLiteral("/debug/sealed"));
    QCOMPARE(inner.size(), 1);
    // "detail_error" was not typed; it is added to the request even with the credentials off. No
    // uid, token or password may stand beside it.
    QCOMPARE(keysOf(inner.first()), (QStringList{"a", "detail_error"}));
    QCOMPARE(sectionTitles(page),
             (QStringList{"Request URL", "Encoded Request Body", "Decrypted Response", "Raw Response"}));
    QCOMPARE(sectionText(page, "Decrypted Response"), QStringLiteral("True"));

    // On again, with the token: the token and the uid go out, not the password.
    page->credentialsSwitch()->setChecked(true);
    QVERIFY(page->tokenSwitch()->isEnabled());
    QVERIFY(send(page));
    // The first request is still in the list, hence the last one. The defaults given to value()
    // below turn a missing key into a failed comparison instead of an exception.
    const OvJson withToken = f->bodiesOf(QStringLiteral("/debug/sealed")).last();
    QCOMPARE(withToken.value("token", ""), toStd(*AuthState::instance().token()));
    QCOMPARE(withToken.value("uid", qint64(0)), f->aliceUid);
    QVERIFY(!withToken.contains("password"));
}

void TestApiTestScreen::loginReplyTokensAreMasked()
{
    // Signs in with a password session, where signIn() without the argument gives a token session.
    // The uid and the password are then what the credentials switch adds.
    QCOMPARE(f->signIn(true), std::nullopt);
    ApiTestScreen* page = openPage();
    QVERIFY(page);
    QVERIFY(page->credentialsSwitch()->isChecked());
    // A password session: no token to attach.
    QVERIFY(!page->tokenSwitch()->isEnabled());
    QCOMPARE(page->credentialsNote()->text(),
             QStringLiteral("Append the current uid and password to the submitted parameters."));
    // The endpoint stays at its default, /auth/login. The typed object holds neither uid nor
    // password, so the ones found in the server's copy below were added by the page.
    page->editor()->setPlainText(QStringLiteral(R"({"jwt": true, "device_name": "console"})"));
    QVERIFY(send(page));

    // The server got the real password and answered with fresh tokens.
    const OvJson sent = f->bodiesOf(QStringLiteral("/auth/login")).last();
    QCOMPARE(sent.value("password", ""), std::string(SessionFixture::kAlicePassword));
    QCOMPARE(sent.value("uid", qint64(0)), f->aliceUid);
    const QString decrypted = sectionText(page, "Decrypted Response");
    QVERIFY2(decrypted.contains(u"\"token\": \"" + kMask + u"\""), qPrintable(decrypted));
    // Goes through all sections, because the password could show up in the request as easily as in
    // the reply. A failure names the section's title and does not print the text.
    for (const auto& [title, text] : page->resultSections())
        QVERIFY2(!text.contains(QLatin1String(SessionFixture::kAlicePassword)), qPrintable(title));

    // A plain reply that carries tokens is masked in the raw section too.
    f->server().onPlain("POST", QStringLiteral("/debug/plain-login"), [](const auto&) {
        return TestServer::HttpResponse::json(200, R"({"ok":true,"session":{"access_token":"a-1","token":"t-1"}})");
    });
    // The credentials must go off together with the encryption, or the page would refuse the plain
    // POST.
    choose(page, OvDebugRequestMethod::post, false, false);
    page->endpointField()->setText(QStringLiteral("/debug/plain-login"));
    page->editor()->setPlainText(QStringLiteral(R"({"password": "typed-secret"})"));
    QVERIFY(send(page));
    // Masking is for display only: the server has to receive the typed password unchanged.
    QVERIFY(f->server().requests().last().rawBody.contains("typed-secret"));
    QCOMPARE(sectionTitles(page), (QStringList{"Request URL", "Request Payload", "Raw Response"}));
    QCOMPARE(sectionText(page, "Request Payload"), u"{\n  \"password\": \"" + kMask + u"\"\n}");
    // The tokens lie one level down in "session", so the masking has to go into nested objects.
    // Other values and the order of the keys stay as they came.
    QCOMPARE(sectionText(page, "Raw Response"), u"{\n  \"ok\": true,\n  \"session\": {\n    \"access_token\": \"" +
                                                    kMask + u"\",\n    \"token\": \"" + kMask + u"\"\n  }\n}");
    ovtest::saveShot(*m_window, QStringLiteral("api-test-plain-reply"));
}

void TestApiTestScreen::repliesShownAsTheyCame_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("shown");
    // The brace in the text makes sure that a reply is parsed, not taken for JSON by a single
    // character.
    QTest::newRow("text") << QByteArray("not { json") << "not { json";
    QTest::newRow("JSON") << QByteArray(R"({"a":1,"b":[1]})") << "{\n  \"a\": 1,\n  \"b\": [\n    1\n  ]\n}";
}

void TestApiTestScreen::repliesShownAsTheyCame()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, shown);
    // The reply is captured by copy, because the handler stays with the server until cleanup(),
    // after this function has returned. The status 404 shows that an HTTP error still counts as a
    // reply, with its own status line and body.
    f->server().onPlain("GET", QStringLiteral("/debug/reply"),
                        [reply](const auto&) { return TestServer::HttpResponse::text(404, reply); });
    ApiTestScreen* page = openPage();
    QVERIFY(page);
    page->endpointField()->setText(QStringLiteral("/debug/reply"));
    choose(page, OvDebugRequestMethod::get, false, true);
    QVERIFY(send(page));
    QCOMPARE(page->statusText(), QStringLiteral("Status: HTTP 404"));
    QCOMPARE(sectionText(page, "Raw Response"), shown);
}

void TestApiTestScreen::failureBeforeAnyReply()
{
    TestServer::Fault drop;
    drop.dropConnection = true;
    // The drop applies three times, so the request would still fail if it were tried again once or
    // twice.
    drop.times = 3;
    f->server().injectFault(QStringLiteral("/debug/sealed"), drop);
    ApiTestScreen* page = openPage();
    QVERIFY(page);
    page->endpointField()->setText(QStringLiteral("/debug/sealed?x=1"));
    // Has to be announced before the request, and the test also fails if the message never comes.
    // The pattern has " failed:" right after the path, so the query "?x=1" must not appear in the
    // log line.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^debugRequest /debug/sealed failed:"));
    QVERIFY(send(page));
    QCOMPARE(page->statusText(), QStringLiteral("Status: Unavailable"));
    // Without a reply the error stands alone; not even the request URL is listed.
    QCOMPARE(sectionTitles(page), QStringList{"Error"});
    QVERIFY(!sectionText(page, "Error").isEmpty());
    QVERIFY(!page->isSending());
    QVERIFY(page->sendButton()->isEnabled());
}

void TestApiTestScreen::closingWhileSendingDropsTheResult()
{
    TestServer::Fault slow;
    // Keeps the request open long enough to look at the page while it is sending and to press the
    // back button before the reply.
    slow.delayMs = 300;
    f->server().injectFault(QStringLiteral("/debug/sealed"), slow);
    ApiTestScreen* page = openPage();
    QVERIFY(page);
    page->endpointField()->setText(QStringLiteral("/debug/sealed"));
    QTest::mouseClick(page->sendButton(), Qt::LeftButton);
    QVERIFY(page->isSending());
    // Only the method and the button wait; the switches and fields stay editable.
    QVERIFY(!page->sendButton()->isEnabled());
    QVERIFY(!page->methodChoice()->isEnabled());
    QVERIFY(page->encryptSwitch()->isEnabled());
    QVERIFY(page->endpointField()->isEnabled());
    QSignalSpy closed(page, &ApiTestScreen::closed);
    QTest::mouseClick(page->backButton(), Qt::LeftButton);
    QCOMPARE(closed.size(), 1);
    // The page is destroyed some time after closed() is emitted, so this waits for it. From here
    // on `page` dangles and only m_page may be asked.
    QTRY_VERIFY(m_page.isNull());
    // The request still completes on the server; nothing of it reaches the closed page.
    QTRY_VERIFY(!f->server().requests().isEmpty() && f->server().requests().last().replyStatus == 200);
    // Lets the late reply arrive after the page is gone, so that a callback still holding on to it
    // would show up within this test.
    QTest::qWait(50);
}

void TestApiTestScreen::signedOutLeavesCredentialsOff()
{
    // The rest relies on a new fixture starting with nobody signed in.
    QVERIFY(!AuthState::instance().uid());
    ApiTestScreen* page = openPage();
    QVERIFY(page);
    QVERIFY(!page->credentialsSwitch()->isChecked());
    QVERIFY(!page->credentialsSwitch()->isEnabled());
    QCOMPARE(page->credentialsNote()->text(), QStringLiteral("Current login credentials are unavailable."));
    QVERIFY(!page->tokenSwitch()->isEnabled());
    QVERIFY(page->emptyResultLabel()->isVisible());
    QCOMPARE(page->emptyResultLabel()->text(),
             QStringLiteral("Send a request to view the submitted parameters and response."));

    // Signing in while the page is shown makes them available.
    QCOMPARE(f->signIn(), std::nullopt);
    QVERIFY(page->credentialsSwitch()->isEnabled());
    // Signing in makes the switch usable but does not turn it on: credentials are not added to a
    // request the user had already set up without them.
    QVERIFY(!page->credentialsSwitch()->isChecked());
}

void TestApiTestScreen::cardsSideBySideFrom960_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("sideBySide");
    QTest::newRow("narrow") << 700 << false;
    // The widths are those of the window. 990 is above the 960 in the test's name and must still
    // stack the cards, so the limit is not compared with the window's own width.
    QTest::newRow("just below") << 990 << false;
    QTest::newRow("wide") << 1100 << true;
    QTest::newRow("very wide") << 1800 << true;
}

void TestApiTestScreen::cardsSideBySideFrom960()
{
    QFETCH(int, width);
    QFETCH(bool, sideBySide);
    ApiTestScreen* page = openPage(width);
    QVERIFY(page);
    // The layout settles only after the window is shown, so the arrangement is polled and not read
    // once.
    QTRY_COMPARE(page->isSideBySide(), sideBySide);
    QWidget* request = page->findChild<QWidget*>(QStringLiteral("apiTestRequestCard"));
    QWidget* result = page->findChild<QWidget*>(QStringLiteral("apiTestResultCard"));
    QTRY_VERIFY(request->width() > 0);
    // Matters for the 1800 row, where the window offers far more room than the content may take.
    QVERIFY(request->width() <= ApiTestScreen::kMaxContentWidth);
    if (sideBySide) {
        // An odd width cannot be split evenly: 1001 pixels make 500 and 501. The gap between the
        // cards, by contrast, must be exactly 16.
        QVERIFY(qAbs(request->width() - result->width()) <= 1);
        QCOMPARE(result->x() - (request->x() + request->width()), 16);
    } else {
        QVERIFY(result->y() > request->y());
    }
    // The width is part of the name, so the rows do not overwrite each other's screenshots.
    ovtest::saveShot(*m_window, QStringLiteral("api-test-%1").arg(width));
}

ORVANE_TEST_MAIN(TestApiTestScreen)
#include "tst_features_api_test_screen.moc"
