#pragma once

#include <QPoint>
#include <QSize>

#include <qcoro/qcorotask.h>

#include <functional>

class QWidget;

// How the main window is to be prepared before it is first shown.
struct WindowOptions {
    QSize size;
    bool center = false;
    bool transparentBackground = true;
    bool titleBarHidden = true;
    bool skipTaskbar = false;
};

// The window parts of the start-up that the desktop layer owns: the
// single-instance guard, the app lock, the window manager and the window and
// tray lifecycle. The desktop integration registers them
// (StartUp::setServices); each default is the plain behaviour written beside it.
class StartUpServices
{
public:
    virtual ~StartUpServices() = default;

    // False when another instance runs and was asked to show itself. Default: true.
    virtual bool tryAcquireSingleInstance() { return true; }
    // The callback the single-instance guard runs on a show request. Default: dropped.
    virtual void setOnShowWindow(std::function<void()> show) { Q_UNUSED(show); }
    // The app lock's start. Default: nothing.
    virtual QCoro::Task<void> lockServiceInit();
    // Window and tray listeners, reading "was_in_tray". Default: nothing.
    virtual void desktopLifecycleInitialize(QWidget* window) { Q_UNUSED(window); }
    // Whether the window was left in the tray at the last exit (read by the above). Default: false.
    virtual bool wasInTray() { return false; }
    // Applies the options, then runs ready once. Default: size and centring
    // applied here, ready run on the next turn of the event loop.
    virtual void waitUntilReadyToShow(QWidget* window, const WindowOptions& options, std::function<void()> ready);
    // Tray icon and menu, then close interception. Default: nothing.
    virtual void afterWindowReady(QWidget* window) { Q_UNUSED(window); }
    // Maximises when "window_maximized" is true. Default: nothing.
    virtual void restoreWindowState(QWidget* window) { Q_UNUSED(window); }
    // Shows and focuses the window. Default: show, raise, activate, and the
    // app counts as in the foreground.
    virtual void showWindow(QWidget* window);
    // Ends the process (a second instance). Default: std::exit.
    virtual void exitProcess(int code);
};
