#pragma once

#include "api/ov_account_records.h"
#include "api/ov_api_transport.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class OvDeviceFieldsSource;

// The API's account endpoints: sign-in, renewal and sign-out, registration and passwords, the captcha, and the
// account's sessions and devices; every request goes through the transport.
class OvAccountEndpoints
{
public:
    explicit OvAccountEndpoints(OvApiTransport& transport) : m_api(transport) {}

    // Sign-in, renewal and sign-out of the session. None of them throws: a failure is the value named beside each,
    // and is logged.

    // A refused sign-in is a failure result naming why: "authFailed", "tokenLimitReached", "pendingActivation",
    // "accountBanned", "serverError" (any other refusal, or a reply without a token), "insecureTransport" (a password
    // kept off a plain connection), "networkError" (no usable reply, or no device identity for a token sign-in).
    QCoro::Task<OvLoginResult> login(qint64 uid, QString password, bool legacy);
    // Null when the reply is no token or there is none.
    QCoro::Task<std::optional<OvLoginResult>> refreshToken(QString refreshToken);
    // The same renewal, telling a reply that was not a token (transportFailed
    // false, no result) from no usable reply at all (transportFailed true).
    struct RefreshTokenOutcome {
        std::optional<OvLoginResult> result;
        bool transportFailed = false;
    };
    QCoro::Task<RefreshTokenOutcome> _refreshTokenOutcome(QString refreshToken);
    // Null without a readable reply.
    QCoro::Task<std::optional<bool>> validateToken();
    QCoro::Task<void> logoutCurrentToken(QString token);
    // As login, with "externalNotLinked", "externalTokenInvalid" and "userBanned" for the server's refusals.
    QCoro::Task<OvLoginResult> loginWithExternalToken(QString externalToken);

    // Registration, activation and passwords ("register" is a C++ keyword). A failure gives RegisterResult::failed
    // (captchaInvalid for a refused captcha), false, or null, and is logged.
    QCoro::Task<RegisterResult> registerAccount(QString username, QString password, std::optional<QString> captchaCode,
                                                std::optional<QString> captchaStamp,
                                                std::optional<QString> captchaToken, QString email = {});
    QCoro::Task<bool> activateAccount(qint64 uid, qint64 activateCode);
    QCoro::Task<bool> forgotPassword(QString email);
    QCoro::Task<bool> resetPassword(QString email, qint64 activateCode, QString newPassword);
    QCoro::Task<bool> changePassword(qint64 uid, QString password, QString newPassword);
    QCoro::Task<std::optional<OvCaptchaInfo>> getCaptcha();

    // Sessions and devices of the account (token sessions only). Null when there is no reply, it is no JSON object,
    // or it cannot be read (logged); the actions give false when the reply's "success" is not true.
    QCoro::Task<std::optional<OvDeviceListResult>> listDevices(std::optional<qint64> targetUid = std::nullopt);
    QCoro::Task<std::optional<OvTokenListResult>> listSessions(std::optional<qint64> targetUid = std::nullopt);
    QCoro::Task<std::optional<bool>> revokeSession(QString sessionId, std::optional<qint64> targetUid = std::nullopt);
    QCoro::Task<std::optional<bool>> renameSession(QString sessionId, QString label);
    QCoro::Task<std::optional<bool>> revokeAllOtherSessions(std::optional<qint64> targetUid = std::nullopt);
    QCoro::Task<std::optional<bool>> revokeDevice(QString deviceId, std::optional<qint64> targetUid = std::nullopt);
    QCoro::Task<std::optional<bool>> updateDeviceLabel(QString deviceId, QString label);

    // Where a token sign-in reads its device fields; registered by the session
    // (the device identity lives above this folder). Without one, a token sign-in fails.
    static void setDeviceFieldsSource(OvDeviceFieldsSource* source);
    static OvDeviceFieldsSource* installedDeviceFieldsSource() { return deviceFieldsSource(); }

private:
    static OvDeviceFieldsSource*& deviceFieldsSource();
    QCoro::Task<std::optional<bool>> _accountAction(QString path, OvJson body, const char* operation);

    OvApiTransport& m_api;
};
