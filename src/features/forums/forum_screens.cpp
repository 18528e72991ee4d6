/*
 * Connects the forum routes to the screens that serve them. Each registration stores a factory
 * that runs later, when a page is wanted, and returns a new widget. The section's shell is
 * registered the same way, but it also stays tied to the router, so that it learns the forum
 * branch's current location after each change.
 */
#include "features/forums/forum_screens.h"

#include "features/forums/forum_detail_screen.h"
#include "features/forums/forum_list_screen.h"
#include "features/forums/forum_post_detail_screen.h"
#include "features/forums/forum_search_screen.h"
#include "features/forums/forum_section_shell.h"
#include "features/forums/pending_forums_screen.h"
#include "shell/app_router.h"
#include "shell/route_screen_registry.h"

#include <QPointer>

// Several factories keep a reference to sessions, so it must outlive every later use of the
// registry, not just this call.
void registerForumScreens(SessionHolder& sessions)
{
    RouteScreenRegistry& registry = RouteScreenRegistry::instance();

    // The forum page.
    registry.registerScreen(
        QStringLiteral("/forum/:forumId"), [](const RouteState& state, const QVariantMap& args) -> QWidget* {
            // An explicit argument wins over the id in the path: with 7 in the path and 9 in args
            // the page opens forum 9, and without the argument it opens forum 7. If neither has
            // the key, the id is empty.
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
            // Both ids are handed over as text, with no check here that they are numbers.
            return new ForumPostDetailScreen(forumId, postId);
        });

    // The forum list and the forum search.
    registry.registerScreen(QStringLiteral("/forum"), [&sessions](const RouteState&, const QVariantMap&) -> QWidget* {
        return new ForumScreen(sessions, false);
    });
    registry.registerScreen(QStringLiteral("/forum/search"),
                            [](const RouteState&, const QVariantMap&) -> QWidget* { return new ForumSearchScreen(); });

    // The administrators' review queue of forum requests (the route table
    // sends everybody else to the account page).
    registry.registerScreen(
        QStringLiteral("/admin/pending-forums"),
        [&sessions](const RouteState&, const QVariantMap&) -> QWidget* { return new PendingForumsScreen(sessions); });

    // The section's frame: the forum page and the post side by side on a wide window.
    registry.registerShell(RouteScreenRegistry::Shell::forum,
                           [&sessions](QWidget* navigator, AppRouter* router) -> QWidget* {
                               auto* shell = new ForumSectionShell(navigator, sessions);
                               // The lambda outlives this call and owns neither object, so both
                               // pointers are guarded and a call after either has gone does
                               // nothing.
                               QPointer<AppRouter> guarded(router);
                               QPointer<ForumSectionShell> guardedShell(shell);
                               const auto follow = [guarded, guardedShell] {
                                   if (!guarded || !guardedShell) return;
                                   const QStringList stack = guarded->branchStack(AppRoutes::forumBranch);
                                   // The last entry of the branch's stack is the page on top. With
                                   // /forum and then /forum/7 on it, the shell is given /forum/7;
                                   // an empty stack counts as the forum list.
                                   guardedShell->setLocation(stack.isEmpty() ? QStringLiteral("/forum") : stack.last());
                               };
                               // Using the shell as context ends the connection when the shell is
                               // destroyed. Without a router nothing is connected, and follow
                               // returns early.
                               if (router) QObject::connect(router, &AppRouter::locationChanged, shell, follow);
                               // The signal reports only later changes, so the shell is given its
                               // starting location here.
                               follow();
                               return shell;
                           });
}
