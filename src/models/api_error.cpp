/*
 * Turns a server reply, or a failure on the way, into a name, a message and a code. fromResponse
 * goes from the reply's text to a code, failure from a code to its fixed name, and the exception
 * wraps either result.
 */
#include "models/api_error.h"

#include "models/lenient_readers.h"

#include <optional>
#include <utility>

namespace {

// A value converted to text; nullopt when absent or null.
std::optional<QString> textOf(const OvJson& reply, const char* key)
{
    const OvJson* value = LenientReaders::jsonField(reply, key);
    if (!value || value->is_null()) return std::nullopt;
    return LenientReaders::jsonTextForm(*value);
}

} // namespace

ApiError ApiError::fromResponse(const OvJson& reply)
{
    const std::optional<QString> rawCode = textOf(reply, "error");
    const std::optional<QString> rawMessage = textOf(reply, "error_message");
    // "error_detail" is accepted and not kept.

    ApiError result;
    result.error = (rawCode && !rawCode->isEmpty()) ? *rawCode : QStringLiteral("UNKNOWN_ERROR");
    // With "E1" as the code and no message, both fields become "E1". With an empty code and no
    // message, the name is "UNKNOWN_ERROR" but the message stays empty, because the code was
    // present.
    if (rawMessage && !rawMessage->isEmpty())
        result.message = *rawMessage;
    else if (rawCode)
        result.message = *rawCode;
    else
        result.message = QStringLiteral("Unknown error");
    // The code still has its default here, so the name decides. Setting it lets callers compare
    // one code instead of two spellings.
    if (result.isTokenExpired()) result.code = ApiErrorCode::tokenExpired;
    return result;
}

ApiError ApiError::failure(ApiErrorCode code, const QString& message)
{
    ApiError result;
    result.error = codeName(code);
    result.message = message;
    result.code = code;
    return result;
}

// Two codes share "UNKNOWN_ERROR", so a name cannot be turned back into its code. Having no
// default label lets a compiler warn about a new code without a name.
QString ApiError::codeName(ApiErrorCode code)
{
    switch (code) {
    case ApiErrorCode::server:
        return QStringLiteral("UNKNOWN_ERROR");
    case ApiErrorCode::tokenExpired:
        return QStringLiteral("AUTH_TOKEN_EXPIRED");
    case ApiErrorCode::network:
        return QStringLiteral("NETWORK_ERROR");
    case ApiErrorCode::timeout:
        return QStringLiteral("TIMEOUT");
    case ApiErrorCode::refused:
        return QStringLiteral("REQUEST_REFUSED");
    case ApiErrorCode::insecureTransport:
        return QStringLiteral("INSECURE_TRANSPORT");
    case ApiErrorCode::crypto:
        return QStringLiteral("CRYPTO_ERROR");
    case ApiErrorCode::badReply:
        return QStringLiteral("BAD_REPLY");
    case ApiErrorCode::state:
        return QStringLiteral("REQUEST_FAILED");
    case ApiErrorCode::unknown:
        break;
    }
    return QStringLiteral("UNKNOWN_ERROR");
}

bool ApiError::isTokenExpired() const
{
    return code == ApiErrorCode::tokenExpired || error == QLatin1String("AUTH_TOKEN_EXPIRED") ||
           error == QLatin1String("token_expired");
}

QString ApiError::toString() const
{
    return error + QStringLiteral(": ") + message;
}

ApiErrorException::ApiErrorException(ApiError error) : m_error(std::move(error))
{
    // what() returns a pointer into this string, so the text is made once and lives as long as the
    // exception.
    m_what = toString().toStdString();
}

QString ApiErrorException::toString() const
{
    return QStringLiteral("ApiErrorException(") + m_error.toString() + QStringLiteral(")");
}
