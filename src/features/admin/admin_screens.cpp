#include "features/admin/admin_screens.h"

#include "features/admin/account_management_screen.h"
#include "features/admin/admin_screen.h"
#include "features/admin/default_assets_screen.h"
#include "shell/route_screen_registry.h"

void registerAdminScreens(SessionHolder& sessions)
{
    RouteScreenRegistry& registry = RouteScreenRegistry::instance();
    // The administration hub (the route table sends everybody else to the account page).
    registry.registerScreen(QStringLiteral("/admin"), [&sessions](const RouteState&, const QVariantMap&) -> QWidget* {
        return new AdminScreen(sessions);
    });
    // The server's default images (the route table sends non-administrators away).
    registry.registerScreen(
        QStringLiteral("/admin/default-assets"),
        [](const RouteState&, const QVariantMap&) -> QWidget* { return new DefaultAssetsScreen(); });
    registry.registerScreen(
        QStringLiteral("/admin/account-management"),
        [](const RouteState&, const QVariantMap&) -> QWidget* { return new AccountManagementScreen(); });
}
