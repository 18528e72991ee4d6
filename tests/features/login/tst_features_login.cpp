// The sign-in screen against the local test server: adding a server, the
// server-key prompts around a sign-in, every sign-in failure, the start-up
// state, and external sign-in through the system browser's loopback return.
#include "api/ov_crypto.h"
#include "features/login/external_auth_sheet.h"
#include "features/login/external_auth_ticket_dialog.h"
#include "features/login/login_screen.h"
#include "features/login/saved_server_store.h"
#include "features/login/server_bottom_sheet.h"
#include "features/login/server_edit_dialog.h"
#include "features/login/server_selector.h"
#include "support/login_test_fixture.h"
#include "support/openssl_cli.h"
#include "support/test_registry.h"
#include "support/ui_probes.h"
#include "ui/kit_button.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

namespace {

// Both titles are handed to findAlert as literal text, so they must follow the app's wording. The
// first belongs to a server with no saved key, the second to a server whose saved key differs from
// the one it presents.
const QString kFirstConnectTitle =
    QStringLiteral("This appears to be your first connection to this server. Save the RSA encryption key?");
const QString kChangedTitle = QStringLiteral("Warning: Server RSA Encryption Key Changed");

// Returns the first visible login screen below the fixture's window, or null when none is showing.
// Hidden screens are passed over. The window must be open already, since f.window is dereferenced
// without a check.
LoginScreen* screenOf(LoginFixture& f)
{
    for (LoginScreen* screen : f.window->findChildren<LoginScreen*>()) {
        if (screen->isVisible()) return screen;
    }
    return nullptr;
}

using uiprobe::snackbar;

// Finds a visible label by object name wherever findEverywhere looks, not just below the main
// window. Null means "not there yet", which lets a caller poll it inside TRY_VERIFY_IN_ORDER.
QLabel* labelNamed(const QString& name)
{
    for (QLabel* label : findEverywhere<QLabel>()) {
        if (label->objectName() == name && label->isVisible()) return label;
    }
    return nullptr;
}

// Counts the requests that reached the server's sign-in path. Zero shows that no sign-in was sent,
// one that a second start was ignored.
int signInRequests(LoginFixture& f)
{
    return f.server().requestCount(QStringLiteral("/auth/login"));
}

} // namespace

// Plays the system browser: follows the address and its redirects, as a
// browser would, so that the identity site's answer reaches the loopback.
class FakeBrowser : public QObject
{
    Q_OBJECT
public:
    // Addresses in the order they were opened. The cancel case visits the first one later, playing
    // an identity site that answers late.
    QList<QUrl> opened;
    // When false, an address is recorded but not visited, so no answer comes back and the app
    // stays in its waiting state.
    bool follow = true;

public Q_SLOTS:
    // QDesktopServices calls this by the name "openUrl" given to setUrlHandler, so it has to
    // remain a slot with one QUrl parameter. The request runs asynchronously: the call returns at
    // once and the redirects are followed from the event loop.
    void openUrl(const QUrl& url)
    {
        opened << url;
        if (!follow) return;
        QNetworkReply* reply = m_network.get(QNetworkRequest(url));
        // Nobody reads the body; what counts is that the requests are made. The reply therefore
        // deletes itself when it finishes.
        connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    }

private:
    // Owns the running replies, so a FakeBrowser has to live until the loopback address has been
    // reached.
    QNetworkAccessManager m_network;
};

// A small identity site page: a frame from another origin tries to hand a
// ticket back first, then the page without a state; then the page itself does.
void servePages(LoginFixture& f)
{
    // Turned into bytes here and captured by value, because the page handler runs long after this
    // function has returned.
    const QByteArray port = QByteArray::number(f.server().httpPort());
    f.server().onPlain("GET", QStringLiteral("/idp/page"), [port](const ovtest::HttpRequest&) {
        // The calls are staggered: the frame tries while it loads, then come the missing state at
        // 1.5 s, the empty state at 2 s and the valid ticket at 2.5 s. A wrongly accepted call
        // would thus win the race, and its ticket name would show which rule let it through.
        QByteArray html = "<html><body style='font-family:sans-serif;padding:24px'>"
                          "<h2>Orvane Auth</h2><p>Signed in as <b>alice</b>. Returning to the app&hellip;</p>"
                          "<iframe src='http://localhost:PORT/idp/frame' width=300 height=60></iframe>"
                          "<script>setTimeout(function(){orvaneAuthDone({ticket:'stateless-ticket'});},1500);"
                          "setTimeout(function(){orvaneAuthDone({ticket:'empty-state-ticket',state:''});},2000);"
                          "setTimeout(function(){orvaneAuthDone({ticket:'good-ticket',state:'st'});},"
                          "2500);</script></body></html>";
        // Replaces every occurrence of PORT, so the word must not be used elsewhere in the page.
        html.replace("PORT", port);
        return ovtest::HttpResponse::text(200, html, "text/html; charset=utf-8");
    });
    f.server().onPlain("GET", QStringLiteral("/idp/frame"), [](const ovtest::HttpRequest&) {
        // The two tries have separate catch blocks, because reaching into a parent of another
        // origin throws and must not hide the other attempt. Both carry the correct state 'st',
        // which leaves their origin in a frame as the reason to refuse them.
        QByteArray html = "<html><body><script>"
                          "try{orvaneAuthDone({ticket:'frame-ticket',state:'st'});}catch(e){}"
                          "try{parent.orvaneAuthDone({ticket:'parent-ticket',state:'st'});}catch(e){}"
                          "</script>frame</body></html>";
        return ovtest::HttpResponse::text(200, html, "text/html; charset=utf-8");
    });
}

// Qt Test runs the private slots as cases, and a slot ending in _data feeds rows to the case of
// the same name. Cases that need the app follow one order: start the fixture, prepare server,
// settings and saved keys, drop the transport cache if the server's info changed, and only then
// open the window, whose screen reads that state. Saving the server's own key beforehand keeps the
// first-connection prompt out of cases about something else. The TRY_ macros wait for asynchronous
// results; plain checks after them expect the state to hold already.
class TestLogin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init before each test function and again for each data row. The assignment
    // replaces any QT_LOGGING_RULES value inherited from the caller.
    void init() { qputenv("QT_LOGGING_RULES", "TestServer.debug=false"); }

    // Walks the whole first-use path through the real widgets: default server list, add form,
    // probe, sign-in, key prompt, shell. start(false) leaves the list at the app's defaults, which
    // the first comparison confirms.
    void emptyProfileAddServerSaveKeyAndSignIn()
    {
        LoginFixture f;
        QVERIFY(f.start(false));
        f.openWindow();
        LoginScreen* screen = screenOf(f);
        QVERIFY(screen);
        ServerSelector* selector = screen->serverSelector();
        QCOMPARE(selector->servers(), SavedServerStore::defaultServers());

        // The task ends when the sheet closes. It is kept rather than awaited here, so that the
        // case can work the open sheet meanwhile.
        QCoro::Task<void> sheetShown = selector->showServerDialog();
        SheetScaffold* sheet = nullptr;
        // The assignment sits inside the polled condition: the lookup is repeated until the sheet
        // exists, and the pointer is then ready for the next line.
        TRY_VERIFY_IN_ORDER((sheet = findSheet(QStringLiteral("Select Server"))) != nullptr);
        sheet->findChild<ServerBottomSheet*>()->addButton()->click();
        ServerEditDialog* form = nullptr;
        TRY_VERIFY_IN_ORDER((form = findEverywhere<ServerEditDialog>().value(0)) != nullptr);
        form->nameField()->setText(QStringLiteral("Local test"));
        form->addressField()->setText(QStringLiteral("127.0.0.1"));
        form->apiPortField()->setText(QString::number(f.server().httpPort()));
        form->confirmButton()->click();
        // One default entry plus the new one makes two. The selection must move to the added
        // server, index 1, without a click on its card.
        TRY_COMPARE_IN_ORDER(selector->servers().size(), 2);
        QCOMPARE(selector->selectedIndex(), 1);
        // The list must also have reached the settings, not just the selector's memory.
        QCOMPARE(SettingsService::instance().getStringList(QStringLiteral("serversV2"))->size(), 2);
        // Dismissing has to come before the wait below, since the dialog's task would otherwise
        // have nothing to end it.
        sheet->dismiss();
        QCoro::waitFor(std::move(sheetShown));
        TRY_COMPARE_IN_ORDER(selector->probeStatus(), ServerSelector::ProbeStatus::connected);

        // The blanks around the name are deliberate input; the request count at the end of the
        // case checks that they were removed.
        screen->usernameField()->setText(QStringLiteral("  alice "));
        screen->passwordField()->setText(QString::fromLatin1(LoginFixture::kPassword));
        screen->loginButton()->click();
        OrvaneAlertDialog* prompt = nullptr;
        TRY_VERIFY_IN_ORDER((prompt = findAlert(kFirstConnectTitle)) != nullptr);
        // The question comes after the server accepted the credentials.
        QVERIFY(AuthState::instance().isSignedIn());
        QVERIFY(prompt->content()->findChild<QLabel*>());
        alertButton(prompt, QStringLiteral("Save Key"))->click();
        TRY_VERIFY_IN_ORDER(f.router->isShellShown());
        QCOMPARE(f.router->currentBranch(), 0);
        const auto pinned = RsaKeyTrustService::instance().savedKeyFor(f.authority());
        QVERIFY(pinned);
        // Comparing fingerprints tests for the same key without depending on how the PEM text is
        // laid out. The check before it makes the dereference valid.
        QCOMPARE(OvCrypto::rsaPublicKeyFingerprint(*pinned),
                 OvCrypto::rsaPublicKeyFingerprint(f.server().publicKeyPem()));
        // The user name went out trimmed.
        QCOMPARE(f.server().requestCount(QStringLiteral("/auth/username/alice")), 1);
    }

    // The sheet grows with its list up to its bound, then the list scrolls: a
    // newly added server is always in view, inside the sheet and the window.
    void serverSheetShowsEachNewServer()
    {
        LoginFixture f;
        QVERIFY(f.start(false));
        f.openWindow();
        // A low window keeps the sheet's height bound within reach of a few added servers.
        f.window->resize(800, 520);
        LoginScreen* screen = screenOf(f);
        QVERIFY(screen);
        ServerSelector* selector = screen->serverSelector();
        QCoro::Task<void> sheetShown = selector->showServerDialog();
        SheetScaffold* sheet = nullptr;
        TRY_VERIFY_IN_ORDER((sheet = findSheet(QStringLiteral("Select Server"))) != nullptr);
        auto* list = sheet->findChild<ServerBottomSheet*>();
        auto* scroll = list->findChild<QScrollArea*>();
        QVERIFY(scroll);
        QWidget* window = sheet->window();
        // Taken before anything is added, as the base for the check that the sheet really grew.
        const int openedHeight = sheet->height();
        // Gives a widget's rectangle in the coordinates of frame, which must be one of its
        // ancestors because mapTo requires it.
        const auto placeIn = [](QWidget* widget, QWidget* frame) {
            return QRect(widget->mapTo(frame, QPoint()), widget->size());
        };
        // Counts the adds after which the sheet stood at its maximum height. The first may still
        // have been shown by growing; the second has to be shown by scrolling.
        int addsAtBound = 0;
        // If the bound is reached with the sixth server, the loop ends after the seventh. The
        // limit of 20 stops a sheet that fails to reach its bound, and the comparison after the
        // loop then reports it.
        for (int added = 1; addsAtBound < 2 && added <= 20; ++added) {
            ServerInfo entry;
            entry.displayName = QStringLiteral("Server %1").arg(added);
            entry.address = QStringLiteral("127.0.0.1");
            entry.apiPort = QStringLiteral("1");
            QCoro::waitFor(list->applyAdd(entry, QString()));
            // New servers go to the end of the list. With one default entry, the first add gives
            // two servers, so the new card is serverCard1.
            const int index = list->servers().size() - 1;
            // Declared outside the lambda because the window check after the wait uses the card
            // found by the last poll.
            QWidget* card = nullptr;
            // Settled: the sheet has grown to its bound or shows the whole list;
            // the new row is whole, not squeezed, and inside the viewport.
            const auto newRowShown = [&] {
                // Looked up again at each poll, so a row that is built late or rebuilt is still
                // found.
                card = list->findChild<QWidget*>(QStringLiteral("serverCard%1").arg(index));
                const bool settled =
                    sheet->height() >= sheet->maximumHeight() || scroll->verticalScrollBar()->maximum() == 0;
                // The whole card must lie in the viewport. A 60-pixel card at y = 250 in a
                // 300-pixel viewport ends at 310 and fails until the list has scrolled by at least
                // 10.
                return settled && card && card->isVisible() && card->height() >= card->sizeHint().height() &&
                       QRect(QPoint(), scroll->viewport()->size()).contains(placeIn(card, scroll->viewport()));
            };
            QVERIFY2(waitInOrder(newRowShown), qPrintable(entry.displayName));
            // Being inside the viewport is not enough if the sheet itself reaches past the window,
            // so sheet and card are both measured against the window.
            QVERIFY(window->rect().contains(placeIn(sheet, window)));
            QVERIFY(window->rect().contains(placeIn(card, window)));
            if (sheet->height() >= sheet->maximumHeight()) ++addsAtBound;
        }
        // Fails when the loop stopped at its limit of 20 instead of at the bound, in which case
        // the scrolling part was not tested.
        QCOMPARE(addsAtBound, 2);
        QVERIFY(sheet->height() > openedHeight);
        sheet->dismiss();
        QCoro::waitFor(std::move(sheetShown));
    }

    // A key other than the server's own is saved for its authority, which brings up the
    // changed-key prompt. Refusing must end the attempt before the user name or password is sent
    // and must leave the saved key as it was.
    void changedKeyRefusedSendsNoCredentials()
    {
        LoginFixture f;
        QVERIFY(f.start());
        // The key comes from the openssl tool. An empty result would mean that no foreign key
        // exists to compare with, so it is ruled out first.
        const QString other = opensslRsaPublicKeyPem();
        QVERIFY(!other.isEmpty());
        QCoro::waitFor(RsaKeyTrustService::instance().saveKey(other, f.authority()));
        f.openWindow();
        LoginScreen* screen = screenOf(f);
        // Requests made while the window opened are dropped from the record, so the zero counts
        // below speak of this sign-in alone.
        f.server().clearRequests();
        screen->usernameField()->setText(QStringLiteral("alice"));
        screen->passwordField()->setText(QString::fromLatin1(LoginFixture::kPassword));
        screen->loginButton()->click();
        OrvaneAlertDialog* prompt = nullptr;
        TRY_VERIFY_IN_ORDER((prompt = findAlert(kChangedTitle)) != nullptr);
        // The attempt is suspended while the question is open, not finished, and the screen must
        // say so.
        QVERIFY(screen->isBusy());
        alertButton(prompt, QStringLiteral("Disconnect from Server"))->click();
        // The counts are read once the attempt is over; read earlier, zero could simply mean that
        // a request had not gone out yet.
        TRY_VERIFY_IN_ORDER(!screen->isBusy());
        QCOMPARE(signInRequests(f), 0);
        QCOMPARE(f.server().requestCount(QStringLiteral("/auth/username/alice")), 0);
        QVERIFY(!AuthState::instance().isSignedIn());
        // The dereference relies on the key saved above. It must still be the foreign key, because
        // refusing replaces nothing.
        QCOMPARE(OvCrypto::rsaPublicKeyFingerprint(*RsaKeyTrustService::instance().savedKeyFor(f.authority())),
                 OvCrypto::rsaPublicKeyFingerprint(other));
        QCOMPARE(f.router->currentPath(), QStringLiteral("/login"));
    }

    // The counterpart of the refusal: the same click on the login button carries on to the shell
    // after the answer, and the server's current key takes the place of the foreign one.
    void changedKeyReplacedIsPinned()
    {
        LoginFixture f;
        QVERIFY(f.start());
        QCoro::waitFor(RsaKeyTrustService::instance().saveKey(opensslRsaPublicKeyPem(), f.authority()));
        f.openWindow();
        LoginScreen* screen = screenOf(f);
        screen->usernameField()->setText(QStringLiteral("alice"));
        screen->passwordField()->setText(QString::fromLatin1(LoginFixture::kPassword));
        screen->loginButton()->click();
        OrvaneAlertDialog* prompt = nullptr;
        TRY_VERIFY_IN_ORDER((prompt = findAlert(kChangedTitle)) != nullptr);
        alertButton(prompt, QStringLiteral("Replace with New Key"))->click();
        TRY_VERIFY_IN_ORDER(f.router->isShellShown());
        QCOMPARE(OvCrypto::rsaPublicKeyFingerprint(*RsaKeyTrustService::instance().savedKeyFor(f.authority())),
                 OvCrypto::rsaPublicKeyFingerprint(f.server().publicKeyPem()));
    }

    // Covers the two answers that do not save the key; "Save Key" is covered by the case that
    // starts from an empty profile. The last two columns give the state expected after the answer.
    void firstConnectAnswers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("pinned");
        // Qt Test stores a plain string literal as a QString, so it fits the QString column and
        // can be fetched as one.
        QTest::newRow("disconnect") << "Disconnect from Server" << false << false;
        QTest::newRow("don't save") << "Don't Save" << true << false;
    }
    // The question appears after the server has accepted the credentials, so "Disconnect from
    // Server" has to undo a sign-in, while "Don't Save" keeps it and must also be remembered for
    // the next one.
    void firstConnectAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(bool, signedIn);
        QFETCH(bool, pinned);
        LoginFixture f;
        QVERIFY(f.start());
        f.openWindow();
        LoginScreen* screen = screenOf(f);
        screen->usernameField()->setText(QStringLiteral("alice"));
        screen->passwordField()->setText(QString::fromLatin1(LoginFixture::kPassword));
        screen->loginButton()->click();
        OrvaneAlertDialog* prompt = nullptr;
        TRY_VERIFY_IN_ORDER((prompt = findAlert(kFirstConnectTitle)) != nullptr);
        alertButton(prompt, answer)->click();
        // The two answers end in different places, so each branch waits for its own end state
        // before the shared checks.
        if (signedIn)
            TRY_VERIFY_IN_ORDER(f.router->isShellShown());
        else
            TRY_VERIFY_IN_ORDER(!AuthState::instance().isSignedIn());
        QCOMPARE(AuthState::instance().isSignedIn(), signedIn);
        QCOMPARE(RsaKeyTrustService::instance().savedKeyFor(f.authority()).has_value(), pinned);
        if (!signedIn) {
            QCOMPARE(f.router->currentPath(), QStringLiteral("/login"));
            return;
        }
        // Declined once: the next sign-in to this server asks nothing.
        QCoro::waitFor(AuthState::instance().logout());
        // After the sign-out the route is set explicitly and the screen is looked up again; the
        // earlier pointer belongs to the previous visit and must not be used.
        f.router->go(QStringLiteral("/login"));
        TRY_VERIFY_IN_ORDER((screen = screenOf(f)) != nullptr);
        screen->usernameField()->setText(QStringLiteral("alice"));
        screen->passwordField()->setText(QString::fromLatin1(LoginFixture::kPassword));
        screen->loginButton()->click();
        TRY_VERIFY_IN_ORDER(f.router->isShellShown());
        // The shell was reached without an answer being given, and no prompt may be left open. The
        // same title was found earlier in this case, so a changed wording cannot make this check
        // pass unnoticed.
        QVERIFY(!findAlert(kFirstConnectTitle));
    }

    // A failed key check must neither block the sign-in nor ask anything, and it must not save a
    // key the user was not asked about.
    void keyEndpointUnreachableSignsInWithoutQuestions()
    {
        LoginFixture f;
        QVERIFY(f.start());
        f.openWindow();
        // The key check's fetch fails; the sign-in's own key fetch afterwards works.
        OvApiClient::instance().transport().invalidateCache();
        // Set after the cache is dropped, so that the key check has to ask the server and meets
        // the fault.
        f.server().injectFault(QStringLiteral("/get_rsa_pub"), {0, 500});
        LoginScreen* screen = screenOf(f);
        screen->usernameField()->setText(QStringLiteral("alice"));
        screen->passwordField()->setText(QString::fromLatin1(LoginFixture::kPassword));
        // Starts the sign-in with Enter in the password field, the other way in besides the
        // button.
        QTest::keyClick(screen->passwordField(), Qt::Key_Return);
        TRY_VERIFY_IN_ORDER(f.router->isShellShown());
        QVERIFY(RsaKeyTrustService::instance().savedKeys().isEmpty());
    }

    // The setup column names the preparation that signInFailures makes before the window opens; an
    // empty string means none. The expected column is the complete snackbar text.
    void signInFailures_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expected");
        const QString pw = QString::fromLatin1(LoginFixture::kPassword);
        QTest::newRow("empty password") << ""
                                        << "alice"
                                        << ""
                                        << "Please enter username and password";
        // Three blanks count as no user name, because the name is trimmed before it is judged.
        QTest::newRow("blank user name") << ""
                                         << "   " << pw << "Please enter username and password";
        QTest::newRow("unknown user") << ""
                                      << "nobody" << pw << "User not found";
        QTest::newRow("wrong password") << ""
                                        << "alice"
                                        << "wrong"
                                        << "Incorrect password";
        QTest::newRow("banned") << "banned"
                                << "mallory" << pw << "This account has been banned";
        QTest::newRow("not activated") << "pending"
                                       << "mallory" << pw << "Account not activated yet, please verify your email";
        QTest::newRow("too many sessions") << "sessions"
                                           << "alice" << pw << "Too many logged-in devices";
        QTest::newRow("other instance") << "instance"
                                        << "alice" << pw
                                        << "This account is already signed in on this server by another instance.";
        QTest::newRow("connection dropped") << "drop"
                                            << "alice" << pw << "Network error, please try again";
    }
    // One path serves all rows: prepare, sign in through the screen, wait for the message. A
    // failure must leave the user signed out on the login page with both fields exactly as typed,
    // ready for another try.
    void signInFailures()
    {
        QFETCH(QString, setup);
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, expected);
        LoginFixture f;
        QVERIFY(f.start());
        // With the server's real key saved, no key prompt can come before the failure under test.
        QCoro::waitFor(RsaKeyTrustService::instance().saveKey(f.server().publicKeyPem(), f.authority()));
        // Declared at case level so that the claim on the account lasts through the sign-in.
        // Inside the if block the guard would be destroyed before the login button is clicked.
        std::unique_ptr<MultiInstanceGuard> other;
        // The setup word doubles as the new user's status, so its spelling matters to the test
        // server as well as to this comparison. The row's password is used, so that the status is
        // the reason for the refusal.
        if (setup == u"banned" || setup == u"pending") f.server().addUser(QStringLiteral("mallory"), password, setup);
        if (setup == u"sessions") {
            // Ten sign-ins made directly through the API must all succeed; the one from the screen
            // is then the eleventh and is refused.
            for (int i = 0; i < 10; ++i)
                QVERIFY(!QCoro::waitFor(OvApiClient::instance().accounts().login(f.aliceUid, password, false)).error);
        }
        // A second guard on the same registry path claims alice's uid first, as another running
        // instance would, so the screen's own sign-in finds the account taken.
        if (setup == u"instance") {
            SettingsService::instance().setValue(QStringLiteral("allowMultipleInstances"), true);
            other = std::make_unique<MultiInstanceGuard>(f.registryPath(), QStringLiteral("other-instance"));
            QVERIFY(QCoro::waitFor(other->acquire(f.aliceUid, QStringLiteral("alice"))));
        }
        // The transport retries a dropped connection once; every attempt is dropped.
        if (setup == u"drop")
            f.server().injectFault(QStringLiteral("/auth/login"), {0, 0, true, false, std::nullopt, 5});
        f.openWindow();
        LoginScreen* screen = screenOf(f);
        screen->usernameField()->setText(username);
        screen->passwordField()->setText(password);
        screen->loginButton()->click();
        // The result can be ignored: after a timeout the comparison below fails and prints both
        // the actual and the expected text.
        waitInOrder([&] { return snackbar() == expected; }, 30000);
        QCOMPARE(snackbar(), expected);
        TRY_VERIFY_IN_ORDER(!screen->isBusy());
        QVERIFY(!AuthState::instance().isSignedIn());
        // The field keeps the name as typed: in the blank row it must still hold three spaces, not
        // the trimmed empty text.
        QCOMPARE(screen->usernameField()->text(), username);
        QCOMPARE(screen->passwordField()->text(), password);
        QCOMPARE(f.router->currentPath(), QStringLiteral("/login"));
    }

    // Maps one error key to two texts, one for password sign-in and one for external sign-in. The
    // texts may differ, because a key known to one way of signing in can be unknown to the other
    // and then gets that way's general message.
    void errorKeysHaveTheirTexts_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("external");
        QTest::newRow("duplicate") << "duplicateLogin"
                                   << "This account is already signed in on this server by another instance."
                                   << "This account is already signed in on this server by another instance.";
        QTest::newRow("server error") << "serverError"
                                      << "Server error, please try again later"
                                      << "Network error, please try again";
        // Stands for a key that neither function knows: the password text falls back to the server
        // error, the external text to the network error.
        QTest::newRow("unknown") << "somethingNew"
                                 << "Server error, please try again later"
                                 << "Network error, please try again";
        // Has its own text for external sign-in only; for a password sign-in this key gets the
        // fallback.
        QTest::newRow("user banned") << "userBanned"
                                     << "Server error, please try again later"
                                     << "This account has been banned";
        QTest::newRow("unverified HTTP fallback")
            << "insecureTransport"
            << "Sign-in refused: the server fell back from HTTPS to plain HTTP and its key is not saved, so your "
               "password was not sent."
            << "Sign-in refused: the server fell back from HTTPS to plain HTTP and its key is not saved, so the "
               "sign-in token was not sent.";
        QTest::newRow("not linked")
            << "externalNotLinked"
            << "Server error, please try again later"
            << "This platform account is not linked to a Orvane account, and auto-creation is disabled on the server.";
    }
    // Both functions are static and take the language as an argument, so no window is needed and
    // the current locale plays no part.
    void errorKeysHaveTheirTexts()
    {
        QFETCH(QString, key);
        QFETCH(QString, password);
        QFETCH(QString, external);
        const AppLocalizations& en = AppLocalizations::forKind(AppLocalizations::Kind::En);
        QCOMPARE(LoginScreen::loginErrorText(en, key), password);
        QCOMPARE(LoginScreen::externalLoginErrorText(en, key), external);
    }

    // Unlike the user name, the password must go out untrimmed. The account is created with the
    // blanks included, so reaching the shell shows that they survived.
    void passwordKeepsItsBlanksAndEnterWhileBusyStartsNothing()
    {
        LoginFixture f;
        QVERIFY(f.start());
        const QString spaced = QStringLiteral("  two words  ");
        f.server().addUser(QStringLiteral("bob"), spaced);
        QCoro::waitFor(RsaKeyTrustService::instance().saveKey(f.server().publicKeyPem(), f.authority()));
        f.server().injectFault(QStringLiteral("/auth/login"), {300});
        f.openWindow();
        LoginScreen* screen = screenOf(f);
        screen->usernameField()->setText(QStringLiteral("bob"));
        screen->passwordField()->setText(spaced);
        screen->loginButton()->click();
        // The Enter key and the second click are meant to fall into the running sign-in, so the
        // busy state is awaited first.
        TRY_VERIFY_IN_ORDER(screen->isBusy());
        QTest::keyClick(screen->passwordField(), Qt::Key_Return);
        screen->loginButton()->click();
        TRY_VERIFY_IN_ORDER(f.router->isShellShown());
        // One request for three starts: the button, the Enter key and the button again.
        QCOMPARE(signInRequests(f), 1);
    }

    // Signs in before the window exists, so that the screen starts with a remembered account. The
    // user name may be filled in, the password not.
    void startUpFillsTheSavedUserNameButNeverThePassword()
    {
        LoginFixture f;
        QVERIFY(f.start());
        SettingsService::instance().setValue(QStringLiteral("legacyAuthMode"), true);
        // signIn returns an optional that is empty on success, hence the negation.
        QVERIFY(!f.signIn().has_value());
        // Shows that a password is there to be filled in. Without it, the empty field below would
        // prove nothing.
        QVERIFY(AuthState::instance().password().has_value());
        f.openWindow();
        LoginScreen* screen = screenOf(f);
        QCOMPARE(screen->usernameField()->text(), QStringLiteral("alice"));
        QCOMPARE(screen->passwordField()->text(), QString());
        QCOMPARE(screen->passwordField()->echoMode(), QLineEdit::Password);
    }

    // A server that does not send the switch counts as open: -1 removes the entry and the button
    // must still be shown.
    void registrationFollowsTheServerSwitch_data()
    {
        QTest::addColumn<int>("allow"); // -1: not sent
        QTest::addColumn<bool>("shown");
        QTest::newRow("not sent") << -1 << true;
        QTest::newRow("allowed") << 1 << true;
        QTest::newRow("closed") << 0 << false;
    }
    void registrationFollowsTheServerSwitch()
    {
        QFETCH(int, allow);
        QFETCH(bool, shown);
        LoginFixture f;
        QVERIFY(f.start());
        // "Not sent" means that the entry is missing from the info, which is different from an
        // entry set to false.
        if (allow < 0)
            f.server().info().erase("allow_register");
        else
            f.server().info()["allow_register"] = allow == 1;
        OvApiClient::instance().transport().invalidateCache();
        f.openWindow();
        LoginScreen* screen = screenOf(f);
        // The value stays unset until the server's info has been read. Checking the button earlier
        // could catch its starting state instead of the server's answer.
        TRY_VERIFY_IN_ORDER(screen->registrationAllowed().has_value());
        QCOMPARE(screen->registerButton()->isVisible(), shown);
    }

    // A VPN or Bluetooth connection alone does not count as online. Wi-Fi with a VPN does, on
    // account of the Wi-Fi.
    void connectivityDecidesTheIndicator_data()
    {
        QTest::addColumn<QList<ConnectivityKind>>("kinds");
        QTest::addColumn<bool>("online");
        QTest::newRow("ethernet") << QList<ConnectivityKind>{ConnectivityKind::ethernet} << true;
        QTest::newRow("wifi and vpn") << QList<ConnectivityKind>{ConnectivityKind::wifi, ConnectivityKind::vpn} << true;
        QTest::newRow("vpn only") << QList<ConnectivityKind>{ConnectivityKind::vpn} << false;
        QTest::newRow("bluetooth") << QList<ConnectivityKind>{ConnectivityKind::bluetooth} << false;
        QTest::newRow("none") << QList<ConnectivityKind>{ConnectivityKind::none} << false;
    }
    void connectivityDecidesTheIndicator()
    {
        QFETCH(QList<ConnectivityKind>, kinds);
        QFETCH(bool, online);
        LoginFixture f;
        QVERIFY(f.start());
        f.openWindow();
        LoginScreen* screen = screenOf(f);
        // Waits for the state found at start-up, so that a late first result cannot overwrite the
        // kinds set next.
        TRY_VERIFY_IN_ORDER(screen->isConnectedToInternet());
        PlatformServices::current().connectivityMonitor().setKindsForTests(kinds);
        // Compared without a wait: the change has to reach the screen, and the button's "online"
        // property, within the call itself.
        QCOMPARE(screen->isConnectedToInternet(), online);
        QCOMPARE(screen->networkButton()->property("online").toBool(), online);
        QCoro::Task<void> sheet = screen->showNetworkStatus();
        QLabel* state = nullptr;
        TRY_VERIFY_IN_ORDER((state = labelNamed(QStringLiteral("networkState"))) != nullptr);
        QCOMPARE(state->text(),
                 online ? QStringLiteral("Connected to Internet") : QStringLiteral("Disconnected from Internet"));
        // Closes the open sheets so that the task from showNetworkStatus can end in the wait
        // below.
        for (SheetScaffold* open : findEverywhere<SheetScaffold>())
            open->dismiss();
        QCoro::waitFor(std::move(sheet));
        // A change starts no probe of the server.
        TRY_VERIFY_IN_ORDER(screen->registrationAllowed().has_value());
        TRY_COMPARE_IN_ORDER(screen->serverSelector()->probeStatus(), ServerSelector::ProbeStatus::connected);
        // Leaves start-up requests time to arrive before they are counted; a straggler would
        // otherwise look like a probe caused by the change.
        QTest::qWait(300);
        const int probes = f.server().requestCount(QStringLiteral("/info"));
        PlatformServices::current().connectivityMonitor().setKindsForTests(
            QList<ConnectivityKind>{ConnectivityKind::ethernet});
        // Gives an unwanted probe time to reach the server. Comparing at once would pass even if
        // one had been started.
        QTest::qWait(300);
        QCOMPARE(f.server().requestCount(QStringLiteral("/info")), probes);
    }

    // The failure is switched on before the window opens, because the screen asks for the
    // connectivity while starting. A failed query must give the same result as no network: a list
    // holding none, not an empty list.
    void failingConnectivityQueryCountsAsOffline()
    {
        LoginFixture f;
        QVERIFY(f.start());
        PlatformServices::current().connectivityMonitor().setQueryFailsForTests(true);
        f.openWindow();
        LoginScreen* screen = screenOf(f);
        QTest::qWait(20);
        QCOMPARE(screen->connectivity(), QList<ConnectivityKind>{ConnectivityKind::none});
        QVERIFY(!screen->isConnectedToInternet());
        // The monitor is reached through PlatformServices::current() and not created here, so the
        // switch is put back for whatever uses it next.
        PlatformServices::current().connectivityMonitor().setQueryFailsForTests(false);
    }

    // --- external sign-in ---------------------------------------------------------------

    void systemBrowserLoopbackSignsIn()
    {
        LoginFixture f;
        QVERIFY(f.start());
        // The test server plays the identity site as well, under /idp. Info cached before this
        // change would not contain the address, so the cache is dropped next.
        f.server().info()["external_auth_url"] = toStd(f.server().httpBaseUrl() + QStringLiteral("/idp"));
        OvApiClient::instance().transport().invalidateCache();
        QCoro::waitFor(RsaKeyTrustService::instance().saveKey(f.server().publicKeyPem(), f.authority()));
        FakeBrowser browser;
        // Takes over http addresses for the whole process, so no real browser opens. The handler
        // is an object on this case's stack and has to be unset before it goes away.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "openUrl");
        f.openWindow();
        LoginScreen* screen = screenOf(f);
        // The button is null until the server's info has announced external sign-in, so the wait
        // is on the pointer itself.
        TRY_VERIFY_IN_ORDER(screen->externalMainButton());
        screen->externalMainButton()->click();
        SheetScaffold* channels = nullptr;
        TRY_VERIFY_IN_ORDER((channels = findSheet(QStringLiteral("Choose how to sign in"))) != nullptr);
        auto* browserRow = channels->findChild<QAbstractButton*>(QStringLiteral("channelBrowser"));
        QVERIFY(browserRow && browserRow->isEnabled());
        browserRow->click();
        TRY_VERIFY_IN_ORDER(f.router->isShellShown());
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QCOMPARE(browser.opened.size(), 1);
        const QUrlQuery query(browser.opened.first());
        QVERIFY(query.queryItemValue(QStringLiteral("redirect"), QUrl::FullyDecoded)
                    .startsWith(QStringLiteral("http://127.0.0.1:")));
        // A challenge has to go with the request, as in PKCE, where it ties the later exchange to
        // the side that started the sign-in.
        QVERIFY(!query.queryItemValue(QStringLiteral("code_challenge")).isEmpty());
        QCOMPARE(AuthState::instance().profile()->username, QStringLiteral("alice"));
    }

    // Cancelling must hold even when the identity site answers afterwards. The case cancels first,
    // then visits the recorded address itself and checks that the ticket is not exchanged.
    void cancelledBrowserWaitExchangesNothing()
    {
        LoginFixture f;
        QVERIFY(f.start());
        f.server().info()["external_auth_url"] = toStd(f.server().httpBaseUrl() + QStringLiteral("/idp"));
        OvApiClient::instance().transport().invalidateCache();
        QCoro::waitFor(RsaKeyTrustService::instance().saveKey(f.server().publicKeyPem(), f.authority()));
        FakeBrowser browser;
        // The address is only recorded, so the wait goes on until the case cancels it.
        browser.follow = false;
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "openUrl");
        f.openWindow();
        LoginScreen* screen = screenOf(f);
        TRY_VERIFY_IN_ORDER(screen->externalMainButton());
        screen->externalMainButton()->click();
        SheetScaffold* channels = nullptr;
        TRY_VERIFY_IN_ORDER((channels = findSheet(QStringLiteral("Choose how to sign in"))) != nullptr);
        channels->findChild<QAbstractButton*>(QStringLiteral("channelBrowser"))->click();
        TRY_VERIFY_IN_ORDER(screen->isWaitingForBrowser());
        // While the app waits, the main button changes its role and offers manual entry of the
        // ticket.
        QCOMPARE(screen->externalMainButton()->text(), QStringLiteral("Enter ticket manually"));
        screen->cancelWaitButton()->click();
        // Checked without polling: cancelling has to take effect within the click.
        QVERIFY(!screen->isWaitingForBrowser());
        // The identity site answers late: the ticket reaches the listener but is dropped.
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QNetworkAccessManager late;
        // value(0) gives an empty address instead of failing on an empty list if nothing was
        // opened.
        QNetworkReply* reply = late.get(QNetworkRequest(browser.opened.value(0)));
        TRY_VERIFY_IN_ORDER(reply->isFinished());
        delete reply;
        // An exchange would start after the listener has answered, so it gets a moment to show up
        // before zero is accepted.
        QTest::qWait(100);
        QCOMPARE(f.server().requestCount(QStringLiteral("/idp/api/ticket")), 0);
        QVERIFY(!AuthState::instance().isSignedIn());
    }

    // The way without a loopback: the user copies a ticket from the authorization page into a
    // dialog. The case fetches a real ticket from the test server, so the exchange behind the
    // dialog runs in full.
    void manualTicketSignsIn()
    {
        LoginFixture f;
        QVERIFY(f.start());
        f.server().info()["external_auth_url"] = toStd(f.server().httpBaseUrl() + QStringLiteral("/idp"));
        OvApiClient::instance().transport().invalidateCache();
        QCoro::waitFor(RsaKeyTrustService::instance().saveKey(f.server().publicKeyPem(), f.authority()));
        f.openWindow();
        LoginScreen* screen = screenOf(f);
        TRY_VERIFY_IN_ORDER(screen->externalMainButton());
        screen->externalMainButton()->click();
        SheetScaffold* channels = nullptr;
        TRY_VERIFY_IN_ORDER((channels = findSheet(QStringLiteral("Choose how to sign in"))) != nullptr);
        channels->findChild<QAbstractButton*>(QStringLiteral("channelManual"))->click();
        ExternalAuthTicketDialog* dialog = nullptr;
        TRY_VERIFY_IN_ORDER((dialog = findEverywhere<ExternalAuthTicketDialog>().value(0)) != nullptr);
        QVERIFY(!dialog->continueButton()->isEnabled());
        // A ticket as the authorization page shows it in bridge mode.
        QNetworkAccessManager network;
        // The address carries no redirect parameter, so the page answers with JSON that contains
        // the ticket.
        const QUrl page(f.server().httpBaseUrl() + QStringLiteral("/idp/authorize?client_id=orvane&state=x"));
        QNetworkReply* reply = network.get(QNetworkRequest(page));
        TRY_VERIFY_IN_ORDER(reply->isFinished());
        const QString ticket = jsonString(*parseJson(reply->readAll()), "ticket").value_or(QString());
        delete reply;
        // Blanks and a line break, as copying tends to add them, must not spoil the ticket.
        dialog->ticketField()->setPlainText(QStringLiteral("  ") + ticket + QStringLiteral("\n"));
        QVERIFY(dialog->continueButton()->isEnabled());
        dialog->continueButton()->click();
        TRY_VERIFY_IN_ORDER(f.router->isShellShown());
    }

    // The server's info names an identity site on a port where no answer is expected. The button
    // still appears, because it depends on the info and not on the site; the failure shows when
    // the sign-in starts.
    void unreachableConfigurationEndsWithNetworkError()
    {
        LoginFixture f;
        QVERIFY(f.start());
        f.server().info()["external_auth_url"] = "http://127.0.0.1:1/idp";
        OvApiClient::instance().transport().invalidateCache();
        f.openWindow();
        LoginScreen* screen = screenOf(f);
        TRY_VERIFY_IN_ORDER(screen->externalMainButton());
        // Called and awaited directly instead of clicked, so the message can be checked as soon as
        // the attempt has ended.
        QCoro::waitFor(screen->loginWithExternalAuth(std::nullopt));
        QCOMPARE(snackbar(), QStringLiteral("Network error, please try again"));
        QVERIFY(!findSheet(QStringLiteral("Choose how to sign in")));
    }

    // --- the embedded page's rules -------------------------------------------------------

    void authOrigin_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("same");
        // The explicit 443 equals the implied default, and the path and query do not count, so the
        // origin is the same.
        QTest::newRow("explicit default port") << "https://id.example.org:443/cb?x=1" << true;
        // Host names are compared without regard to case.
        QTest::newRow("same") << "https://ID.example.org/other" << true;
        QTest::newRow("plain http") << "http://id.example.org/" << false;
        QTest::newRow("other port") << "https://id.example.org:8443/" << false;
        QTest::newRow("other host") << "https://evil.example.org/" << false;
        // An empty address has no origin and must not match.
        QTest::newRow("empty") << "" << false;
    }
    void authOrigin()
    {
        QFETCH(QString, address);
        QFETCH(bool, same);
        QCOMPARE(ExternalAuthSheet::isAuthOrigin(QUrl(address), QUrl(QStringLiteral("https://id.example.org/start"))),
                 same);
    }

    // The embedded page needs a real display: CTest runs this case again under
    // Xvfb with the xcb platform (tst_features_login_xvfb).
    void embeddedPageHandsBackOnlyFromTheTopLevelOrigin()
    {
        if (QGuiApplication::platformName() == u"offscreen") QSKIP("QtWebEngine needs a display");
        LoginFixture f;
        QVERIFY(f.start());
        servePages(f);
        // The state in the start address is the one that the page's last call hands back.
        const QUrl start(f.server().httpBaseUrl() + QStringLiteral("/idp/page?state=st"));
        QWidget host;
        host.resize(800, 900);
        host.show();
        // The task stays pending while the sheet is open and yields the accepted ticket. It is
        // awaited further down, so the sheet can be found and captured first.
        QCoro::Task<std::optional<ExternalAuthResult>> shown =
            ExternalAuthSheet::show(&host, start, {}, QStringLiteral("Orvane Auth"));
        ExternalAuthSheet* sheet = nullptr;
        TRY_VERIFY_IN_ORDER((sheet = findEverywhere<ExternalAuthSheet>().value(0)) != nullptr);
        if (qEnvironmentVariableIsSet("ORVANE_LOGIN_SHOTS")) {
            // Long enough for the page to paint, yet shorter than the 2.5 s the page waits before
            // its valid call, so the sheet is still open for the picture.
            QTest::qWait(1500);
            QWidget* frame = sheet->window();
            frame->grab().save(qEnvironmentVariable("ORVANE_LOGIN_SHOTS") + QStringLiteral("/external_sheet.png"));
        }
        const std::optional<ExternalAuthResult> result = QCoro::waitFor(std::move(shown));
        QVERIFY(result);
        // The ticket's name identifies the accepted call: frame-ticket or parent-ticket would
        // point to the frame, stateless-ticket or empty-state-ticket to the state check.
        QCOMPARE(result->ticket, QStringLiteral("good-ticket"));
        QCOMPARE(result->state.value_or(QString()), QStringLiteral("st"));
    }

    // Takes pictures of the login screen in three languages, and only when ORVANE_LOGIN_SHOTS
    // names a folder; otherwise it is skipped. For English the picture is login_en.png.
    void screenshots()
    {
        const QString dir = qEnvironmentVariable("ORVANE_LOGIN_SHOTS");
        if (dir.isEmpty()) QSKIP("set ORVANE_LOGIN_SHOTS to a folder to take screenshots");
        LoginFixture f;
        QVERIFY(f.start());
        f.server().info()["external_auth_url"] = toStd(f.server().httpBaseUrl() + QStringLiteral("/idp"));
        // Two providers are announced so that the pictures include them; like the address above,
        // they must be set before the cache is dropped.
        f.server().info()["external_auth_providers"] =
            OvJson::array({{{"id", "github"}, {"name", "GitHub"}}, {{"id", "corp-sso"}, {"name", "Corporate SSO"}}});
        OvApiClient::instance().transport().invalidateCache();
        const std::pair<AppLocalizations::Kind, const char*> kinds[] = {{AppLocalizations::Kind::En, "en"},
                                                                        {AppLocalizations::Kind::Zh, "zh"},
                                                                        {AppLocalizations::Kind::Och, "och"}};
        for (const auto& [kind, name] : kinds) {
            // Set before the window opens, so that the screen is built with this language's texts.
            AppLocalizations::setCurrent(&AppLocalizations::forKind(kind));
            f.openWindow();
            LoginScreen* screen = screenOf(f);
            TRY_VERIFY_IN_ORDER(screen->externalMainButton());
            TRY_COMPARE_IN_ORDER(screen->serverSelector()->probeStatus(), ServerSelector::ProbeStatus::connected);
            screen->usernameField()->setText(QStringLiteral("alice"));
            QTest::qWait(200);
            QVERIFY(
                f.window->grab().save(dir + QStringLiteral("/login_") + QLatin1String(name) + QStringLiteral(".png")));
            // The next round needs a new window in the next language. Clearing the pointer keeps
            // the fixture from using the deleted one.
            delete f.window;
            f.window = nullptr;
        }
        // Removes the language override, so that later cases do not run with the last language of
        // the loop.
        AppLocalizations::setCurrent(nullptr);
    }

    // An entry admits the host itself and its subdomains, in any letter case. The match must begin
    // at a dot: evilgithub.com ends with the same letters but is a different domain.
    void allowedHosts()
    {
        const QStringList allowed{QStringLiteral("github.com")};
        QVERIFY(ExternalAuthSheet::isAllowedHost(QStringLiteral("Login.GitHub.com"), allowed));
        QVERIFY(ExternalAuthSheet::isAllowedHost(QStringLiteral("github.com"), allowed));
        QVERIFY(!ExternalAuthSheet::isAllowedHost(QStringLiteral("evilgithub.com"), allowed));
    }
};

ORVANE_TEST_MAIN(TestLogin)
#include "tst_features_login.moc"
