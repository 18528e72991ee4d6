/*
 * Connects a page with the overlay that lays it over a host: the overlay's back action leads to
 * closePage, which takes effect once.
 */
#include "ui/plain_overlay_page.h"

#include "ui/plain_page_overlay.h"

PlainOverlayPage::PlainOverlayPage(QWidget* parent) : QWidget(parent) {}

void PlainOverlayPage::coverHost(QWidget* host)
{
    // The callback holds a guarded pointer, so it does nothing once the page is destroyed.
    QPointer<PlainOverlayPage> guarded(this);
    m_overlay = PlainPageOverlay::install(this, host, [guarded] {
        if (guarded) guarded->closePage();
    });
}

void PlainOverlayPage::coverArea(QWidget* root, QWidget* area)
{
    QPointer<PlainOverlayPage> guarded(this);
    m_overlay = PlainPageOverlay::installOnLayer(this, root, area, [guarded] {
        if (guarded) guarded->closePage();
    });
}

void PlainOverlayPage::closePage()
{
    if (m_closed) return;
    // Set first, so that a call coming back from hide() or closed() returns at once.
    m_closed = true;
    if (m_overlay) m_overlay->release();
    hide();
    deleteLater();
    Q_EMIT closed();
}

bool PlainOverlayPage::popWith(const QVariant&)
{
    if (m_closed) return false;
    closePage();
    return true;
}
