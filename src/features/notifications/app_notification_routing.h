#pragma once

#include "shell/notification_routing.h"

// The root view hands routes to the app's presenter; a route handed over by a
// native background service opens pushed, over the current page. No native
// side sends one on a desktop, and no route is ever waiting at start-up; the
// handler is there for the channel's callers.
class AppNotificationRouting final : public NotificationRouting
{
public:
    // Binds the presenter to the router and lays its banners over the routed pages.
    void initialize(AppRouter* router) override;
    void installRouteHandler() override;
    std::optional<QString> takePendingRoute() override;
    void openRoute(const QString& route, bool replace) override;
};
