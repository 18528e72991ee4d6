#include "features/app_composition.h"

#include "chat/chat_data_service.h"
#include "chat/chat_ws_service.h"
#include "chat/notification_service.h"
#include "chat/presence_service.h"
#include "features/conversation/conversation_screens.h"
#include "features/login/login_screens.h"
#include "features/main/main_screens.h"
#include "features/messages/media/mpv_player.h"
#include "features/notifications/app_notification_service.h"
#include "features/notifications/notification_screens.h"
#include "models/app_state.h"
#include "platform/platform_services.h"
#include "shell/app_foreground_service.h"
#include "shell/app_theme_color_source.h"
#include "shell/desktop_app_lifecycle_service.h"
#include "shell/desktop_integration.h"
#include "shell/lock_service.h"
#include "shell/qt_file_dialogs.h"
#include "shell/root_view_hooks.h"
#include "shell/root_view_navigation_host.h"
#include "shell/start_up_hooks.h"
#include "ui/orvane_snackbar_service.h"

#include <QWidget>

namespace {

void installSessionServices()
{
    auto& hooks = RootViewHooks::instance();
    // Started on every signed-in edge; each start is idempotent for the same user.
    hooks.chatDataInit = [] { ChatDataService::instance().init(); };
    hooks.presenceStart = [] { PresenceService::instance().start(); };
    hooks.chatWsConnect = [] { ChatWsService::instance().connect(); };
    hooks.notificationStartPolling = [] { NotificationService::instance().startPolling(); };
    // Stopped on every signed-out edge.
    hooks.notificationStopPolling = [] { NotificationService::instance().stopPolling(); };
    hooks.presenceClear = [] { PresenceService::instance().clear(); };
    hooks.chatWsDisconnect = [] { ChatWsService::instance().disconnect(); };
    hooks.chatDataReset = [] { ChatDataService::instance().reset(); };
    hooks.showInfoSnackbar = [](QWidget*, const QString& text) {
        OrvaneSnackbarService::instance().show(text, SnackbarType::info);
    };
}

void installKit()
{
    QtFileDialogs::install();

    AppThemeColorSource::install();

    // A route the kit cannot close itself is the root view's page.
    RootViewNavigationHost::install();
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

    registerMainScreens();

    registerLoginScreens();
    registerConversationScreens();
    registerNotificationScreens();

    // Window, tray, single instance, app lock and the frame around the pages.
    installDesktopIntegration();
    connectPresenterToDesktop();

    // Start-up loads the playback library; without it playback is off and the start goes on.
    StartUpHooks::instance().initPlayback = [] { MpvPlayer::ensureEngineInitialised(); };
}
