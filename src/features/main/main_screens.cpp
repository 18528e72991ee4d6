#include "features/main/main_screens.h"

#include "features/main/main_screen.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "shell/route_screen_registry.h"
#include "shell/start_up.h"
#include "shell/wide_screen_helper.h"

#include <QApplication>

namespace {

// The window the routed screens live in.
QWidget* activeWindow()
{
    if (OrvaneApp* root = StartUp::rootView()) return root;
    return QApplication::activeWindow();
}

} // namespace

void registerMainScreens(SessionHolder& sessions)
{
    auto& registry = RouteScreenRegistry::instance();
    registry.registerShell(RouteScreenRegistry::Shell::main,
                           [&sessions](QWidget* navigator, AppRouter* router) -> QWidget* {
                               return new MainScreen(sessions, navigator, router);
                           });
    registry.setLayoutQueries([] { return WideScreenHelper::isExpanded(activeWindow()); },
                              [] { return WideScreenHelper::forumKeepsListPane(activeWindow()); });
}
