#pragma once

#include "ui/poppable_layer.h"

#include <QPointer>
#include <QWidget>

class PlainPageOverlay;

// A page without a route of its own, laid over a host by a PlainPageOverlay.
// Its back control, Esc, Alt+Left, the mouse's back button and the kit's Back
// (KitNavigation::pop from inside it) close it; once closed it deletes itself.
class PlainOverlayPage : public QWidget, public PoppableLayer
{
    Q_OBJECT
public:
    bool isClosed() const { return m_closed; }
    // Closes the page once: the overlay stops listening, the page hides, is
    // deleted later and emits closed(). A page that does more on closing
    // overrides it and calls this one.
    virtual void closePage();
    // Closes the page; false when it is closed already.
    bool popWith(const QVariant& result) override;

Q_SIGNALS:
    void closed();

protected:
    explicit PlainOverlayPage(QWidget* parent = nullptr);

    // Lays the page over host at host's size (PlainPageOverlay::install).
    void coverHost(QWidget* host);
    // Lays the page in root's dialog layer over area (PlainPageOverlay::installOnLayer).
    void coverArea(QWidget* root, QWidget* area);
    // For a destructor: what its last steps wake sees the page closed.
    void markClosed() { m_closed = true; }

private:
    QPointer<PlainPageOverlay> m_overlay;
    bool m_closed = false;
};
