#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

// A page without a route of its own, laid over a host widget (a routed page)
// at the host's size, or in the window's dialog layer over an area of the
// window. The page's way back is onBack: Esc (when no widget in the page took
// it), Alt+Left and the mouse's back button while the focus or the click is in
// the page reach it before the window's own way back.
class PlainPageOverlay : public QObject
{
    Q_OBJECT
public:
    // Parents page to host, fills host with it, shows it on top and focuses it.
    static PlainPageOverlay* install(QWidget* page, QWidget* host, std::function<void()> onBack);
    // Puts page into root's dialog layer (hidden under the pages while the
    // program is locked), keeps it over area (the whole of root when null),
    // shows it on top and focuses it.
    static PlainPageOverlay* installOnLayer(QWidget* page, QWidget* root, QWidget* area, std::function<void()> onBack);
    // Stops listening (the page closes).
    void release();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PlainPageOverlay(QWidget* page, QWidget* host, std::function<void()> onBack);
    void start();
    void place();
    bool inPage(const QObject* object) const;

    QPointer<QWidget> m_page;
    QPointer<QWidget> m_host; // the widget the page covers
    std::function<void()> m_onBack;
};
