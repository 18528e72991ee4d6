#pragma once

#include "base/ov_json.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

// What kind of failure an ApiError stands for.
enum class ApiErrorCode {
    server,            // the reply carried an error code; ApiError::error keeps the server's code
    tokenExpired,      // the reply said the sign-in token has expired
    network,           // the connection failed
    timeout,           // the time limit ran out before the reply came
    refused,           // the HTTP client refused the request (e.g. it was closed meanwhile)
    insecureTransport, // a password would have crossed a plain connection to an unpinned server
    crypto,            // the encrypted envelope could not be made or read
    badReply,          // the reply was not what the request expects (not JSON, a field of the wrong type)
    state,             // the request failed or was refused and the wrapper reports it as an error
    unknown,           // anything else
};

// The error part of a server reply (a code and a message), or a failure of the
// request on its way there and back.
struct ApiError {
    QString error;   // never empty; "UNKNOWN_ERROR" when the reply had none
    QString message; // possibly empty
    ApiErrorCode code = ApiErrorCode::server;

    // Built from "error", "error_message" and "error_detail"; never fails.
    static ApiError fromResponse(const OvJson& reply);
    // A failure that is not a server's reply: `error` is the code's own name
    // ("NETWORK_ERROR", "TIMEOUT", …) and the message describes what happened.
    static ApiError failure(ApiErrorCode code, const QString& message);
    // The code's own name, as failure() fills in `error`.
    static QString codeName(ApiErrorCode code);
    // "AUTH_TOKEN_EXPIRED" or "token_expired", exactly.
    bool isTokenExpired() const;
    // error + ": " + message
    QString toString() const;
};

class ApiErrorException : public std::exception
{
public:
    explicit ApiErrorException(ApiError error);
    const ApiError& error() const { return m_error; }
    // "ApiErrorException(" + the error's text form + ")"
    QString toString() const;
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    ApiError m_error;
    std::string m_what;
};

// The outcome of a request: its value, or the error that ended it. Read ok()
// first; value() and error() of the other side are programming errors.
template <typename T>
class ApiResult
{
    static_assert(!std::is_same_v<std::remove_cvref_t<T>, ApiError>, "an ApiResult of an ApiError is ambiguous");

public:
    ApiResult(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    ApiResult(ApiError error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    const T& value() const& { return std::get<0>(m_state); }
    T& value() & { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    const T& operator*() const& { return value(); }
    T& operator*() & { return value(); }
    const T* operator->() const { return &value(); }
    T* operator->() { return &value(); }
    // The value, or `fallback` when the request failed.
    T valueOr(T fallback) const& { return ok() ? value() : std::move(fallback); }
    const ApiError& error() const { return std::get<1>(m_state); }

private:
    std::variant<T, ApiError> m_state;
};

// The outcome of a request that gives no value.
template <>
class ApiResult<void>
{
public:
    ApiResult() = default;
    ApiResult(ApiError error) : m_error(std::move(error)) {}

    bool ok() const { return !m_error.has_value(); }
    const ApiError& error() const { return *m_error; }

private:
    std::optional<ApiError> m_error;
};
