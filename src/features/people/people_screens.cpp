/*
 * Ties the routes of the people and group pages to factories that build their screens. Registering
 * only stores the lambdas; a screen is made when its factory is called with the route state and
 * the arguments passed along.
 */
#include "features/people/people_screens.h"

#include "features/people/friend_requests_screen.h"
#include "features/people/group_profile_screen.h"
#include "features/people/group_search_screen.h"
#include "features/people/profile_edit_screen.h"
#include "features/people/user_profile_screen.h"
#include "shell/route_screen_registry.h"

void registerPeopleScreens()
{
    [[maybe_unused]] RouteScreenRegistry& registry = RouteScreenRegistry::instance();

    // The group pages: search and profile.
    registry.registerScreen(QStringLiteral("/group/search"),
                            [](const RouteState&, const QVariantMap&) -> QWidget* { return new GroupSearchScreen(); });
    registry.registerScreen(
        QStringLiteral("/group/:gid"), [](const RouteState& state, const QVariantMap& args) -> QWidget* {
            // A passed argument wins over the path: "/group/5" with a gid argument of 7 opens
            // group 7. With neither, gid is an empty string.
            const QString gid = args.value(QStringLiteral("gid"), state.params.value(QStringLiteral("gid"))).toString();
            std::optional<QVariantMap> initialData;
            // The contains test keeps "not passed" (nullopt) apart from "passed but empty" (an
            // empty map); groupName below works the same way.
            if (args.contains(QStringLiteral("initialData")))
                initialData = args.value(QStringLiteral("initialData")).toMap();
            std::optional<QString> groupName;
            if (args.contains(QStringLiteral("groupName")))
                groupName = args.value(QStringLiteral("groupName")).toString();
            auto* screen = new GroupProfileScreen(gid, std::move(initialData), std::move(groupName));
            // Set before the screen is handed back, so the caller can read it from the start.
            screen->setProperty(RouteScreenRegistry::kOwnBackControl, true); // its close button
            return screen;
        });

    // The person pages: a user's profile, the own profile editor, the friend requests.
    registry.registerScreen(
        QStringLiteral("/user/:userId"), [](const RouteState& state, const QVariantMap& args) -> QWidget* {
            // Same precedence as for gid: the argument first, then the path segment.
            const QString userId =
                args.value(QStringLiteral("userId"), state.params.value(QStringLiteral("userId"))).toString();
            return new UserProfileScreen(userId);
        });
    registry.registerScreen(QStringLiteral("/profile/edit"),
                            [](const RouteState&, const QVariantMap&) -> QWidget* { return new ProfileEditScreen(); });
    registry.registerScreen(QStringLiteral("/friends/requests"), [](const RouteState&, const QVariantMap&) -> QWidget* {
        return new FriendRequestsScreen();
    });
}
