#include "features/notifications/notification_screens.h"

#include "chat/chat_data_service.h"
#include "chat/notification_service.h"
#include "features/notifications/announcement_screen.h"
#include "features/notifications/app_notification_overlay.h"
#include "features/notifications/app_notification_service.h"
#include "features/notifications/notification_presentation.h"
#include "features/notifications/notifications_screen.h"
#include "features/notifications/ticket_inbox_service.h"
#include "shell/app_router.h"
#include "shell/background_permission_service.h"
#include "shell/root_view_hooks.h"
#include "shell/route_screen_registry.h"
#include "ui/overlay_host.h"

#include <QPointer>

void registerNotificationScreens()
{
    RouteScreenRegistry& registry = RouteScreenRegistry::instance();
    registry.registerScreen(QStringLiteral("/notifications"), [](const RouteState&, const QVariantMap&) -> QWidget* {
        auto* screen = new NotificationsScreen(AppNotificationService::instance().router());
        screen->setProperty(RouteScreenRegistry::kOwnBackControl, true); // its bar's back button
        return screen;
    });
    registry.registerScreen(QStringLiteral("/announcement"), [](const RouteState&, const QVariantMap&) -> QWidget* {
        return new AnnouncementScreen(AppNotificationService::instance().router());
    });

    RootViewHooks& hooks = RootViewHooks::instance();
    hooks.appNotificationInitialize = [](AppRouter* router) {
        AppNotificationService::instance().initialize(router);
        // The banners lie over the routed pages: in the root view's notification
        // layer when there is one (so they stay above the lock screen, which then
        // hides their content), else over the router's view.
        if (!router || !router->view()) return;
        if (OverlayHost* host = OverlayHost::of(router->view())) {
            if (!host->findChild<AppNotificationOverlay*>(QString(), Qt::FindDirectChildrenOnly))
                host->addLayer(new AppNotificationOverlay(host), OverlayHost::Layer::notifications);
        } else if (!router->view()->findChild<AppNotificationOverlay*>()) {
            new AppNotificationOverlay(router->view());
        }
    };
    hooks.appNotificationClear = [] { AppNotificationService::instance().clear(); };
    hooks.openNotificationRoute = [](const QString& route, bool replace) {
        AppNotificationService::instance().openRoute(route, replace);
    };
    // A route handed over by a native background service opens pushed, over
    // the current page. No native side sends one on a desktop, and no route
    // is ever waiting at start-up; the handler is there for the channel's callers.
    hooks.installNotificationRouteHandler = [] {
        BackgroundPermissionService& background = BackgroundPermissionService::instance();
        background.openRoute = [](const QString& route) { AppNotificationService::instance().openRoute(route, false); };
        background.installNotificationRouteHandler();
    };
    hooks.takePendingNotificationRoute = [] {
        return BackgroundPermissionService::instance().takePendingNotificationRoute();
    };
    hooks.ticketInboxStartWatching = [] { TicketInboxService::instance().startWatching(); };

    NotificationService& feed = NotificationService::instance();
    NotificationServiceHooks feedHooks = feed.hooks();
    feedHooks.present = [](const AppNotification& n) { AppNotificationService::instance().present(n); };
    feedHooks.presentUrgent = [](const AppNotification& n) { AppNotificationService::instance().presentUrgent(n); };
    feedHooks.suppressInAppBanners = [] { AppNotificationService::instance().suppressInAppBanners(); };
    feed.setHooks(feedHooks);

    ChatDataService& chat = ChatDataService::instance();
    ChatDataServiceHooks chatHooks = chat.hooks();
    chatHooks.presentNotification = [](const AppNotification& n) { AppNotificationService::instance().present(n); };
    chat.setHooks(chatHooks);
}
