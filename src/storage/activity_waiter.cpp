/*
 * Parks coroutines in m_waiters and resumes them through queued calls. wait() creates a shared
 * Waiter, and its Awaiter stores the handle and appends it to the list. notify() and the timeout
 * both end in wake(), where removal from the list decides which of the two counts. The winner's
 * flag is written before the resume is queued, and wait() returns that flag.
 */
#include "storage/activity_waiter.h"

#include <QTimer>

struct ActivityWaiter::Waiter {
    std::coroutine_handle<> handle;
    bool notified = false;
    QTimer* timer = nullptr;
};

struct ActivityWaiter::Awaiter {
    ActivityWaiter* owner;
    std::shared_ptr<Waiter> waiter;
    std::chrono::milliseconds timeout;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        waiter->handle = handle;
        owner->m_waiters.append(waiter);
        if (timeout.count() >= 0) {
            waiter->timer = new QTimer(owner);
            waiter->timer->setSingleShot(true);
            // Weak, so that the timer's connection does not keep the waiter alive.
            const std::weak_ptr<Waiter> weak = waiter;
            ActivityWaiter* self = owner;
            QObject::connect(waiter->timer, &QTimer::timeout, owner, [self, weak] {
                if (const auto strong = weak.lock()) self->wake(strong, false);
            });
            waiter->timer->start(timeout);
        }
    }
    void await_resume() const noexcept {}
};

ActivityWaiter::ActivityWaiter(QObject* parent) : QObject(parent) {}

ActivityWaiter::~ActivityWaiter() = default;

void ActivityWaiter::notify()
{
    // wake() removes entries from m_waiters, so the loop runs over a copy.
    const auto waiters = m_waiters;
    for (const auto& waiter : waiters)
        wake(waiter, true);
}

void ActivityWaiter::wake(const std::shared_ptr<Waiter>& waiter, bool notified)
{
    if (!m_waiters.removeOne(waiter)) return; // woken already
    if (waiter->timer) {
        waiter->timer->stop();
        // wake() may be running inside this timer's own timeout signal, so the timer must not be
        // deleted on the spot.
        waiter->timer->deleteLater();
        waiter->timer = nullptr;
    }
    waiter->notified = notified;
    const std::coroutine_handle<> handle = waiter->handle;
    QMetaObject::invokeMethod(
        this, [handle] { handle.resume(); }, Qt::QueuedConnection);
}

QCoro::Task<bool> ActivityWaiter::wait(std::chrono::milliseconds timeout)
{
    const auto waiter = std::make_shared<Waiter>();
    // A named awaiter: GCC 12 may destroy a temporary in a co_await expression twice.
    Awaiter awaiter{this, waiter, timeout};
    co_await awaiter;
    co_return waiter->notified;
}
