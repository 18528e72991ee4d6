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
#include "shell/app_foreground_service.h"
#include "shell/app_lock_service.h"
#include "shell/app_router.h"
#include "shell/app_theme.h"
#include "shell/desktop_integration.h"
#include "shell/orvane_app.h"
#include "shell/ov_motion.h"
#include "shell/root_view_hooks.h"
#include "shell/start_up.h"
#include "shell/start_up_hooks.h"
#include "shell/window_lifecycle_service.h"
#include "ui/kit_navigation.h"
#include "ui/kit_style.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/overlay_host.h"
#include "ui/qt_file_dialogs.h"
#include "ui/save_file_dialog.h"

#include <QWidget>

#include <optional>

namespace {

// The theme's colour schemes, rebuilt only when the appearance settings change.
struct SchemeCache {
    std::optional<OvColorScheme> light;
    std::optional<OvColorScheme> dark;

    const OvColorScheme& scheme(bool isDark)
    {
        std::optional<OvColorScheme>& slot = isDark ? dark : light;
        if (!slot) slot = (isDark ? AppTheme::dark() : AppTheme::light()).colorScheme;
        return *slot;
    }
};

SchemeCache& schemeCache()
{
    static SchemeCache cache;
    return cache;
}

QColor roleOf(const OvColorScheme& s, KitRole role)
{
    switch (role) {
    case KitRole::primary:
        return s.primary;
    case KitRole::onPrimary:
        return s.onPrimary;
    case KitRole::primaryContainer:
        return s.primaryContainer;
    case KitRole::onPrimaryContainer:
        return s.onPrimaryContainer;
    case KitRole::secondaryContainer:
        return s.secondaryContainer;
    case KitRole::onSecondaryContainer:
        return s.onSecondaryContainer;
    case KitRole::tertiaryContainer:
        return s.tertiaryContainer;
    case KitRole::onTertiaryContainer:
        return s.onTertiaryContainer;
    case KitRole::error:
        return s.error;
    case KitRole::onError:
        return s.onError;
    case KitRole::errorContainer:
        return s.errorContainer;
    case KitRole::onErrorContainer:
        return s.onErrorContainer;
    case KitRole::surface:
        return s.surface;
    case KitRole::onSurface:
        return s.onSurface;
    case KitRole::onSurfaceVariant:
        return s.onSurfaceVariant;
    case KitRole::onBackground:
        return s.onBackground;
    case KitRole::surfaceContainerLow:
        return s.surfaceContainerLow;
    case KitRole::surfaceContainerHigh:
        return s.surfaceContainerHigh;
    case KitRole::surfaceContainerHighest:
        return s.surfaceContainerHighest;
    case KitRole::outline:
        return s.outline;
    case KitRole::outlineVariant:
        return s.outlineVariant;
    case KitRole::inverseSurface:
        return s.inverseSurface;
    case KitRole::onInverseSurface:
        return s.onInverseSurface;
    }
    return {};
}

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
    SaveFileDialog::install();

    QObject::connect(&AppState::instance(), &AppState::changed, [] { schemeCache() = SchemeCache(); });
    KitStyle::setRoleResolver([](KitRole role, const QPalette& palette) -> std::optional<QColor> {
        return roleOf(schemeCache().scheme(KitStyle::isDark(palette)), role);
    });
    KitStyle::setReducedMotionQuery([] { return !OVMotion::programAnimationsEnabled(); });

    // Alert layers go into the root view's layer stack.
    KitNavigation::setRootOverlayLookup([](QWidget* context) -> QWidget* {
        if (OverlayHost* host = OverlayHost::of(context)) return host;
        return context ? context->window() : nullptr;
    });
    KitNavigation::setPopHandler([](QWidget*, const QVariant& result) {
        OrvaneApp* root = StartUp::rootView();
        return root && root->router() && root->router()->pop(result);
    });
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
