/*
 * Finds the router responsible for a widget by walking up its parents. appRouterOf() prefers the
 * router of an enclosing or same-window OrvaneApp and uses pageRouter() as the last resort.
 */
#include "shell/page_router.h"

#include "shell/app_router.h"
#include "shell/orvane_app.h"

#include <QWidget>

AppRouter* pageRouter(const QWidget* page)
{
    for (QWidget* widget = page ? page->parentWidget() : nullptr; widget; widget = widget->parentWidget()) {
        const auto routers = widget->findChildren<AppRouter*>(Qt::FindDirectChildrenOnly);
        for (AppRouter* router : routers) {
            // A router found beside the page's ancestors counts only if its view is that ancestor
            // or contains the page.
            if (router->view() && (router->view() == widget || router->view()->isAncestorOf(page))) return router;
        }
    }
    return nullptr;
}

AppRouter* appRouterOf(const QWidget* page)
{
    if (!page) return nullptr;
    for (const QWidget* widget = page; widget; widget = widget->parentWidget()) {
        if (auto* app = qobject_cast<const OrvaneApp*>(widget); app && app->router()) return app->router();
    }
    if (QWidget* window = page->window()) {
        if (auto* app = window->findChild<OrvaneApp*>(); app && app->router()) return app->router();
    }
    return pageRouter(page);
}
