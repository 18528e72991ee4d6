/*
 * Turns the server information document into an OvServerConfig. Each member goes through a small
 * reader that sets how forgiving it is: the strict ones throw OvServerConfigError on a wrong type,
 * the lenient ones treat it as absent. They mostly start from valueOf, so a null member behaves
 * like a missing one, and the struct's own initial values stand in where a default is needed.
 * Feature flags, setting specs and login providers have parsers of their own, which
 * OvServerConfig::fromJson calls. A single strict failure abandons the whole document.
 */
#include "api/ov_server_config.h"

#include <limits>
#include <string>

namespace {

// The value under key, or nullptr when it is absent or null (null counts as absent).
const OvJson* valueOf(const OvJson& object, const char* key)
{
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    // Points into the given object, so the result is valid only while that object lives and is
    // unchanged.
    return &*it;
}

// Being noreturn, it lets the strict readers go straight on to get the value: after the check the
// type is known to be right.
[[noreturn]] void wrongType(const std::string& key, const char* expected)
{
    throw OvServerConfigError("server information: \"" + key + "\" must be " + expected);
}

// Any value as text: a string as it is, anything else as its compact JSON text.
QString valueText(const OvJson& value)
{
    // A string is not dumped, because its JSON text would carry the quotes: "a" must stay a single
    // letter.
    return value.is_string() ? fromStd(value.get_ref<const std::string&>()) : dumpJson(value);
}

// A decimal integer with an optional sign; surrounding blanks are ignored.
std::optional<qint64> parseDecimal(const QString& text)
{
    const QString t = text.trimmed();
    qsizetype i = (t.startsWith(u'+') || t.startsWith(u'-')) ? 1 : 0;
    // Catches an empty text and a lone sign, which the digit loop would otherwise let through
    // without seeing a digit.
    if (i >= t.size()) return std::nullopt;
    // Stops at the first character that is no digit, so "1e3" and "12 34" are absent and not read
    // in part.
    for (; i < t.size(); ++i) {
        if (t[i] < u'0' || t[i] > u'9') return std::nullopt;
    }
    bool ok = false;
    const qint64 value = t.toLongLong(&ok, 10);
    // Only digits are left by now, so this failure means overflow: "9223372036854775808" is one
    // past the largest qint64 and counts as absent.
    if (!ok) return std::nullopt;
    return value;
}

// Optional integer: an integer as it is; anything else through its text; absent when that fails.
std::optional<qint64> optionalInt(const OvJson* value)
{
    if (!value) return std::nullopt;
    // Tested before is_number_integer, which is also true for unsigned values. Reading
    // 9223372036854775808 as qint64 there would give a negative number.
    if (value->is_number_unsigned()) {
        const auto u = value->get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) return static_cast<qint64>(u);
        return std::nullopt; // beyond the integer range: its text does not parse either
    }
    if (value->is_number_integer()) return value->get<qint64>();
    // Fractions, texts, booleans and containers land here: the text " 42 " gives 42, while true
    // becomes the word "true" and is absent.
    return parseDecimal(valueText(*value));
}

// Integer with a default: a fraction such as 3.5, a word or an absent value gives the default.
qint64 intValue(const OvJson& document, const char* key, qint64 defaultValue)
{
    // The default covers a failed conversion as well as a missing member, so a bad value never
    // throws: the text "8080" gives 8080, and "http" gives the default.
    return optionalInt(valueOf(document, key)).value_or(defaultValue);
}

// Boolish: a boolean; a number (true unless 0); or the texts true/1/yes and false/0/no
// in any case with blanks around them. Anything else is absent.
std::optional<bool> boolish(const OvJson* value)
{
    if (!value) return std::nullopt;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number_float()) return value->get<double>() != 0.0;
    if (value->is_number_unsigned()) return value->get<std::uint64_t>() != 0;
    if (value->is_number_integer()) return value->get<qint64>() != 0;
    if (value->is_string()) {
        const QString text = fromStd(value->get_ref<const std::string&>()).trimmed().toLower();
        // Texts follow a fixed word list and not the rule for numbers: the number 2 is true, but
        // the text "2" matches nothing and is absent.
        if (text == u"true" || text == u"1" || text == u"yes") return true;
        if (text == u"false" || text == u"0" || text == u"no") return false;
    }
    return std::nullopt;
}

// Non-empty text: a trimmed text; empty or not a text is absent.
std::optional<QString> nonEmptyText(const OvJson* value)
{
    if (!value || !value->is_string()) return std::nullopt;
    const QString text = fromStd(value->get_ref<const std::string&>()).trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// Absent and null give nullopt, so the caller's default can apply, but 1 or "true" throws. Members
// that may come in such forms are read with boolish instead.
std::optional<bool> strictOptionalBool(const OvJson& document, const char* key)
{
    const OvJson* value = valueOf(document, key);
    if (!value) return std::nullopt;
    if (!value->is_boolean()) wrongType(key, "a boolean");
    return value->get<bool>();
}

// key is what is looked up and name is what the error shows, so that a nested member can be
// reported with its path, such as settings_spec.type.
std::optional<QString> strictOptionalText(const OvJson& object, const char* key, const std::string& name)
{
    const OvJson* value = valueOf(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) wrongType(name, "a text");
    return fromStd(value->get_ref<const std::string&>());
}

// For a top-level member the path is the key itself.
std::optional<QString> strictOptionalText(const OvJson& document, const char* key)
{
    return strictOptionalText(document, key, key);
}

// Strict list, each element turned into text.
QStringList strictTextList(const OvJson& document, const char* key)
{
    QStringList out;
    const OvJson* value = valueOf(document, key);
    if (!value) return out;
    if (!value->is_array()) wrongType(key, "a list");
    // Only the list itself is strict; its elements can be of any type, so ["a", 5] gives the texts
    // a and 5.
    for (const auto& element : *value)
        out.append(valueText(element));
    return out;
}

// Lenient throughout: anything but an object gives an empty map. Only the outer value has had its
// null check, so a null inside the map is kept as the text of its JSON form and not dropped.
QMap<QString, QString> textMap(const OvJson* value)
{
    QMap<QString, QString> out;
    if (!value || !value->is_object()) return out;
    for (auto it = value->begin(); it != value->end(); ++it)
        out.insert(fromStd(it.key()), valueText(it.value()));
    return out;
}

// ICE list: objects with at least one URL; "username" and "credential" only when texts.
QList<OvJson> iceList(const OvJson* value)
{
    QList<OvJson> out;
    if (!value || !value->is_array()) return out;
    for (const auto& element : *value) {
        if (!element.is_object()) continue;
        // Both accepted forms end as an array, so readers of the result handle one shape:
        // "urls":"stun:a" becomes ["stun:a"].
        OvJson urls = OvJson::array();
        const auto u = element.find("urls");
        if (u != element.end()) {
            if (u->is_string()) {
                urls.push_back(*u);
            } else if (u->is_array()) {
                for (const auto& url : *u) {
                    if (url.is_string() && !url.get_ref<const std::string&>().empty()) urls.push_back(url);
                }
            }
        }
        if (urls.empty()) continue;
        // Built anew and not copied, so other members of the entry are left behind. An entry with
        // a non-text credential is kept, just without that credential.
        OvJson server = OvJson::object();
        server["urls"] = std::move(urls);
        for (const char* key : {"username", "credential"}) {
            const auto it = element.find(key);
            if (it != element.end() && it->is_string()) server[key] = *it;
        }
        out.append(std::move(server));
    }
    return out;
}

// A flag is off only for an explicit boolean false. A missing member, null, 0 and the text "false"
// all leave it on.
bool flagIn(const OvJson& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() || !it->is_boolean() || it->get<bool>();
}

} // namespace

// Five flags sit one level down under "chat" and four at the top. If "chat" is missing or no
// object, its five keep their initial values while the others are still read. A new flag has to be
// added here, in toJson and in copyWith.
OvFeatureFlags OvFeatureFlags::fromJson(const OvJson* features)
{
    OvFeatureFlags flags;
    if (!features || !features->is_object()) return flags;
    const auto chatIt = features->find("chat");
    if (chatIt != features->end() && chatIt->is_object()) {
        const OvJson& chat = *chatIt;
        flags.privateChat = flagIn(chat, "private_chat");
        flags.groupChat = flagIn(chat, "group_chat");
        flags.groupCreate = flagIn(chat, "group_create");
        flags.friendRequest = flagIn(chat, "friend_request");
        flags.readReceipt = flagIn(chat, "read_receipt");
    }
    flags.forum = flagIn(*features, "forum");
    flags.sticker = flagIn(*features, "sticker");
    flags.announcement = flagIn(*features, "announcement");
    flags.presence = flagIn(*features, "presence");
    return flags;
}

OvFeatureFlags OvFeatureFlags::fromJson(const std::optional<OvJson>& features)
{
    // The pointer refers into the argument and is used only during this call, so nothing of it is
    // kept.
    return fromJson(features ? &*features : nullptr);
}

// Writes the names and nesting that fromJson reads, so parsing the result gives the same flags
// again. All nine are written, including those that are on.
OvJson OvFeatureFlags::toJson() const
{
    OvJson chat = OvJson::object();
    chat["private_chat"] = privateChat;
    chat["group_chat"] = groupChat;
    chat["group_create"] = groupCreate;
    chat["friend_request"] = friendRequest;
    chat["read_receipt"] = readReceipt;
    OvJson out = OvJson::object();
    out["chat"] = std::move(chat);
    out["forum"] = forum;
    out["sticker"] = sticker;
    out["announcement"] = announcement;
    out["presence"] = presence;
    return out;
}

// Presence in changes decides, not the value: a given false overrides a true flag, while an unset
// member keeps the flag of this object.
OvFeatureFlags OvFeatureFlags::copyWith(const Changes& changes) const
{
    OvFeatureFlags out = *this;
    out.privateChat = changes.privateChat.value_or(privateChat);
    out.groupChat = changes.groupChat.value_or(groupChat);
    out.groupCreate = changes.groupCreate.value_or(groupCreate);
    out.friendRequest = changes.friendRequest.value_or(friendRequest);
    out.readReceipt = changes.readReceipt.value_or(readReceipt);
    out.forum = changes.forum.value_or(forum);
    out.sticker = changes.sticker.value_or(sticker);
    out.announcement = changes.announcement.value_or(announcement);
    out.presence = changes.presence.value_or(presence);
    return out;
}

// Checks several members but keeps only the key, which becomes an empty text when absent. Each
// member may be missing; only a wrong type throws.
OvSettingSpec OvSettingSpec::fromJson(const OvJson& object)
{
    if (!object.is_object()) throw OvServerConfigError("server information: a setting spec must be an object");
    OvSettingSpec spec;
    spec.key = strictOptionalText(object, "key", "settings_spec.key").value_or(QString());
    // Called for the type check alone: the text is not stored, but a number here throws with the
    // path settings_spec.type.
    strictOptionalText(object, "type", "settings_spec.type");
    strictOptionalText(object, "category", "settings_spec.category");
    for (const char* key : {"min", "max"}) {
        const OvJson* value = valueOf(object, key);
        if (value && !value->is_number()) wrongType(std::string("settings_spec.") + key, "a number");
    }
    const OvJson* options = valueOf(object, "options");
    if (options && !options->is_array()) wrongType("settings_spec.options", "a list");
    return spec;
}

QList<OvExternalAuthProvider> OvExternalAuthProvider::parseList(const OvJson& value)
{
    QList<OvExternalAuthProvider> out;
    if (!value.is_array()) return out;
    for (const auto& element : value) {
        if (!element.is_object()) continue;
        const auto id = jsonString(element, "id");
        // The id is what an entry can't do without, so entries lacking it are skipped and the rest
        // are still read. It is compared and kept untrimmed, unlike the name.
        if (!id || id->isEmpty()) continue;
        const QString name = jsonString(element, "name").value_or(QString()).trimmed();
        // A blank name falls back to the id: an entry with id "x1" and a name of two spaces is
        // listed as x1. Entries with the same id are all kept.
        out.append({*id, name.isEmpty() ? *id : name});
    }
    return out;
}

// An empty provider and "image" both answer false. The comparison is exact, including case.
bool OvServerConfig::isThirdPartyCaptcha() const
{
    return !captchaProvider.isEmpty() && captchaProvider != u"image";
}

OvServerConfig OvServerConfig::fromJson(const OvJson& d)
{
    if (!d.is_object()) throw OvServerConfigError("server information: the document is not a JSON object");
    // Starts with the struct's initial values. Each value_or(c.x) below reads such a value before
    // overwriting it, so the defaults live in one place and are not repeated here.
    OvServerConfig c;
    c.captcha = strictOptionalBool(d, "captcha").value_or(c.captcha);
    c.captchaProvider = strictOptionalText(d, "captcha_provider").value_or(c.captchaProvider);
    c.captchaSiteKey = strictOptionalText(d, "captcha_site_key").value_or(c.captchaSiteKey);
    c.emailActivate = strictOptionalBool(d, "email_activate").value_or(c.emailActivate);
    c.portApi = intValue(d, "port_api", c.portApi);
    c.portTcp = intValue(d, "port_tcp", c.portTcp);
    c.serverName = strictOptionalText(d, "server_name").value_or(c.serverName);
    // Passed on as an optional without a default, so that a server that did not state the value
    // can be told apart from one that sent 0.
    c.fileLastTime = optionalInt(valueOf(d, "file_last_time"));
    c.groupsLimit = optionalInt(valueOf(d, "groups_limit"));
    c.singleGroupMaxPeople = optionalInt(valueOf(d, "single_group_max_people"));
    c.maxFileSize = optionalInt(valueOf(d, "max_file_size"));
    c.maxMessageLength = optionalInt(valueOf(d, "max_message_length"));
    c.minSearchLength = intValue(d, "min_search_length", c.minSearchLength);
    c.minGroupNameLength = intValue(d, "min_group_name_length", c.minGroupNameLength);
    c.maxGroupNameLength = intValue(d, "max_group_name_length", c.maxGroupNameLength);
    c.verifyEmail = strictOptionalText(d, "verify_email");
    // Kept as raw JSON and not interpreted here; a value that is no object is ignored and leaves
    // the initial one.
    if (const OvJson* rateLimits = valueOf(d, "rate_limits"); rateLimits && rateLimits->is_object())
        c.rateLimits = *rateLimits;
    c.defaultAssetUrls = textMap(valueOf(d, "default_asset_urls"));
    c.minUsernameLength = intValue(d, "min_username_length", c.minUsernameLength);
    c.minPasswordLength = intValue(d, "min_password_length", c.minPasswordLength);
    c.maxStickerPacks = intValue(d, "max_sticker_packs_per_user", c.maxStickerPacks);
    c.maxStickersPerPack = intValue(d, "max_stickers_per_pack", c.maxStickersPerPack);
    c.dailyStickerPackLimit = intValue(d, "daily_sticker_pack_creation_limit", c.dailyStickerPackLimit);
    c.maxStickerSize = intValue(d, "max_sticker_size", c.maxStickerSize);
    c.smtpHost = strictOptionalText(d, "smtp_host");
    c.smtpPort = optionalInt(valueOf(d, "smtp_port"));
    c.smtpUseSsl = strictOptionalBool(d, "smtp_use_ssl");
    c.reverseProxyEnabled = strictOptionalBool(d, "reverse_proxy_enabled");
    c.proxyCount = optionalInt(valueOf(d, "proxy_count"));
    c.defaultJoinTargets = strictTextList(d, "default_join_targets");
    c.legacyAuthEnabled = strictOptionalBool(d, "legacy_auth_enabled");
    c.jwtExpiresSeconds = optionalInt(valueOf(d, "jwt_expires_seconds"));
    c.jwtRefreshExpiresSeconds = optionalInt(valueOf(d, "jwt_refresh_expires_seconds"));
    c.jwtMaxPerUser = optionalInt(valueOf(d, "jwt_max_per_user"));
    c.externalAuthUrl = nonEmptyText(valueOf(d, "external_auth_url"));
    // Read with boolish, so 1 or "yes" works here, whereas the same value for captcha above would
    // throw.
    c.allowRegister = boolish(valueOf(d, "allow_register")).value_or(c.allowRegister);
    c.platformAuthEnabled = boolish(valueOf(d, "platform_auth_enabled")).value_or(c.platformAuthEnabled);
    // An absent or null member leaves the initial list, while one that is present but no array
    // replaces it with an empty list.
    if (const OvJson* providers = valueOf(d, "external_auth_providers"))
        c.externalAuthProviders = OvExternalAuthProvider::parseList(*providers);
    // Absent and blank both end as an empty text here, while externalAuthUrl above stays nullopt
    // in those cases.
    c.platformAuthIssuer = nonEmptyText(valueOf(d, "platform_auth_issuer")).value_or(QString());
    c.platformAuthAllowIps = nonEmptyText(valueOf(d, "platform_auth_allow_ips")).value_or(QString());
    c.platformAuthSharedTokenSet =
        boolish(valueOf(d, "platform_auth_shared_token_set")).value_or(c.platformAuthSharedTokenSet);
    c.maxAvatarSize = optionalInt(valueOf(d, "max_avatar_size"));
    c.userStorageQuota = optionalInt(valueOf(d, "user_storage_quota"));
    c.maxUserStorageQuota = optionalInt(valueOf(d, "max_user_storage_quota"));
    c.maxStickerStorageQuota = optionalInt(valueOf(d, "max_sticker_storage_quota"));
    c.maxSignLength = optionalInt(valueOf(d, "max_sign_length"));
    c.maxIntroductionLength = optionalInt(valueOf(d, "max_introduction_length"));
    c.maxPostContentLength = optionalInt(valueOf(d, "max_post_content_length"));
    c.fileDownloadMode = strictOptionalText(d, "file_download_mode");
    c.mediaFeatures = strictOptionalBool(d, "media_features").value_or(c.mediaFeatures);
    c.iceServers = iceList(valueOf(d, "ice_servers"));
    const OvJson* features = valueOf(d, "features");
    // A "features" member of the wrong type is handled like a missing one and gives the initial
    // flags, without an error.
    c.features = OvFeatureFlags::fromJson(features && features->is_object() ? features : nullptr);
    if (const OvJson* specs = valueOf(d, "settings_spec")) {
        // Strictness varies by level: a value that is no list throws, an element that is no object
        // is skipped, and an object with a badly typed member throws again. So [5, {"key":"a"}]
        // gives one spec, but [{"key":1}] fails the whole document.
        if (!specs->is_array()) wrongType("settings_spec", "a list");
        for (const auto& element : *specs) {
            if (element.is_object()) c.settingsSpec.append(OvSettingSpec::fromJson(element));
        }
    }
    return c;
}
