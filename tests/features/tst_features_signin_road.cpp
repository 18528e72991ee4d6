// The sign-in road over the composed program: a sign-in against a server that
// never answers ends with the time-limit text and a usable Login button; with a
// real secret service (gnome-keyring on a private bus) a restart restores the
// session; without one the start-up card says the session was not kept.
#include "support/session_test_fixture.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "chat/chat_data_service.h"
#include "chat/chat_ws_service.h"
#include "chat/message_sync_service.h"
#include "chat/notification_service.h"
#include "features/app_composition.h"
#include "features/login/login_screen.h"
#include "features/login/server_bottom_sheet.h"
#include "features/login/server_edit_dialog.h"
#include "features/login/server_selector.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "shell/orvane_app_session_cards.h"
#include "storage/local_message_store.h"
#include "support/login_test_fixture.h"
#include "support/private_keyring.h"
#include "support/scenario_app.h"
#include "support/screenshot.h"
#include "support/silent_servers.h"
#include "support/ui_probes.h"
#include "support/ws_peer.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_style.h"

#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QTest>
#include <QToolButton>

namespace {

const QString kNetworkError = QStringLiteral("Network error, please try again");
const QString kNewServerKeyTitle =
    QStringLiteral("This appears to be your first connection to this server. Save the RSA encryption key?");

using uiprobe::snackbar;

LoginScreen* loginScreenOf(OrvaneApp& app)
{
    for (LoginScreen* screen : app.findChildren<LoginScreen*>()) {
        if (screen->isVisible()) return screen;
    }
    return nullptr;
}

// The chat services as at a program's start: nothing of an earlier test's session.
void freshChatServices()
{
    ChatDataService::instance().resetForTests();
}

std::unique_ptr<OrvaneApp> openAppWithSavedSession(bool hasSavedSession)
{
    scenario::quietFirstRunPrompts();
    OrvaneAppConfig config;
    config.isFirstLaunch = false;
    config.isLoggedIn = AuthState::instance().hasSavedSession();
    config.hasSavedSession = hasSavedSession;
    auto app = std::make_unique<OrvaneApp>(config);
    app->resize(1000, 760);
    app->show();
    return app;
}

} // namespace

class TestSigninRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void serverDialogsDrawLikeTheKit_data();
    void serverDialogsDrawLikeTheKit();
    void silentServerEndsWithTheTimeLimitText_data();
    void silentServerEndsWithTheTimeLimitText();
    void restartRestoresTheSessionFromTheSecretService();
    void withoutSecretServiceTheCardSaysTheSessionWasNotKept();
    void signingInAsksEachQuestionOnce();
    void aMessageSentBeforeTheSocketIsUpArrives_data();
    void aMessageSentBeforeTheSocketIsUpArrives();

private:
    // Signs alice in through the sign-in screen and saves the server key.
    void signInThroughTheScreen(OrvaneApp& app, const QString& shot);

    ovtest::PrivateKeyring m_keyring;
    QString m_keyringMissing;
};

void TestSigninRoad::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    // The secret service comes first: the session bus is chosen once per process.
    m_keyringMissing = ovtest::PrivateKeyring::missingTools();
    if (m_keyringMissing.isEmpty() && !m_keyring.start()) m_keyringMissing = m_keyring.error();
    if (!m_keyringMissing.isEmpty()) {
        // Without a keyring no secret service may be reached by accident.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvane-test-bus");
    }
    composeApplication();
}

void TestSigninRoad::signInThroughTheScreen(OrvaneApp& app, const QString& shot)
{
    LoginScreen* screen = nullptr;
    TRY_VERIFY_IN_ORDER((screen = loginScreenOf(app)) != nullptr);
    screen->usernameField()->setText(QStringLiteral("alice"));
    screen->passwordField()->setText(QString::fromLatin1(SessionFixture::kAlicePassword));
    QTest::mouseClick(screen->loginButton(), Qt::LeftButton);
    OrvaneAlertDialog* firstConnect = nullptr;
    TRY_VERIFY_IN_ORDER((firstConnect = findAlert(kNewServerKeyTitle)) != nullptr);
    ovtest::saveShot(app, shot + QStringLiteral("-first-connect"));
    alertButton(firstConnect, QStringLiteral("Save Key"))->click();
    TRY_VERIFY_IN_ORDER(app.router()->isShellShown());
    QVERIFY(AuthState::instance().isSignedIn());
    QTest::qWait(400); // the page transition
    ovtest::saveShot(app, shot + QStringLiteral("-signed-in"));
}

void TestSigninRoad::serverDialogsDrawLikeTheKit_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("theme");
    QTest::addColumn<bool>("edit");
    for (int width : {1280, 500}) {
        for (const char* language : {"en", "zh", "och"}) {
            for (const char* theme : {"light", "dark"}) {
                for (bool edit : {false, true}) {
                    const QString tag = QStringLiteral("server-%1-%2-%3-%4")
                                            .arg(edit ? QStringLiteral("edit") : QStringLiteral("add"))
                                            .arg(width)
                                            .arg(QLatin1String(language), QLatin1String(theme));
                    QTest::newRow(qPrintable(tag))
                        << width << QString::fromLatin1(language) << QString::fromLatin1(theme) << edit;
                }
            }
        }
    }
}

// The add and edit forms are cards of the kit: an opaque body of the dialog
// colour, full-height fields, and their buttons inside the body, wide or narrow.
void TestSigninRoad::serverDialogsDrawLikeTheKit()
{
    QFETCH(int, width);
    QFETCH(QString, language);
    QFETCH(QString, theme);
    QFETCH(bool, edit);
    SessionFixture f;
    QVERIFY(f.start());
    SettingsService::instance().setValue(QStringLiteral("language"), language);
    SettingsService::instance().setValue(QStringLiteral("theme"), theme);
    std::unique_ptr<OrvaneApp> app = openAppWithSavedSession(false);
    app->resize(width, 800);
    LoginScreen* screen = nullptr;
    TRY_VERIFY_IN_ORDER((screen = loginScreenOf(*app)) != nullptr);

    QCoro::Task<void> listShown = screen->serverSelector()->showServerDialog();
    ServerBottomSheet* list = nullptr;
    TRY_VERIFY_IN_ORDER((list = app->findChild<ServerBottomSheet*>()) != nullptr && list->isVisible());
    if (edit)
        list->findChild<QToolButton*>(QStringLiteral("editServer"))->click();
    else
        list->addButton()->click();
    ServerEditDialog* form = nullptr;
    TRY_VERIFY_IN_ORDER((form = app->findChild<ServerEditDialog*>()) != nullptr && form->isVisible());
    const QRect body(form->mapTo(app.get(), QPoint()), form->size());
    QVERIFY2(app->rect().contains(body),
             qPrintable(
                 QStringLiteral("body %1,%2 %3x%4").arg(body.x()).arg(body.y()).arg(body.width()).arg(body.height())));
    QVERIFY(body.width() <= 480);
    // An opaque body in the dialog colour, dark in the dark theme, once the fade-in is over.
    const QColor surface = KitStyle::color(form, KitRole::surfaceContainerHigh);
    const QPoint probe(body.left() + 12, body.center().y());
    QTRY_COMPARE(app->grab().toImage().pixelColor(probe).name(), surface.name());
    const QImage frame = app->grab().toImage();
    ovtest::saveShot(*app, QString::fromLatin1(QTest::currentDataTag()));
    const QColor painted = frame.pixelColor(probe);
    QCOMPARE(painted.lightness() < 128, theme == u"dark");
    // Fields of full height; the buttons inside the body.
    for (QLineEdit* field : {form->nameField(), form->addressField()})
        QVERIFY2(field->height() >= 32, qPrintable(QString::number(field->height())));
    for (QWidget* button :
         {static_cast<QWidget*>(form->confirmButton()), static_cast<QWidget*>(form->cancelButton())}) {
        QVERIFY(button->isVisible());
        const QRect place(button->mapTo(app.get(), QPoint()), button->size());
        QVERIFY(body.contains(place));
    }

    form->cancelButton()->click();
    TRY_VERIFY_IN_ORDER(!app->findChild<ServerEditDialog*>() || !app->findChild<ServerEditDialog*>()->isVisible());
    for (SheetScaffold* sheet : app->findChildren<SheetScaffold*>()) {
        if (sheet->isOpen()) sheet->dismiss();
    }
    QCoro::waitFor(std::move(listShown));
    SettingsService::instance().setValue(QStringLiteral("language"), QStringLiteral("en"));
    SettingsService::instance().setValue(QStringLiteral("theme"), QStringLiteral("light"));
}

void TestSigninRoad::silentServerEndsWithTheTimeLimitText_data()
{
    QTest::addColumn<bool>("accepts");
    QTest::newRow("accepts and never answers") << true;
    QTest::newRow("never accepts") << false;
}

void TestSigninRoad::silentServerEndsWithTheTimeLimitText()
{
    QFETCH(bool, accepts);
    SessionFixture f;
    QVERIFY(f.start());
    OrvaneSnackbarService::instance().resetForTests();
    ovtest::MuteServer mute;
    ovtest::DeafListener deaf;
    QVERIFY(accepts ? mute.start() : deaf.start());
    ServerInfo silent = f.env.httpEntry();
    silent.displayName = QStringLiteral("Silent server");
    silent.apiPort = QString::number(accepts ? mute.port() : deaf.port());
    f.env.selectServer(silent);

    std::unique_ptr<OrvaneApp> app = openAppWithSavedSession(false);
    LoginScreen* screen = nullptr;
    TRY_VERIFY_IN_ORDER((screen = loginScreenOf(*app)) != nullptr);
    screen->usernameField()->setText(QStringLiteral("alice"));
    screen->passwordField()->setText(QString::fromLatin1(SessionFixture::kAlicePassword));
    const auto keyRequests = [&mute] { return int(mute.received().count("GET /get_rsa_pub")); };

    for (int attempt = 1; attempt <= 2; ++attempt) {
        OrvaneSnackbarService::instance().clear();
        const int before = keyRequests();
        QVERIFY(screen->loginButton()->isEnabled());
        QTest::mouseClick(screen->loginButton(), Qt::LeftButton);
        // The step shows progress at once: busy, the ring in place of the text.
        QVERIFY(screen->isBusy());
        QVERIFY(screen->loginSpinner()->isVisible());
        QVERIFY(screen->loginButton()->text().isEmpty());
        if (attempt == 1) ovtest::saveShot(*app, QStringLiteral("signin-silent-busy"));
        // It ends by the transport's time limits (10 s per request) with the text.
        QVERIFY2(waitInOrder([&] { return snackbar() == kNetworkError; }, 60000), qPrintable(snackbar()));
        QVERIFY(!screen->isBusy());
        QVERIFY(!screen->loginSpinner()->isVisible());
        QVERIFY(screen->loginButton()->isEnabled());
        QCOMPARE(screen->loginButton()->text(), QStringLiteral("Login"));
        if (attempt == 1) ovtest::saveShot(*app, QStringLiteral("signin-silent-error"));
        // Every attempt reached the wire.
        if (accepts) QVERIFY(keyRequests() > before);
        QVERIFY(!AuthState::instance().isSignedIn());
        QCOMPARE(app->router()->currentPath(), QStringLiteral("/login"));
    }
}

void TestSigninRoad::restartRestoresTheSessionFromTheSecretService()
{
    if (!m_keyringMissing.isEmpty()) QSKIP(qPrintable(QStringLiteral("no secret service: ") + m_keyringMissing));
    SessionFixture f(SessionFixture::Store::keyring);
    QVERIFY(f.start());
    {
        std::unique_ptr<OrvaneApp> app = openAppWithSavedSession(false);
        signInThroughTheScreen(*app, QStringLiteral("restart-first-run"));
        QCOMPARE(SecureCredentials::instance().status(), SecureStorageStatus::secure);
        const QString token = AuthState::instance().token().value_or(QString());
        QVERIFY(!token.isEmpty());
        QVERIFY(!f.preferencesFileText().contains(token.toUtf8()));
    }

    // A new start: memory is gone, the preferences file and the keyring stay.
    SecureCredentials::instance().resetForTests(nullptr, &f.clock);
    f.restart();
    QVERIFY(AuthState::instance().hasSavedSession());
    QVERIFY(!AuthState::instance().isSignedIn());
    std::unique_ptr<OrvaneApp> app = openAppWithSavedSession(true);
    TRY_VERIFY_IN_ORDER(AuthState::instance().isSignedIn());
    QCOMPARE(AuthState::instance().restoreStatus(), SavedSessionRestoreStatus::succeeded);
    TRY_VERIFY_IN_ORDER(app->router()->isShellShown());
    QVERIFY(!app->sessionCards()->isVisible());
    QTest::qWait(400);
    ovtest::saveShot(*app, QStringLiteral("restart-second-run"));

    // Signing out leaves nothing in the keyring for a third start.
    runTask(AuthState::instance().logout());
    QVERIFY(runTask(SecureCredentials::instance().readAll()).isEmpty());
}

void TestSigninRoad::withoutSecretServiceTheCardSaysTheSessionWasNotKept()
{
    // The secret service goes away (the bus stays): the store fails as on a
    // desktop without one.
    m_keyring.stopKeyring();
    SessionFixture f(SessionFixture::Store::keyring);
    QVERIFY(f.start());
    {
        std::unique_ptr<OrvaneApp> app = openAppWithSavedSession(false);
        signInThroughTheScreen(*app, QStringLiteral("no-keyring-first-run"));
        QCOMPARE(SecureCredentials::instance().status(), SecureStorageStatus::unavailable);
    }
    SecureCredentials::instance().resetForTests(nullptr, &f.clock);
    f.restart();
    std::unique_ptr<OrvaneApp> app = openAppWithSavedSession(true);
    OrvaneAppSessionCards* cards = app->sessionCards();
    TRY_VERIFY_IN_ORDER(AuthState::instance().restoreStatus() == SavedSessionRestoreStatus::failed);
    QCOMPARE(AuthState::instance().restoreFailureReason(), RestoreFailureReason::secureStorageUnavailable);
    TRY_VERIFY_IN_ORDER(cards->isVisible());
    QStringList texts;
    for (QLabel* label : cards->findChildren<QLabel*>())
        texts << label->text();
    QVERIFY2(texts.contains(QStringLiteral("No secure storage is available on this system, so the saved session was "
                                           "not kept. Please sign in again.")),
             qPrintable(texts.join(u'|')));
    QVERIFY(!texts.join(u' ').contains(QStringLiteral("network"), Qt::CaseInsensitive));
    // A retry cannot help; OK leads to the sign-in screen.
    QVERIFY(!cards->findChild<QAbstractButton*>(QStringLiteral("savedSessionRetry")));
    ovtest::saveShot(*app, QStringLiteral("no-keyring-restart-card"));
    cards->findChild<QAbstractButton*>(QStringLiteral("savedSessionOk"))->click();
    TRY_VERIFY_IN_ORDER(loginScreenOf(*app) != nullptr);
}

// Signing in asks each question once: the server's key (checked against the
// saved one, then sealing every request), its description, the conversation
// list, the notification count and each room's catch-up, although the live
// connection comes up while the first load is under way. Signing out asks the
// server nothing about itself.
void TestSigninRoad::signingInAsksEachQuestionOnce()
{
    SessionFixture f;
    QVERIFY(f.start());
    ovtest::TestServer& server = f.server();
    const qint64 bob = server.addUser(QStringLiteral("bob"), QStringLiteral("peer-password"));
    ovtest::TestGroup group;
    group.groupname = QStringLiteral("Book Club");
    group.ownerUid = bob;
    group.members = {bob, f.aliceUid};
    const qint64 gid = server.data().addGroup(group);
    for (const QString& room : {QStringLiteral("G%1").arg(gid), QStringLiteral("U%1").arg(f.aliceUid)}) {
        ovtest::TestMessage message;
        message.room = room;
        message.senderUid = bob;
        message.content = QStringLiteral("hello");
        message.time = 1700000000;
        server.data().addMessage(message);
    }
    server.clearRequests();
    freshChatServices();

    std::unique_ptr<OrvaneApp> app = openAppWithSavedSession(false);
    signInThroughTheScreen(*app, QStringLiteral("requests-once"));
    TRY_VERIFY_IN_ORDER(scenario::programSocketAuthenticated(*app));
    QTest::qWait(1500); // whatever the start-up was going to ask has gone out
    const QList<ovtest::TestServer::RecordedRequest> recorded = server.requests();
    QStringList asked;
    QHash<QString, int> syncsByRoom;
    for (const auto& request : recorded) {
        asked << request.path;
        if (request.path == u"/message/sync")
            syncsByRoom[QString::fromStdString(request.inner.value("room_id", std::string()))] += 1;
    }
    const QString seen = asked.join(u' ');
    for (const char* path : {"/get_rsa_pub", "/info", "/chat/list", "/notification/unread_count"})
        QVERIFY2(server.requestCount(QString::fromLatin1(path)) == 1, qPrintable(QLatin1String(path) + u": " + seen));
    QVERIFY2(syncsByRoom.contains(QStringLiteral("G%1").arg(gid)), qPrintable(seen));
    for (auto it = syncsByRoom.cbegin(); it != syncsByRoom.cend(); ++it)
        QVERIFY2(it.value() == 1, qPrintable(it.key() + u": " + seen));

    server.clearRequests();
    runTask(AuthState::instance().logout());
    TRY_VERIFY_IN_ORDER(loginScreenOf(*app) != nullptr);
    QTest::qWait(1000);
    QStringList afterwards;
    for (const auto& request : server.requests())
        afterwards << request.path;
    QVERIFY2(server.requestCount(QStringLiteral("/info")) == 0, qPrintable(afterwards.join(u' ')));
}

void TestSigninRoad::aMessageSentBeforeTheSocketIsUpArrives_data()
{
    QTest::addColumn<bool>("afterTheFirstLoad");
    QTest::newRow("while the first load waits for the socket") << false;
    QTest::newRow("after the first load, before the socket is up") << true;
}

// The socket's sign-in is held back at the server: whenever bob's message
// arrives before alice's socket is up, it is fetched, never only pushed.
void TestSigninRoad::aMessageSentBeforeTheSocketIsUpArrives()
{
    QFETCH(bool, afterTheFirstLoad);
    SessionFixture f;
    QVERIFY(f.start());
    ovtest::TestServer& server = f.server();
    const qint64 bob = server.addUser(QStringLiteral("bob"), QStringLiteral("peer-password"));
    const QString room = QStringLiteral("U%1").arg(bob);
    ovtest::TestMessage earlier;
    earlier.room = QStringLiteral("U%1").arg(f.aliceUid);
    earlier.senderUid = bob;
    earlier.content = QStringLiteral("an earlier word");
    earlier.time = 1700000000;
    server.data().addMessage(earlier);
    wspeer::Peer peer;
    QVERIFY(peer.connect(server, bob));
    server.ws().behaviour().ignoreLogin = true;
    freshChatServices();

    std::unique_ptr<OrvaneApp> app = openAppWithSavedSession(false);
    signInThroughTheScreen(*app, QStringLiteral("held-socket"));
    QVERIFY(!scenario::programSocketAuthenticated(*app));
    const auto listed = [&room](const QString& text) {
        for (const ChatRoom& row : ChatDataService::instance().list().rooms()) {
            if (row.id == room) return row.lastMessage == text;
        }
        return false;
    };
    if (afterTheFirstLoad) {
        TRY_VERIFY_IN_ORDER(listed(QStringLiteral("an earlier word")));
        TRY_VERIFY_IN_ORDER(server.requestCount(QStringLiteral("/message/sync")) > 0);
        QTest::qWait(300); // the first load's requests have all been answered
    }
    const QString text = QStringLiteral("sent before your socket was up");
    peer.sendText(QStringLiteral("U%1").arg(f.aliceUid), text, QStringLiteral("bob-window-1"));
    QVERIFY(peer.waitForAck(QStringLiteral("bob-window-1")));

    // The socket comes up (a new connection after the held one is cut).
    server.ws().behaviour().ignoreLogin = false;
    server.ws().dropConnections(f.aliceUid);
    TRY_VERIFY_IN_ORDER(scenario::programSocketAuthenticated(*app));
    TRY_VERIFY_IN_ORDER(listed(text));
    // After the first load it comes with the room's catch-up into its stored
    // messages too (before it, the room's history holds it when opened).
    if (!afterTheFirstLoad) return;
    QVERIFY(waitInOrder([&] {
        const QList<ChatMessage> messages = runTask(LocalMessageStore::instance().loadAllMessages(room));
        return std::any_of(messages.cbegin(), messages.cend(),
                           [&text](const ChatMessage& message) { return message.text == text; });
    }));
}

ORVANE_TEST_MAIN(TestSigninRoad)
#include "tst_features_signin_road.moc"
