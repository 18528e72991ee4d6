#pragma once

#include "base/ov_json.h"

#include <QList>
#include <QString>

#include <optional>

// How requests made for the signed-in user authenticate.
enum class OvAuthMode { jwt, legacy };

// The outcome of a sign-in or a token renewal. An immutable value.
struct OvLoginResult {
    OvAuthMode mode = OvAuthMode::legacy;
    std::optional<QString> token;
    std::optional<qint64> expiresAt;        // access-token expiry, epoch seconds
    std::optional<QString> refreshToken;    // non-empty when set
    std::optional<qint64> refreshExpiresAt; // "expires_at" + "refresh_expires_in"
    // null on success, else "authFailed", "tokenLimitReached", "pendingActivation",
    // "accountBanned", "externalNotLinked", "externalTokenInvalid", "userBanned",
    // "serverError", "networkError" or "insecureTransport" (a password that would
    // have gone over a plain-HTTP fallback to a server whose key is not pinned)
    std::optional<QString> error;
    bool legacyFallback = false;

    bool isJwtWithToken() const { return mode == OvAuthMode::jwt && token && !token->isEmpty(); }

    static OvLoginResult failure(const QString& code);
    // A token result from a JSON-object reply whose "token" is a non-empty text;
    // nullopt when it is not one. Throws std::runtime_error when "expires_at" or
    // "refresh_expires_in" is present and not a number, or the refresh time
    // they add up to leaves the 64-bit range.
    static std::optional<OvLoginResult> fromTokenReply(const OvJson& reply);
};

enum class RegisterResult { success, failed, captchaInvalid };

struct OvCaptchaInfo {
    QString pic;   // base64 picture, standard alphabet
    QString stamp; // the captcha's key, sent back as "captcha_stamp"
};

// One device that has signed in to the account.
struct OvDeviceInfo {
    QString deviceId;
    QString deviceName;
    QString label;
    qint64 platform = 0;
    qint64 lastSeenAt = 0; // epoch seconds

    // label, else deviceName, else deviceId.
    QString displayName() const;
    // Throws std::runtime_error when a present value has the wrong type.
    static OvDeviceInfo fromJson(const OvJson& json);
};

struct OvDeviceListResult {
    QList<OvDeviceInfo> devices;
};

// One active session (one issued token) of the account.
struct OvAuthTokenInfo {
    QString id;
    qint64 createdAt = 0;
    qint64 lastSeen = 0;
    QString ip;
    QString ua;
    bool isCurrent = false;
    QString deviceId;
    QString deviceName;
    QString label;
    qint64 platform = 0;

    // Throws std::runtime_error when a present value has the wrong type.
    static OvAuthTokenInfo fromJson(const OvJson& json);
};

struct OvTokenListResult {
    QList<OvAuthTokenInfo> sessions;
    qint64 maxPerUser = 0;
};

// What a token sign-in says about the device: "device_id", "device_name", "platform".
struct OvDeviceFields {
    QString deviceId;
    QString deviceName;
    qint64 platform = 0;
};
