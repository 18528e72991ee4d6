#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

// A result that several coroutines can await: the first caller of an
// operation runs it and completes the result; later callers await the same
// value instead of starting a second attempt (single flight). Completing it a
// second time does nothing. Waiters resume on a later turn of the event loop,
// never inside complete().
template <typename T>
class SharedPending
{
public:
    SharedPending() : m_state(std::make_shared<State>()) {}

    bool isComplete() const { return m_state->value.has_value(); }

    // True when this call completed it.
    bool complete(T value)
    {
        if (m_state->value) return false;
        m_state->value = std::move(value);
        std::vector<std::coroutine_handle<>> waiters;
        waiters.swap(m_state->waiters);
        for (std::coroutine_handle<> waiter : waiters) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
        }
        return true;
    }

    bool operator==(const SharedPending& other) const { return m_state == other.m_state; }

    auto operator co_await() const
    {
        struct Awaiter {
            std::shared_ptr<typename SharedPending::State> state;
            bool await_ready() const noexcept { return state->value.has_value(); }
            void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
            T await_resume() const { return *state->value; }
        };
        return Awaiter{m_state};
    }

private:
    struct State {
        std::optional<T> value;
        std::vector<std::coroutine_handle<>> waiters;
    };
    std::shared_ptr<State> m_state;
};
