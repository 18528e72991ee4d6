#include "features/app_composition.h"

#include "api/ov_api_client.h"
#include "chat/chat_data_service.h"
#include "chat/chat_ws_service.h"
#include "chat/session.h"
#include "features/about/about_screens.h"
#include "features/account/account_screens.h"
#include "features/admin/admin_screens.h"
#include "features/app_rich_text_host.h"
#include "features/browser/browser_screens.h"
#include "features/calls/call_screens.h"
#include "features/calls/call_service.h"
#include "features/conversation/conversation_screens.h"
#include "features/forums/forum_screens.h"
#include "features/login/login_screens.h"
#include "features/main/main_screens.h"
#include "features/messages/media/mpv_player.h"
#include "features/notifications/app_notification_service.h"
#include "features/notifications/notification_screens.h"
#include "features/people/people_screens.h"
#include "features/server_settings/server_settings_screens.h"
#include "features/settings/settings_screens.h"
#include "features/stickers/sticker_screens.h"
#include "features/tickets/ticket_screens.h"
#include "features/updates/app_update_flow.h"
#include "features/updates/app_update_service.h"
#include "models/app_state.h"
#include "platform/platform_services.h"
#include "session/auth_state.h"
#include "session/session_clock.h"
#include "shell/app_foreground_service.h"
#include "shell/app_router.h"
#include "shell/app_theme_color_source.h"
#include "shell/desktop_app_lifecycle_service.h"
#include "shell/desktop_integration.h"
#include "shell/feature_flags.h"
#include "shell/lock_service.h"
#include "shell/orvane_app.h"
#include "shell/page_router.h"
#include "shell/qt_file_dialogs.h"
#include "shell/root_view_navigation_host.h"
#include "shell/root_view_services.h"
#include "shell/start_up.h"
#include "shell/start_up_libraries.h"
#include "ui/orvane_snackbar_service.h"

#include <QWidget>

namespace {

// The services the root view starts on every signed-in edge (each start is
// idempotent for the same user) and stops on every signed-out edge, the
// signed-in session it begins and ends there, and its information snackbar,
// the update question and the update check. The background service is not
// built yet: its calls do nothing.
class AppRootViewServices final : public RootViewServices
{
public:
    explicit AppRootViewServices(SessionHolder& sessions) : m_sessions(sessions) {}

    void sessionBegin() override
    {
        if (m_sessions.current()) return;
        m_sessions.begin({AuthState::instance(), OvApiClient::instance(), SessionClock::system(),
                          [] { return FeatureFlags::instance().flags().presence; }, &appNotificationPresenter(),
                          &appFeedConversationList()});
        CallService::instance().useSocket(m_sessions.ws());
    }
    void chatDataInit() override { ChatDataService::instance().init(); }
    void chatWsConnect() override
    {
        if (ChatWsService* ws = m_sessions.ws()) ws->connect();
    }

    void sessionEnd() override
    {
        CallService::instance().useSocket(nullptr);
        m_sessions.end();
    }
    void appNotificationClear() override { AppNotificationService::instance().clear(); }
    void chatDataReset() override { ChatDataService::instance().reset(); }

    void setIncomingCallHandler(std::function<void(qint64 peerUid)> handler) override
    {
        CallService::instance().onIncomingCall = [handler = std::move(handler)](qint64 uid, bool) { handler(uid); };
    }
    void callServiceInit() override { CallService::instance().init(); }

    void showInfoSnackbar(QWidget*, const QString& text) override
    {
        OrvaneSnackbarService::instance().show(text, SnackbarType::info);
    }

    // A user who never answered the update question meets it once on top of
    // where the start-up led; leaving it returns there.
    QCoro::Task<bool> maybeShowUpdatePreferencePrompt(QWidget* context) override
    {
        AppRouter* router = appRouterOf(context);
        if (!router) co_return false;
        QCoro::Task<QVariant> shown = router->push(QStringLiteral("/updates/setup"));
        Q_UNUSED(shown)
        co_return true;
    }

    // The automatic check at start-up (never forced) and the prompt for what it found.
    QCoro::Task<UpdateCheckOutcome> checkForUpdate() override
    {
        const VersionCheckResult result = co_await AppUpdateService::instance().checkForUpdate(false);
        UpdateCheckOutcome outcome;
        outcome.updateAvailable = result.updateAvailable;
        outcome.latestVersion = result.latestVersion.value_or(QString());
        outcome.currentVersion = result.currentVersion.value_or(QString());
        outcome.changelog = result.changelog;
        co_return outcome;
    }
    QCoro::Task<void> promptUpdate(QWidget* context, UpdateCheckOutcome outcome) override
    {
        const std::optional<QString> current =
            outcome.currentVersion.isEmpty() ? std::nullopt : std::optional<QString>(outcome.currentVersion);
        const std::optional<QString> latest =
            outcome.latestVersion.isEmpty() ? std::nullopt : std::optional<QString>(outcome.latestVersion);
        co_await AppUpdateFlow::instance().promptIfNeeded(context, outcome.changelog, current, latest, false);
    }

private:
    SessionHolder& m_sessions;
};

// Start-up prepares playback; the library itself (large, and not needed for the
// first screen) is loaded by the first player. Without it playback is off.
class AppStartUpLibraries final : public StartUpLibraries
{
public:
    void initPlayback() override { MpvPlayer::prepareLocale(); }
};

// The signed-in session's holder: made once, handed to the root view's
// services and to the screens that read the session.
SessionHolder& sessionHolder()
{
    static SessionHolder* holder = new SessionHolder();
    return *holder;
}

void installSessionServices()
{
    static AppRootViewServices services(sessionHolder());
    OrvaneApp::setServices(&services);
}

void installKit()
{
    QtFileDialogs::install();

    AppThemeColorSource::install();

    // A route the kit cannot close itself is the root view's page.
    RootViewNavigationHost::install();

    // Mentions, pictures and notices inside rich text.
    static AppRichTextHost richText;
    RichTextHost::setCurrent(&richText);
}

// The notification presenter hides message content while the app is locked,
// and hears when the window goes to the tray or comes back.
void connectPresenterToDesktop()
{
    AppNotificationService::instance().setLockQuery([] { return LockService::instance().isLocked(); });
    DesktopAppLifecycleService::instance().onForegroundChanged = [](bool foreground) {
        AppForegroundService::instance().setForeground(foreground);
        AppNotificationService::instance().didChangeAppLifecycleState(foreground ? AppLifecycleState::resumed
                                                                                 : AppLifecycleState::hidden);
    };
}

} // namespace

void composeApplication()
{
    // The operating system's services (notifications, secure store, single
    // instance, tray, connectivity) for everything composed below.
    PlatformServices::choose(PlatformKind::system);

    installSessionServices();
    installKit();

    SessionHolder& sessions = sessionHolder();
    registerMainScreens(sessions);

    registerLoginScreens(sessions);
    registerConversationScreens(sessions);
    registerNotificationScreens(sessions);
    registerAccountScreens(sessions);
    registerSettingsScreens();
    registerPeopleScreens();
    registerStickerScreens();
    registerCallScreens();
    registerForumScreens(sessions);
    registerTicketScreens(sessions);
    registerBrowserScreens();
    registerAdminScreens(sessions);
    registerServerSettingsScreens();
    registerAboutScreens();

    // Window, tray, single instance, app lock and the frame around the pages.
    installDesktopIntegration();
    connectPresenterToDesktop();

    static AppStartUpLibraries libraries;
    StartUp::setLibraries(&libraries);
}
