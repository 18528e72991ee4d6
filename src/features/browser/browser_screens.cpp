/*
 * Ties three browser routes to functions that build their screens. Registering creates no widget:
 * each lambda makes a new screen when the registry calls it. The tabbed browser is handed the
 * shared session and storage, so tabs opened on one visit are still there on the next, although
 * the widget is new.
 */
#include "features/browser/browser_screens.h"

#include "features/browser/browser_list_screen.h"
#include "features/browser/browser_screen.h"
#include "features/messages/browser_storage.h"
#include "shell/route_screen_registry.h"

namespace {

// "/browser": the tabbed browser; a text handed along with the navigation is
// the address it opens.
void registerBrowserScreen()
{
    RouteScreenRegistry::instance().registerScreen(
        QStringLiteral("/browser"), [](const RouteState&, const QVariantMap& args) -> QWidget* {
            std::optional<QString> initialUrl;
            const QVariant given = args.value(QStringLiteral("initialUrl"));
            // A missing or non-string argument leaves initialUrl without a value, which the screen
            // can tell apart from an empty string.
            if (given.typeId() == QMetaType::QString) initialUrl = given.toString();
            return new BrowserScreen({BrowserSession::instance(), BrowserStorage::instance()}, initialUrl);
        });
}

// "/browser/history" and "/browser/bookmarks": one list screen in two modes.
void registerBrowserListScreens()
{
    RouteScreenRegistry& registry = RouteScreenRegistry::instance();
    registry.registerScreen(QStringLiteral("/browser/history"), [](const RouteState&, const QVariantMap&) -> QWidget* {
        return new BrowserListScreen(BrowserListMode::history);
    });
    registry.registerScreen(QStringLiteral("/browser/bookmarks"),
                            [](const RouteState&, const QVariantMap&) -> QWidget* {
                                return new BrowserListScreen(BrowserListMode::bookmarks);
                            });
}

} // namespace

void registerBrowserScreens()
{
    registerBrowserScreen();
    registerBrowserListScreens();
}
