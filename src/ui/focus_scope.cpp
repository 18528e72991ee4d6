#include "ui/focus_scope.h"

#include "ui/kit_navigation.h"

#include <QApplication>
#include <QEvent>
#include <QList>
#include <QTimer>
#include <QWidget>

namespace {

// The open scopes, the topmost last.
QList<FocusScope*>& openScopes()
{
    static QList<FocusScope*> scopes;
    return scopes;
}

bool canTakeFocus(const QWidget* widget)
{
    return widget && widget->isVisible() && widget->isEnabled();
}

bool within(const QWidget* widget, const QWidget* layer)
{
    return widget && layer && (widget == layer || layer->isAncestorOf(widget));
}

// Layers that stay above every other (snackbars, banners) may take a click
// without the layer beneath pulling the focus back.
bool onTopmostLayer(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w->property(KitNavigation::kTopmostProperty).toBool()) return true;
    return false;
}

} // namespace

FocusScope::FocusScope(QWidget* layer) : QObject(layer), m_layer(layer)
{
    layer->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &FocusScope::onFocusChanged);
    if (layer->isVisible()) enter();
}

FocusScope::~FocusScope()
{
    openScopes().removeAll(this);
    if (!m_active) return;
    m_active = false;
    // The layer is going away: its widgets can no longer take the focus back.
    const QPointer<QWidget> previous = m_previous;
    const QPointer<QWidget> fallback = m_fallback;
    QTimer::singleShot(0, qApp, [previous, fallback] {
        const QWidget* focused = QApplication::focusWidget();
        if (focused && focused != previous && !openScopes().isEmpty() && within(focused, openScopes().last()->m_layer))
            return;
        if (!giveFocus(previous, fallback) && !openScopes().isEmpty()) openScopes().last()->focusInside();
    });
}

bool FocusScope::giveFocus(QWidget* widget, QWidget* fallback)
{
    for (QWidget* candidate : {widget, fallback}) {
        if (!canTakeFocus(candidate)) continue;
        candidate->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return false;
}

void FocusScope::enter()
{
    if (m_active || !m_layer) return;
    m_active = true;
    QWidget* focused = QApplication::focusWidget();
    if (focused && !within(focused, m_layer)) m_previous = focused;
    openScopes().removeAll(this);
    openScopes().append(this);
    focusInside();
    // Widgets of the layer shown in the same turn may not be visible yet.
    QTimer::singleShot(0, this, [this] {
        if (m_active && openScopes().last() == this) focusInside();
    });
}

void FocusScope::focusInside()
{
    if (!m_layer || !m_layer->isVisible()) return;
    if (within(QApplication::focusWidget(), m_layer)) return;
    if (canTakeFocus(m_lastInside) && within(m_lastInside, m_layer))
        m_lastInside->setFocus(Qt::OtherFocusReason);
    else if (canTakeFocus(m_initial) && within(m_initial, m_layer))
        m_initial->setFocus(Qt::OtherFocusReason);
    else
        m_layer->setFocus(Qt::OtherFocusReason);
}

void FocusScope::leave()
{
    if (!m_active) return;
    m_active = false;
    const bool wasTop = !openScopes().isEmpty() && openScopes().last() == this;
    openScopes().removeAll(this);
    m_lastInside = nullptr;
    if (!wasTop) return; // a layer above still holds the focus
    if (!giveFocus(m_previous, m_fallback) && !openScopes().isEmpty()) openScopes().last()->focusInside();
}

bool FocusScope::eventFilter(QObject* watched, QEvent* event)
{
    // The window itself minimised or restored moves no focus between layers.
    if (watched == m_layer && !event->spontaneous()) {
        if (event->type() == QEvent::Show)
            enter();
        else if (event->type() == QEvent::Hide)
            leave();
    }
    return QObject::eventFilter(watched, event);
}

void FocusScope::onFocusChanged(QWidget*, QWidget* now)
{
    if (!m_active || !m_layer || openScopes().isEmpty() || openScopes().last() != this) return;
    if (within(now, m_layer)) {
        m_lastInside = now;
        return;
    }
    if (!m_keeps || !now || now->window() != m_layer->window() || QApplication::activePopupWidget()) return;
    if (onTopmostLayer(now)) return;
    // Focus wandered beneath the layer (a page under it took it): bring it back.
    QPointer<FocusScope> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_active && openScopes().last() == self) self->focusInside();
    });
}
