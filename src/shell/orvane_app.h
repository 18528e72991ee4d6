#pragma once

#include "api/rsa_key_trust_service.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class AppRouter;
class NotificationRouting;
class OrvaneAppBackground;
class OrvaneAppBannerColumn;
class OrvaneAppSessionCards;
class OrvaneSnackbarOverlay;
class OverlayHost;
class RootViewServices;
class ServerKeyPrompts;
class TaskOverlay;

// The values the start-up fixes for the root view.
struct OrvaneAppConfig {
    bool isFirstLaunch = true;
    bool isLoggedIn = false;      // a saved uid with a saved password or access token
    bool hasSavedSession = false; // a saved uid
    bool startupResetNotice = false;
};

// The root view: owns the router, follows the appearance and language
// settings, restores the saved session once, and starts the signed-in
// services on every signed-out to signed-in edge and stops them on the way back.
class OrvaneApp : public QWidget
{
    Q_OBJECT
public:
    explicit OrvaneApp(const OrvaneAppConfig& config, QWidget* parent = nullptr);
    ~OrvaneApp() override;

    const OrvaneAppConfig& config() const { return m_config; }
    AppRouter* router() const { return m_router; }
    // The router's navigation area while it is shown; null otherwise.
    QWidget* navigatorContext() const;
    // The layers over every page, bottom to top: background image, pages,
    // alert layers, banners, in-app notifications, keyboard, transfers,
    // saved-session cards, snackbar.
    OverlayHost* overlayHost() const { return m_host; }
    OrvaneAppBackground* backgroundLayer() const { return m_background; }
    OrvaneAppBannerColumn* bannerColumn() const { return m_banners; }
    OrvaneAppSessionCards* sessionCards() const { return m_sessionCards; }
    OrvaneSnackbarOverlay* snackbarLayer() const { return m_snackbar; }
    TaskOverlay* transferLayer() const { return m_transfers; }

    // Who answers the root view's calls into the parts above the shell, each
    // registered once by the composition; null takes the defaults (nothing
    // started, no route waiting, no server-key prompt).
    static void setServices(RootViewServices* services);
    static void setNotificationRouting(NotificationRouting* routing);
    static void setServerKeyPrompts(ServerKeyPrompts* prompts);
    // What is registered, null where nothing is.
    static RootViewServices* installedServices();
    static NotificationRouting* installedNotificationRouting();
    static ServerKeyPrompts* installedServerKeyPrompts();
    // Test-only: nothing registered.
    static void resetServicesForTests();

Q_SIGNALS:
    // After the first-frame steps have been started.
    void firstFrameStarted();
    // A saved-session restore started by this view has ended (or was skipped).
    void savedSessionRestoreFinished();
    // After the catalogue or the theme was replaced.
    void appearanceApplied();

private:
    void applyAppearance();
    void runFirstFrameSteps();
    void openPendingNotificationRoute();
    QCoro::Task<void> startSavedSessionRestoreIfNeeded();
    QCoro::Task<bool> verifyRsaKeyForSessionRestore();
    QCoro::Task<void> maybePromptFirstConnectAfterRestore();
    void startNotificationPollingIfLoggedIn();
    QCoro::Task<void> runStartupChecks();
    QCoro::Task<void> maybePromptUpdatePreferences();
    QCoro::Task<void> autoCheckForUpdate();
    void onAuthStateChanged();
    void onAuthNotice();
    void stopSignedInServices();
    void buildLayers();
    void showStartupResetNoticeIfNeeded();

    OrvaneAppConfig m_config;
    AppRouter* m_router = nullptr;
    bool m_wasLoggedIn = false;
    bool m_savedSessionRestoreStarted = false;
    bool m_authNoteShown = false;
    std::optional<RsaKeyCheckResult> m_pendingFirstConnectCheck;
    QString m_languageCode;
    bool m_startupResetNoticeShown = false;
    OverlayHost* m_host = nullptr;
    OrvaneAppBackground* m_background = nullptr;
    OrvaneAppBannerColumn* m_banners = nullptr;
    OrvaneAppSessionCards* m_sessionCards = nullptr;
    OrvaneSnackbarOverlay* m_snackbar = nullptr;
    TaskOverlay* m_transfers = nullptr;
};
