/*
 * Builds the root window and drives the program's life from start to sign-out. The constructor
 * applies the appearance, creates the router and then the layers that show it, and leaves the
 * remaining start-up work to a zero timer, so that work finds a complete view. After that, signals
 * drive it: settings changes reapply the appearance, and session changes start or stop the
 * signed-in services. Work above the shell goes through three registered interfaces held in
 * file-level pointers. Coroutines can outlive a step, so the view and the navigation area are
 * checked again after waits.
 */
#include "shell/orvane_app.h"
#include "shell/registered_service.h"

#include "api/ov_api_client.h"
#include "api/ov_crypto.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "models/app_state.h"
#include "models/settings_service.h"
#include "session/auth_state.h"
#include "shell/app_router.h"
#include "shell/app_theme.h"
#include "shell/app_virtual_keyboard.h"
#include "shell/locale_choice.h"
#include "shell/lock_service.h"
#include "shell/notification_routing.h"
#include "shell/orvane_app_background.h"
#include "shell/orvane_app_banner_column.h"
#include "shell/orvane_app_session_cards.h"
#include "shell/root_view_services.h"
#include "shell/route_table.h"
#include "shell/server_key_prompts.h"
#include "shell/task_overlay.h"
#include "shell/tasks_sheet.h"
#include "ui/kit_glyphs.h"
#include "ui/orvane_dialogs.h"
#include "ui/orvane_snackbar_overlay.h"
#include "ui/ov_motion.h"
#include "ui/overlay_host.h"
#include "ui/wheel_guard.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

Q_LOGGING_CATEGORY(lcOrvaneApp, "OrvaneApp")

namespace {

// Plain pointers set by the static setters below. Nothing here deletes them, so a registered
// object must stay alive until it is replaced or the calls into it have ended.
RootViewServices* g_rootViewServices = nullptr;
NotificationRouting* g_notificationRouting = nullptr;
ServerKeyPrompts* g_serverKeyPrompts = nullptr;

// Calls go through this function rather than the pointer, so a missing registration falls back to
// the do-nothing defaults instead of a null dereference.
RootViewServices& services()
{
    return registeredOrPlain(g_rootViewServices, "RootViewServices");
}

NotificationRouting& notificationRouting()
{
    return registeredOrPlain(g_notificationRouting, "NotificationRouting");
}

} // namespace

OrvaneApp::OrvaneApp(const OrvaneAppConfig& config, QWidget* parent) : QWidget(parent), m_config(config)
{
    auto& auth = AuthState::instance();
    WheelGuard::install();
    // Runs before the layers are built, so the first screens are created with the right language
    // and theme. That is why applyAppearance tests m_background for null.
    applyAppearance();
    connect(&AppState::instance(), &AppState::changed, this, &OrvaneApp::applyAppearance);

    // The starting point for edge detection in onAuthStateChanged. A program that starts signed in
    // sees no edge, so runFirstFrameSteps starts its services instead.
    m_wasLoggedIn = auth.isSignedIn();
    connect(&auth.sessionNotifier(), &AuthSessionNotifier::changed, this, &OrvaneApp::onAuthStateChanged);
    connect(&auth, &AuthState::changed, this, &OrvaneApp::onAuthNotice);

    // The handler is kept by the services and may be called after this view is gone, so it holds a
    // guarded pointer. It also tests m_router, which is still null at this moment.
    QPointer<OrvaneApp> self(this);
    services().setIncomingCallHandler([self](qint64 peerUid) {
        if (self && self->m_router) self->m_router->push(AppRoutes::callPath(peerUid));
    });
    services().callServiceInit();

    m_router = new AppRouter(AppRoutes::initialLocation(config.isLoggedIn, config.isFirstLaunch), this);
    // The router re-runs its redirects whenever the session changes.
    connect(&auth.sessionNotifier(), &AuthSessionNotifier::changed, m_router, &AppRouter::refresh);
    // Needs the router, whose view becomes the content layer.
    buildLayers();

    notificationRouting().initialize(m_router);
    notificationRouting().installRouteHandler();

    // A zero timer fires once the event loop runs, after this constructor has returned, so the
    // steps can use the router and the layers.
    QTimer::singleShot(0, this, &OrvaneApp::runFirstFrameSteps);
}

void OrvaneApp::setServices(RootViewServices* services)
{
    g_rootViewServices = services;
}

void OrvaneApp::setNotificationRouting(NotificationRouting* routing)
{
    g_notificationRouting = routing;
}

void OrvaneApp::setServerKeyPrompts(ServerKeyPrompts* prompts)
{
    g_serverKeyPrompts = prompts;
}

RootViewServices* OrvaneApp::installedServices()
{
    return g_rootViewServices;
}

NotificationRouting* OrvaneApp::installedNotificationRouting()
{
    return g_notificationRouting;
}

ServerKeyPrompts* OrvaneApp::installedServerKeyPrompts()
{
    return g_serverKeyPrompts;
}

void OrvaneApp::resetServicesForTests()
{
    g_rootViewServices = nullptr;
    g_notificationRouting = nullptr;
    g_serverKeyPrompts = nullptr;
}

OrvaneApp::~OrvaneApp()
{
    // The connections are cut first, so a signal sent while the services shut down cannot call a
    // slot of this half-destroyed view.
    disconnect(&AuthState::instance().sessionNotifier(), nullptr, this, nullptr);
    disconnect(&AuthState::instance(), nullptr, this, nullptr);
    services().sessionEnd();
}

void OrvaneApp::buildLayers()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_host = new OverlayHost(this);
    layout->addWidget(m_host);

    m_background = new OrvaneAppBackground();
    m_host->addLayer(m_background, OverlayHost::Layer::background);
    m_background->setImagePath(AppState::instance().backgroundImagePath());
    m_host->addLayer(m_router->view(), OverlayHost::Layer::content);
    m_banners = new OrvaneAppBannerColumn(m_host);
    m_host->addLayer(m_banners, OverlayHost::Layer::banners, false);
    m_host->addLayer(new AppVirtualKeyboard(), OverlayHost::Layer::keyboard);
    QPointer<OrvaneApp> self(this);
    // The overlay asks for the navigation area each time it needs it, since that can be null at
    // one moment and present at another. The guarded pointer covers a call after this view has
    // gone.
    m_transfers = new TaskOverlay(m_host, [self]() -> QWidget* { return self ? self->navigatorContext() : nullptr; });
    m_host->addLayer(m_transfers, OverlayHost::Layer::transfer, false);
    m_sessionCards = new OrvaneAppSessionCards(m_config.hasSavedSession, m_router);
    m_host->addLayer(m_sessionCards, OverlayHost::Layer::sessionCards);
    m_sessionCards->refresh();
    m_snackbar = new OrvaneSnackbarOverlay(m_host);
    m_host->addLayer(m_snackbar, OverlayHost::Layer::snackbar);

    // The lock screen covers the dialogs and the transfer overlay as well.
    const auto concealWhileLocked = [host = m_host] { host->setConcealed(LockService::instance().isLocked()); };
    // The host is the connection's context, so the lambda with its raw host pointer is
    // disconnected when the host is destroyed.
    connect(&LockService::instance(), &LockService::changed, m_host, concealWhileLocked);
    // The signal reports only later changes; a program that starts locked needs this first call to
    // be concealed.
    concealWhileLocked();

    auto& auth = AuthState::instance();
    // The notice may have been held back by a saved-session restore, so both signals try again
    // once the status may have moved on.
    connect(&auth, &AuthState::changed, this, &OrvaneApp::showStartupResetNoticeIfNeeded);
    connect(&auth.sessionNotifier(), &AuthSessionNotifier::changed, this, &OrvaneApp::showStartupResetNoticeIfNeeded);
}

void OrvaneApp::showStartupResetNoticeIfNeeded()
{
    if (m_startupResetNoticeShown || !m_config.startupResetNotice) return;
    const SavedSessionRestoreStatus status = AuthState::instance().restoreStatus();
    // Never while a saved-session card is up; a later change tries again.
    if (status == SavedSessionRestoreStatus::restoring || status == SavedSessionRestoreStatus::failed) return;
    // Set before the timer is started, so two signals in quick succession queue only one dialog.
    m_startupResetNoticeShown = true;
    QPointer<OrvaneApp> self(this);
    // The dialog opens from the event loop rather than inside the signal that led here. By then
    // the view may be gone, hence the test of self.
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        const AppLocalizations* l10n = AppLocalizations::of(self);
        QWidget* context = self->navigatorContext();
        if (!l10n || !context) return;
        OrvaneDialogOptions<> options;
        options.icon = kitGlyphIcon(KitGlyph::info);
        showOrvaneInfoDialog<>(context, l10n->startupSettingsReset(), std::nullopt, options);
    });
}

QWidget* OrvaneApp::navigatorContext() const
{
    return m_router ? m_router->view() : nullptr;
}

void OrvaneApp::applyAppearance()
{
    const AppLocalizations& catalogue = LocaleChoice::currentScreenCatalogue();
    // Compared before m_languageCode is updated below. The field starts empty, so the first run
    // also counts as a change.
    const bool languageChanged = catalogue.languageCode() != m_languageCode;
    AppLocalizations::setCurrent(&catalogue);
    QLocale::setDefault(LocaleChoice::formattingLocale(catalogue.kind()));
    LocaleChoice::installQtTranslations(catalogue.kind());
    m_languageCode = catalogue.languageCode();
    OVMotion::setAnimationsEnabled(AppState::instance().animationsEnabled());
    if (m_background) m_background->setImagePath(AppState::instance().backgroundImagePath());
    // The theme needs a widget application; the cast gives null under a plain QCoreApplication,
    // and the theme is then skipped.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) AppTheme::apply(AppTheme::current());
    if (languageChanged) {
        // Every screen re-reads its texts.
        const auto widgets = QApplication::allWidgets();
        for (QWidget* widget : widgets) {
            // sendEvent delivers at once, so an event on the stack is enough, and each widget gets
            // its own because a receiver may alter the accepted flag.
            QEvent event(QEvent::LanguageChange);
            QCoreApplication::sendEvent(widget, &event);
        }
    }
    Q_EMIT appearanceApplied();
}

void OrvaneApp::runFirstFrameSteps()
{
    // The coroutines among these steps are started, not awaited: each runs to its first wait and
    // continues later. firstFrameStarted therefore says that the steps have begun, not that they
    // have finished.
    showStartupResetNoticeIfNeeded();
    openPendingNotificationRoute();
    startSavedSessionRestoreIfNeeded();
    startNotificationPollingIfLoggedIn();
    runStartupChecks();
    Q_EMIT firstFrameStarted();
}

void OrvaneApp::openPendingNotificationRoute()
{
    const std::optional<QString> route = notificationRouting().takePendingRoute();
    // Only an absolute path is opened: "/login" passes, while "login" or an empty text is dropped.
    // The route has been taken from the routing object by then in either case.
    if (!route || !route->startsWith(u'/')) return;
    notificationRouting().openRoute(*route, true);
}

QCoro::Task<void> OrvaneApp::startSavedSessionRestoreIfNeeded()
{
    if (!m_config.hasSavedSession || m_savedSessionRestoreStarted) co_return;
    // Set before the first wait, so a second call during a running restore returns at once.
    m_savedSessionRestoreStarted = true;
    if (!navigatorContext()) {
        co_await whileAlive(this, AuthState::instance().restoreSavedSession());
        Q_EMIT savedSessionRestoreFinished();
        co_return;
    }
    // The server key is checked before the saved session is restored. A refusal ends here without
    // a restore, but the finished signal is still sent so that listeners don't wait for ever.
    const bool mayRestore = co_await whileAlive(this, verifyRsaKeyForSessionRestore());
    if (!mayRestore) {
        Q_EMIT savedSessionRestoreFinished();
        co_return;
    }
    const bool restored = co_await whileAlive(this, AuthState::instance().restoreSavedSession());
    // The first-connect question follows only a restore that succeeded, and only while there is
    // still a navigation area to show it on.
    if (restored && navigatorContext()) co_await whileAlive(this, maybePromptFirstConnectAfterRestore());
    Q_EMIT savedSessionRestoreFinished();
}

QCoro::Task<bool> OrvaneApp::verifyRsaKeyForSessionRestore()
{
    try {
        const std::optional<QString> livePem =
            co_await whileAlive(this, OvApiClient::instance().transport().fetchRsaPublicKeyPem());
        const RsaKeyCheckResult check = co_await whileAlive(this, RsaKeyTrustService::instance().checkKey(livePem));
        check.log();
        switch (check.kind) {
        case RsaKeyCheckKind::matches:
            co_return true;
        case RsaKeyCheckKind::firstTime:
            // Kept for maybePromptFirstConnectAfterRestore, which asks about the key after the
            // restore; the restore itself isn't held up by the question.
            m_pendingFirstConnectCheck = check;
            co_return true;
        case RsaKeyCheckKind::changed:
            break;
        }
        // A changed key needs the user's consent, so without a place to ask or a live key to show
        // the answer is no.
        if (!navigatorContext() || !check.livePem) co_return false;
        // Without the prompt nobody can accept the new key: the session stays unrestored.
        ServerKeyPrompts* prompts = g_serverKeyPrompts;
        if (!prompts) {
            reportSeamDefault("ServerKeyPrompts", "promptRsaKeyChanged");
            co_return false;
        }
        const QString newFingerprint = OvCrypto::rsaPublicKeyFingerprint(*check.livePem);
        // Without a saved fingerprint the prompt receives an empty text for the old one.
        const QString oldFingerprint = check.savedFingerprint().value_or(QString());
        const bool replace =
            co_await whileAlive(this, prompts->promptRsaKeyChanged(navigatorContext(), newFingerprint, oldFingerprint));
        // Declining leaves the saved key as it is and stops the restore; accepting stores the live
        // key first and then lets the restore go on.
        if (!replace) co_return false;
        const QString livePemCopy = *check.livePem;
        co_await whileAlive(this, RsaKeyTrustService::instance().saveKey(livePemCopy));
        co_return true;
    } catch (const std::exception& error) {
        qCWarning(lcOrvaneApp).noquote() << "RSA key verification before session restore failed"
                                         << QString::fromUtf8(error.what());
        co_return true;
    }
}

QCoro::Task<void> OrvaneApp::maybePromptFirstConnectAfterRestore()
{
    // Takes the check out and empties the field in one step, so the same result cannot lead to a
    // second question.
    const std::optional<RsaKeyCheckResult> check = std::exchange(m_pendingFirstConnectCheck, std::nullopt);
    if (!check || check->kind != RsaKeyCheckKind::firstTime || check->wasDismissed || !check->livePem) co_return;
    if (!g_serverKeyPrompts) {
        reportSeamDefault("ServerKeyPrompts", "promptRsaFirstConnect");
        co_return;
    }
    // After the next frame.
    co_await whileAlive(this, QCoro::sleepFor(std::chrono::milliseconds(0)));
    // Both were tested or present earlier, but either may have gone during the wait.
    if (!navigatorContext() || !g_serverKeyPrompts) co_return;
    const QString livePem = *check->livePem;
    const RsaFirstConnectChoice choice = co_await whileAlive(
        this,
        g_serverKeyPrompts->promptRsaFirstConnect(navigatorContext(), OvCrypto::rsaPublicKeyFingerprint(livePem)));
    // What the user chose is carried out to its end in any case.
    switch (choice) {
    case RsaFirstConnectChoice::save:
        co_await whileAlive(this, RsaKeyTrustService::instance().saveKey(livePem));
        break;
    case RsaFirstConnectChoice::dontSave:
        co_await whileAlive(this, RsaKeyTrustService::instance().dismissKey());
        break;
    case RsaFirstConnectChoice::disconnect:
        co_await whileAlive(this, AuthState::instance().logout());
        break;
    }
}

void OrvaneApp::startNotificationPollingIfLoggedIn()
{
    // Reached from the first-frame steps and from the signed-in edge. The test matters for the
    // first, which runs whether or not anyone is signed in.
    if (!AuthState::instance().isSignedIn()) return;
    // The session first: the model and the connection started below are its.
    services().sessionBegin();
    services().chatDataInit();
    services().chatWsConnect();
}

void OrvaneApp::stopSignedInServices()
{
    // Ends the session that startNotificationPollingIfLoggedIn began, before the notifications,
    // chat data and background work belonging to it are cleared or stopped.
    services().sessionEnd();
    services().appNotificationClear();
    services().chatDataReset();
    services().backgroundServiceStop();
    services().backgroundForegroundTaskStop();
}

QCoro::Task<void> OrvaneApp::runStartupChecks()
{
    // Not awaited, so the automatic update check below starts without waiting for the user's
    // answer to this prompt.
    maybePromptUpdatePreferences();
    // An absent setting counts as true, so the check runs until it has been switched off.
    if (SettingsService::instance().getValue(QStringLiteral("appUpdateAutoCheckEnabled"), true)) {
        co_await whileAlive(this, autoCheckForUpdate());
    }
}

QCoro::Task<void> OrvaneApp::maybePromptUpdatePreferences()
{
    // Once handled, the question isn't asked again. An absent setting counts as not yet handled.
    if (SettingsService::instance().getValue(QStringLiteral("appUpdateSetupHandled"), false)) co_return;
    // Asks only when someone is signed in or a saved session exists, so a fresh start with neither
    // shows no prompt.
    if (!AuthState::instance().isSignedIn() && !m_config.hasSavedSession) co_return;
    QWidget* context = navigatorContext();
    if (!context) co_return;
    const QString path = m_router->currentPath();
    // These pages belong to the set-up steps, and the prompt is not laid over them. Leaving
    // without a mark lets a later start ask.
    if (path == u"/updates/setup" || path == u"/permissions/onboarding" || path == u"/welcome") co_return;
    co_await whileAlive(this, services().maybeShowUpdatePreferencePrompt(context));
}

QCoro::Task<void> OrvaneApp::autoCheckForUpdate()
{
    const UpdateCheckOutcome outcome = co_await whileAlive(this, services().checkForUpdate());
    // The navigation area is tested after the network wait, as it may have gone meanwhile.
    if (!outcome.updateAvailable || !navigatorContext()) co_return;
    co_await whileAlive(this, services().promptUpdate(navigatorContext(), outcome));
}

void OrvaneApp::onAuthNotice()
{
    const std::optional<QString> note = AuthState::instance().authNote();
    // An empty or missing note re-arms the display. With the signals note, note, none, note, the
    // snackbar appears for the first and the fourth.
    if (!note || note->isEmpty()) {
        m_authNoteShown = false;
        return;
    }
    if (m_authNoteShown) return;
    m_authNoteShown = true;
    if (navigatorContext()) services().showInfoSnackbar(navigatorContext(), *note);
}

void OrvaneApp::onAuthStateChanged()
{
    auto& auth = AuthState::instance();
    if (auth.sessionExpired()) {
        // Cleared before anything else, so a later session change doesn't report the same expiry
        // again.
        auth.clearSessionExpiredNotice();
        const AppLocalizations* l10n = AppLocalizations::of(this);
        if (navigatorContext() && l10n)
            services().showInfoSnackbar(navigatorContext(), l10n->sessionExpiredSignInAgain());
        // The move to the sign-in page doesn't depend on the snackbar, and the code goes on below
        // so that the services are stopped as well.
        m_router->go(QStringLiteral("/login"));
    }
    const bool signedIn = auth.isSignedIn();
    // The notifier also fires when the sign-in state stays the same. Only a real edge passes: true
    // to true returns here, so running services aren't started twice, while true to false stops
    // them.
    if (signedIn == m_wasLoggedIn) return;
    // Updated before the services are called, so a session signal arriving during their start or
    // stop is compared with the new state and doesn't repeat the work.
    m_wasLoggedIn = signedIn;
    if (signedIn)
        startNotificationPollingIfLoggedIn();
    else
        stopSignedInServices();
}
