// The root view with the real session against the test server: the saved-
// session restore with its key check, and the start and stop of the signed-in
// services on the session's edges; Qt's own control texts follow the
// language setting.
#include "support/session_test_fixture.h"
#include "support/test_registry.h"

#include "api/ov_crypto.h"
#include "api/rsa_key_trust_service.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "shell/page_router.h"
#include "shell/root_view_services.h"
#include "shell/server_key_prompts.h"
#include "support/openssl_cli.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {
// The session first: the connection that is connected is the session's.
const QStringList kStart{"sessionBegin", "chatDataInit", "chatWsConnect"};
// The order is part of the check, since the recorded calls are compared as a list: the session
// ends first, then notifications and chat data are cleared, then the background work stops.
const QStringList kStop{"sessionEnd", "appNotificationClear", "chatDataReset", "backgroundServiceStop",
                        "backgroundForegroundTaskStop"};
// A public key the test server does not use.
QString otherPublicKey()
{
    // The private key comes out on standard output and is the input of the second call, which
    // derives the public half. Each call makes a new pair, so a test that needs the same key twice
    // must keep the result.
    const OpensslResult key = openssl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("RSA"),
                                       QStringLiteral("-pkeyopt"), QStringLiteral("rsa_keygen_bits:2048")});
    const OpensslResult pub = openssl({QStringLiteral("pkey"), QStringLiteral("-pubout")}, key.out);
    return QString::fromLatin1(pub.out);
}

// The root view's services, recorded: the name of every start and stop call in
// order, the update checks, and the incoming-call handler it hands over.
class RecordingServices : public RootViewServices
{
public:
    // One list for starts and stops together, so their order across both kinds can be compared;
    // tests clear it to look at a single phase.
    QStringList calls;
    int updatePrompts = 0;
    int updateChecks = 0;
    // Empty until the root view hands its handler over; a test calls it to play an incoming call.
    std::function<void(qint64)> incomingCallHandler;

    // Each override appends its own name and does nothing else. These names must match the entries
    // of kStart and kStop exactly.
    void chatDataInit() override { calls << "chatDataInit"; }
    void chatWsConnect() override { calls << "chatWsConnect"; }
    void sessionBegin() override { calls << "sessionBegin"; }
    void sessionEnd() override { calls << "sessionEnd"; }
    void appNotificationClear() override { calls << "appNotificationClear"; }
    void chatDataReset() override { calls << "chatDataReset"; }
    void backgroundServiceStop() override { calls << "backgroundServiceStop"; }
    void backgroundForegroundTaskStop() override { calls << "backgroundForegroundTaskStop"; }

    void setIncomingCallHandler(std::function<void(qint64)> handler) override
    {
        incomingCallHandler = std::move(handler);
    }
    QCoro::Task<bool> maybeShowUpdatePreferencePrompt(QWidget*) override
    {
        // Counted only; the prompt is reported as done without showing anything.
        ++updatePrompts;
        co_return true;
    }
    QCoro::Task<UpdateCheckOutcome> checkForUpdate() override
    {
        ++updateChecks;
        // A default outcome ends the update check at once, without a network request.
        co_return UpdateCheckOutcome{};
    }
};

// The server-key questions with fixed answers; what was asked is kept.
class AnsweringKeyPrompts : public ServerKeyPrompts
{
public:
    // The answers are read when the question comes, so a test must set them before the event loop
    // runs. The defaults are to refuse a changed key and to save a first one.
    bool replaceAnswer = false;
    RsaFirstConnectChoice firstConnectAnswer = RsaFirstConnectChoice::save;
    QStringList changedFingerprints; // new, old for each question
    int firstConnectPrompts = 0;

    QCoro::Task<bool> promptRsaKeyChanged(QWidget*, QString now, QString before) override
    {
        // The new fingerprint goes in before the old one, so one question adds exactly two entries
        // and the list also tells how often was asked.
        changedFingerprints << now << before;
        co_return replaceAnswer;
    }
    QCoro::Task<RsaFirstConnectChoice> promptRsaFirstConnect(QWidget*, QString) override
    {
        ++firstConnectPrompts;
        co_return firstConnectAnswer;
    }
};
} // namespace

class TestRootView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void signedInEdgesStartAndStopServicesOnce();
    void firstLaunchWithoutSessionRestoresNothing();
    void restoreWithMatchingKey();
    void changedKeyDeclinedLeavesSessionUnrestored();
    void changedKeyAcceptedPinsAndRestores();
    void firstConnectDisconnectSignsOut();
    void incomingCallPushesCallPage();
    void languageSwapsQtControlTexts();
    void pagesFindTheRouterInsideAMainWindow();

private:
    std::unique_ptr<SessionFixture> m_fixture;
    // The app gets these two only as raw pointers, so the test owns them and must keep them while
    // an app is alive.
    std::unique_ptr<RecordingServices> m_services;
    std::unique_ptr<AnsweringKeyPrompts> m_prompts;
    QStringList& calls() { return m_services->calls; }
    // Reads the saved session when called, so sign-in, pinning and restart have to come before it.
    std::unique_ptr<OrvaneApp> makeApp(bool firstLaunch = false);
    QString livePem();
};

void TestRootView::init()
{
    qputenv("QT_LOGGING_RULES", "TestServer.debug=false");
    m_fixture = std::make_unique<SessionFixture>();
    QVERIFY(m_fixture->start());
    OrvaneApp::resetServicesForTests();
    RsaKeyTrustService::instance().resetForTests();
    m_services = std::make_unique<RecordingServices>();
    m_prompts = std::make_unique<AnsweringKeyPrompts>();
    // Set after resetServicesForTests(), which would otherwise drop it again. The key prompts are
    // only created here; the tests that restore a session install them themselves.
    OrvaneApp::setServices(m_services.get());
}

void TestRootView::cleanup()
{
    // Clears the raw pointers into m_services and m_prompts before the next init() replaces those
    // objects.
    OrvaneApp::resetServicesForTests();
    m_fixture.reset();
}

std::unique_ptr<OrvaneApp> TestRootView::makeApp(bool firstLaunch)
{
    auto& auth = AuthState::instance();
    OrvaneAppConfig config;
    config.isFirstLaunch = firstLaunch;
    config.isLoggedIn = auth.hasSavedSession();
    config.hasSavedSession = auth.savedUid().has_value();
    auto app = std::make_unique<OrvaneApp>(config);
    app->resize(800, 700);
    app->show();
    return app;
}

QString TestRootView::livePem()
{
    // An empty text stands for a failed fetch. The server must be running when this is called.
    return runTask(OvApiClient::instance().transport().fetchRsaPublicKeyPem()).value_or(QString());
}

void TestRootView::signedInEdgesStartAndStopServicesOnce()
{
    auto app = makeApp();
    // The spy is made after show() and still misses nothing, because the signal comes only once
    // the event loop runs.
    QSignalSpy firstFrame(app.get(), &OrvaneApp::firstFrameStarted);
    QVERIFY(firstFrame.wait());
    QCOMPARE(calls(), QStringList()); // signed out: nothing to start
    QCOMPARE(app->router()->currentLocation(), QStringLiteral("/login"));

    QVERIFY(m_fixture->signIn() == std::nullopt);
    // No polling: the services are started by the time the sign-in has finished.
    QCOMPARE(calls(), kStart);
    // Another change while signed in starts nothing again.
    runTask(AuthState::instance().refreshProfile());
    // Only the edge from signed out to signed in counts. A notification that leaves the state as
    // it was must not start a second connection.
    AuthState::instance().sessionNotifier().notify();
    QCOMPARE(calls(), kStart);

    // Moving to another page first shows that signing out leads to the login from there too, not
    // only from the start page.
    app->router()->go(QStringLiteral("/search"));
    // Cleared so that the comparison after logout() sees the stops alone.
    calls().clear();
    runTask(AuthState::instance().logout());
    QCOMPARE(calls(), kStop);
    QCOMPARE(app->router()->currentLocation(), QStringLiteral("/login"));
}

void TestRootView::firstLaunchWithoutSessionRestoresNothing()
{
    auto app = makeApp(true);
    QSignalSpy firstFrame(app.get(), &OrvaneApp::firstFrameStarted);
    QVERIFY(firstFrame.wait());
    QCOMPARE(app->router()->currentLocation(), QStringLiteral("/welcome"));
    // Idle means that no restore was even tried, as there is nothing saved.
    QCOMPARE(AuthState::instance().restoreStatus(), SavedSessionRestoreStatus::idle);
    // On a first launch the update question is held back, while the update check itself still runs
    // once.
    QCOMPARE(m_services->updatePrompts, 0);
    QCOMPARE(m_services->updateChecks, 1);
}

void TestRootView::restoreWithMatchingKey()
{
    QVERIFY(m_fixture->signIn() == std::nullopt);
    // Pinning the key the server really uses lets the restore pass the key check without a
    // question.
    runTask(RsaKeyTrustService::instance().saveKey(livePem()));
    m_fixture->restart();
    // Only what the new app does from here on is to be compared with kStart.
    calls().clear();
    OrvaneApp::setServerKeyPrompts(m_prompts.get());

    auto app = makeApp();
    // The saved session alone opens the chat page, before the restore has run; the same location
    // is checked again afterwards.
    QCOMPARE(app->router()->currentLocation(), QStringLiteral("/chat"));
    QSignalSpy finished(app.get(), &OrvaneApp::savedSessionRestoreFinished);
    QVERIFY(finished.wait(10000));
    QVERIFY(AuthState::instance().isSignedIn());
    QCOMPARE(calls(), kStart);
    QCOMPARE(m_prompts->firstConnectPrompts, 0);
    QCOMPARE(app->router()->currentLocation(), QStringLiteral("/chat"));
}

void TestRootView::changedKeyDeclinedLeavesSessionUnrestored()
{
    QVERIFY(m_fixture->signIn() == std::nullopt);
    // Kept in a variable, because the fingerprints further down must come from this very key.
    const QString otherKey = otherPublicKey();
    runTask(RsaKeyTrustService::instance().saveKey(otherKey));
    m_fixture->restart();
    calls().clear();
    m_prompts->replaceAnswer = false;
    OrvaneApp::setServerKeyPrompts(m_prompts.get());
    auto app = makeApp();
    QSignalSpy finished(app.get(), &OrvaneApp::savedSessionRestoreFinished);
    QVERIFY(finished.wait(10000));
    // Exactly one question, with the live key first and the pinned one second.
    QCOMPARE(m_prompts->changedFingerprints,
             (QStringList{OvCrypto::rsaPublicKeyFingerprint(livePem()), OvCrypto::rsaPublicKeyFingerprint(otherKey)}));
    QVERIFY(!AuthState::instance().isSignedIn());
    // Declining is not a failure: the status returns to idle, and no service was started.
    QCOMPARE(AuthState::instance().restoreStatus(), SavedSessionRestoreStatus::idle);
    QCOMPARE(calls(), QStringList());
    // The old pin stays.
    const QString authority = runTask(RsaKeyTrustService::currentAuthority());
    // Fingerprints are compared rather than texts, so the way the key is written does not matter.
    // A missing pin becomes an empty text, which cannot match.
    QCOMPARE(OvCrypto::rsaPublicKeyFingerprint(RsaKeyTrustService::instance().savedKeyFor(authority).value_or("")),
             OvCrypto::rsaPublicKeyFingerprint(otherKey));
}

void TestRootView::changedKeyAcceptedPinsAndRestores()
{
    QVERIFY(m_fixture->signIn() == std::nullopt);
    runTask(RsaKeyTrustService::instance().saveKey(otherPublicKey()));
    m_fixture->restart();
    m_prompts->replaceAnswer = true;
    OrvaneApp::setServerKeyPrompts(m_prompts.get());
    auto app = makeApp();
    QSignalSpy finished(app.get(), &OrvaneApp::savedSessionRestoreFinished);
    QVERIFY(finished.wait(10000));
    QVERIFY(AuthState::instance().isSignedIn());
    const QString authority = runTask(RsaKeyTrustService::currentAuthority());
    // Accepting replaces the pin as well as signing in, so the next start finds the live key and
    // need not ask.
    QCOMPARE(OvCrypto::rsaPublicKeyFingerprint(RsaKeyTrustService::instance().savedKeyFor(authority).value_or("")),
             OvCrypto::rsaPublicKeyFingerprint(livePem()));
}

void TestRootView::firstConnectDisconnectSignsOut()
{
    QVERIFY(m_fixture->signIn() == std::nullopt);
    m_fixture->restart(); // no key pinned for this server
    calls().clear();
    m_prompts->firstConnectAnswer = RsaFirstConnectChoice::disconnect;
    OrvaneApp::setServerKeyPrompts(m_prompts.get());
    auto app = makeApp();
    QSignalSpy finished(app.get(), &OrvaneApp::savedSessionRestoreFinished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(m_prompts->firstConnectPrompts, 1);
    QVERIFY(!AuthState::instance().isSignedIn());
    // Here the session is restored first and the question comes after it. Choosing to disconnect
    // then signs out, which gives a full start followed by a full stop.
    QCOMPARE(calls(), kStart + kStop);
    QCOMPARE(app->router()->currentLocation(), QStringLiteral("/login"));
}

void TestRootView::incomingCallPushesCallPage()
{
    // A reference, because the handler is still empty here; makeApp() fills it, and the check
    // below sees the new value.
    const std::function<void(qint64)>& handler = m_services->incomingCallHandler;
    QVERIFY(m_fixture->signIn() == std::nullopt);
    auto app = makeApp();
    QVERIFY(handler);
    handler(10042);
    QCOMPARE(app->router()->currentLocation(), QStringLiteral("/call/10042"));
    // The call page was pushed on top of the chat page, not put in its place, so one pop leads
    // back.
    QVERIFY(app->router()->pop());
    QCOMPARE(app->router()->currentLocation(), QStringLiteral("/chat"));
}

void TestRootView::languageSwapsQtControlTexts()
{
    auto app = makeApp();
    QSignalSpy firstFrame(app.get(), &OrvaneApp::firstFrameStarted);
    QVERIFY(firstFrame.wait());
    // Made before the switches: standard buttons are translated again.
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // A text field's context menu is made when it opens.
    const auto menuTexts = [] {
        // A new field for each call: the menu takes its texts when it is created, so it shows the
        // language of that moment.
        QLineEdit field;
        // The caller owns this menu, so it is deleted on leaving the lambda; the texts are copied
        // out before that.
        const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
        QStringList texts;
        // Some entries carry a shortcut after a tab, so "&Undo\tCtrl+Z" is cut to "&Undo".
        // Separators have no text to compare.
        for (const QAction* action : menu->actions())
            if (!action->isSeparator()) texts << action->text().section(u'\t', 0, 0);
        return texts;
    };
    // The expected texts keep the mnemonic in the undo entry, because the action's text is
    // compared whole.
    const QString undoZh = QStringLiteral("\u64A4\u6D88(&U)");
    const QString okZh = QStringLiteral("\u786E\u5B9A");
    const QString cancelZh = QStringLiteral("\u53D6\u6D88");
    // The classical variant has no toolkit texts of its own: it shows the
    // simplified-Chinese ones.
    const QList<std::pair<QString, bool>> steps{{QStringLiteral("zh"), true},
                                                {QStringLiteral("och"), true},
                                                {QStringLiteral("en"), false},
                                                {QStringLiteral("och"), true},
                                                {QStringLiteral("en"), false}};
    // The steps reach the classical variant both from Chinese and from English, and return to
    // English twice, so a translator left behind by an earlier step would show.
    for (const auto& [language, chinese] : steps) {
        SettingsService::instance().setValue(QStringLiteral("language"), language);
        // The existing buttons are translated again through language-change events, which must be
        // delivered before their texts are read.
        QCoreApplication::processEvents();
        const QStringList texts = menuTexts();
        QVERIFY2(texts.contains(chinese ? undoZh : QStringLiteral("&Undo")), qPrintable(texts.join(u'|')));
        QCOMPARE(buttons.button(QDialogButtonBox::Ok)->text(), chinese ? okZh : QStringLiteral("OK"));
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), chinese ? cancelZh : QStringLiteral("Cancel"));
    }
    // The key is removed rather than set, so the language falls back to its default afterwards.
    SettingsService::instance().remove(QStringLiteral("language"));
}

// The program puts the root view into a main window: a page, and a layer laid
// over the whole window, still find the root view's router.
void TestRootView::pagesFindTheRouterInsideAMainWindow()
{
    QMainWindow window;
    std::unique_ptr<OrvaneApp> owned = makeApp();
    // The main window takes ownership of its central widget, so the smart pointer must let go or
    // the app would be deleted twice.
    OrvaneApp* app = owned.release();
    window.setCentralWidget(app);
    window.resize(800, 700);
    window.show();
    // The first page may be created only in the event loop.
    QTRY_VERIFY(app->router()->currentPage() != nullptr);
    QCOMPARE(appRouterOf(app->router()->currentPage()), app->router());
    // This layer is a child of the window and not of the root view, so the router cannot be found
    // by going up its parents alone.
    auto* layer = new QWidget(&window);
    QCOMPARE(appRouterOf(layer), app->router());
    // A null widget is allowed and gives no router.
    QCOMPARE(appRouterOf(nullptr), nullptr);
}

ORVANE_TEST_MAIN(TestRootView)
#include "tst_shell_root_view.moc"
