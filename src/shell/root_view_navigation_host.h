#pragma once

#include "ui/kit_navigation_host.h"

// The kit's page stack is the router of the running root view.
class RootViewNavigationHost final : public KitNavigationHost
{
public:
    // Registers the one instance with the kit.
    static void install();

    bool popRoute(QWidget* from, const QVariant& result) const override;
};
