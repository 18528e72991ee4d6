/*
 * Passes routes that arrive over a platform channel to the openRoute callback, once the handler
 * has been installed.
 */
#include "shell/background_permission_service.h"

#include "platform/platform_method_channel.h"

BackgroundPermissionService& BackgroundPermissionService::instance()
{
    // Allocated once and never deleted, so it outlives static destruction at exit.
    static BackgroundPermissionService* service = new BackgroundPermissionService();
    return *service;
}

void BackgroundPermissionService::installNotificationRouteHandler()
{
    if (m_installed) return;
    m_installed = true;
    PlatformMethodChannel(QLatin1String(kChannel))
        .setMethodCallHandler([](const QString& method, const QVariant& argument) -> QVariant {
            if (method != QLatin1String("openNotificationRoute")) return {};
            if (argument.typeId() != QMetaType::QString) return {};
            auto& service = BackgroundPermissionService::instance();
            // Read at call time, so openRoute may be set after installation; while it is empty,
            // the route is dropped.
            if (service.openRoute) service.openRoute(argument.toString());
            return {};
        });
}

std::optional<QString> BackgroundPermissionService::takePendingNotificationRoute()
{
    // No route is kept for later, so the result is always empty.
    return std::nullopt;
}

void BackgroundPermissionService::stopBackgroundService() {}

void BackgroundPermissionService::clearBackgroundState() {}
