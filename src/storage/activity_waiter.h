#pragma once

#include <QList>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <memory>

class QTimer;

// Lets coroutines wait until something happens on an object (data arrived, a
// download ended). notify() wakes every coroutine waiting at that moment, once;
// they resume from the event loop, never inside the emitter's own signal.
// (A queued signal connection would resume a waiter once per emission, after it
// may already have gone.)
class ActivityWaiter : public QObject
{
    Q_OBJECT
public:
    explicit ActivityWaiter(QObject* parent = nullptr);
    ~ActivityWaiter() override;

    void notify();
    // Suspends until notify() or until the time runs out (a negative time: no
    // limit). True when woken by notify().
    QCoro::Task<bool> wait(std::chrono::milliseconds timeout);
    int waiting() const { return static_cast<int>(m_waiters.size()); }

private:
    struct Waiter;
    struct Awaiter;
    void wake(const std::shared_ptr<Waiter>& waiter, bool notified);

    QList<std::shared_ptr<Waiter>> m_waiters;
};
