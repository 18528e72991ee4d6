#pragma once

#include <QLatin1String>
#include <QString>
#include <QtGlobal>

#include <optional>

// What the form accepts in each number field: the smallest value, and whether
// -1 (unlimited) is accepted too. No field has an upper bound.
struct ServerSettingLimit {
    const char* id;
    qint64 minimum;
    bool allowUnlimited;
};

// The 25 number fields in the order of the field registry.
inline constexpr ServerSettingLimit kServerSettingLimits[] = {
    {"maxMessageLength", 1, false},
    {"fileLastTime", 0, false},
    {"maxFileSize", 0, true},
    {"groupsLimit", 1, true},
    {"singleGroupMaxPeople", 1, true},
    {"maxStickerPacks", 1, true},
    {"maxStickersPerPack", 1, true},
    {"dailyStickerPackLimit", 1, true},
    {"maxStickerSize", 1, true},
    {"smtpPort", 1, false},
    {"proxyCount", 0, false},
    {"jwtExpiresSeconds", 60, false},
    {"jwtRefreshExpiresSeconds", 60, false},
    {"jwtMaxPerUser", 0, true},
    {"minGroupNameLength", 1, false},
    {"maxGroupNameLength", 1, false},
    {"minUsernameLength", 4, false},
    {"minPasswordLength", 1, false},
    {"maxSignLength", 1, true},
    {"maxIntroductionLength", 1, true},
    {"maxPostContentLength", 1, true},
    {"maxAvatarSize", 0, true},
    {"userStorageQuota", 0, true},
    {"maxUserStorageQuota", 0, true},
    {"maxStickerStorageQuota", 0, true},
};

// The limit of a number field; none for any other id.
inline std::optional<ServerSettingLimit> serverSettingLimit(const QString& id)
{
    for (const ServerSettingLimit& limit : kServerSettingLimits) {
        if (id == QLatin1String(limit.id)) return limit;
    }
    return std::nullopt;
}
