/*
 * Decides what closing, hiding and quitting mean for the main window, and keeps its geometry in
 * the settings. initialize stores the window and filters its events; afterWindowReady then builds
 * the tray icon and lets the filter take over close events. Tray clicks, menu items and the quit
 * key lead to showWindow, hideWindow and quit, which also record was_in_tray for startsHidden to
 * use at the next start. A quit, or a close that does not hide the window, ends in destroyWindow,
 * whose own close passes the filter because m_isQuitting is set.
 */
#include "shell/desktop_app_lifecycle_service.h"

#include "base/app_localizations.h"
#include "models/app_state.h"
#include "models/settings_service.h"
#include "platform/platform_services.h"
#include "platform/tray_icon.h"
#include "shell/lock_service.h"

#include <QAction>
#include <QCloseEvent>
#include <QIcon>
#include <QLocale>
#include <QLoggingCategory>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QWidget>

Q_LOGGING_CATEGORY(lcLifecycle, "DesktopAppLifecycleService")

namespace {

const QString kWasInTray = QStringLiteral("was_in_tray");

// The program's icon, drawn: a rounded square with a ring.
QIcon programIcon()
{
    QIcon icon;
    // All measures scale with the size: at 64 pixels the ring's box runs from 16 to 48 with a
    // 7.68-pixel pen, at 16 pixels from 4 to 12 with a 1.92-pixel pen.
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x3F, 0x51, 0xB5));
        p.drawRoundedRect(QRectF(0, 0, size, size), size * 0.22, size * 0.22);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, size * 0.12));
        p.drawEllipse(QRectF(size * 0.25, size * 0.25, size * 0.5, size * 0.5));
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

DesktopAppLifecycleService& DesktopAppLifecycleService::instance()
{
    // Never deleted, so the tray icon and menu are not torn down by static destruction after the
    // application object has gone.
    static DesktopAppLifecycleService* service = new DesktopAppLifecycleService();
    return *service;
}

// Both are defined here because the header only forward-declares TrayIcon and QMenu, and the
// unique_ptr members need the complete types to delete them.
DesktopAppLifecycleService::DesktopAppLifecycleService() = default;
DesktopAppLifecycleService::~DesktopAppLifecycleService() = default;

void DesktopAppLifecycleService::resetForTests(bool trayAvailable)
{
    if (m_window) m_window->removeEventFilter(this);
    m_window = nullptr;
    // The icon goes before the menu it was given.
    m_tray.reset();
    m_menu.reset();
    m_initialized = m_isQuitting = m_quitStarted = m_trayReady = m_intercepting = m_wasInTray = false;
    m_trayLocaleName.clear();
    m_trayAvailableOverride = trayAvailable ? 1 : 0;
    onForegroundChanged = nullptr;
    trayLocalizations = nullptr;
    // Without this, the next initialize would connect to AppState a second time.
    disconnect(&AppState::instance(), nullptr, this, nullptr);
}

bool DesktopAppLifecycleService::trayAvailable() const
{
    // -1 means no override, so the platform is asked; 0 and 1 are the answers set by
    // resetForTests.
    if (m_trayAvailableOverride >= 0) return m_trayAvailableOverride == 1;
    return PlatformServices::current().isTrayAvailable();
}

void DesktopAppLifecycleService::initialize(QWidget* window)
{
    if (m_initialized) return;
    m_initialized = true;
    m_window = window;
    if (window) {
        // Geometry is saved from here on, but closes still pass through until afterWindowReady
        // sets m_intercepting.
        window->installEventFilter(this);
        window->setProperty("orvaneManagesShowing", true); // the runner leaves the showing to us
        // The desktop's quit key, in every window of the program.
        if (!window->findChild<QShortcut*>(QStringLiteral("quitShortcut"), Qt::FindDirectChildrenOnly)) {
            // The lookup by name avoids a second shortcut when the same window is initialised
            // again after a reset; Qt treats two equal keys as ambiguous and would not emit
            // activated.
            auto* quitKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window);
            quitKey->setObjectName(QStringLiteral("quitShortcut"));
            quitKey->setContext(Qt::ApplicationShortcut);
            connect(quitKey, &QShortcut::activated, this, &DesktopAppLifecycleService::quit);
        }
    }
    m_wasInTray = SettingsService::instance().getValue<bool>(kWasInTray, false);
    connect(&AppState::instance(), &AppState::changed, this, &DesktopAppLifecycleService::_onAppStateChanged);
}

void DesktopAppLifecycleService::afterWindowReady()
{
    _setupTray();
    m_intercepting = true;
}

bool DesktopAppLifecycleService::startsHidden() const
{
    // Asks whether a tray exists rather than m_trayReady, so the answer does not depend on
    // afterWindowReady having run.
    return m_wasInTray && trayAvailable();
}

bool DesktopAppLifecycleService::isCloseToTrayEnabled() const
{
    return SettingsService::instance().getValue<bool>(QStringLiteral("closeToTray"), true);
}

// On a desktop without a tray m_trayReady stays false, and onWindowClose then quits instead of
// hiding.
void DesktopAppLifecycleService::_setupTray()
{
    if (m_trayReady) return;
    if (!trayAvailable()) {
        qCCritical(lcLifecycle) << "Failed to initialize system tray"
                                << "no system tray on this desktop";
        return;
    }
    m_tray = PlatformServices::current().createTrayIcon();
    m_tray->setIcon(programIcon());
    connect(m_tray.get(), &TrayIcon::activated, this, [this](TrayIcon::Activation activation) {
        // A click (or double click) on the icon shows the window; the context menu
        // opens by itself and leaves the window alone.
        if (activation == TrayIcon::Activation::click || activation == TrayIcon::Activation::doubleClick) showWindow();
    });
    // Tooltip and menu are in place before the icon appears.
    _applyTrayLabels();
    m_tray->show();
    m_trayReady = true;
}

static const AppLocalizations& defaultTrayLocalizations()
{
    return AppLocalizations::forLanguageSetting(
        SettingsService::instance().getValue<QString>(QStringLiteral("language"), QStringLiteral("system")),
        QLocale::system());
}

void DesktopAppLifecycleService::_applyTrayLabels()
{
    if (!m_tray) return;
    const AppLocalizations& l10n = trayLocalizations ? trayLocalizations() : defaultTrayLocalizations();
    // Remembered so that _onAppStateChanged can tell whether the language has changed.
    m_trayLocaleName = l10n.languageCode();
    m_tray->setToolTip(l10n.trayTooltip());

    auto menu = std::make_unique<QMenu>();
    auto add = [&](const char* key, const QString& text, void (DesktopAppLifecycleService::*action)()) {
        QAction* item = menu->addAction(text);
        // The object name stays the same in every language, unlike the text.
        item->setObjectName(QLatin1String(key));
        connect(item, &QAction::triggered, this, action);
    };
    add("show", l10n.trayShow(), &DesktopAppLifecycleService::showWindow);
    add("hide", l10n.trayHide(), &DesktopAppLifecycleService::hideWindow);
    QAction* lock = menu->addAction(l10n.trayLock());
    lock->setObjectName(QStringLiteral("lock"));
    connect(lock, &QAction::triggered, this, [] { LockService::instance().lock(); });
    menu->addSeparator();
    add("quit", l10n.trayQuit(), &DesktopAppLifecycleService::quit);
    // The tray gets the new menu first; the assignment below then deletes the old one, which the
    // tray no longer uses.
    m_tray->setContextMenu(menu.get());
    m_menu = std::move(menu);
}

// AppState reports changes of other kinds too, so the menu is rebuilt only when the language code
// differs from the one last applied.
void DesktopAppLifecycleService::_onAppStateChanged()
{
    if (!m_trayReady) return;
    const AppLocalizations& l10n = trayLocalizations ? trayLocalizations() : defaultTrayLocalizations();
    if (l10n.languageCode() != m_trayLocaleName) _applyTrayLabels();
}

void DesktopAppLifecycleService::setWasInTray(bool value)
{
    m_wasInTray = value;
    SettingsService::instance().setValue(kWasInTray, value);
}

void DesktopAppLifecycleService::showWindow()
{
    if (!m_window) {
        qCCritical(lcLifecycle) << "Failed to show window"
                                << "no window";
        return;
    }
    // Clears only the minimised bit, so a window that was maximised before it was minimised comes
    // back maximised.
    if (m_window->isMinimized())
        m_window->setWindowState((m_window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    if (onForegroundChanged) onForegroundChanged(true);
    setWasInTray(false);
}

void DesktopAppLifecycleService::hideWindow()
{
    if (!m_window) {
        qCCritical(lcLifecycle) << "Failed to hide window"
                                << "no window";
        return;
    }
    // Saved while the window is still on screen, since the event filter skips windows that are not
    // visible.
    _saveWindowState();
    m_window->hide();
    if (onForegroundChanged) onForegroundChanged(false);
    setWasInTray(true);
}

void DesktopAppLifecycleService::quit()
{
    // A separate flag from m_isQuitting, which onWindowClose and destroyWindow also set; this one
    // only stops a repeated quit.
    if (m_quitStarted) return;
    m_quitStarted = true;
    m_isQuitting = true;
    _saveWindowState();
    setWasInTray(false);
    destroyWindow();
}

void DesktopAppLifecycleService::onWindowClose()
{
    if (m_isQuitting) {
        destroyWindow();
        return;
    }
    _saveWindowState();
    // Hidden only where a tray can bring the window back; without one a close
    // quits, as it does with close-to-tray off.
    if (isCloseToTrayEnabled() && m_trayReady) {
        hideWindow();
        return;
    }
    m_isQuitting = true;
    setWasInTray(false);
    destroyWindow();
}

void DesktopAppLifecycleService::destroyWindow()
{
    // Must be set before the queued close arrives, or the filter would intercept that close as
    // well.
    m_isQuitting = true;
    if (!m_window) return;
    // The runner ends its loop when the main window is destroyed. The close runs on
    // the next turn: a close asked for from inside the window's own close event
    // would be dropped by the window's re-entrancy guard.
    m_window->setAttribute(Qt::WA_DeleteOnClose, true);
    QMetaObject::invokeMethod(
        m_window,
        [window = m_window] {
            if (window) window->close();
        },
        Qt::QueuedConnection);
}

void DesktopAppLifecycleService::_saveWindowState()
{
    // A minimised window keeps the geometry saved earlier.
    if (!m_window || m_window->isMinimized()) return;
    // The position as the start-up restores it (the frame's, by move()), the
    // size of the window's contents (by resize()); one write of the file.
    const QPoint position = m_window->pos();
    const QSize size = m_window->size();
    QList<QPair<QString, std::optional<OvJson>>> state;
    state.append({QStringLiteral("window_width"), OvJson(double(size.width()))});
    state.append({QStringLiteral("window_height"), OvJson(double(size.height()))});
    state.append({QStringLiteral("window_x"), OvJson(double(position.x()))});
    state.append({QStringLiteral("window_y"), OvJson(double(position.y()))});
    state.append({QStringLiteral("window_maximized"), OvJson(m_window->isMaximized())});
    if (!SettingsService::instance().setValues(state))
        qCCritical(lcLifecycle) << "Failed to save window state"
                                << "the preferences file could not be written";
}

void DesktopAppLifecycleService::restoreWindowState()
{
    if (!m_window) {
        qCDebug(lcLifecycle) << "Could not restore maximized window state: "
                             << "no window";
        return;
    }
    // Adds the maximised bit and leaves the other state bits alone; on a hidden window it takes
    // effect when the window is shown.
    if (SettingsService::instance().getValue<bool>(QStringLiteral("window_maximized"), false))
        m_window->setWindowState(m_window->windowState() | Qt::WindowMaximized);
}

bool DesktopAppLifecycleService::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Close:
        if (m_intercepting && !m_isQuitting) {
            // Ignoring the event tells Qt that the close was refused, so the window survives;
            // returning true keeps the event from the window's own handler.
            event->ignore();
            onWindowClose();
            return true;
        }
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowStateChange:
        // Moves and resizes made before the window is shown do not overwrite the stored geometry.
        if (m_window->isVisible()) _saveWindowState();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
