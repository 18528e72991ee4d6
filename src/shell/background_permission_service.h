#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// Where a native background service could hand the program the route of a
// notification the user tapped, over the platform channel
// "orvane/background_notification". No native side sends on it on a desktop,
// so no route is ever waiting and the stop operations have nothing to stop.
class BackgroundPermissionService : public QObject
{
    Q_OBJECT
public:
    static BackgroundPermissionService& instance();
    static constexpr const char* kChannel = "orvane/background_notification";

    // Installs the channel's handler once per process; later calls do nothing.
    // "openNotificationRoute" with a text argument opens that route through
    // openRoute (pushed); any other call is ignored; the answer is always null.
    void installNotificationRouteHandler();
    bool isHandlerInstalled() const { return m_installed; }
    // Opens an in-app route (AppNotificationService.openRoute); set by the root view.
    std::function<void(const QString& route)> openRoute;

    // No route is ever waiting here.
    std::optional<QString> takePendingNotificationRoute();
    // The two stops the root view runs at sign-out: nothing to stop on a desktop.
    void stopBackgroundService();
    void clearBackgroundState();

private:
    BackgroundPermissionService() = default;
    bool m_installed = false;
};
