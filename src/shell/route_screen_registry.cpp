/*
 * Keeps the factories and layout queries through which screens plug into the routing. Screens are
 * stored by route pattern and shells by their enum value. Registering a key again replaces the
 * earlier factory, and a lookup without an entry returns an empty function, which the caller must
 * test before calling it.
 */
#include "shell/route_screen_registry.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRouteScreenRegistry, "RouteScreenRegistry")

RouteScreenRegistry& RouteScreenRegistry::instance()
{
    static RouteScreenRegistry registry;
    return registry;
}

void RouteScreenRegistry::registerScreen(const QString& pattern, ScreenFactory factory)
{
    // The pattern must be spelled as in the route table: "/chat/:roomId" is accepted, "/chat/42"
    // is refused with a warning.
    if (!AppRoutes::byPattern(pattern)) {
        qCWarning(lcRouteScreenRegistry).noquote() << "No route " + pattern + " for a screen factory; ignored";
        return;
    }
    m_screens.insert(pattern, std::move(factory));
}

RouteScreenRegistry::ScreenFactory RouteScreenRegistry::screenFactory(const QString& pattern) const
{
    return m_screens.value(pattern);
}

void RouteScreenRegistry::registerShell(Shell shell, ShellFactory factory)
{
    m_shells.insert(static_cast<int>(shell), std::move(factory));
}

RouteScreenRegistry::ShellFactory RouteScreenRegistry::shellFactory(Shell shell) const
{
    return m_shells.value(static_cast<int>(shell));
}

void RouteScreenRegistry::setLayoutQueries(std::function<bool()> expandedLayout,
                                           std::function<bool()> forumKeepsListPane)
{
    m_expanded = std::move(expandedLayout);
    m_forumKeepsList = std::move(forumKeepsListPane);
}

void RouteScreenRegistry::resetForTests()
{
    m_screens.clear();
    m_shells.clear();
    m_frame = {};
    m_expanded = {};
    m_forumKeepsList = {};
}
