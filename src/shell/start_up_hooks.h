#pragma once

#include <QPoint>
#include <QSize>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QWidget;

// How the main window is to be prepared before it is first shown.
struct WindowOptions {
    QSize size;
    bool center = false;
    bool transparentBackground = true;
    bool titleBarHidden = true;
    bool skipTaskbar = false;
};

// The parts of the start-up that other parts of the program own (playback,
// keyboard host, single-instance guard, app lock, window manager, window and
// tray lifecycle). Each is filled by its owner before the start-up runs; an
// empty hook takes the plain behaviour written beside it.
struct StartUpHooks {
    static StartUpHooks& instance();

    // Media playback library set-up, once. Empty: nothing.
    std::function<void()> initPlayback;
    // The on-screen keyboard's language layouts. Empty: nothing.
    std::function<void()> registerKeyboardLayouts;
    // False when another instance runs and was asked to show itself. Empty: true.
    std::function<bool()> tryAcquireSingleInstance;
    // The callback the single-instance guard runs on a show request. Empty: dropped.
    std::function<void(std::function<void()>)> setOnShowWindow;
    // The app lock's start. Empty: nothing.
    std::function<QCoro::Task<void>()> lockServiceInit;
    // Window and tray listeners, reading "was_in_tray". Empty: nothing.
    std::function<void(QWidget* window)> desktopLifecycleInitialize;
    // Whether the window was left in the tray at the last exit (read by the above). Empty: false.
    std::function<bool()> wasInTray;
    // Applies the options, then runs ready once. Empty: size and centring applied
    // here, ready run on the next turn of the event loop.
    std::function<void(QWidget* window, const WindowOptions& options, std::function<void()> ready)>
        waitUntilReadyToShow;
    // Tray icon and menu, then close interception. Empty: nothing.
    std::function<void(QWidget* window)> afterWindowReady;
    // Maximises when "window_maximized" is true. Empty: nothing.
    std::function<void(QWidget* window)> restoreWindowState;
    // Shows and focuses the window. Empty: show, raise, activate.
    std::function<void(QWidget* window)> showWindow;
    // Ends the process (a second instance). Empty: std::exit.
    std::function<void(int code)> exitProcess;

    // Test-only: every hook empty.
    void resetForTests() { *this = StartUpHooks(); }
};
