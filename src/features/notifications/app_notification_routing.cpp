#include "features/notifications/app_notification_routing.h"

#include "features/notifications/app_notification_overlay.h"
#include "features/notifications/app_notification_service.h"
#include "shell/app_router.h"
#include "shell/background_permission_service.h"
#include "ui/overlay_host.h"

void AppNotificationRouting::initialize(AppRouter* router)
{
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
}

void AppNotificationRouting::installRouteHandler()
{
    BackgroundPermissionService& background = BackgroundPermissionService::instance();
    background.openRoute = [](const QString& route) { AppNotificationService::instance().openRoute(route, false); };
    background.installNotificationRouteHandler();
}

std::optional<QString> AppNotificationRouting::takePendingRoute()
{
    return BackgroundPermissionService::instance().takePendingNotificationRoute();
}

void AppNotificationRouting::openRoute(const QString& route, bool replace)
{
    AppNotificationService::instance().openRoute(route, replace);
}
