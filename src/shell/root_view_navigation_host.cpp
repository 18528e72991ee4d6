/*
 * Hands the kit's page stack requests to the router of the running root view; without a root view
 * or a router, a pop answers false.
 */
#include "shell/root_view_navigation_host.h"

#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "shell/start_up.h"
#include "ui/kit_navigation.h"

void RootViewNavigationHost::install()
{
    static const RootViewNavigationHost host;
    KitNavigation::setHost(&host);
}

bool RootViewNavigationHost::popRoute(QWidget*, const QVariant& result) const
{
    OrvaneApp* root = StartUp::rootView();
    return root && root->router() && root->router()->pop(result);
}
