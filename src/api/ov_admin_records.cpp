/*
 * Converts between the server's JSON and the records of the administration endpoints. One
 * direction reads the paging figures that come with a page of accounts; the other writes the
 * settings editor's record as the body of a save. Reading fills gaps with zero values, while
 * writing leaves out just the two optional settings when they are unset.
 */
#include "api/ov_admin_records.h"

#include "models/record_readers.h"

UserManagePagination UserManagePagination::fromJson(const OvJson& object)
{
    UserManagePagination pagination;
    pagination.page = record_json::strictInt(object, "page").value_or(0);
    pagination.total = record_json::strictInt(object, "total").value_or(0);
    pagination.totalPages = record_json::strictInt(object, "total_pages").value_or(0);
    // Taken from the server's own key and not worked out from the pages:
    // {"page":1,"total_pages":3} without "has_more" gives false.
    pagination.hasMore = record_json::strictBool(object, "has_more").value_or(false);
    return pagination;
}

OvJson OvServerSettingsUpdate::toJson() const
{
    // Built as an array from the start, so an empty list is sent as [] and not as null.
    OvJson joinTargets = OvJson::array();
    for (const QString& target : defaultJoinTargets)
        joinTargets.push_back(toStd(target));

    OvJson body = OvJson::object();
    body["server_name"] = toStd(serverName);
    body["captcha"] = captcha;
    body["file_last_time"] = fileLastTime;
    body["groups_limit"] = groupsLimit;
    body["single_group_max_people"] = singleGroupMaxPeople;
    body["max_file_size"] = maxFileSize;
    body["max_message_length"] = maxMessageLength;
    body["max_sticker_packs_per_user"] = maxStickerPacksPerUser;
    body["max_stickers_per_pack"] = maxStickersPerPack;
    body["daily_sticker_pack_creation_limit"] = dailyStickerPackCreationLimit;
    body["max_sticker_size"] = maxStickerSize;
    body["smtp_host"] = toStd(smtpHost);
    body["smtp_port"] = smtpPort;
    body["smtp_use_ssl"] = smtpUseSsl;
    body["reverse_proxy_enabled"] = reverseProxyEnabled;
    // An unset count leaves the key out; a count of 0 is still sent.
    if (proxyCount) body["proxy_count"] = *proxyCount;
    // Moved to avoid a copy; joinTargets must not be read after this line.
    body["default_join_targets"] = std::move(joinTargets);
    body["legacy_auth_enabled"] = legacyAuthEnabled;
    body["jwt_expires_seconds"] = jwtExpiresSeconds;
    body["jwt_refresh_expires_seconds"] = jwtRefreshExpiresSeconds;
    body["jwt_max_per_user"] = jwtMaxPerUser;
    body["min_group_name_length"] = minGroupNameLength;
    body["max_group_name_length"] = maxGroupNameLength;
    body["min_username_length"] = minUsernameLength;
    body["min_password_length"] = minPasswordLength;
    body["max_sign_length"] = maxSignLength;
    body["max_introduction_length"] = maxIntroductionLength;
    body["max_post_content_length"] = maxPostContentLength;
    body["max_avatar_size"] = maxAvatarSize;
    body["user_storage_quota"] = userStorageQuota;
    body["max_user_storage_quota"] = maxUserStorageQuota;
    body["max_sticker_storage_quota"] = maxStickerStorageQuota;
    body["file_download_mode"] = toStd(fileDownloadMode);
    body["media_features"] = mediaFeatures;
    body["features"] = features.toJson();
    body["allow_register"] = allowRegister;
    body["external_auth_url"] = toStd(externalAuthUrl);
    body["platform_auth_enabled"] = platformAuthEnabled;
    body["platform_auth_issuer"] = toStd(platformAuthIssuer);
    body["platform_auth_allow_ips"] = toStd(platformAuthAllowIps);
    // Tests presence, not emptiness: an isEmpty check here would make it impossible to clear the
    // stored token.
    if (platformAuthSharedToken) body["platform_auth_shared_token"] = toStd(*platformAuthSharedToken);
    return body;
}
