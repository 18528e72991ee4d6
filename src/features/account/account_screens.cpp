#include "features/account/account_screens.h"

#include "features/account/account_screen.h"
#include "shell/route_screen_registry.h"

void registerAccountScreens()
{
    RouteScreenRegistry::instance().registerScreen(
        QStringLiteral("/account"),
        [](const RouteState&, const QVariantMap&) -> QWidget* { return new AccountScreen(); });
}
