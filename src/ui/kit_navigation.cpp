#include "ui/kit_navigation.h"

#include "ui/overlay_host.h"
#include "ui/poppable_layer.h"

#include <QWidget>

namespace {

KitNavigation::OverlayLookup& overlayLookup()
{
    static KitNavigation::OverlayLookup value;
    return value;
}

KitNavigation::PopHandler& popHandler()
{
    static KitNavigation::PopHandler value;
    return value;
}

} // namespace

QWidget* KitNavigation::rootOverlay(QWidget* context)
{
    if (!context) return nullptr;
    if (overlayLookup()) return overlayLookup()(context);
    return context->window();
}

void KitNavigation::setRootOverlayLookup(OverlayLookup lookup)
{
    overlayLookup() = std::move(lookup);
}

bool KitNavigation::pop(QWidget* from, const QVariant& result)
{
    for (QWidget* widget = from; widget; widget = widget->parentWidget()) {
        // A dialog overlay is the layer itself; an open sheet has its route
        // object (not a widget) directly under it.
        if (auto* layer = dynamic_cast<PoppableLayer*>(widget)) {
            if (layer->popWith(result)) return true;
        }
        for (QObject* child : widget->children()) {
            if (child->isWidgetType()) continue;
            if (auto* layer = dynamic_cast<PoppableLayer*>(child); layer && layer->popWith(result)) return true;
        }
    }
    return popHandler() ? popHandler()(from, result) : false;
}

void KitNavigation::setPopHandler(PopHandler handler)
{
    popHandler() = std::move(handler);
}

void KitNavigation::raiseLayer(QWidget* layer)
{
    if (!layer) return;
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
