/*
 * Turns a caught exception into an ApiError by rethrowing it and letting the catch clauses pick
 * the ApiErrorCode from its type. A server's error reply keeps its own ApiError, while the other
 * kinds get a fresh one carrying the what() text. apiResultOf reaches this code after a co_await
 * has thrown.
 */
#include "api/api_error_from.h"

#include "api/ov_api_transport.h"
#include "api/ov_crypto.h"
#include "api/ov_http_client.h"
#include "api/ov_message_records.h"
#include "api/ov_server_config.h"
#include "base/ov_json.h"

namespace {

QString describe(const std::exception& failure)
{
    return QString::fromUtf8(failure.what());
}

ApiErrorCode transportCode(OvHttpError::Kind kind)
{
    switch (kind) {
    case OvHttpError::Kind::Timeout:
        return ApiErrorCode::timeout;
    case OvHttpError::Kind::Network:
        return ApiErrorCode::network;
    case OvHttpError::Kind::Client:
        return ApiErrorCode::refused;
    }
    // Reached only by a value outside the listed kinds; without a default label the compiler can
    // warn when a new kind has no case.
    return ApiErrorCode::unknown;
}

} // namespace

ApiError apiErrorFrom(std::exception_ptr failure)
{
    // std::rethrow_exception on a null pointer is undefined behaviour, so null must be answered
    // before the try.
    if (!failure) return ApiError::failure(ApiErrorCode::unknown, QStringLiteral("no failure was given"));
    // The first matching handler wins, so the specific types must stay above std::exception, which
    // would otherwise swallow them as unknown.
    try {
        std::rethrow_exception(failure);
    } catch (const ApiErrorException& e) {
        ApiError error = e.error();
        // Only the code is replaced in the copy; the server's other fields stay as they came.
        error.code = error.isTokenExpired() ? ApiErrorCode::tokenExpired : ApiErrorCode::server;
        return error;
    } catch (const OvHttpError& e) {
        return ApiError::failure(transportCode(e.kind()), describe(e));
    } catch (const OvInsecureTransportError& e) {
        return ApiError::failure(ApiErrorCode::insecureTransport, describe(e));
    } catch (const OvCryptoError& e) {
        return ApiError::failure(ApiErrorCode::crypto, describe(e));
    } catch (const OvServerConfigError& e) {
        return ApiError::failure(ApiErrorCode::badReply, describe(e));
    } catch (const OvJson::exception& e) {
        return ApiError::failure(ApiErrorCode::badReply, describe(e));
    } catch (const OvApiStateError& e) {
        return ApiError::failure(ApiErrorCode::state, describe(e));
    } catch (const std::exception& e) {
        return ApiError::failure(ApiErrorCode::unknown, describe(e));
    } catch (...) {
        return ApiError::failure(ApiErrorCode::unknown, QStringLiteral("a failure of an unknown kind"));
    }
}
