#include "features/people/people_screens.h"

#include "features/people/friend_requests_screen.h"
#include "features/people/profile_edit_screen.h"
#include "features/people/user_profile_screen.h"
#include "shell/route_screen_registry.h"

void registerPeopleScreens()
{
    [[maybe_unused]] RouteScreenRegistry& registry = RouteScreenRegistry::instance();

    // The person pages: a user's profile, the own profile editor, the friend requests.
    registry.registerScreen(
        QStringLiteral("/user/:userId"), [](const RouteState& state, const QVariantMap& args) -> QWidget* {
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
