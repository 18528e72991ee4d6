#pragma once

#include <QVariant>

class QWidget;

// The program's page stack as the kit sees it. The root view answers
// (RootViewNavigationHost), registered at start-up with KitNavigation::setHost.
class KitNavigationHost
{
public:
    virtual ~KitNavigationHost() = default;

    // Pops the page around from with the result; false when nothing closed.
    virtual bool popRoute(QWidget* from, const QVariant& result) const = 0;
};
