#include "features/forums/forum_screens.h"

#include "features/forums/forum_detail_screen.h"
#include "features/forums/forum_list_screen.h"
#include "features/forums/forum_post_detail_screen.h"
#include "features/forums/forum_search_screen.h"
#include "features/forums/pending_forums_screen.h"
#include "shell/route_screen_registry.h"

void registerForumScreens()
{
    RouteScreenRegistry& registry = RouteScreenRegistry::instance();

    // The forum page.
    registry.registerScreen(
        QStringLiteral("/forum/:forumId"), [](const RouteState& state, const QVariantMap& args) -> QWidget* {
            const QString forumId =
                args.value(QStringLiteral("forumId"), state.params.value(QStringLiteral("forumId"))).toString();
            return new ForumDetailScreen({forumId, false, std::nullopt});
        });

    // The post page: one page per post (the route's key names both ids).
    registry.registerScreen(
        QStringLiteral("/forum/:forumId/post/:postId"),
        [](const RouteState& state, const QVariantMap& args) -> QWidget* {
            const QString forumId =
                args.value(QStringLiteral("forumId"), state.params.value(QStringLiteral("forumId"))).toString();
            const QString postId =
                args.value(QStringLiteral("postId"), state.params.value(QStringLiteral("postId"))).toString();
            return new ForumPostDetailScreen(forumId, postId);
        });

    // The forum list and the forum search.
    registry.registerScreen(QStringLiteral("/forum"),
                            [](const RouteState&, const QVariantMap&) -> QWidget* { return new ForumScreen(false); });
    registry.registerScreen(QStringLiteral("/forum/search"),
                            [](const RouteState&, const QVariantMap&) -> QWidget* { return new ForumSearchScreen(); });

    // The administrators' review queue of forum requests (the route table
    // sends everybody else to the account page).
    registry.registerScreen(
        QStringLiteral("/admin/pending-forums"),
        [](const RouteState&, const QVariantMap&) -> QWidget* { return new PendingForumsScreen(); });
}
