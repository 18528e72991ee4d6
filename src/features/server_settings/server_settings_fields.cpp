#include "features/server_settings/server_settings_fields.h"

#include "base/app_localizations.h"
#include "features/server_settings/server_settings_editor.h"
#include "features/server_settings/server_settings_limits.h"

#include <QSet>

namespace {

using Kind = ServerSettingKind;
using Section = ServerSettingsSection;
using L = AppLocalizations;

bool thirdPartyCaptchaChosen(const ServerSettingsEditor& editor)
{
    return editor.captchaProvider() != QLatin1String("image");
}

bool emailActivationOn(const ServerSettingsEditor& editor)
{
    return editor.switchValue(QStringLiteral("emailEnabled"));
}

bool reverseProxyOn(const ServerSettingsEditor& editor)
{
    return editor.switchValue(QStringLiteral("reverseProxyEnabled"));
}

bool settingsLoaded(const ServerSettingsEditor& editor)
{
    return editor.isLoaded();
}

// A short-hand for the table below; fields not named keep their defaults.
struct FieldSpec {
    const char* id;
    Section section;
    Kind kind;
    ServerSettingText label;
    ServerSettingText help;
    std::initializer_list<const char*> keywords;
    const char* icon;
    const char* specKey;
    const char* pairGroup = "";
    ServerSettingVisibility visibleWhen = nullptr;
};

ServerSettingField makeField(const FieldSpec& spec)
{
    ServerSettingField field;
    field.id = QString::fromLatin1(spec.id);
    field.section = spec.section;
    field.kind = spec.kind;
    field.label = spec.label;
    field.help = spec.help;
    for (const char* keyword : spec.keywords)
        field.keywords << QString::fromLatin1(keyword);
    field.pairGroup = QString::fromLatin1(spec.pairGroup);
    field.visibleWhen = spec.visibleWhen;
    field.specKey = QString::fromLatin1(spec.specKey);
    // Every key the spec filter knows is also the key the settings update sends.
    field.wireKey = field.specKey;
    field.icon = Symbols::Symbol{spec.icon};
    if (const std::optional<ServerSettingLimit> limit = serverSettingLimit(field.id)) {
        field.minimum = limit->minimum;
        field.allowUnlimited = limit->allowUnlimited;
    }
    return field;
}

QList<ServerSettingField> makeFieldTable()
{
    // clang-format off
    const FieldSpec specs[] = {
        {"serverName", Section::general, Kind::text, &L::serverSettingsServerName, nullptr, {"server", "name", "dns"}, "dns", "server_name"},
        {"captcha", Section::general, Kind::switchRow, &L::serverSettingsCaptcha, &L::serverSettingsCaptchaSubtitle, {"captcha", "verify"}, "", "captcha"},
        {"captchaProvider", Section::general, Kind::captchaProvider, &L::serverSettingsCaptchaProvider, &L::serverSettingsCaptchaProviderHelp, {"captcha", "provider", "turnstile", "hcaptcha", "recaptcha"}, "verified", ""},
        {"captchaSiteKey", Section::general, Kind::text, &L::serverSettingsCaptchaSiteKey, nullptr, {"captcha", "site key"}, "key", "", "captchaKeys", &thirdPartyCaptchaChosen},
        {"captchaSecret", Section::general, Kind::secretText, &L::serverSettingsCaptchaSecret, &L::serverSettingsCaptchaSecretHelp, {"captcha", "secret"}, "lock", "", "captchaKeys", &thirdPartyCaptchaChosen},
        {"maxMessageLength", Section::messages, Kind::integer, &L::serverSettingsMaxMessageLength, &L::serverSettingsMaxMessageLengthHelp, {"message", "length"}, "chat", "max_message_length", ""},
        {"fileLastTime", Section::files, Kind::integer, &L::serverSettingsFileLastTime, &L::serverSettingsFileLastTimeHelp, {"file", "retention", "time"}, "schedule", "file_last_time", ""},
        {"maxFileSize", Section::files, Kind::unlimited, &L::serverSettingsMaxFileSize, nullptr, {"file", "size"}, "folder_open", "max_file_size", ""},
        {"fileDownloadMode", Section::files, Kind::fileDownloadMode, &L::serverSettingsFileDownloadMode, &L::serverSettingsFileDownloadModeHelp, {"download", "proxy", "redirect"}, "", "file_download_mode"},
        {"mediaFeatures", Section::files, Kind::switchRow, &L::serverSettingsMediaFeatures, &L::serverSettingsMediaFeaturesSubtitle, {"media", "thumbnail"}, "", "media_features"},
        {"groupsLimit", Section::groups, Kind::unlimited, &L::serverSettingsGroupsLimit, nullptr, {"group", "limit"}, "groups", "groups_limit", "groupLimits"},
        {"singleGroupMaxPeople", Section::groups, Kind::unlimited, &L::serverSettingsSingleGroupMaxPeople, nullptr, {"group", "members", "people"}, "group", "single_group_max_people", "groupLimits"},
        {"defaultJoinTargets", Section::groups, Kind::text, &L::serverSettingsDefaultJoinTargets, &L::serverSettingsDefaultJoinTargetsHelp, {"join", "friend", "default"}, "person_add", ""},
        {"maxStickerPacks", Section::stickers, Kind::unlimited, &L::serverSettingsMaxStickerPacks, nullptr, {"sticker", "pack"}, "photo_library", "max_sticker_packs_per_user", "stickerPackLimits"},
        {"maxStickersPerPack", Section::stickers, Kind::unlimited, &L::serverSettingsMaxStickersPerPack, nullptr, {"sticker", "pack"}, "sentiment_satisfied", "max_stickers_per_pack", "stickerPackLimits"},
        {"dailyStickerPackLimit", Section::stickers, Kind::unlimited, &L::serverSettingsDailyStickerPackLimit, nullptr, {"sticker", "daily"}, "today", "daily_sticker_pack_creation_limit", ""},
        {"maxStickerSize", Section::stickers, Kind::unlimited, &L::serverSettingsMaxStickerSize, nullptr, {"sticker", "size"}, "storage", "max_sticker_size", ""},
        {"emailEnabled", Section::email, Kind::switchRow, &L::serverSettingsEmailEnabled, &L::serverSettingsEmailEnabledSubtitle, {"email", "activation"}, "", ""},
        {"smtpHost", Section::email, Kind::text, &L::serverSettingsSmtpHost, &L::serverSettingsSmtpHostHelp, {"smtp", "email", "host"}, "dns", "smtp_host", "smtpServer", &emailActivationOn},
        {"smtpPort", Section::email, Kind::integer, &L::serverSettingsSmtpPort, &L::serverSettingsSmtpSslNote, {"smtp", "port"}, "settings_ethernet", "smtp_port", "smtpServer", &emailActivationOn},
        {"smtpUseSsl", Section::email, Kind::switchRow, &L::serverSettingsSmtpUseSsl, &L::serverSettingsSmtpSslNote, {"smtp", "ssl", "tls"}, "", "smtp_use_ssl", "", &emailActivationOn},
        {"verifyEmail", Section::email, Kind::text, &L::serverSettingsVerifyEmail, nullptr, {"email", "from"}, "alternate_email", "", "emailCreds", &emailActivationOn},
        {"emailPassword", Section::email, Kind::secretText, &L::serverSettingsEmailPassword, nullptr, {"email", "password"}, "lock", "", "emailCreds", &emailActivationOn},
        {"reverseProxyEnabled", Section::proxy, Kind::switchRow, &L::serverSettingsReverseProxyEnabled, &L::serverSettingsSectionProxyDescription, {"proxy", "nginx"}, "", "reverse_proxy_enabled"},
        {"proxyCount", Section::proxy, Kind::integer, &L::serverSettingsProxyCount, nullptr, {"proxy", "count", "layer"}, "hub", "proxy_count", "", &reverseProxyOn},
        {"legacyAuthEnabled", Section::auth, Kind::switchRow, &L::serverSettingsLegacyAuthEnabled, &L::serverSettingsLegacyAuthEnabledSubtitle, {"legacy", "auth", "uid", "password"}, "", "legacy_auth_enabled"},
        {"jwtExpiresSeconds", Section::auth, Kind::integer, &L::serverSettingsJwtExpiresSeconds, &L::serverSettingsJwtExpiryHelp, {"jwt", "token", "expire"}, "timer", "jwt_expires_seconds", "jwtExpiry"},
        {"jwtRefreshExpiresSeconds", Section::auth, Kind::integer, &L::serverSettingsJwtRefreshExpiresSeconds, &L::serverSettingsJwtExpiryHelp, {"jwt", "refresh"}, "autorenew", "jwt_refresh_expires_seconds", "jwtExpiry"},
        {"jwtMaxPerUser", Section::auth, Kind::unlimited, &L::serverSettingsJwtMaxPerUser, nullptr, {"jwt", "token", "device"}, "devices", "jwt_max_per_user", ""},
        {"allowRegister", Section::auth, Kind::switchRow, &L::serverSettingsAllowRegister, &L::serverSettingsAllowRegisterSubtitle, {"register", "signup", "allow"}, "", "allow_register"},
        {"externalAuthUrl", Section::auth, Kind::text, &L::serverSettingsExternalAuthUrl, &L::serverSettingsExternalAuthUrlHelp, {"external", "auth", "platform", "url", "oidc"}, "hub", "external_auth_url"},
        {"platformAuthEnabled", Section::auth, Kind::switchRow, &L::serverSettingsPlatformAuthEnabled, &L::serverSettingsPlatformAuthNote, {"platform", "auth", "endpoint", "bind"}, "", "platform_auth_enabled"},
        {"platformAuthIssuer", Section::auth, Kind::text, &L::serverSettingsPlatformAuthIssuer, &L::serverSettingsPlatformAuthIssuerHelp, {"platform", "issuer", "iss"}, "badge", "platform_auth_issuer"},
        {"platformAuthAllowIps", Section::auth, Kind::text, &L::serverSettingsPlatformAuthAllowIps, &L::serverSettingsPlatformAuthNote, {"platform", "ip", "allowlist", "cidr"}, "shield", "platform_auth_allow_ips"},
        {"platformAuthSharedToken", Section::auth, Kind::sharedToken, &L::serverSettingsPlatformAuthSharedToken, nullptr, {"platform", "token", "shared", "secret"}, "key", "platform_auth_shared_token"},
        {"rateLimits", Section::rateLimits, Kind::text, &L::serverSettingsRateLimits, &L::serverSettingsRateLimitsHelp, {"rate", "limit", "json"}, "speed", ""},
        {"minGroupNameLength", Section::limits, Kind::integer, &L::serverSettingsMinGroupNameLength, nullptr, {"group", "name", "min"}, "group", "min_group_name_length", "groupNameLengths"},
        {"maxGroupNameLength", Section::limits, Kind::integer, &L::serverSettingsMaxGroupNameLength, nullptr, {"group", "name", "max"}, "group", "max_group_name_length", "groupNameLengths"},
        {"minUsernameLength", Section::limits, Kind::integer, &L::serverSettingsMinUsernameLength, nullptr, {"username", "min"}, "person", "min_username_length", "credentialLengths"},
        {"minPasswordLength", Section::limits, Kind::integer, &L::serverSettingsMinPasswordLength, nullptr, {"password", "min"}, "lock", "min_password_length", "credentialLengths"},
        {"maxSignLength", Section::limits, Kind::unlimited, &L::serverSettingsMaxSignLength, nullptr, {"sign", "signature"}, "short_text", "max_sign_length", ""},
        {"maxIntroductionLength", Section::limits, Kind::unlimited, &L::serverSettingsMaxIntroductionLength, nullptr, {"introduction", "bio"}, "notes", "max_introduction_length", ""},
        {"maxPostContentLength", Section::limits, Kind::unlimited, &L::serverSettingsMaxPostContentLength, nullptr, {"post", "content"}, "article", "max_post_content_length", ""},
        {"maxAvatarSize", Section::limits, Kind::unlimited, &L::serverSettingsMaxAvatarSize, nullptr, {"avatar"}, "account_circle", "max_avatar_size", ""},
        {"userStorageQuota", Section::limits, Kind::unlimited, &L::serverSettingsUserStorageQuota, nullptr, {"storage", "quota"}, "cloud", "user_storage_quota", "storageQuota"},
        {"maxUserStorageQuota", Section::limits, Kind::unlimited, &L::serverSettingsMaxUserStorageQuota, nullptr, {"storage", "upload", "quota"}, "storage", "max_user_storage_quota", "storageQuota"},
        {"maxStickerStorageQuota", Section::limits, Kind::unlimited, &L::serverSettingsMaxStickerStorageQuota, nullptr, {"sticker", "storage", "quota"}, "sentiment_satisfied", "max_sticker_storage_quota", ""},
        {"featurePrivateChat", Section::features, Kind::switchRow, &L::serverSettingsFeaturePrivateChat, &L::serverSettingsFeaturePrivateChatSubtitle, {"feature", "private", "chat", "dm"}, "", "features"},
        {"featureGroupChat", Section::features, Kind::switchRow, &L::serverSettingsFeatureGroupChat, &L::serverSettingsFeatureGroupChatSubtitle, {"feature", "group", "chat"}, "", "features"},
        {"featureGroupCreate", Section::features, Kind::switchRow, &L::serverSettingsFeatureGroupCreate, &L::serverSettingsFeatureGroupCreateSubtitle, {"feature", "group", "create"}, "", "features"},
        {"featureFriendRequest", Section::features, Kind::switchRow, &L::serverSettingsFeatureFriendRequest, &L::serverSettingsFeatureFriendRequestSubtitle, {"feature", "friend", "request"}, "", "features"},
        {"featureReadReceipt", Section::features, Kind::switchRow, &L::serverSettingsFeatureReadReceipt, &L::serverSettingsFeatureReadReceiptSubtitle, {"feature", "read", "receipt"}, "", "features"},
        {"featureForum", Section::features, Kind::switchRow, &L::serverSettingsFeatureForum, &L::serverSettingsFeatureForumSubtitle, {"feature", "forum"}, "", "features"},
        {"featureSticker", Section::features, Kind::switchRow, &L::serverSettingsFeatureSticker, &L::serverSettingsFeatureStickerSubtitle, {"feature", "sticker"}, "", "features"},
        {"featureAnnouncement", Section::features, Kind::switchRow, &L::serverSettingsFeatureAnnouncement, &L::serverSettingsFeatureAnnouncementSubtitle, {"feature", "announcement"}, "", "features"},
        {"featurePresence", Section::features, Kind::switchRow, &L::serverSettingsFeaturePresence, &L::serverSettingsFeaturePresenceSubtitle, {"feature", "presence", "online"}, "", "features"},
        {"portApi", Section::serverInfo, Kind::readOnlyTile, &L::serverSettingsPortApi, nullptr, {"api", "port"}, "api", "", "serverPorts", &settingsLoaded},
        {"portTcp", Section::serverInfo, Kind::readOnlyTile, &L::serverSettingsPortTcp, nullptr, {"tcp", "port"}, "settings_ethernet", "", "serverPorts", &settingsLoaded},
    };
    // clang-format on

    QList<ServerSettingField> fields;
    fields.reserve(std::size(specs));
    for (const FieldSpec& spec : specs) {
        ServerSettingField field = makeField(spec);
        // The feature switches travel together as the "features" object.
        if (field.id.startsWith(QLatin1String("feature"))) field.wireKey = QStringLiteral("features");
        if (field.id == QLatin1String("defaultJoinTargets")) {
            field.wireKey = QStringLiteral("default_join_targets");
            field.minLines = 2;
            field.maxLines = 4;
            field.capitals = true;
        } else if (field.id == QLatin1String("rateLimits")) {
            field.minLines = 3;
            field.maxLines = 8;
            field.monospace = true;
        } else if (field.id == QLatin1String("emailEnabled") || field.id == QLatin1String("verifyEmail") ||
                   field.id == QLatin1String("emailPassword") || field.id == QLatin1String("captchaProvider") ||
                   field.id == QLatin1String("captchaSiteKey") || field.id == QLatin1String("captchaSecret")) {
            field.wireKey.clear();
        }
        fields << field;
    }
    return fields;
}

} // namespace

const QList<ServerSettingsSection>& serverSettingsSections()
{
    static const QList<ServerSettingsSection> sections{
        Section::general,  Section::messages,   Section::files,  Section::groups,
        Section::stickers, Section::features,   Section::email,  Section::proxy,
        Section::auth,     Section::rateLimits, Section::limits, Section::serverInfo,
    };
    return sections;
}

QString serverSettingsSectionName(ServerSettingsSection section)
{
    switch (section) {
    case Section::general:
        return QStringLiteral("general");
    case Section::messages:
        return QStringLiteral("messages");
    case Section::files:
        return QStringLiteral("files");
    case Section::groups:
        return QStringLiteral("groups");
    case Section::stickers:
        return QStringLiteral("stickers");
    case Section::features:
        return QStringLiteral("features");
    case Section::email:
        return QStringLiteral("email");
    case Section::proxy:
        return QStringLiteral("proxy");
    case Section::auth:
        return QStringLiteral("auth");
    case Section::rateLimits:
        return QStringLiteral("rateLimits");
    case Section::limits:
        return QStringLiteral("limits");
    case Section::serverInfo:
        return QStringLiteral("serverInfo");
    }
    return {};
}

QString serverSettingsSectionTitle(ServerSettingsSection section, const AppLocalizations& l10n)
{
    switch (section) {
    case Section::general:
        return l10n.serverSettingsSectionGeneral();
    case Section::messages:
        return l10n.serverSettingsSectionMessages();
    case Section::files:
        return l10n.serverSettingsSectionFiles();
    case Section::groups:
        return l10n.serverSettingsSectionGroups();
    case Section::stickers:
        return l10n.serverSettingsSectionStickers();
    case Section::features:
        return l10n.serverSettingsSectionFeatures();
    case Section::email:
        return l10n.serverSettingsSectionEmail();
    case Section::proxy:
        return l10n.serverSettingsSectionProxy();
    case Section::auth:
        return l10n.serverSettingsSectionAuth();
    case Section::rateLimits:
        return l10n.serverSettingsSectionRateLimits();
    case Section::limits:
        return l10n.serverSettingsSectionLimits();
    case Section::serverInfo:
        return l10n.serverSettingsSectionServerInfo();
    }
    return {};
}

QString serverSettingsSectionDescription(ServerSettingsSection section, const AppLocalizations& l10n)
{
    switch (section) {
    case Section::general:
        return l10n.serverSettingsSectionGeneralDescription();
    case Section::email:
        return l10n.serverSettingsSectionEmailDescription();
    case Section::proxy:
        return l10n.serverSettingsSectionProxyDescription();
    case Section::auth:
        return l10n.serverSettingsSectionAuthDescription();
    case Section::limits:
        return l10n.serverSettingsSectionLimitsDescription();
    case Section::serverInfo:
        return l10n.serverSettingsSectionServerInfoDescription();
    default:
        return {};
    }
}

Symbols::Symbol serverSettingsSectionIcon(ServerSettingsSection section)
{
    switch (section) {
    case Section::general:
        return {"tune", Symbols::Style::rounded};
    case Section::messages:
        return {"forum"};
    case Section::files:
        return {"folder"};
    case Section::groups:
        return {"groups"};
    case Section::stickers:
        return {"sentiment_satisfied"};
    case Section::features:
        return {"toggle_on"};
    case Section::email:
        return {"mark_email_read"};
    case Section::proxy:
        return {"hub"};
    case Section::auth:
        return {"security"};
    case Section::rateLimits:
        return {"speed"};
    case Section::limits:
        return {"straighten"};
    case Section::serverInfo:
        return {"info"};
    }
    return {};
}

const QList<ServerSettingField>& serverSettingsFieldTable()
{
    static const QList<ServerSettingField> table = makeFieldTable();
    return table;
}

const ServerSettingField* serverSettingsField(const QString& id)
{
    for (const ServerSettingField& field : serverSettingsFieldTable()) {
        if (field.id == id) return &field;
    }
    return nullptr;
}

QList<ServerSettingField> filterServerSettingsBySpec(const QList<ServerSettingField>& fields,
                                                     const std::optional<OvServerConfig>& settings)
{
    if (!settings || settings->settingsSpec.isEmpty()) return fields;
    QSet<QString> supported;
    for (const OvSettingSpec& spec : settings->settingsSpec)
        supported.insert(spec.key);
    QList<ServerSettingField> kept;
    for (const ServerSettingField& field : fields) {
        if (field.specKey.isEmpty() || supported.contains(field.specKey)) kept << field;
    }
    return kept;
}

QList<ServerSettingField> buildServerSettingsRegistry(const ServerSettingsEditor& editor)
{
    return filterServerSettingsBySpec(serverSettingsFieldTable(), editor.loadedSettings());
}

bool isServerSettingVisible(const ServerSettingField& field, const ServerSettingsEditor& editor)
{
    return !field.visibleWhen || field.visibleWhen(editor);
}

QString serverSettingLabel(const ServerSettingField& field, const AppLocalizations& l10n)
{
    return field.label ? (l10n.*field.label)() : QString();
}

QString serverSettingHelpText(const ServerSettingField& field, const AppLocalizations& l10n,
                              const ServerSettingsEditor& editor)
{
    if (field.kind == Kind::sharedToken) {
        return editor.platformTokenSet() ? l10n.serverSettingsPlatformTokenConfigured()
                                         : l10n.serverSettingsPlatformTokenNotConfigured();
    }
    return field.help ? (l10n.*field.help)() : QString();
}

const QStringList& serverSettingsCaptchaProviders()
{
    static const QStringList providers{QStringLiteral("image"), QStringLiteral("turnstile"), QStringLiteral("hcaptcha"),
                                       QStringLiteral("recaptcha")};
    return providers;
}

const QStringList& serverSettingsDownloadModes()
{
    static const QStringList modes{QStringLiteral("redirect"), QStringLiteral("proxy")};
    return modes;
}
