/*
 * Finds where alert layers belong, closes the nearest open route and keeps layers in stacking
 * order. The test lookup and the page-stack host live in function-local statics, shared by the
 * whole process and empty until they are set. Popping tries the kit's own layers first and turns
 * to the host only when none of them closes.
 */
#include "ui/kit_navigation.h"

#include "base/seam_default.h"
#include "ui/kit_navigation_host.h"
#include "ui/overlay_host.h"
#include "ui/poppable_layer.h"

#include <QWidget>

namespace {

KitNavigation::OverlayLookup& overlayLookup()
{
    static KitNavigation::OverlayLookup value;
    return value;
}

const KitNavigationHost*& navigationHost()
{
    // The pointer is not owned: a registered host must outlive its use or be replaced with null.
    static const KitNavigationHost* value = nullptr;
    return value;
}

} // namespace

QWidget* KitNavigation::rootOverlay(QWidget* context)
{
    if (!context) return nullptr;
    if (overlayLookup()) return overlayLookup()(context);
    if (OverlayHost* host = OverlayHost::of(context)) return host;
    return context->window();
}

void KitNavigation::setRootOverlayLookupForTests(OverlayLookup lookup)
{
    overlayLookup() = std::move(lookup);
}

bool KitNavigation::pop(QWidget* from, const QVariant& result)
{
    // Walks from the widget outwards, so the innermost layer closes first. A null start skips
    // straight to the host.
    for (QWidget* widget = from; widget; widget = widget->parentWidget()) {
        // A dialog overlay is the layer itself; an open sheet has its route
        // object (not a widget) directly under it.
        if (auto* layer = dynamic_cast<PoppableLayer*>(widget)) {
            // A layer that declines does not end the search; its children and ancestors are still
            // tried.
            if (layer->popWith(result)) return true;
        }
        for (QObject* child : widget->children()) {
            if (child->isWidgetType()) continue;
            if (auto* layer = dynamic_cast<PoppableLayer*>(child); layer && layer->popWith(result)) return true;
        }
    }
    // With no host registered the missing answer is reported, and the caller sees that nothing
    // closed.
    if (!navigationHost()) {
        reportSeamDefault("KitNavigationHost", "popRoute");
        return false;
    }
    return navigationHost()->popRoute(from, result);
}

const KitNavigationHost* KitNavigation::host()
{
    return navigationHost();
}

void KitNavigation::setHost(const KitNavigationHost* host)
{
    navigationHost() = host;
}

void KitNavigation::raiseLayer(QWidget* layer)
{
    if (!layer) return;
    // Raised before restack runs, so the host's fixed order has the last word.
    layer->raise();
    QWidget* parent = layer->parentWidget();
    if (!parent) return;
    if (auto* host = qobject_cast<OverlayHost*>(parent)) {
        // The host keeps its fixed order of layers.
        host->restack();
        return;
    }
    for (QObject* child : parent->children()) {
        auto* sibling = qobject_cast<QWidget*>(child);
        if (sibling && sibling != layer && sibling->property(kTopmostProperty).toBool()) sibling->raise();
    }
}
