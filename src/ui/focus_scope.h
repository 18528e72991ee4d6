#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// The keyboard focus of one layer of the window: a page, a sheet, a dialog or
// the lock screen. When the layer is shown the focus moves into it (to its
// initial widget, else the layer itself) and remembers where it was; while it
// is the topmost open layer, focus that strays to a widget beneath it in the
// same window comes back; when it hides or goes away the focus returns to
// where it was before, or, when that widget is gone or hidden, to the fallback.
class FocusScope : public QObject
{
    Q_OBJECT
public:
    explicit FocusScope(QWidget* layer);
    ~FocusScope() override;

    // Where the focus goes when the layer opens (default: the layer itself).
    void setInitialFocus(QWidget* widget) { m_initial = widget; }
    // Where the focus goes back to when the widget focused before is gone.
    void setFallback(QWidget* widget) { m_fallback = widget; }
    // Whether focus that leaves for a widget beneath the layer is brought back
    // (modal layers); default true.
    void setKeepsFocus(bool keeps) { m_keeps = keeps; }

    // The layer opens: remembers the current focus and moves it in. Called on
    // its own when the layer is shown.
    void enter();
    // The layer closes: gives the focus back. Called on its own when the layer
    // is hidden or destroyed.
    void leave();
    bool isActive() const { return m_active; }
    QWidget* previousFocus() const { return m_previous; }

    // Gives the focus to widget when it can take it (alive, shown, enabled),
    // else to fallback under the same conditions; false when neither could.
    static bool giveFocus(QWidget* widget, QWidget* fallback = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onFocusChanged(QWidget* old, QWidget* now);
    void focusInside();

    QPointer<QWidget> m_layer;
    QPointer<QWidget> m_initial;
    QPointer<QWidget> m_fallback;
    QPointer<QWidget> m_previous;
    QPointer<QWidget> m_lastInside;
    bool m_keeps = true;
    bool m_active = false;
};
