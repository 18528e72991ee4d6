/*
 * Ties the call route to a builder that makes a CallScreen for the uid in the route's arguments.
 */
#include "features/calls/call_screens.h"

#include "features/calls/call_screen.h"
#include "shell/route_screen_registry.h"

void registerCallScreens()
{
    RouteScreenRegistry::instance().registerScreen(
        QStringLiteral("/call/:peerUid"), [](const RouteState&, const QVariantMap& args) -> QWidget* {
            // A missing or non-numeric peerUid becomes 0.
            auto* screen = new CallScreen(args.value(QStringLiteral("peerUid")).toLongLong());
            screen->setProperty(RouteScreenRegistry::kOwnBackControl, true); // its hang-up arrow and buttons
            return screen;
        });
}
