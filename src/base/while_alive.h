#pragma once

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

// How a widget (or any object with a lifetime of its own) waits for work:
//
//     const Profile profile = co_await whileAlive(this, service.loadProfile());
//     m_name->setText(profile.name); // runs only while `this` still exists
//
// The work runs to its end whatever happens to the context. If the context was
// destroyed meanwhile, the waiting coroutine does not continue: it ends at the
// co_await, its locals are destroyed and nothing after that line runs, and any
// coroutine awaiting it ends the same way. The end travels as a private type
// that does not derive from std::exception, so no `catch (const std::exception&)`
// of the waiting code runs for a dead object (a `catch (...)` would, which is why
// the checks refuse one in a widget). A failure of the work is rethrown as it is
// while the context lives. With the API's apiResultOf() the failure arrives as
// a value instead:
//
//     const ApiResult<Profile> result = co_await whileAlive(this, apiResultOf(api.users().profile(uid)));
//     if (!result.ok()) showError(localizeApiError(this, result.error()));
namespace while_alive_detail {

// Thrown into a coroutine whose context is gone; nothing catches it on purpose.
struct ContextGone final {
};

} // namespace while_alive_detail

template <typename T>
QCoro::Task<T> whileAlive(const QObject* context, QCoro::Task<T> work)
{
    const QPointer<const QObject> guard(context);
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        try {
            co_await std::move(work);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!guard) throw while_alive_detail::ContextGone{};
        if (failure) std::rethrow_exception(failure);
    } else {
        std::optional<T> value;
        try {
            T received = co_await std::move(work);
            value.emplace(std::move(received));
        } catch (...) {
            failure = std::current_exception();
        }
        if (!guard) throw while_alive_detail::ContextGone{};
        if (failure) std::rethrow_exception(failure);
        co_return std::move(*value);
    }
}
