#pragma once

#include "models/api_error.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <type_traits>
#include <utility>

// The one place where a failure thrown by a request becomes an ApiError:
// a server's error reply, a transport failure (time limit, network, refused),
// a password kept off a plain connection, an envelope that could not be read,
// a reply of the wrong shape, a request a wrapper reports as failed, anything
// else as unknown. The message is the failure's own description.
ApiError apiErrorFrom(std::exception_ptr failure);

// Runs `work` and gives its value, or the ApiError of what it threw. Only
// ordinary failures (those deriving from std::exception) become the error;
// anything else passes through untouched.
template <typename T>
QCoro::Task<ApiResult<T>> apiResultOf(QCoro::Task<T> work)
{
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(work);
            co_return ApiResult<void>();
        } else {
            T value = co_await std::move(work);
            co_return ApiResult<T>(std::move(value));
        }
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    co_return ApiResult<T>(apiErrorFrom(failure));
}
