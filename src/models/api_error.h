#pragma once

#include "base/ov_json.h"

#include <QString>

#include <exception>
#include <string>

// The error part of a server reply: a code and a message.
struct ApiError {
    QString error;   // never empty; "UNKNOWN_ERROR" when the reply had none
    QString message; // possibly empty

    // Built from "error", "error_message" and "error_detail"; never fails.
    static ApiError fromResponse(const OvJson& reply);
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
