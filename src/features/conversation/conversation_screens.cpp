/*
 * Connects conversation pages to the app's routing by registering factories that turn chat, group
 * essence, forward and search locations into widgets. A further factory builds the chat shell and,
 * while doing so, hooks ConversationNavigation up to the router, so screens can navigate by
 * location string without holding the router. Several factories capture the session holder by
 * reference, so it must stay alive for as long as the registry may call them.
 */
#include "features/conversation/conversation_screens.h"

#include "api/ov_api_client.h"
#include "chat/chat_data_service.h"
#include "features/calls/call_service.h"
#include "features/conversation/bubble_row_painter.h"
#include "features/conversation/chat_detail_screen.h"
#include "features/conversation/chat_list_screen.h"
#include "features/conversation/chat_shell_screen.h"
#include "features/conversation/conversation_navigation.h"
#include "features/conversation/forward_screen.h"
#include "features/conversation/group_essence_screen.h"
#include "features/conversation/universal_search_screen.h"
#include "session/auth_state.h"
#include "shell/app_router.h"
#include "shell/route_screen_registry.h"
#include "storage/draft_service.h"
#include "storage/file_service.h"
#include "storage/image_compression_service.h"
#include "storage/local_message_store.h"
#include "storage/task_manager.h"

#include <QPointer>

namespace {

// A free coroutine taking its arguments by value, so router pointer, location and extra live in
// the coroutine frame across the suspension. A coroutine lambda would instead reach its captures
// through the closure object, which may be gone by the time it resumes.
QCoro::Task<QVariant> pushOnRouter(QPointer<AppRouter> router, QString location, QVariant extra)
{
    if (!router) co_return QVariant();
    co_return co_await router->push(std::move(location), std::move(extra));
}

} // namespace

ChatDetailServices chatDetailServices(SessionHolder& sessions)
{
    // Filled by position: the entries must stay in the order ChatDetailServices expects them.
    return ChatDetailServices{AuthState::instance(),
                              ChatDataService::instance(),
                              sessions,
                              CallService::instance(),
                              OvApiClient::instance(),
                              LocalMessageStore::instance(),
                              DraftService::instance(),
                              FileService::instance(),
                              TaskManager::instance(),
                              ImageCompressionService::instance()};
}

void registerConversationScreens(SessionHolder& sessions)
{
    // Conversation lists draw their rows as message bubbles.
    MessageRowPainter::install([] { return std::make_unique<BubbleRowPainter>(); });

    RouteScreenRegistry& registry = RouteScreenRegistry::instance();
    registry.registerScreen(QStringLiteral("/chat"), [&sessions](const RouteState&, const QVariantMap&) -> QWidget* {
        return new ChatListScreen(sessions);
    });
    registry.registerScreen(
        QStringLiteral("/chat/:roomId"), [&sessions](const RouteState& state, const QVariantMap& args) -> QWidget* {
            // An explicit "roomId" argument wins over the one in the route's params; with neither,
            // the screen gets an empty id.
            const QString param =
                args.value(QStringLiteral("roomId"), state.params.value(QStringLiteral("roomId"))).toString();
            return new ChatDetailScreen(param, chatDetailServices(sessions));
        });
    registry.registerScreen(
        QStringLiteral("/group/:gid/essence"), [](const RouteState& state, const QVariantMap& args) -> QWidget* {
            bool ok = false;
            // Goes through a string, so the argument may hold either text or a number. Text that
            // is no whole number, such as "abc", leaves ok false and the screen gets gid 0.
            const qint64 gid =
                args.value(QStringLiteral("gid"), state.params.value(QStringLiteral("gid"))).toString().toLongLong(&ok);
            return new GroupEssenceScreen(ok ? gid : 0, args.value(QStringLiteral("groupName")).toString());
        });
    registry.registerScreen(QStringLiteral("/forward"), [](const RouteState&, const QVariantMap& args) -> QWidget* {
        // The route table shows "Forward failed" instead when the extra is no message.
        auto* screen = new ForwardScreen(args.value(QStringLiteral("message")).value<ChatMessage>());
        screen->setProperty(RouteScreenRegistry::kOwnBackControl, true); // its bar's back arrow
        return screen;
    });
    registry.registerScreen(QStringLiteral("/search"), [](const RouteState&, const QVariantMap&) -> QWidget* {
        auto* screen = new UniversalSearchScreen();
        screen->setProperty(RouteScreenRegistry::kOwnBackControl, true); // its bar's back arrow
        return screen;
    });
    registry.registerShell(
        RouteScreenRegistry::Shell::chat, [&sessions](QWidget* navigator, AppRouter* router) -> QWidget* {
            // The handlers below are stored outside the shell and can be called after the router
            // is destroyed. QPointer turns null at that point, so go and push then do nothing, an
            // awaited push completes with a null value and the location query answers with an
            // empty string.
            QPointer<AppRouter> guarded(router);
            ConversationNavigation::setHandler([guarded](const QString& location, bool push) {
                if (!guarded) return;
                if (push)
                    guarded->push(location);
                else
                    guarded->go(location);
            });
            ConversationNavigation::setPushWithExtraHandler([guarded](const QString& location, const QVariant& extra) {
                if (guarded) guarded->push(location, extra);
            });
            ConversationNavigation::setAwaitingPushHandler([guarded](QString location, QVariant extra) {
                return pushOnRouter(guarded, std::move(location), std::move(extra));
            });
            ConversationNavigation::setLocationQuery(
                [guarded] { return guarded ? guarded->currentLocation() : QString(); });
            // Built after the handlers are set, so navigation already works while the shell's
            // constructor runs.
            return new ChatShellScreen(sessions, navigator);
        });
}
