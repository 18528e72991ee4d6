/*
 * Reduces the main window's events to one in-front flag. initialize() takes the first reading and
 * installs this object as the window's event filter; on a relevant event the filter reads the
 * window's state afresh, and setForeground() emits changed() only when the flag flips.
 */
#include "shell/app_foreground_service.h"

#include <QEvent>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAppForeground, "AppForegroundService")

AppForegroundService& AppForegroundService::instance()
{
    static AppForegroundService* const service = new AppForegroundService();
    return *service;
}

void AppForegroundService::setForeground(bool foreground)
{
    if (m_isForeground == foreground) return;
    m_isForeground = foreground;
    Q_EMIT changed();
}

void AppForegroundService::initialize(QWidget* window)
{
    if (m_initialized) return;
    // Set before the window is checked, so a call without a window uses up the one initialisation
    // and the flag keeps its current value.
    m_initialized = true;
    if (!window) {
        qCWarning(lcAppForeground).noquote() << "Failed to read initial window focus state: no window";
        return;
    }
    m_window = window;
    window->installEventFilter(this);
    const bool focused = window->isActiveWindow();
    const bool visible = window->isVisible();
    setForeground(focused && visible);
}

bool AppForegroundService::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ActivationChange:
    case QEvent::WindowStateChange:
    case QEvent::Hide:
    case QEvent::Show:
        // In front: focused, visible and not minimised.
        if (m_window->isActiveWindow() && m_window->isVisible() && !m_window->isMinimized())
            onWindowFocus();
        else
            onWindowBlur();
        break;
    default:
        break;
    }
    // The filter only watches: the base class returns false, so the event still reaches the
    // window.
    return QObject::eventFilter(watched, event);
}

void AppForegroundService::resetForTests()
{
    if (m_window) m_window->removeEventFilter(this);
    m_window = nullptr;
    m_initialized = false;
    m_isForeground = true;
}
