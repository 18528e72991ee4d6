#pragma once

#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>

// A scheduled call; destroying the handle cancels it.
class SessionTimer
{
public:
    virtual ~SessionTimer() = default;
};

// The wall clock and one-shot timers of the session services. The system clock
// runs on QTimer; tests install a virtual clock whose time they advance, so
// schedules of minutes run without waiting.
class SessionClock
{
public:
    virtual ~SessionClock() = default;
    // The current time (UTC).
    virtual QDateTime now() const = 0;
    // Runs fire once after delay on the user-interface thread, unless the
    // returned handle is destroyed first. The callback may destroy its own handle.
    virtual std::unique_ptr<SessionTimer> startTimer(std::chrono::milliseconds delay, std::function<void()> fire) = 0;

    qint64 nowSeconds() const { return now().toSecsSinceEpoch(); }

    static SessionClock& system();
};
