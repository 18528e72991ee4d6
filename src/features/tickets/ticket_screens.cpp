#include "features/tickets/ticket_screens.h"

#include "features/tickets/tickets_screen.h"
#include "shell/route_screen_registry.h"

void registerTicketScreens(SessionHolder& sessions)
{
    RouteScreenRegistry& registry = RouteScreenRegistry::instance();
    // The user's own tickets (open while signed out too: the list is then empty).
    registry.registerScreen(
        QStringLiteral("/tickets"), [&sessions](const RouteState&, const QVariantMap& args) -> QWidget* {
            return new TicketsScreen(sessions, args.value(QStringLiteral("staffQueue"), false).toBool());
        });
    // The staff queue (the route table sends everybody else to the account page).
    registry.registerScreen(
        QStringLiteral("/admin/tickets"), [&sessions](const RouteState&, const QVariantMap& args) -> QWidget* {
            return new TicketsScreen(sessions, args.value(QStringLiteral("staffQueue"), true).toBool());
        });
}
