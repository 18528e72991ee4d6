/*
 * Builds a JSON object of server settings from fixed values, with portApi as its only input.
 * Limits, switches and lists sit at the top level, while the chat switches are nested two levels
 * down. Each call builds a fresh object, so a caller can change its result without affecting later
 * calls.
 */
#include "server_info.h"

namespace ovtest {

OvJson defaultServerInfo(int portApi)
{
    OvJson info = OvJson::object();
    info["captcha"] = false;
    info["captcha_provider"] = "image";
    info["captcha_site_key"] = "";
    info["email_activate"] = false;
    info["port_api"] = portApi;
    info["port_tcp"] = 21474;
    info["server_name"] = "Orvane Test Server";
    info["file_last_time"] = 30;
    info["groups_limit"] = 100;
    info["single_group_max_people"] = 500;
    info["max_file_size"] = 104857600;
    info["max_message_length"] = 4096;
    info["min_search_length"] = 2;
    info["min_group_name_length"] = 1;
    info["max_group_name_length"] = 50;
    // Empty containers keep the JSON kind of their field: an object here and for the asset URLs, a
    // list for the join targets and auth providers.
    info["rate_limits"] = OvJson::object();
    info["default_asset_urls"] = OvJson::object();
    info["min_username_length"] = 4;
    info["min_password_length"] = 1;
    info["max_sticker_packs_per_user"] = 24;
    info["max_stickers_per_pack"] = 24;
    info["daily_sticker_pack_creation_limit"] = -1;
    info["max_sticker_size"] = -1;
    info["default_join_targets"] = OvJson::array();
    info["legacy_auth_enabled"] = true;
    info["jwt_expires_seconds"] = 3600;
    // 2592000 seconds are 30 days of 86400, against one hour for jwt_expires_seconds.
    info["jwt_refresh_expires_seconds"] = 2592000;
    info["jwt_max_per_user"] = 10;
    info["allow_register"] = true;
    info["platform_auth_enabled"] = false;
    info["external_auth_providers"] = OvJson::array();
    info["platform_auth_shared_token_set"] = false;
    info["max_avatar_size"] = 5242880;
    info["user_storage_quota"] = 1073741824;
    // Ten times user_storage_quota and beyond the 32-bit range, so it has to be stored and read as
    // a 64-bit integer.
    info["max_user_storage_quota"] = 10737418240LL;
    info["max_sticker_storage_quota"] = 104857600;
    info["max_sign_length"] = 100;
    info["max_introduction_length"] = 500;
    info["max_post_content_length"] = 20000;
    info["media_features"] = true;
    // A STUN address on this machine (nothing answers there): calls through the
    // test server gather their candidates here and never ask a public server.
    info["ice_servers"] = OvJson::array({OvJson{{"urls", OvJson::array({"stun:127.0.0.1:3478"})}}});
    OvJson chat = OvJson::object();
    chat["private_chat"] = true;
    chat["group_chat"] = true;
    chat["group_create"] = true;
    chat["friend_request"] = true;
    chat["read_receipt"] = true;
    // The result nests as features.chat.private_chat, whereas forum, sticker, announcement and
    // presence are plain booleans beside chat.
    OvJson features = OvJson::object();
    features["chat"] = chat;
    features["forum"] = true;
    features["sticker"] = true;
    features["announcement"] = true;
    features["presence"] = true;
    info["features"] = features;
    info["settings_spec"] = OvJson::array();
    return info;
}

} // namespace ovtest
