#include "features/forums/forum_screens.h"

#include "features/forums/forum_detail_screen.h"
#include "shell/route_screen_registry.h"

void registerForumScreens()
{
    [[maybe_unused]] RouteScreenRegistry& registry = RouteScreenRegistry::instance();

    // The forum page.
    registry.registerScreen(
        QStringLiteral("/forum/:forumId"), [](const RouteState& state, const QVariantMap& args) -> QWidget* {
            const QString forumId =
                args.value(QStringLiteral("forumId"), state.params.value(QStringLiteral("forumId"))).toString();
            return new ForumDetailScreen({forumId, false, std::nullopt});
        });
}
