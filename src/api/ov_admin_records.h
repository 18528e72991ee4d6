#pragma once

#include "api/ov_server_config.h"
#include "base/ov_json.h"
#include "models/user_profile.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The paging figures of one page of the account list. Every number is truncated
// to an integer and a missing one counts as 0.
struct UserManagePagination {
    qint64 page = 0;
    qint64 total = 0;      // accounts in all
    qint64 totalPages = 0; // pages in all
    bool hasMore = false;  // more pages follow

    // Reads "page", "total", "total_pages" and "has_more". Throws an
    // OvJson::exception when a number is present but not a number, or
    // "has_more" is present but not a boolean.
    static UserManagePagination fromJson(const OvJson& object);

    bool operator==(const UserManagePagination&) const = default;
};

// One page of the account list.
struct UserManageResult {
    QList<UserProfile> users;
    UserManagePagination pagination;
};

// The account fields an administrator changes (manageUpdateUser). The new
// password is sent only when given.
struct OvManagedUserUpdate {
    qint64 targetUid = 0;
    QString username;
    std::optional<QString> newPassword;
    QString email;
    QString sign;
    QString introduction;
};

// A new account made by an administrator (manageCreateUser). Empty e-mail,
// signature and introduction are not sent.
struct OvManagedUserCreate {
    QString username;
    QString password;
    QString role = QStringLiteral("user"); // "user", "admin", ...
    QString email;
    QString sign;
    QString introduction;
};

// The editable server settings as the settings editor saves them
// (updateServerSettings). Each field has the meaning of the information
// document's key of the same name; all are sent on every save, the proxy count
// and the platform shared token only when given.
struct OvServerSettingsUpdate {
    QString serverName = QStringLiteral("Orvane");
    bool captcha = false;
    qint64 fileLastTime = 0;
    qint64 groupsLimit = 0;
    qint64 singleGroupMaxPeople = 0;
    qint64 maxFileSize = -1;
    qint64 maxMessageLength = 0;
    qint64 maxStickerPacksPerUser = 24;
    qint64 maxStickersPerPack = 24;
    qint64 dailyStickerPackCreationLimit = -1;
    qint64 maxStickerSize = -1;
    QString smtpHost;
    qint64 smtpPort = 0;
    bool smtpUseSsl = false;
    bool reverseProxyEnabled = false;
    std::optional<qint64> proxyCount;
    QStringList defaultJoinTargets;
    bool legacyAuthEnabled = false;
    qint64 jwtExpiresSeconds = 0;
    qint64 jwtRefreshExpiresSeconds = 0;
    qint64 jwtMaxPerUser = 0;
    qint64 minGroupNameLength = 1;
    qint64 maxGroupNameLength = 50;
    qint64 minUsernameLength = 4;
    qint64 minPasswordLength = 1;
    qint64 maxSignLength = 0;
    qint64 maxIntroductionLength = 0;
    qint64 maxPostContentLength = 0;
    qint64 maxAvatarSize = 0;
    qint64 userStorageQuota = 0;
    qint64 maxUserStorageQuota = 0;
    qint64 maxStickerStorageQuota = 0;
    QString fileDownloadMode;
    bool mediaFeatures = true;
    OvFeatureFlags features;
    bool allowRegister = true;
    QString externalAuthUrl;
    bool platformAuthEnabled = false;
    QString platformAuthIssuer;
    QString platformAuthAllowIps;
    // Absent: the stored token is kept; an empty text clears it.
    std::optional<QString> platformAuthSharedToken;

    // The request body: the keys in their fixed order, from "server_name" to
    // "platform_auth_shared_token".
    OvJson toJson() const;
};
