#include "ui/wheel_guard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

// A value control whose wheel would fight the page it sits in.
bool isValueControl(const QWidget* widget)
{
    if (qobject_cast<const QScrollBar*>(widget)) return false;
    return qobject_cast<const QAbstractSlider*>(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget);
}

QAbstractScrollArea* scrolledPageOf(const QWidget* widget)
{
    for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) return area;
    return nullptr;
}

bool insideScrolledPage(const QWidget* widget)
{
    return scrolledPageOf(widget) != nullptr;
}

} // namespace

void WheelGuard::install()
{
    static WheelGuard* guard = nullptr;
    if (guard || !qApp) return;
    guard = new WheelGuard();
    guard->setParent(qApp);
    qApp->installEventFilter(guard);
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (!watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::Polish) {
        // A wheel turned over the control does not give it the focus either.
        if (isValueControl(widget) && insideScrolledPage(widget) &&
            (widget->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
            widget->setFocusPolicy(Qt::StrongFocus);
        return false;
    }
    if (event->type() != QEvent::Wheel) return false;
    // The wheel reaches the control's own parts (a spin box's line edit) first.
    QWidget* control = widget;
    if (!isValueControl(control) && widget->parentWidget() && isValueControl(widget->parentWidget()))
        control = widget->parentWidget();
    if (!isValueControl(control) || control->hasFocus() || control->isAncestorOf(QApplication::focusWidget()))
        return false;
    QAbstractScrollArea* page = scrolledPageOf(control);
    if (!page) return false;
    // The page scrolls instead, as if the control were not there.
    const auto* wheel = static_cast<QWheelEvent*>(event);
    QWidget* viewport = page->viewport();
    QWheelEvent scroll(viewport->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(), wheel->pixelDelta(),
                       wheel->angleDelta(), wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                       wheel->source());
    QCoreApplication::sendEvent(viewport, &scroll);
    return true;
}
