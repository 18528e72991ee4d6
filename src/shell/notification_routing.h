#pragma once

#include <QString>

#include <optional>

class AppRouter;

// How the root view hands notifications their routes: the presenter bound to
// the router, the platform's route hand-over, the route a notification
// launched the program with, and opening a route. The notification screens
// register it (OrvaneApp::setNotificationRouting); every default does nothing
// and no route is waiting.
class NotificationRouting
{
public:
    virtual ~NotificationRouting() = default;

    virtual void initialize(AppRouter* router) { Q_UNUSED(router); }
    virtual void installRouteHandler() {}
    virtual std::optional<QString> takePendingRoute() { return std::nullopt; }
    // replace: go instead of push.
    virtual void openRoute(const QString& route, bool replace)
    {
        Q_UNUSED(route);
        Q_UNUSED(replace);
    }
};
