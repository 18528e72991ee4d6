#pragma once

#include <QVariant>

// A layer of the kit that Back closes (KitNavigation::pop): a dialog overlay,
// or the route object of an open sheet, found on or directly under a widget.
class PoppableLayer
{
public:
    virtual ~PoppableLayer() = default;
    // Closes the layer with the result; false when it is not open any more.
    virtual bool popWith(const QVariant& result) = 0;
};
