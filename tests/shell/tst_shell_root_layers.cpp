// What the root view draws around the pages, with the real session and test
// server: the fixed layer order, the saved-session cards through a failing
// restore, the one-time reset notice, the banner column and the background.
#include "support/session_test_fixture.h"
#include "support/test_registry.h"

#include "api/rsa_key_trust_service.h"
#include "api/server_connection_status_service.h"
#include "models/app_state.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "shell/orvane_app_background.h"
#include "shell/orvane_app_banner_column.h"
#include "shell/orvane_app_session_cards.h"
#include "shell/task_overlay.h"
#include "ui/kit_navigation.h"
#include "ui/orvane_alert_dialog.h"
#include "ui/orvane_dialog_overlay.h"
#include "ui/orvane_snackbar_overlay.h"
#include "ui/overlay_host.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <algorithm>

// Builds the whole OrvaneApp against a local test server and inspects the layers it stacks in its
// OverlayHost. Each test prepares the session first and then calls makeApp(), because the app's
// configuration is read from AuthState at that moment. From there, changes in the session, the
// connection status or the settings reach the layers through the event loop, so most checks poll.
// The session, the services and the overlay lookup are global, and init() and cleanup() put them
// back around each test.
class TestRootLayers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void layersInOrder();
    void failedRestoreShowsCardUntilOk();
    void retryShowsLoadingCardAgain();
    void resetNoticeOnce();
    void bannerOnlyForSignedInUser();
    void backgroundImageFollowsSetting();

private:
    // Owns the test server and the session state, so it has to outlive an app made by makeApp().
    std::unique_ptr<SessionFixture> m_fixture;
    std::unique_ptr<OrvaneApp> makeApp(bool resetNotice = false);
    void saveSessionAndStopServer();
};

void TestRootLayers::init()
{
    qputenv("QT_LOGGING_RULES", "TestServer.debug=false");
    m_fixture = std::make_unique<SessionFixture>();
    QVERIFY(m_fixture->start());
    OrvaneApp::resetServicesForTests();
    RsaKeyTrustService::instance().resetForTests();
    // Unlike a lookup with a fallback to the window, this gives null for a widget outside an
    // OverlayHost.
    KitNavigation::setRootOverlayLookupForTests([](QWidget* context) -> QWidget* { return OverlayHost::of(context); });
}

void TestRootLayers::cleanup()
{
    KitNavigation::setRootOverlayLookupForTests({});
    // The app's services and the lookup are released while the fixture still exists; the server
    // goes last.
    OrvaneApp::resetServicesForTests();
    m_fixture.reset();
}

std::unique_ptr<OrvaneApp> TestRootLayers::makeApp(bool resetNotice)
{
    auto& auth = AuthState::instance();
    OrvaneAppConfig config;
    config.isFirstLaunch = false;
    // Both flags describe the saved session as it is now: a session saved after this call would
    // not be in the configuration.
    config.isLoggedIn = auth.hasSavedSession();
    config.hasSavedSession = auth.savedUid().has_value();
    config.startupResetNotice = resetNotice;
    auto app = std::make_unique<OrvaneApp>(config);
    app->resize(900, 700);
    app->show();
    return app;
}

// Leaves a saved session whose server cannot be reached. The key is fetched while the server still
// runs and is then pinned, so the later restore has no key question to ask and fails on the
// network instead. Stopping comes last, since signing in, fetching and restarting all need the
// server.
void TestRootLayers::saveSessionAndStopServer()
{
    QVERIFY(m_fixture->signIn() == std::nullopt);
    const std::optional<QString> pem = runTask(OvApiClient::instance().transport().fetchRsaPublicKeyPem());
    QVERIFY(pem);
    runTask(RsaKeyTrustService::instance().saveKey(*pem));
    m_fixture->restart();
    m_fixture->server().stop();
}

void TestRootLayers::layersInOrder()
{
    auto app = makeApp();
    OverlayHost* host = app->overlayHost();
    QVERIFY(host);
    const QList<QWidget*> stack = host->stackedChildren();
    QList<OverlayHost::Layer> layers;
    for (QWidget* child : stack)
        layers << OverlayHost::layerOf(child);
    // The children are listed from bottom to top. Equal neighbours are allowed, so several widgets
    // may share a layer, but none may lie under a lower one.
    QVERIFY(std::is_sorted(layers.begin(), layers.end()));
    QCOMPARE(stack.first(), static_cast<QWidget*>(app->backgroundLayer()));
    QCOMPARE(stack.last(), static_cast<QWidget*>(app->snackbarLayer()));
    QVERIFY(stack.contains(app->router()->view()));
    // These pairs fix the order by widget as well: the cards lie below the snackbars, and the
    // banners between the pages and the transfers.
    QVERIFY(stack.indexOf(static_cast<QWidget*>(app->sessionCards())) <
            stack.indexOf(static_cast<QWidget*>(app->snackbarLayer())));
    QVERIFY(stack.indexOf(app->router()->view()) < stack.indexOf(static_cast<QWidget*>(app->bannerColumn())));
    QVERIFY(stack.indexOf(static_cast<QWidget*>(app->bannerColumn())) <
            stack.indexOf(static_cast<QWidget*>(app->transferLayer())));
    // Without a saved session there is no card and nothing covers the pages.
    QVERIFY(app->sessionCards()->isHidden());
    QCOMPARE(app->sessionCards()->card(), OrvaneAppSessionCards::Card::none);
}

void TestRootLayers::failedRestoreShowsCardUntilOk()
{
    saveSessionAndStopServer();
    auto app = makeApp();
    OrvaneAppSessionCards* cards = app->sessionCards();
    // The restore runs after the first frame and fails on the network.
    QTRY_COMPARE_WITH_TIMEOUT(AuthState::instance().restoreStatus(), SavedSessionRestoreStatus::failed, 20000);
    QTRY_COMPARE(cards->card(), OrvaneAppSessionCards::Card::failure);
    QVERIFY(cards->isVisible());
    // The cards widget fills the host, although the card in it is limited in width; the rest is
    // the barrier.
    QCOMPARE(cards->geometry(), app->overlayHost()->rect());
    OrvaneAlertDialog* card = cards->cardWidget();
    QVERIFY(card);
    QVERIFY(card->width() <= OrvaneAppSessionCards::kMaxCardWidth);
    QCOMPARE(card->titleLabel()->text(), QStringLiteral("Unable to use saved session"));
    QCOMPARE(card->messageLabel()->text(),
             QStringLiteral("Network connection failed. Please check your network and try again."));
    QCOMPARE(card->actionButtons().size(), 2);
    QVERIFY(cards->findChild<QAbstractButton*>(QStringLiteral("savedSessionRetry")));

    // The barrier takes the click: the page under it does not get it.
    QCOMPARE(app->overlayHost()->childAt(QPoint(5, 300)), static_cast<QWidget*>(cards));

    cards->findChild<QAbstractButton*>(QStringLiteral("savedSessionOk"))->click();
    // Checked without waiting: the click itself sets the status back to idle and hides the cards.
    QCOMPARE(AuthState::instance().restoreStatus(), SavedSessionRestoreStatus::idle);
    QVERIFY(cards->isHidden());
    QCOMPARE(app->router()->currentLocation(), QStringLiteral("/login"));
}

void TestRootLayers::retryShowsLoadingCardAgain()
{
    // Retry starts the restore again at once: the loading card returns while it runs.
    saveSessionAndStopServer();
    auto app = makeApp();
    OrvaneAppSessionCards* cards = app->sessionCards();
    QTRY_COMPARE_WITH_TIMEOUT(cards->card(), OrvaneAppSessionCards::Card::failure, 20000);
    cards->findChild<QAbstractButton*>(QStringLiteral("savedSessionRetry"))->click();
    // Compared at once on purpose: the click must switch to the loading card before it returns,
    // and a polling check could miss it if the retry failed quickly.
    QCOMPARE(cards->card(), OrvaneAppSessionCards::Card::loading);
    QCOMPARE(cards->cardWidget()->titleLabel()->text(), QStringLiteral("Connecting"));
    // Without buttons a second retry cannot be started while one is running.
    QVERIFY(cards->cardWidget()->actionButtons().isEmpty());
    // Still no server: the failure card comes back, and the barrier stayed up throughout.
    QTRY_COMPARE_WITH_TIMEOUT(cards->card(), OrvaneAppSessionCards::Card::failure, 20000);
    QVERIFY(cards->isVisible());
}

void TestRootLayers::resetNoticeOnce()
{
    auto app = makeApp(true);
    // The notice appears only once the event loop runs, so it is awaited and then looked up again
    // for its text.
    QTRY_VERIFY(app->overlayHost()->findChild<OrvaneDialogOverlay*>());
    OrvaneDialogOverlay* layer = app->overlayHost()->findChild<OrvaneDialogOverlay*>();
    auto* body = qobject_cast<OrvaneAlertDialog*>(layer->body());
    QVERIFY(body);
    QCOMPARE(body->messageLabel()->text(), QStringLiteral("Local settings seem corrupted and have been reset."));
    layer->requestClose();
    QTRY_VERIFY(!app->overlayHost()->findChild<OrvaneDialogOverlay*>());
    // Later session changes do not bring it back.
    AuthState::instance().sessionNotifier().notify();
    // An absence cannot be polled for; the short wait gives a wrongly repeated notice time to
    // appear.
    QTest::qWait(50);
    QVERIFY(!app->overlayHost()->findChild<OrvaneDialogOverlay*>());
}

void TestRootLayers::bannerOnlyForSignedInUser()
{
    auto app = makeApp();
    OrvaneAppBannerColumn* column = app->bannerColumn();
    auto& status = ServerConnectionStatusService::instance();
    // The "connected" banner stays a second: the app's own first requests after
    // the sign-in may report the server reachable before the banner is looked at.
    status.resetForTests(std::chrono::milliseconds(1000));
    // The probe answers that the server is still away, so the phase stays disconnected until the
    // test reports otherwise.
    status.reportConnectionLost([]() -> QCoro::Task<bool> { co_return false; });
    QTRY_COMPARE(status.phase(), ServerConnectionBannerPhase::disconnected);
    // The phase alone is not enough: signed out, the banner stays hidden, and signing in brings it
    // up without a new report.
    QVERIFY(!column->isConnectionBannerShown());
    QVERIFY(m_fixture->signIn() == std::nullopt);
    QTRY_VERIFY(column->isConnectionBannerShown());
    QVERIFY(column->isVisible());
    QCOMPARE(column->geometry().top(), OrvaneAppBannerColumn::kTopGap);
    QVERIFY(column->width() < app->width()); // clicks beside it reach the page
    status.reportReachable();
    // Hidden comes after the "connected" banner's one second, well inside the default polling
    // time.
    QTRY_COMPARE(status.phase(), ServerConnectionBannerPhase::hidden);
    QTRY_VERIFY(!column->isConnectionBannerShown());
    // The service is a singleton, so the one-second time is taken back for later tests.
    status.resetForTests();
}

void TestRootLayers::backgroundImageFollowsSetting()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bg.png"));
    // A real image file is needed, since the layer has to load it from the path before hasImage()
    // can be true.
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(path));
    auto app = makeApp();
    QVERIFY(!app->backgroundLayer()->isVisible());
    SettingsService::instance().setValue(QStringLiteral("backgroundImagePath"), path);
    QTRY_VERIFY(app->backgroundLayer()->hasImage());
    QVERIFY(app->backgroundLayer()->isVisible());
    // An empty path means no image and hides the layer again.
    SettingsService::instance().setValue(QStringLiteral("backgroundImagePath"), QString());
    QTRY_VERIFY(!app->backgroundLayer()->isVisible());
}

ORVANE_TEST_MAIN(TestRootLayers)
#include "tst_shell_root_layers.moc"
