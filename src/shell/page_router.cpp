#include "shell/page_router.h"

#include "shell/app_router.h"

#include <QWidget>

AppRouter* pageRouter(const QWidget* page)
{
    for (QWidget* widget = page ? page->parentWidget() : nullptr; widget; widget = widget->parentWidget()) {
        const auto routers = widget->findChildren<AppRouter*>(Qt::FindDirectChildrenOnly);
        for (AppRouter* router : routers) {
            if (router->view() && (router->view() == widget || router->view()->isAncestorOf(page))) return router;
        }
    }
    return nullptr;
}
