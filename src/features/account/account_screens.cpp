/*
 * Registers a factory for each route of the account area with the shared RouteScreenRegistry. The
 * factories hand back a new page and give it no parent, so whoever calls them has to place and own
 * it. The account page alone needs the session holder, and the session devices page alone reads
 * its route arguments.
 */
#include "features/account/account_screens.h"

#include "features/account/account_screen.h"
#include "features/account/battery_optimization_screen.h"
#include "features/account/change_password_screen.h"
#include "features/account/forgot_password_screen.h"
#include "features/account/permission_onboarding_screen.h"
#include "features/account/session_devices_screen.h"
#include "shell/route_screen_registry.h"

void registerAccountScreens(SessionHolder& sessions)
{
    RouteScreenRegistry& registry = RouteScreenRegistry::instance();
    // The holder is captured by reference, so it must outlive the registered factory and the pages
    // made by it.
    registry.registerScreen(QStringLiteral("/account"), [&sessions](const RouteState&, const QVariantMap&) -> QWidget* {
        return new AccountScreen(sessions);
    });
    registry.registerScreen(QStringLiteral("/forgot-password"), [](const RouteState&, const QVariantMap&) -> QWidget* {
        return new ForgotPasswordScreen();
    });
    registry.registerScreen(QStringLiteral("/change-password"), [](const RouteState&, const QVariantMap&) -> QWidget* {
        return new ChangePasswordScreen();
    });
    registry.registerScreen(QStringLiteral("/session-devices"),
                            [](const RouteState&, const QVariantMap& args) -> QWidget* {
                                // A missing key leaves the value unset, which differs from a
                                // present one: without the contains check a missing uid would
                                // become 0. A uid that is present but not a number does become 0,
                                // as toLongLong returns that on failure.
                                std::optional<qint64> uid;
                                std::optional<QString> username;
                                if (args.contains(QStringLiteral("uid")))
                                    uid = args.value(QStringLiteral("uid")).toLongLong();
                                if (args.contains(QStringLiteral("username")))
                                    username = args.value(QStringLiteral("username")).toString();
                                return new SessionDevicesScreen(uid, username);
                            });

    // The device permission pages.
    registry.registerScreen(
        QStringLiteral("/permissions/onboarding"),
        [](const RouteState&, const QVariantMap&) -> QWidget* { return new PermissionOnboardingScreen(); });
    registry.registerScreen(
        QStringLiteral("/permissions/battery"),
        [](const RouteState&, const QVariantMap&) -> QWidget* { return new BatteryOptimizationScreen(); });
}
