// The account family: sign-in, renewal and sign-out, registration and
// passwords, the captcha picture, and the account's sessions and devices.
#include "api/ov_account_endpoints.h"

#include "api/ov_device_fields_source.h"
#include "models/api_error.h"
#include "models/lenient_readers.h"

#include <QLoggingCategory>

namespace {

// The "error" entry of a reply object as text; *present tells whether it is there and not null.
std::optional<QString> errorCodeOf(const OvJson& reply, bool* present)
{
    const auto it = reply.find("error");
    *present = it != reply.end() && !it->is_null();
    // An "error" that is not a text, such as {"error": 5}, leaves *present true while the code is
    // nullopt. Callers therefore still treat the reply as a refusal, only one without a known
    // code.
    if (!*present || !it->is_string()) return std::nullopt;
    return fromStd(it->get_ref<const std::string&>());
}

// Passes each array element that is an object to read, in reply order, and skips the rest, so
// [{...}, 3, null] gives one entry. A missing or non-array value gives an empty list. An exception
// from read is not caught here, so one malformed object costs the caller the whole list.
template <typename T, typename Reader>
QList<T> readList(const OvJson& reply, const char* key, Reader read)
{
    QList<T> out;
    const auto it = reply.find(key);
    if (it == reply.end() || !it->is_array()) return out;
    for (const OvJson& element : *it) {
        if (element.is_object()) out.append(read(element));
    }
    return out;
}

// Throws rather than returning empty fields, so a token sign-in without a source stops before any
// request goes out. Both sign-in methods call it inside their try block, which turns the exception
// into "networkError".
OvDeviceFields deviceFields(OvDeviceFieldsSource* source)
{
    if (!source) throw std::runtime_error("no device identity available for a token sign-in");
    return source->deviceFields();
}

} // namespace

OvDeviceFieldsSource*& OvAccountEndpoints::deviceFieldsSource()
{
    static OvDeviceFieldsSource* source = nullptr;
    return source;
}

// Stores the bare pointer, shared by all instances, and deletes nothing, so whoever registers a
// source must keep it alive until another one, or null, takes its place. After null, token
// sign-ins fail, while legacy ones do not look at it.
void OvAccountEndpoints::setDeviceFieldsSource(OvDeviceFieldsSource* source)
{
    deviceFieldsSource() = source;
}

// --- sign-in and renewal ---------------------------------------------------------

QCoro::Task<OvLoginResult> OvAccountEndpoints::login(qint64 uid, QString password, bool legacy)
{
    // The kind of reply decides the outcome: a JSON object carries a token or a refusal code, and
    // any other text is read as a plain yes or no. Exceptions on the way, including those from
    // reading the device fields or the token's numbers, become failure results in the handlers
    // below.
    try {
        OvJson body = OvJson::object();
        if (!legacy) {
            const OvDeviceFields device = deviceFields(deviceFieldsSource());
            body["jwt"] = true;
            body["device_id"] = toStd(device.deviceId);
            body["device_name"] = toStd(device.deviceName);
            body["platform"] = device.platform;
        }
        OvSecretPostOptions options = OvSecretPostOptions::withoutToken();
        options.uid = uid;
        options.password = password;
        const QString text = co_await m_api._secretPostInternal(QStringLiteral("/auth/login"), body, options);

        const std::optional<OvJson> reply = OvApiTransport::parseJsonMap(text);
        // A yes without a token is a success in legacy mode. legacyFallback tells the two ways of
        // getting here apart: with legacy false it becomes true, because a token was asked for and
        // none was issued; with legacy true it stays false.
        if (!reply) {
            if (!OvApiTransport::parseBool(text)) co_return OvLoginResult::failure(QStringLiteral("authFailed"));
            OvLoginResult result;
            result.mode = OvAuthMode::legacy;
            result.legacyFallback = !legacy;
            co_return result;
        }
        bool hasError = false;
        const std::optional<QString> code = errorCodeOf(*reply, &hasError);
        if (!hasError) {
            // A reply with neither an error nor a usable token is "serverError". Numbers that
            // cannot be read, such as a text in "expires_at", make fromTokenReply throw instead,
            // and that ends as "networkError".
            if (auto token = OvLoginResult::fromTokenReply(*reply)) co_return *token;
            co_return OvLoginResult::failure(QStringLiteral("serverError"));
        }
        // The codes are compared exactly, in the spellings listed. An "error" that is not a text
        // becomes an empty code here, matches none of them and falls through to "serverError".
        const QString c = code.value_or(QString());
        if (c == u"auth_failed" || c == u"AUTH_FAILED" || c == u"AUTH_INVALID_PASSWORD")
            co_return OvLoginResult::failure(QStringLiteral("authFailed"));
        if (c == u"token_limit_reached" || c == u"AUTH_TOKEN_LIMIT_REACHED")
            co_return OvLoginResult::failure(QStringLiteral("tokenLimitReached"));
        if (c == u"pending_activation") co_return OvLoginResult::failure(QStringLiteral("pendingActivation"));
        if (c == u"account_banned") co_return OvLoginResult::failure(QStringLiteral("accountBanned"));
        co_return OvLoginResult::failure(QStringLiteral("serverError"));
    } catch (const OvInsecureTransportError& e) {
        // Handlers are tried in order, so this one stays ahead of the std::exception handler: a
        // refused transport keeps its own code and is logged as a warning.
        qCWarning(lcApi).noquote() << "OvApiClient.login refused:" << e.what();
        co_return OvLoginResult::failure(QStringLiteral("insecureTransport"));
    } catch (const std::exception& e) {
        qCCritical(lcApi).noquote() << "OvApiClient.login failed" << e.what();
        co_return OvLoginResult::failure(QStringLiteral("networkError"));
    }
}

QCoro::Task<OvAccountEndpoints::RefreshTokenOutcome> OvAccountEndpoints::_refreshTokenOutcome(QString refreshToken)
{
    // The two fields give three cases: a result is a renewed token; no result with transportFailed
    // false is an answer without one, such as a refusal or a text that is no JSON object;
    // transportFailed true is an exception. Callers that need the last two apart must use this
    // method, since refreshToken drops the flag.
    RefreshTokenOutcome outcome;
    try {
        OvJson body = OvJson::object();
        body["refresh_token"] = toStd(refreshToken);
        const QString text = co_await m_api._secretPostInternal(QStringLiteral("/auth/refresh"), body,
                                                                OvSecretPostOptions::withoutToken());
        const std::optional<OvJson> reply = OvApiTransport::parseJsonMap(text);
        if (reply) outcome.result = OvLoginResult::fromTokenReply(*reply);
    } catch (const std::exception& e) {
        qCCritical(lcApi).noquote() << "refreshToken failed" << e.what();
        // Keeps the rule that transportFailed never comes with a result. A token reply with
        // unreadable numbers also ends here, because fromTokenReply throws inside the try.
        outcome.result.reset();
        outcome.transportFailed = true;
    }
    co_return outcome;
}

QCoro::Task<std::optional<OvLoginResult>> OvAccountEndpoints::refreshToken(QString refreshToken)
{
    const RefreshTokenOutcome outcome = co_await _refreshTokenOutcome(refreshToken);
    co_return outcome.result;
}

QCoro::Task<std::optional<bool>> OvAccountEndpoints::validateToken()
{
    // Null means the token's state is unknown, so a caller must not take it for a rejection; false
    // means that a reply came and did not confirm the token.
    return OvApiTransport::attempt<std::optional<bool>>(
        QStringLiteral("validateToken"), std::nullopt, [=, this]() mutable -> QCoro::Task<std::optional<bool>> {
            const QString text = co_await m_api._secretPostInternal(QStringLiteral("/auth/validate"), OvJson::object());
            const std::optional<OvJson> reply = OvApiTransport::parseJsonMap(text);
            if (!reply) co_return std::nullopt;
            const auto it = reply->find("valid");
            // Only a JSON true counts: a missing "valid" and values such as 1 or "true" give
            // false, not null.
            co_return it != reply->end() && it->is_boolean() && it->get<bool>();
        });
}

QCoro::Task<void> OvAccountEndpoints::logoutCurrentToken(QString token)
{
    try {
        OvSecretPostOptions options;
        options.tokenOverride = token;
        // The reply is ignored and an exception is only logged, so the task ends normally either
        // way and the caller does not learn whether the server ended the session.
        co_await m_api._secretPostInternal(QStringLiteral("/auth/logout"), OvJson::object(), options);
    } catch (const std::exception& e) {
        qCCritical(lcApi).noquote() << "logoutCurrentToken failed" << e.what();
    }
}

QCoro::Task<OvLoginResult> OvAccountEndpoints::loginWithExternalToken(QString externalToken)
{
    // Follows the path of login with two differences: the external token in the body takes the
    // place of uid and password, and there is no legacy fallback, so a reply that is no JSON
    // object is a failure even if its text reads as yes.
    try {
        const OvDeviceFields device = deviceFields(deviceFieldsSource());
        OvJson body = OvJson::object();
        body["external_token"] = toStd(externalToken);
        body["device_id"] = toStd(device.deviceId);
        body["device_name"] = toStd(device.deviceName);
        body["platform"] = device.platform;
        const QString text = co_await m_api._secretPostInternal(QStringLiteral("/auth/external/login"), body,
                                                                OvSecretPostOptions::withoutToken());

        const std::optional<OvJson> reply = OvApiTransport::parseJsonMap(text);
        if (!reply) co_return OvLoginResult::failure(QStringLiteral("serverError"));
        bool hasError = false;
        const std::optional<QString> code = errorCodeOf(*reply, &hasError);
        if (!hasError) {
            if (auto token = OvLoginResult::fromTokenReply(*reply)) co_return *token;
            co_return OvLoginResult::failure(QStringLiteral("serverError"));
        }
        const QString c = code.value_or(QString());
        qCCritical(lcApi).noquote() << "external login rejected: " + c;
        if (c == u"external_not_linked" || c == u"EXTERNAL_NOT_LINKED")
            co_return OvLoginResult::failure(QStringLiteral("externalNotLinked"));
        if (c == u"external_token_invalid" || c == u"EXTERNAL_TOKEN_INVALID")
            co_return OvLoginResult::failure(QStringLiteral("externalTokenInvalid"));
        if (c == u"user_banned" || c == u"RESOURCE_USER_BANNED")
            co_return OvLoginResult::failure(QStringLiteral("userBanned"));
        co_return OvLoginResult::failure(QStringLiteral("serverError"));
    } catch (const OvInsecureTransportError& e) {
        qCWarning(lcApi).noquote() << "OvApiClient.loginWithExternalToken refused:" << e.what();
        co_return OvLoginResult::failure(QStringLiteral("insecureTransport"));
    } catch (const std::exception& e) {
        qCCritical(lcApi).noquote() << "OvApiClient.loginWithExternalToken failed" << e.what();
        co_return OvLoginResult::failure(QStringLiteral("networkError"));
    }
}

// --- registration and passwords ----------------------------------------------------

QCoro::Task<RegisterResult> OvAccountEndpoints::registerAccount(QString username, QString password,
                                                                std::optional<QString> captchaCode,
                                                                std::optional<QString> captchaStamp,
                                                                std::optional<QString> captchaToken, QString email)
{
    // This function is no coroutine, so its parameters are gone once it has returned the task, and
    // the lambda must hold copies; captured by reference, the strings could be dead when the body
    // resumes. The same goes for the other methods built on attempt. this is captured as a
    // pointer, so the object has to outlive the task.
    return OvApiTransport::attempt<RegisterResult>(
        QStringLiteral("register"), RegisterResult::failed, [=, this]() mutable -> QCoro::Task<RegisterResult> {
            OvJson body = OvJson::object();
            body["username"] = toStd(username);
            body["password"] = toStd(password);
            // email is a plain text, so empty stands for not given. The captcha fields are left
            // out only when unset: a code that is set but empty is still sent.
            if (!email.isEmpty()) body["email"] = toStd(email);
            if (captchaStamp) body["captcha_stamp"] = toStd(*captchaStamp);
            if (captchaCode) body["captcha_code"] = toStd(*captchaCode);
            if (captchaToken) body["captcha_token"] = toStd(*captchaToken);
            const QString text = co_await m_api._secretPostInternal(QStringLiteral("/auth/register"), body,
                                                                    OvSecretPostOptions::withoutToken());
            const std::optional<OvJson> reply = OvApiTransport::parseJsonMap(text);
            if (reply) {
                const auto it = reply->find("error");
                if (it != reply->end() && !it->is_null()) {
                    if (ApiError::fromResponse(*reply).error == u"CAPTCHA_INVALID")
                        co_return RegisterResult::captchaInvalid;
                    co_return RegisterResult::failed;
                }
            }
            // Reached by a reply that is no JSON object and by an object whose "error" is missing
            // or null; both are judged by the whole text, not by a field.
            co_return OvApiTransport::parseBool(text) ? RegisterResult::success : RegisterResult::failed;
        });
}

QCoro::Task<bool> OvAccountEndpoints::activateAccount(qint64 uid, qint64 activateCode)
{
    return OvApiTransport::attempt<bool>(
        QStringLiteral("activateAccount"), false, [=, this]() mutable -> QCoro::Task<bool> {
            OvJson body = OvJson::object();
            body["uid"] = uid;
            body["activate_code"] = activateCode;
            const QString text = co_await m_api._secretPostInternal(QStringLiteral("/auth/activate"), body,
                                                                    OvSecretPostOptions::withoutToken());
            co_return OvApiTransport::parseBool(text);
        });
}

QCoro::Task<bool> OvAccountEndpoints::forgotPassword(QString email)
{
    return OvApiTransport::attempt<bool>(
        QStringLiteral("forgotPassword"), false, [=, this]() mutable -> QCoro::Task<bool> {
            OvJson body = OvJson::object();
            body["email"] = toStd(email);
            const QString text = co_await m_api._secretPostInternal(QStringLiteral("/auth/forgot_password"), body,
                                                                    OvSecretPostOptions::withoutToken());
            co_return OvApiTransport::parseBool(text);
        });
}

QCoro::Task<bool> OvAccountEndpoints::resetPassword(QString email, qint64 activateCode, QString newPassword)
{
    return OvApiTransport::attempt<bool>(
        QStringLiteral("resetPassword"), false, [=, this]() mutable -> QCoro::Task<bool> {
            OvJson body = OvJson::object();
            body["email"] = toStd(email);
            body["activate_code"] = activateCode;
            body["new_pwd"] = toStd(newPassword);
            const QString text = co_await m_api._secretPostInternal(QStringLiteral("/auth/reset_password"), body,
                                                                    OvSecretPostOptions::withoutToken());
            co_return OvApiTransport::parseBool(text);
        });
}

// Unlike the methods built on attempt, this is itself a coroutine: its parameters live in its
// frame until the task is done, which holds only while they are taken by value.
QCoro::Task<bool> OvAccountEndpoints::changePassword(qint64 uid, QString password, QString newPassword)
{
    // The current password goes with the request in both modes: a token alone
    // must not be enough to take the account over.
    OvJson body = OvJson::object();
    body["password"] = toStd(password);
    body["new_pwd"] = toStd(newPassword);
    OvSecretPostOptions options;
    options.uid = uid;
    options.password = password;
    const std::optional<QString> text = co_await m_api.secretPost(QStringLiteral("/auth/change_pwd"), body, options);
    co_return OvApiTransport::parseBool(text);
}

QCoro::Task<std::optional<OvCaptchaInfo>> OvAccountEndpoints::getCaptcha()
{
    // Null has two sources: the quiet returns for a status other than 200, an empty object or a
    // missing picture, and the exception for a body that is no JSON object, which attempt logs and
    // turns into null.
    return OvApiTransport::attempt<std::optional<OvCaptchaInfo>>(
        QStringLiteral("getCaptcha"), std::nullopt, [=, this]() mutable -> QCoro::Task<std::optional<OvCaptchaInfo>> {
            const QString base = co_await m_api.getBaseUrl();
            const OvHttpReply reply = co_await m_api.getRequest(QUrl(base + QStringLiteral("/auth/captcha")));
            if (reply.statusCode != 200) co_return std::nullopt;
            const std::optional<OvJson> json = parseJson(reply.body);
            if (!json || !json->is_object()) throw std::runtime_error("captcha reply is not a JSON object");
            if (json->empty()) co_return std::nullopt;
            const auto pic = jsonString(*json, "pic");
            if (!pic) co_return std::nullopt;
            const auto stamp = json->find("stamp");
            OvCaptchaInfo info;
            info.pic = *pic;
            // A missing "stamp" gives the four letters null as text, so the field is not empty in
            // that case; a present value is turned into text by jsonTextForm.
            info.stamp = stamp == json->end() ? QStringLiteral("null") : LenientReaders::jsonTextForm(*stamp);
            co_return info;
        });
}

// --- sessions and devices ---------------------------------------------------------------

QCoro::Task<std::optional<OvDeviceListResult>> OvAccountEndpoints::listDevices(std::optional<qint64> targetUid)
{
    return OvApiTransport::attempt<std::optional<OvDeviceListResult>>(
        QStringLiteral("listDevices"), std::nullopt,
        [=, this]() mutable -> QCoro::Task<std::optional<OvDeviceListResult>> {
            OvJson body = OvJson::object();
            if (targetUid) body["target_uid"] = *targetUid;
            const auto text = co_await m_api.secretPost(QStringLiteral("/auth/devices/list"), body);
            const std::optional<OvJson> reply = OvApiTransport::parseJsonMap(text);
            if (!reply) co_return std::nullopt;
            OvDeviceListResult result;
            // OvDeviceInfo::fromJson throws on a field of the wrong type, so one such device makes
            // the whole answer null through attempt. A missing "devices" gives an empty list
            // instead.
            result.devices = readList<OvDeviceInfo>(*reply, "devices", &OvDeviceInfo::fromJson);
            co_return result;
        });
}

QCoro::Task<std::optional<OvTokenListResult>> OvAccountEndpoints::listSessions(std::optional<qint64> targetUid)
{
    return OvApiTransport::attempt<std::optional<OvTokenListResult>>(
        QStringLiteral("listSessions"), std::nullopt,
        [=, this]() mutable -> QCoro::Task<std::optional<OvTokenListResult>> {
            OvJson body = OvJson::object();
            if (targetUid) body["target_uid"] = *targetUid;
            const auto text = co_await m_api.secretPost(QStringLiteral("/auth/sessions/list"), body);
            const std::optional<OvJson> reply = OvApiTransport::parseJsonMap(text);
            if (!reply) co_return std::nullopt;
            OvTokenListResult result;
            const auto sessions = reply->find("sessions");
            // A "sessions" entry that is not null wins even when empty: {"sessions": [], "tokens":
            // [{...}]} gives no sessions. "tokens" is read only when "sessions" is missing or
            // null.
            const char* key = sessions != reply->end() && !sessions->is_null() ? "sessions" : "tokens";
            result.sessions = readList<OvAuthTokenInfo>(*reply, key, &OvAuthTokenInfo::fromJson);
            const auto max = reply->find("max_per_user");
            // A missing or null limit leaves maxPerUser at 0. One that cannot be read throws,
            // which discards the sessions already gathered and makes the whole answer null.
            if (max != reply->end() && !max->is_null()) {
                const std::optional<qint64> whole = LenientReaders::integerPartOf(*max);
                if (!whole) throw std::runtime_error("\"max_per_user\" is not a number in range");
                result.maxPerUser = *whole;
            }
            co_return result;
        });
}

QCoro::Task<std::optional<bool>> OvAccountEndpoints::_accountAction(QString path, OvJson body, const char* operation)
{
    // The session and device actions share this path; each builds its body and names its endpoint.
    // Null means an exception or no readable object, false an object that does not report success,
    // so {"success": false} gives false and a reply that is no JSON object gives null.
    try {
        const auto text = co_await m_api.secretPost(path, body);
        const std::optional<OvJson> reply = OvApiTransport::parseJsonMap(text);
        if (!reply) co_return std::nullopt;
        co_return OvApiTransport::isSuccessFlag(reply);
    } catch (const std::exception& e) {
        // operation is a bare pointer read after the await, so it must point to text that outlives
        // the task, as the string literals passed below do.
        qCCritical(lcApi).noquote() << operation << "failed" << e.what();
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<bool>> OvAccountEndpoints::revokeSession(QString sessionId, std::optional<qint64> targetUid)
{
    OvJson body = OvJson::object();
    body["session_id"] = toStd(sessionId);
    // An unset targetUid is left out of the body rather than sent as null, here and in the other
    // methods that take one.
    if (targetUid) body["target_uid"] = *targetUid;
    co_return co_await _accountAction(QStringLiteral("/auth/sessions/revoke"), body, "revokeSession");
}

QCoro::Task<std::optional<bool>> OvAccountEndpoints::renameSession(QString sessionId, QString label)
{
    OvJson body = OvJson::object();
    body["session_id"] = toStd(sessionId);
    body["label"] = toStd(label);
    co_return co_await _accountAction(QStringLiteral("/auth/sessions/rename"), body, "renameSession");
}

QCoro::Task<std::optional<bool>> OvAccountEndpoints::revokeAllOtherSessions(std::optional<qint64> targetUid)
{
    OvJson body = OvJson::object();
    if (targetUid) body["target_uid"] = *targetUid;
    co_return co_await _accountAction(QStringLiteral("/auth/sessions/revoke_all"), body, "revokeAllOtherSessions");
}

QCoro::Task<std::optional<bool>> OvAccountEndpoints::revokeDevice(QString deviceId, std::optional<qint64> targetUid)
{
    OvJson body = OvJson::object();
    body["device_id"] = toStd(deviceId);
    if (targetUid) body["target_uid"] = *targetUid;
    co_return co_await _accountAction(QStringLiteral("/auth/devices/revoke"), body, "revokeDevice");
}

QCoro::Task<std::optional<bool>> OvAccountEndpoints::updateDeviceLabel(QString deviceId, QString label)
{
    OvJson body = OvJson::object();
    body["device_id"] = toStd(deviceId);
    // The label is sent as given, even when empty. OvDeviceInfo::displayName treats an empty label
    // as none, so a device listed with one shows its device name.
    body["label"] = toStd(label);
    co_return co_await _accountAction(QStringLiteral("/auth/devices/update_label"), body, "updateDeviceLabel");
}
