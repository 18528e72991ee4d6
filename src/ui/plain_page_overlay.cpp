/*
 * Lays a page over a host widget and watches events to know when to move or close it. Both install
 * functions give the page its parent, create the overlay as a child of the page, so that it is
 * deleted with it, and call start, which places and shows the page. From then on eventFilter
 * follows the host's geometry and turns Esc, Alt+Left and the mouse's back button into the onBack
 * callback, until release ends the watching.
 */
#include "ui/plain_page_overlay.h"

#include "ui/kit_navigation.h"
#include "ui/overlay_host.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

PlainPageOverlay::PlainPageOverlay(QWidget* page, QWidget* host, std::function<void()> onBack)
    : QObject(page), m_page(page), m_host(host), m_onBack(std::move(onBack))
{}

PlainPageOverlay* PlainPageOverlay::install(QWidget* page, QWidget* host, std::function<void()> onBack)
{
    // Before start, because place() works out the position relative to the parent.
    page->setParent(host);
    auto* overlay = new PlainPageOverlay(page, host, std::move(onBack));
    overlay->start();
    page->raise();
    page->setFocus(Qt::OtherFocusReason);
    return overlay;
}

PlainPageOverlay* PlainPageOverlay::installOnLayer(QWidget* page, QWidget* root, QWidget* area,
                                                   std::function<void()> onBack)
{
    if (auto* host = qobject_cast<OverlayHost*>(root))
        host->addLayer(page, OverlayHost::Layer::modal, !area);
    else
        page->setParent(root);
    auto* overlay = new PlainPageOverlay(page, area ? area : root, std::move(onBack));
    overlay->start();
    KitNavigation::raiseLayer(page);
    page->setFocus(Qt::OtherFocusReason);
    return overlay;
}

void PlainPageOverlay::start()
{
    m_page->setAutoFillBackground(true);
    place();
    m_host->installEventFilter(this);
    m_page->installEventFilter(this);
    // Application filters installed later are asked first: ahead of the router.
    qApp->installEventFilter(this);
    m_page->show();
}

void PlainPageOverlay::place()
{
    QWidget* parent = m_page ? m_page->parentWidget() : nullptr;
    if (!m_host || !parent) return;
    // The area need not be the page's parent, so both are mapped to the window and subtracted: an
    // area at (80, 56) and a parent at (0, 40) put the page at (80, 16).
    const QPoint origin = m_host == parent ? QPoint(0, 0)
                                           : m_host->mapTo(m_host->window(), QPoint(0, 0)) -
                                                 parent->mapTo(parent->window(), QPoint(0, 0));
    m_page->setGeometry(QRect(origin, m_host->size()));
}

void PlainPageOverlay::release()
{
    qApp->removeEventFilter(this);
    if (m_host) m_host->removeEventFilter(this);
    if (m_page) m_page->removeEventFilter(this);
    // With no callback eventFilter returns at once.
    m_onBack = nullptr;
}

bool PlainPageOverlay::inPage(const QObject* object) const
{
    const auto* widget = qobject_cast<const QWidget*>(object);
    return widget && m_page && (widget == m_page || m_page->isAncestorOf(widget));
}

bool PlainPageOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_page || !m_onBack) return false;
    const QEvent::Type type = event->type();
    if (watched == m_host && (type == QEvent::Resize || type == QEvent::Move)) {
        // The page follows, and the host still handles the event itself.
        place();
        return false;
    }
    // Hidden, or disabled under the pages while the program is locked.
    if (!m_page->isVisible() || !m_page->isEnabled()) return false;
    // Esc inside the page is a key for the page, not a shortcut of the view
    // under it; as a key press it counts once it reaches the page unused.
    const bool escapeTarget = type == QEvent::ShortcutOverride ? inPage(watched) : watched == m_page;
    const auto isEscape = [](const QKeyEvent* key) {
        // The keypad flag is ignored, but Shift+Esc, for example, does not count.
        return key->key() == Qt::Key_Escape && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    };
    if (escapeTarget && (type == QEvent::ShortcutOverride || type == QEvent::KeyPress) &&
        isEscape(static_cast<QKeyEvent*>(event))) {
        // An accepted ShortcutOverride makes Qt deliver the key as an ordinary key press instead
        // of firing a shortcut. A child such as an open editor can then use Esc first; only an
        // unused one climbs to the page.
        event->accept();
        if (type == QEvent::KeyPress) {
            // Closing the page may call release, which clears m_onBack; the copy keeps the
            // function alive while it runs.
            const std::function<void()> onBack = m_onBack;
            onBack();
        }
        return true;
    }
    if (type == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        // The key press may be seen first on the native window object, which is no widget, so the
        // focus widget is asked as well. Unlike Esc, this is taken before the page's children get
        // it.
        if (key->key() == Qt::Key_Left && modifiers == Qt::AltModifier &&
            (inPage(watched) || inPage(QApplication::focusWidget()))) {
            const std::function<void()> onBack = m_onBack;
            onBack();
            return true;
        }
    } else if (type == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Presses outside the page are left to others, such as the router.
        if (mouse->button() == Qt::BackButton && inPage(watched)) {
            const std::function<void()> onBack = m_onBack;
            onBack();
            return true;
        }
    }
    return false;
}
