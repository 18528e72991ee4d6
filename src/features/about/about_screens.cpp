#include "features/about/about_screens.h"

#include "features/about/about_screen.h"
#include "features/about/licenses_screen.h"
#include "shell/route_screen_registry.h"

void registerAboutScreens()
{
    RouteScreenRegistry& registry = RouteScreenRegistry::instance();
    registry.registerScreen(QStringLiteral("/about"),
                            [](const RouteState&, const QVariantMap&) -> QWidget* { return new AboutScreen(); });
    registry.registerScreen(QStringLiteral("/licenses"),
                            [](const RouteState&, const QVariantMap&) -> QWidget* { return new LicensesScreen(); });
}
