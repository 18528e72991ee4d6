#include "features/browser/browser_screens.h"

#include "features/browser/browser_list_screen.h"
#include "shell/route_screen_registry.h"

namespace {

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
    registerBrowserListScreens();
}
