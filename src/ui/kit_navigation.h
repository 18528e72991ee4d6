#pragma once

#include <QVariant>

#include <functional>

class QWidget;

// What the kit needs of the router, given by the shell through hooks: the root
// overlay that alert layers go into, and popping the nearest route with a value.
class KitNavigation
{
public:
    // Layers marked with this property stay above every alert layer (the snackbar).
    static constexpr const char* kTopmostProperty = "orvaneTopmostLayer";

    using OverlayLookup = std::function<QWidget*(QWidget* context)>;
    using PopHandler = std::function<bool(QWidget* from, const QVariant& result)>;

    // The widget covering the window that carries alert layers; by default the
    // context's top-level window. Null when the lookup finds none.
    static QWidget* rootOverlay(QWidget* context);
    static void setRootOverlayLookup(OverlayLookup lookup);

    // Closes the nearest route around from with the result: an alert layer or a
    // sheet the kit opened, else the router's page. False when nothing closed.
    static bool pop(QWidget* from, const QVariant& result = {});
    static void setPopHandler(PopHandler handler);

    // Raises a layer to the top of its parent, below the topmost layers.
    static void raiseLayer(QWidget* layer);
};
