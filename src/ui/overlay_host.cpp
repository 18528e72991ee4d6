/*
 * Keeps the children of one widget stacked by layer, by sorting them and raising them all again.
 * The layer and the fill flag are stored as properties on the child itself, so the host needs no
 * list of its own. Children arrive through addLayer or, when others parent them here, through
 * childEvent; both lead to restack. Concealment lowers the sort key of some layers and disables
 * their widgets, remembering which ones it disabled.
 */
#include "ui/overlay_host.h"

#include <QApplication>
#include <QChildEvent>
#include <QTimer>

#include <algorithm>

namespace {

constexpr const char* kFillProperty = "overlayHostFill";

} // namespace

OverlayHost::OverlayHost(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("overlayHost"));
}

void OverlayHost::addLayer(QWidget* widget, Layer layer, bool fill)
{
    if (!widget) return;
    // Set before setParent, which sends ChildAdded at once: while concealed, childEvent sorts by
    // this value right there.
    widget->setProperty(kLayerProperty, static_cast<int>(layer));
    widget->setProperty(kFillProperty, fill);
    widget->setParent(this);
    if (fill) widget->setGeometry(rect());
    // Also clears the flag that setParent may have set through childEvent, so the queued restack
    // finds nothing left to do.
    restack();
}

OverlayHost::Layer OverlayHost::layerOf(const QWidget* widget)
{
    const QVariant value = widget ? widget->property(kLayerProperty) : QVariant();
    return value.isValid() ? static_cast<Layer>(value.toInt()) : Layer::modal;
}

void OverlayHost::restack()
{
    m_restackQueued = false;
    QList<QWidget*> widgets = stackedChildren();
    // Concealed layers go just below the routed pages, which cover them.
    const auto order = [this](const QWidget* widget) {
        // Doubling leaves odd keys free between the layers: background is 0, content 2, modal 4,
        // and a concealed modal layer gets 1.
        const Layer layer = layerOf(widget);
        if (m_concealed && isConcealable(layer)) return 2 * static_cast<int>(Layer::content) - 1;
        return 2 * static_cast<int>(layer);
    };
    // Stable: within a layer the present order (the last raised on top) holds.
    std::stable_sort(widgets.begin(), widgets.end(),
                     [&order](const QWidget* a, const QWidget* b) { return order(a) < order(b); });
    // Raising from the bottom up leaves the last one on top and brings children() into the same
    // order, which the next stable sort starts from.
    for (QWidget* widget : widgets)
        widget->raise();
}

OverlayHost* OverlayHost::of(const QWidget* context)
{
    for (const QWidget* widget = context; widget; widget = widget->parentWidget()) {
        if (auto* host = qobject_cast<OverlayHost*>(const_cast<QWidget*>(widget))) return host;
    }
    if (!context) return nullptr;
    // The context is not inside a host; it may be the window that holds one, or lie beside it, so
    // the search goes down from the window.
    QWidget* window = context->window();
    if (auto* host = qobject_cast<OverlayHost*>(window)) return host;
    return window ? window->findChild<OverlayHost*>() : nullptr;
}

QList<QWidget*> OverlayHost::stackedChildren() const
{
    QList<QWidget*> widgets;
    for (QObject* child : children()) {
        if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isWindow()) widgets.append(widget);
    }
    return widgets;
}

void OverlayHost::setConcealed(bool concealed)
{
    if (concealed == m_concealed) return;
    m_concealed = concealed;
    if (concealed) {
        for (QWidget* widget : stackedChildren())
            conceal(widget);
    } else {
        // Widgets that were disabled for reasons of their own are not in the list and stay
        // disabled; those deleted meanwhile have become null.
        for (const QPointer<QWidget>& widget : std::as_const(m_disabledByConcealment))
            if (widget) widget->setEnabled(true);
        m_disabledByConcealment.clear();
    }
    restack();
}

void OverlayHost::conceal(QWidget* widget)
{
    // Skipping disabled widgets also prevents double entries when a child is seen again.
    if (!widget || !isConcealable(layerOf(widget)) || !widget->isEnabled()) return;
    if (QWidget* focus = QApplication::focusWidget(); focus && (focus == widget || widget->isAncestorOf(focus)))
        focus->clearFocus();
    widget->setEnabled(false);
    m_disabledByConcealment.append(widget);
}

void OverlayHost::childEvent(QChildEvent* event)
{
    QWidget::childEvent(event);
    if (m_concealed) {
        // A dialog opened while concealed goes under the pages at once and is
        // disabled before it is first shown (it is polished just before).
        if (event->type() == QEvent::ChildAdded) restack();
        // At ChildAdded the child may still be in its constructor, so disabling waits for this
        // event.
        if (event->type() == QEvent::ChildPolished) {
            if (auto* widget = qobject_cast<QWidget*>(event->child()); widget && !widget->isWindow()) {
                conceal(widget);
                restack();
            }
        }
        return;
    }
    if (event->type() != QEvent::ChildAdded || m_restackQueued) return;
    // A child added by someone else (an alert layer) finds its place once it is complete.
    m_restackQueued = true;
    // Several children added in one pass of the event loop share this one restack.
    QTimer::singleShot(0, this, [this] {
        if (m_restackQueued) restack();
    });
}

void OverlayHost::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fillChildren();
}

void OverlayHost::fillChildren()
{
    for (QWidget* widget : stackedChildren()) {
        // A child without the property reads as false and keeps its own geometry.
        if (widget->property(kFillProperty).toBool()) widget->setGeometry(rect());
    }
}
