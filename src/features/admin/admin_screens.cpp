#include "features/admin/admin_screens.h"

#include "features/admin/account_management_screen.h"
#include "shell/route_screen_registry.h"

void registerAdminScreens()
{
    RouteScreenRegistry& registry = RouteScreenRegistry::instance();
    registry.registerScreen(
        QStringLiteral("/admin/account-management"),
        [](const RouteState&, const QVariantMap&) -> QWidget* { return new AccountManagementScreen(); });
}
