#pragma once

#include <QVariant>

#include <functional>

class KitNavigationHost;
class QWidget;

// Where the kit's alert layers go (the window's OverlayHost, else the window)
// and how the nearest route is popped: a layer or sheet of the kit, else the
// program's page stack (KitNavigationHost).
class KitNavigation
{
public:
    // Layers marked with this property stay above every alert layer (the snackbar).
    static constexpr const char* kTopmostProperty = "orvaneTopmostLayer";

    using OverlayLookup = std::function<QWidget*(QWidget* context)>;

    // The widget covering the window that carries alert layers: the window's
    // OverlayHost, else the context's top-level window.
    static QWidget* rootOverlay(QWidget* context);
    // Test seam: another answer for rootOverlay (empty: the one above).
    static void setRootOverlayLookupForTests(OverlayLookup lookup);

    // Closes the nearest route around from with the result: an alert layer or a
    // sheet the kit opened, else the host's page. False when nothing closed.
    static bool pop(QWidget* from, const QVariant& result = {});
    // The page stack pop falls back to (nullptr: none).
    static void setHost(const KitNavigationHost* host);
    static const KitNavigationHost* host();

    // Raises a layer to the top of its parent, below the topmost layers.
    static void raiseLayer(QWidget* layer);
};
