#pragma once

#include <functional>

// Keeps one process of the program per user: a process that starts while
// another one runs asks it to bring its window to the front and ends; the
// first process listens for such requests for as long as it lives.
class SingleInstanceChannel
{
public:
    virtual ~SingleInstanceChannel() = default;

    // False when another instance acknowledged the request to show its window (the
    // caller ends the process with code 0); true when this process is the primary,
    // whether or not its listener could be started.
    virtual bool tryAcquireSingleInstance() = 0;
    virtual bool isListening() const = 0;
    // Closes the listener.
    virtual void dispose() = 0;

    // What to run when a show request arrives; set by the start-up to
    // DesktopAppLifecycleService::showWindow. A request before that is ignored.
    std::function<void()> onShowWindow;
};
