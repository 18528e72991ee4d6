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
#include "shell/root_view_hooks.h"
#include "support/openssl_cli.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {
const QStringList kStart{"chatDataInit",
                         "presenceStart",
                         "chatWsConnect",
                         "notificationStartPolling",
                         "forumPendingStartWatching",
                         "ticketInboxStartWatching"};
const QStringList kStop{"notificationStopPolling", "forumPendingStopWatching",
                        "appNotificationClear",    "presenceClear",
                        "chatWsDisconnect",        "chatDataReset",
                        "backgroundServiceStop",   "backgroundForegroundTaskStop"};
// A public key the test server does not use.
QString otherPublicKey()
{
    const OpensslResult key = openssl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("RSA"),
                                       QStringLiteral("-pkeyopt"), QStringLiteral("rsa_keygen_bits:2048")});
    const OpensslResult pub = openssl({QStringLiteral("pkey"), QStringLiteral("-pubout")}, key.out);
    return QString::fromLatin1(pub.out);
}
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

private:
    std::unique_ptr<SessionFixture> m_fixture;
    QStringList m_calls;
    void recordServiceHooks();
    std::unique_ptr<OrvaneApp> makeApp(bool firstLaunch = false);
    QString livePem();
};

void TestRootView::init()
{
    qputenv("QT_LOGGING_RULES", "TestServer.debug=false");
    m_fixture = std::make_unique<SessionFixture>();
    QVERIFY(m_fixture->start());
    RootViewHooks::instance().resetForTests();
    RsaKeyTrustService::instance().resetForTests();
    m_calls.clear();
    recordServiceHooks();
}

void TestRootView::cleanup()
{
    RootViewHooks::instance().resetForTests();
    m_fixture.reset();
}

void TestRootView::recordServiceHooks()
{
    auto& h = RootViewHooks::instance();
    auto rec = [this](const char* name) { return [this, name] { m_calls << QString::fromLatin1(name); }; };
    h.chatDataInit = rec("chatDataInit");
    h.presenceStart = rec("presenceStart");
    h.chatWsConnect = rec("chatWsConnect");
    h.notificationStartPolling = rec("notificationStartPolling");
    h.forumPendingStartWatching = rec("forumPendingStartWatching");
    h.ticketInboxStartWatching = rec("ticketInboxStartWatching");
    h.notificationStopPolling = rec("notificationStopPolling");
    h.forumPendingStopWatching = rec("forumPendingStopWatching");
    h.appNotificationClear = rec("appNotificationClear");
    h.presenceClear = rec("presenceClear");
    h.chatWsDisconnect = rec("chatWsDisconnect");
    h.chatDataReset = rec("chatDataReset");
    h.backgroundServiceStop = rec("backgroundServiceStop");
    h.backgroundForegroundTaskStop = rec("backgroundForegroundTaskStop");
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
    return runTask(OvApiClient::instance().fetchRsaPublicKeyPem()).value_or(QString());
}

void TestRootView::signedInEdgesStartAndStopServicesOnce()
{
    auto app = makeApp();
    QSignalSpy firstFrame(app.get(), &OrvaneApp::firstFrameStarted);
    QVERIFY(firstFrame.wait());
    QCOMPARE(m_calls, QStringList()); // signed out: nothing to start
    QCOMPARE(app->router()->currentLocation(), QStringLiteral("/login"));

    QVERIFY(m_fixture->signIn() == std::nullopt);
    QCOMPARE(m_calls, kStart);
    // Another change while signed in starts nothing again.
    runTask(AuthState::instance().refreshProfile());
    AuthState::instance().sessionNotifier().notify();
    QCOMPARE(m_calls, kStart);

    app->router()->go(QStringLiteral("/search"));
    m_calls.clear();
    runTask(AuthState::instance().logout());
    QCOMPARE(m_calls, kStop);
    QCOMPARE(app->router()->currentLocation(), QStringLiteral("/login"));
}

void TestRootView::firstLaunchWithoutSessionRestoresNothing()
{
    int updatePrompts = 0;
    int updateChecks = 0;
    RootViewHooks::instance().maybeShowUpdatePreferencePrompt = [&updatePrompts](QWidget*) -> QCoro::Task<bool> {
        ++updatePrompts;
        co_return true;
    };
    RootViewHooks::instance().checkForUpdate = [&updateChecks]() -> QCoro::Task<UpdateCheckOutcome> {
        ++updateChecks;
        co_return UpdateCheckOutcome{};
    };
    auto app = makeApp(true);
    QSignalSpy firstFrame(app.get(), &OrvaneApp::firstFrameStarted);
    QVERIFY(firstFrame.wait());
    QCOMPARE(app->router()->currentLocation(), QStringLiteral("/welcome"));
    QCOMPARE(AuthState::instance().restoreStatus(), SavedSessionRestoreStatus::idle);
    QCOMPARE(updatePrompts, 0);
    QCOMPARE(updateChecks, 1);
}

void TestRootView::restoreWithMatchingKey()
{
    QVERIFY(m_fixture->signIn() == std::nullopt);
    runTask(RsaKeyTrustService::instance().saveKey(livePem()));
    m_fixture->restart();
    m_calls.clear();
    int firstConnectPrompts = 0;
    RootViewHooks::instance().promptRsaFirstConnect = [&](QWidget*, QString) -> QCoro::Task<RsaFirstConnectChoice> {
        ++firstConnectPrompts;
        co_return RsaFirstConnectChoice::save;
    };

    auto app = makeApp();
    QCOMPARE(app->router()->currentLocation(), QStringLiteral("/chat"));
    QSignalSpy finished(app.get(), &OrvaneApp::savedSessionRestoreFinished);
    QVERIFY(finished.wait(10000));
    QVERIFY(AuthState::instance().isSignedIn());
    QCOMPARE(m_calls, kStart);
    QCOMPARE(firstConnectPrompts, 0);
    QCOMPARE(app->router()->currentLocation(), QStringLiteral("/chat"));
}

void TestRootView::changedKeyDeclinedLeavesSessionUnrestored()
{
    QVERIFY(m_fixture->signIn() == std::nullopt);
    const QString otherKey = otherPublicKey();
    runTask(RsaKeyTrustService::instance().saveKey(otherKey));
    m_fixture->restart();
    m_calls.clear();
    QStringList fingerprints;
    RootViewHooks::instance().promptRsaKeyChanged = [&](QWidget*, QString now, QString before) -> QCoro::Task<bool> {
        fingerprints << now << before;
        co_return false;
    };
    auto app = makeApp();
    QSignalSpy finished(app.get(), &OrvaneApp::savedSessionRestoreFinished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(fingerprints,
             (QStringList{OvCrypto::rsaPublicKeyFingerprint(livePem()), OvCrypto::rsaPublicKeyFingerprint(otherKey)}));
    QVERIFY(!AuthState::instance().isSignedIn());
    QCOMPARE(AuthState::instance().restoreStatus(), SavedSessionRestoreStatus::idle);
    QCOMPARE(m_calls, QStringList());
    // The old pin stays.
    const QString authority = runTask(RsaKeyTrustService::currentAuthority());
    QCOMPARE(OvCrypto::rsaPublicKeyFingerprint(RsaKeyTrustService::instance().savedKeyFor(authority).value_or("")),
             OvCrypto::rsaPublicKeyFingerprint(otherKey));
}

void TestRootView::changedKeyAcceptedPinsAndRestores()
{
    QVERIFY(m_fixture->signIn() == std::nullopt);
    runTask(RsaKeyTrustService::instance().saveKey(otherPublicKey()));
    m_fixture->restart();
    RootViewHooks::instance().promptRsaKeyChanged = [](QWidget*, QString, QString) -> QCoro::Task<bool> {
        co_return true;
    };
    auto app = makeApp();
    QSignalSpy finished(app.get(), &OrvaneApp::savedSessionRestoreFinished);
    QVERIFY(finished.wait(10000));
    QVERIFY(AuthState::instance().isSignedIn());
    const QString authority = runTask(RsaKeyTrustService::currentAuthority());
    QCOMPARE(OvCrypto::rsaPublicKeyFingerprint(RsaKeyTrustService::instance().savedKeyFor(authority).value_or("")),
             OvCrypto::rsaPublicKeyFingerprint(livePem()));
}

void TestRootView::firstConnectDisconnectSignsOut()
{
    QVERIFY(m_fixture->signIn() == std::nullopt);
    m_fixture->restart(); // no key pinned for this server
    m_calls.clear();
    int prompts = 0;
    RootViewHooks::instance().promptRsaFirstConnect = [&](QWidget*, QString) -> QCoro::Task<RsaFirstConnectChoice> {
        ++prompts;
        co_return RsaFirstConnectChoice::disconnect;
    };
    auto app = makeApp();
    QSignalSpy finished(app.get(), &OrvaneApp::savedSessionRestoreFinished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(prompts, 1);
    QVERIFY(!AuthState::instance().isSignedIn());
    QCOMPARE(m_calls, kStart + kStop);
    QCOMPARE(app->router()->currentLocation(), QStringLiteral("/login"));
}

void TestRootView::incomingCallPushesCallPage()
{
    std::function<void(qint64)> handler;
    RootViewHooks::instance().setIncomingCallHandler = [&handler](std::function<void(qint64)> h) { handler = h; };
    QVERIFY(m_fixture->signIn() == std::nullopt);
    auto app = makeApp();
    QVERIFY(handler);
    handler(10042);
    QCOMPARE(app->router()->currentLocation(), QStringLiteral("/call/10042"));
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
        QLineEdit field;
        const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
        QStringList texts;
        for (const QAction* action : menu->actions())
            if (!action->isSeparator()) texts << action->text().section(u'\t', 0, 0);
        return texts;
    };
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
    for (const auto& [language, chinese] : steps) {
        SettingsService::instance().setValue(QStringLiteral("language"), language);
        QCoreApplication::processEvents();
        const QStringList texts = menuTexts();
        QVERIFY2(texts.contains(chinese ? undoZh : QStringLiteral("&Undo")), qPrintable(texts.join(u'|')));
        QCOMPARE(buttons.button(QDialogButtonBox::Ok)->text(), chinese ? okZh : QStringLiteral("OK"));
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), chinese ? cancelZh : QStringLiteral("Cancel"));
    }
    SettingsService::instance().remove(QStringLiteral("language"));
}

ORVANE_TEST_MAIN(TestRootView)
#include "tst_shell_root_view.moc"
