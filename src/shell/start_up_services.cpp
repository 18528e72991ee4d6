/*
 * Gives the plain window behaviour used when no desktop integration overrides it: size and centre
 * the window, show it, end the process.
 */
#include "shell/start_up_services.h"

#include "shell/app_foreground_service.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

QCoro::Task<void> StartUpServices::lockServiceInit()
{
    co_return;
}

void StartUpServices::waitUntilReadyToShow(QWidget* window, const WindowOptions& options, std::function<void()> ready)
{
    window->resize(options.size);
    if (options.center) {
        if (const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
            // On a free area of 1920 x 1080 at the origin, a 1280 x 800 window lands at (320,
            // 140).
            QRect frame(QPoint(), options.size);
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
    }
    // With the window as context, ready is dropped if the window is destroyed first.
    QTimer::singleShot(0, window, std::move(ready));
}

void StartUpServices::showWindow(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
    AppForegroundService::instance().setForeground(true);
}

void StartUpServices::exitProcess(int code)
{
    std::fflush(nullptr);
    std::exit(code);
}
