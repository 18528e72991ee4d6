#include "features/account/account_screens.h"

#include "features/account/account_screen.h"
#include "features/account/battery_optimization_screen.h"
#include "features/account/permission_onboarding_screen.h"
#include "shell/route_screen_registry.h"

void registerAccountScreens()
{
    RouteScreenRegistry::instance().registerScreen(
        QStringLiteral("/account"),
        [](const RouteState&, const QVariantMap&) -> QWidget* { return new AccountScreen(); });

    // The device permission pages.
    RouteScreenRegistry::instance().registerScreen(
        QStringLiteral("/permissions/onboarding"),
        [](const RouteState&, const QVariantMap&) -> QWidget* { return new PermissionOnboardingScreen(); });
    RouteScreenRegistry::instance().registerScreen(
        QStringLiteral("/permissions/battery"),
        [](const RouteState&, const QVariantMap&) -> QWidget* { return new BatteryOptimizationScreen(); });
}
