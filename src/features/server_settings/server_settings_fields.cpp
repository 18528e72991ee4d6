/*
 * Holds the fixed catalogue of server settings and the lookups that turn it into what a screen can
 * show. A literal table of compact rows is expanded once into ServerSettingField objects, with
 * limits and a few special cases added by id, and is constant from then on. A field then passes
 * two separate gates: a filter by the keys the loaded server reports, and a visibility condition
 * that reads the editor's current values. Labels and help are stored as pointers to
 * AppLocalizations members, so the language is chosen at each lookup. Sections have their own
 * order, names, titles and icons, kept in a list and in switches.
 */
#include "features/server_settings/server_settings_fields.h"

#include "base/app_localizations.h"
#include "features/server_settings/server_settings_editor.h"
#include "features/server_settings/server_settings_limits.h"

#include <QSet>

namespace {

using FieldKind = ServerSettingKind;
using FieldSection = ServerSettingsSection;
using Catalogue = AppLocalizations;

// Shows the captchaSiteKey and captchaSecret rows. Any provider other than "image" counts,
// including a value that serverSettingsCaptchaProviders() does not list, so a new built-in
// provider without keys would have to be added here.
bool thirdPartyCaptchaChosen(const ServerSettingsEditor& editor)
{
    return editor.captchaProvider() != QLatin1String("image");
}

// Reads the switch as it stands in the form, not as it was loaded, so the SMTP and sender rows
// appear as soon as emailEnabled is turned on, before a save.
bool emailActivationOn(const ServerSettingsEditor& editor)
{
    return editor.switchValue(QStringLiteral("emailEnabled"));
}

// The condition of the proxyCount row; like the email condition it follows the unsaved form value.
bool reverseProxyOn(const ServerSettingsEditor& editor)
{
    return editor.switchValue(QStringLiteral("reverseProxyEnabled"));
}

// Used by the two port tiles, whose values come from the loaded settings: before a load, or after
// a failed one, there is nothing for them to show.
bool settingsLoaded(const ServerSettingsEditor& editor)
{
    return editor.isLoaded();
}

// A short-hand for the table below; fields not named keep their defaults.
struct FieldSpec {
    // Links the row to the editor's holder of the same name and to the limits table, so renaming
    // an id means changing it in those places as well.
    const char* id;
    FieldSection section;
    FieldKind kind;
    // A pointer to a member of AppLocalizations, not a text. This lets the table be built once and
    // still follow a change of language.
    ServerSettingText label;
    // Null where a row has no help. The platformAuthSharedToken row is null as well, because
    // serverSettingHelpText() picks its text from the editor's state.
    ServerSettingText help;
    // Refers to an array that lives only as long as the row in makeFieldTable(), which is why
    // makeField() copies the words into the field.
    std::initializer_list<const char*> keywords;
    // Empty for the switch rows and for fileDownloadMode, which are drawn without an icon.
    const char* icon;
    // The key under which the server reports support for the setting. Empty means the setting is
    // not tied to a reported key, and the filter then keeps it whatever the server lists.
    const char* specKey;
    // Rows with the same non-empty group belong together; in the table each such group is two
    // neighbouring rows, for example smtpHost and smtpPort in "smtpServer". The members are filled
    // by position, so a row with a condition but no partner has to write "" here, as smtpUseSsl
    // does.
    const char* pairGroup = "";
    // Null means the row has no condition and is visible whenever it passes the filter.
    ServerSettingVisibility visibleWhen = nullptr;
};

// Expands one compact row into the full field. The characters are copied into QStrings, except for
// the icon name, so nothing in the result points at the row itself.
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
    // Every settings_spec key is also the key the settings update sends.
    field.wireKey = field.specKey;
    // Hands over the character pointer of the row; the names are string literals, which last for
    // the whole program.
    field.icon = Symbols::Symbol{spec.icon};
    // The limit is looked up by the field's id, not by its server key. An id without an entry
    // keeps the minimum and allowUnlimited that ServerSettingField starts with.
    if (const std::optional<ServerSettingLimit> limit = serverSettingLimit(field.id)) {
        field.minimum = limit->minimum;
        field.allowUnlimited = limit->allowUnlimited;
    }
    return field;
}

// Builds the catalogue in two steps: the literal rows, then a loop that expands each one and
// adjusts those whose wire key or input shape can't be written in a row. Rows are positional, so a
// value left out in the middle would shift the ones after it. The order of the rows is the order
// of the result, and the filter keeps it.
QList<ServerSettingField> makeFieldTable()
{
    // clang-format off
    const FieldSpec specs[] = {
        {"serverName", FieldSection::general, FieldKind::text, &Catalogue::serverSettingsServerName, nullptr, {"server", "name", "dns"}, "dns", "server_name"},
        {"captcha", FieldSection::general, FieldKind::switchRow, &Catalogue::serverSettingsCaptcha, &Catalogue::serverSettingsCaptchaSubtitle, {"captcha", "verify"}, "", "captcha"},
        {"captchaProvider", FieldSection::general, FieldKind::captchaProvider, &Catalogue::serverSettingsCaptchaProvider, &Catalogue::serverSettingsCaptchaProviderHelp, {"captcha", "provider", "turnstile", "hcaptcha", "recaptcha"}, "verified", ""},
        {"captchaSiteKey", FieldSection::general, FieldKind::text, &Catalogue::serverSettingsCaptchaSiteKey, nullptr, {"captcha", "site key"}, "key", "", "captchaKeys", &thirdPartyCaptchaChosen},
        {"captchaSecret", FieldSection::general, FieldKind::secretText, &Catalogue::serverSettingsCaptchaSecret, &Catalogue::serverSettingsCaptchaSecretHelp, {"captcha", "secret"}, "lock", "", "captchaKeys", &thirdPartyCaptchaChosen},
        {"maxMessageLength", FieldSection::messages, FieldKind::integer, &Catalogue::serverSettingsMaxMessageLength, &Catalogue::serverSettingsMaxMessageLengthHelp, {"message", "length"}, "chat", "max_message_length", ""},
        {"fileLastTime", FieldSection::files, FieldKind::integer, &Catalogue::serverSettingsFileLastTime, &Catalogue::serverSettingsFileLastTimeHelp, {"file", "retention", "time"}, "schedule", "file_last_time", ""},
        {"maxFileSize", FieldSection::files, FieldKind::unlimited, &Catalogue::serverSettingsMaxFileSize, nullptr, {"file", "size"}, "folder_open", "max_file_size", ""},
        {"fileDownloadMode", FieldSection::files, FieldKind::fileDownloadMode, &Catalogue::serverSettingsFileDownloadMode, &Catalogue::serverSettingsFileDownloadModeHelp, {"download", "proxy", "redirect"}, "", "file_download_mode"},
        {"mediaFeatures", FieldSection::files, FieldKind::switchRow, &Catalogue::serverSettingsMediaFeatures, &Catalogue::serverSettingsMediaFeaturesSubtitle, {"media", "thumbnail"}, "", "media_features"},
        {"groupsLimit", FieldSection::groups, FieldKind::unlimited, &Catalogue::serverSettingsGroupsLimit, nullptr, {"group", "limit"}, "groups", "groups_limit", "groupLimits"},
        {"singleGroupMaxPeople", FieldSection::groups, FieldKind::unlimited, &Catalogue::serverSettingsSingleGroupMaxPeople, nullptr, {"group", "members", "people"}, "group", "single_group_max_people", "groupLimits"},
        {"defaultJoinTargets", FieldSection::groups, FieldKind::text, &Catalogue::serverSettingsDefaultJoinTargets, &Catalogue::serverSettingsDefaultJoinTargetsHelp, {"join", "friend", "default"}, "person_add", ""},
        {"maxStickerPacks", FieldSection::stickers, FieldKind::unlimited, &Catalogue::serverSettingsMaxStickerPacks, nullptr, {"sticker", "pack"}, "photo_library", "max_sticker_packs_per_user", "stickerPackLimits"},
        {"maxStickersPerPack", FieldSection::stickers, FieldKind::unlimited, &Catalogue::serverSettingsMaxStickersPerPack, nullptr, {"sticker", "pack"}, "sentiment_satisfied", "max_stickers_per_pack", "stickerPackLimits"},
        {"dailyStickerPackLimit", FieldSection::stickers, FieldKind::unlimited, &Catalogue::serverSettingsDailyStickerPackLimit, nullptr, {"sticker", "daily"}, "today", "daily_sticker_pack_creation_limit", ""},
        {"maxStickerSize", FieldSection::stickers, FieldKind::unlimited, &Catalogue::serverSettingsMaxStickerSize, nullptr, {"sticker", "size"}, "storage", "max_sticker_size", ""},
        {"emailEnabled", FieldSection::email, FieldKind::switchRow, &Catalogue::serverSettingsEmailEnabled, &Catalogue::serverSettingsEmailEnabledSubtitle, {"email", "activation"}, "", ""},
        {"smtpHost", FieldSection::email, FieldKind::text, &Catalogue::serverSettingsSmtpHost, &Catalogue::serverSettingsSmtpHostHelp, {"smtp", "email", "host"}, "dns", "smtp_host", "smtpServer", &emailActivationOn},
        {"smtpPort", FieldSection::email, FieldKind::integer, &Catalogue::serverSettingsSmtpPort, &Catalogue::serverSettingsSmtpSslNote, {"smtp", "port"}, "settings_ethernet", "smtp_port", "smtpServer", &emailActivationOn},
        {"smtpUseSsl", FieldSection::email, FieldKind::switchRow, &Catalogue::serverSettingsSmtpUseSsl, &Catalogue::serverSettingsSmtpSslNote, {"smtp", "ssl", "tls"}, "", "smtp_use_ssl", "", &emailActivationOn},
        {"verifyEmail", FieldSection::email, FieldKind::text, &Catalogue::serverSettingsVerifyEmail, nullptr, {"email", "from"}, "alternate_email", "", "emailCreds", &emailActivationOn},
        {"emailPassword", FieldSection::email, FieldKind::secretText, &Catalogue::serverSettingsEmailPassword, nullptr, {"email", "password"}, "lock", "", "emailCreds", &emailActivationOn},
        {"reverseProxyEnabled", FieldSection::proxy, FieldKind::switchRow, &Catalogue::serverSettingsReverseProxyEnabled, &Catalogue::serverSettingsSectionProxyDescription, {"proxy", "nginx"}, "", "reverse_proxy_enabled"},
        {"proxyCount", FieldSection::proxy, FieldKind::integer, &Catalogue::serverSettingsProxyCount, nullptr, {"proxy", "count", "layer"}, "hub", "proxy_count", "", &reverseProxyOn},
        {"legacyAuthEnabled", FieldSection::auth, FieldKind::switchRow, &Catalogue::serverSettingsLegacyAuthEnabled, &Catalogue::serverSettingsLegacyAuthEnabledSubtitle, {"legacy", "auth", "uid", "password"}, "", "legacy_auth_enabled"},
        {"jwtExpiresSeconds", FieldSection::auth, FieldKind::integer, &Catalogue::serverSettingsJwtExpiresSeconds, &Catalogue::serverSettingsJwtExpiryHelp, {"jwt", "token", "expire"}, "timer", "jwt_expires_seconds", "jwtExpiry"},
        {"jwtRefreshExpiresSeconds", FieldSection::auth, FieldKind::integer, &Catalogue::serverSettingsJwtRefreshExpiresSeconds, &Catalogue::serverSettingsJwtExpiryHelp, {"jwt", "refresh"}, "autorenew", "jwt_refresh_expires_seconds", "jwtExpiry"},
        {"jwtMaxPerUser", FieldSection::auth, FieldKind::unlimited, &Catalogue::serverSettingsJwtMaxPerUser, nullptr, {"jwt", "token", "device"}, "devices", "jwt_max_per_user", ""},
        {"allowRegister", FieldSection::auth, FieldKind::switchRow, &Catalogue::serverSettingsAllowRegister, &Catalogue::serverSettingsAllowRegisterSubtitle, {"register", "signup", "allow"}, "", "allow_register"},
        {"externalAuthUrl", FieldSection::auth, FieldKind::text, &Catalogue::serverSettingsExternalAuthUrl, &Catalogue::serverSettingsExternalAuthUrlHelp, {"external", "auth", "platform", "url", "oidc"}, "hub", "external_auth_url"},
        {"platformAuthEnabled", FieldSection::auth, FieldKind::switchRow, &Catalogue::serverSettingsPlatformAuthEnabled, &Catalogue::serverSettingsPlatformAuthNote, {"platform", "auth", "endpoint", "bind"}, "", "platform_auth_enabled"},
        {"platformAuthIssuer", FieldSection::auth, FieldKind::text, &Catalogue::serverSettingsPlatformAuthIssuer, &Catalogue::serverSettingsPlatformAuthIssuerHelp, {"platform", "issuer", "iss"}, "badge", "platform_auth_issuer"},
        {"platformAuthAllowIps", FieldSection::auth, FieldKind::text, &Catalogue::serverSettingsPlatformAuthAllowIps, &Catalogue::serverSettingsPlatformAuthNote, {"platform", "ip", "allowlist", "cidr"}, "shield", "platform_auth_allow_ips"},
        {"platformAuthSharedToken", FieldSection::auth, FieldKind::sharedToken, &Catalogue::serverSettingsPlatformAuthSharedToken, nullptr, {"platform", "token", "shared", "secret"}, "key", "platform_auth_shared_token"},
        {"rateLimits", FieldSection::rateLimits, FieldKind::text, &Catalogue::serverSettingsRateLimits, &Catalogue::serverSettingsRateLimitsHelp, {"rate", "limit", "json"}, "speed", ""},
        {"minGroupNameLength", FieldSection::limits, FieldKind::integer, &Catalogue::serverSettingsMinGroupNameLength, nullptr, {"group", "name", "min"}, "group", "min_group_name_length", "groupNameLengths"},
        {"maxGroupNameLength", FieldSection::limits, FieldKind::integer, &Catalogue::serverSettingsMaxGroupNameLength, nullptr, {"group", "name", "max"}, "group", "max_group_name_length", "groupNameLengths"},
        {"minUsernameLength", FieldSection::limits, FieldKind::integer, &Catalogue::serverSettingsMinUsernameLength, nullptr, {"username", "min"}, "person", "min_username_length", "credentialLengths"},
        {"minPasswordLength", FieldSection::limits, FieldKind::integer, &Catalogue::serverSettingsMinPasswordLength, nullptr, {"password", "min"}, "lock", "min_password_length", "credentialLengths"},
        {"maxSignLength", FieldSection::limits, FieldKind::unlimited, &Catalogue::serverSettingsMaxSignLength, nullptr, {"sign", "signature"}, "short_text", "max_sign_length", ""},
        {"maxIntroductionLength", FieldSection::limits, FieldKind::unlimited, &Catalogue::serverSettingsMaxIntroductionLength, nullptr, {"introduction", "bio"}, "notes", "max_introduction_length", ""},
        {"maxPostContentLength", FieldSection::limits, FieldKind::unlimited, &Catalogue::serverSettingsMaxPostContentLength, nullptr, {"post", "content"}, "article", "max_post_content_length", ""},
        {"maxAvatarSize", FieldSection::limits, FieldKind::unlimited, &Catalogue::serverSettingsMaxAvatarSize, nullptr, {"avatar"}, "account_circle", "max_avatar_size", ""},
        {"userStorageQuota", FieldSection::limits, FieldKind::unlimited, &Catalogue::serverSettingsUserStorageQuota, nullptr, {"storage", "quota"}, "cloud", "user_storage_quota", "storageQuota"},
        {"maxUserStorageQuota", FieldSection::limits, FieldKind::unlimited, &Catalogue::serverSettingsMaxUserStorageQuota, nullptr, {"storage", "upload", "quota"}, "storage", "max_user_storage_quota", "storageQuota"},
        {"maxStickerStorageQuota", FieldSection::limits, FieldKind::unlimited, &Catalogue::serverSettingsMaxStickerStorageQuota, nullptr, {"sticker", "storage", "quota"}, "sentiment_satisfied", "max_sticker_storage_quota", ""},
        {"featurePrivateChat", FieldSection::features, FieldKind::switchRow, &Catalogue::serverSettingsFeaturePrivateChat, &Catalogue::serverSettingsFeaturePrivateChatSubtitle, {"feature", "private", "chat", "dm"}, "", "features"},
        {"featureGroupChat", FieldSection::features, FieldKind::switchRow, &Catalogue::serverSettingsFeatureGroupChat, &Catalogue::serverSettingsFeatureGroupChatSubtitle, {"feature", "group", "chat"}, "", "features"},
        {"featureGroupCreate", FieldSection::features, FieldKind::switchRow, &Catalogue::serverSettingsFeatureGroupCreate, &Catalogue::serverSettingsFeatureGroupCreateSubtitle, {"feature", "group", "create"}, "", "features"},
        {"featureFriendRequest", FieldSection::features, FieldKind::switchRow, &Catalogue::serverSettingsFeatureFriendRequest, &Catalogue::serverSettingsFeatureFriendRequestSubtitle, {"feature", "friend", "request"}, "", "features"},
        {"featureReadReceipt", FieldSection::features, FieldKind::switchRow, &Catalogue::serverSettingsFeatureReadReceipt, &Catalogue::serverSettingsFeatureReadReceiptSubtitle, {"feature", "read", "receipt"}, "", "features"},
        {"featureForum", FieldSection::features, FieldKind::switchRow, &Catalogue::serverSettingsFeatureForum, &Catalogue::serverSettingsFeatureForumSubtitle, {"feature", "forum"}, "", "features"},
        {"featureSticker", FieldSection::features, FieldKind::switchRow, &Catalogue::serverSettingsFeatureSticker, &Catalogue::serverSettingsFeatureStickerSubtitle, {"feature", "sticker"}, "", "features"},
        {"featureAnnouncement", FieldSection::features, FieldKind::switchRow, &Catalogue::serverSettingsFeatureAnnouncement, &Catalogue::serverSettingsFeatureAnnouncementSubtitle, {"feature", "announcement"}, "", "features"},
        {"featurePresence", FieldSection::features, FieldKind::switchRow, &Catalogue::serverSettingsFeaturePresence, &Catalogue::serverSettingsFeaturePresenceSubtitle, {"feature", "presence", "online"}, "", "features"},
        {"portApi", FieldSection::serverInfo, FieldKind::readOnlyTile, &Catalogue::serverSettingsPortApi, nullptr, {"api", "port"}, "api", "", "serverPorts", &settingsLoaded},
        {"portTcp", FieldSection::serverInfo, FieldKind::readOnlyTile, &Catalogue::serverSettingsPortTcp, nullptr, {"tcp", "port"}, "settings_ethernet", "", "serverPorts", &settingsLoaded},
    };
    // clang-format on

    QList<ServerSettingField> fields;
    fields.reserve(std::size(specs));
    for (const FieldSpec& spec : specs) {
        // The adjustments have to follow makeField(), which sets wireKey from specKey and would
        // overwrite them. The prefix test below covers any id that begins with "feature", so an
        // unrelated setting needs a different start to its name.
        ServerSettingField field = makeField(spec);
        // The feature switches travel together as the "features" object.
        if (field.id.startsWith(QLatin1String("feature"))) field.wireKey = QStringLiteral("features");
        // This row has no specKey, so makeField() leaves its wire key empty and the key is set by
        // hand. The setting therefore stays in the form even when the server's list does not
        // mention it. It takes a list of targets, such as "U12, G7", hence the taller input and
        // the capitals.
        if (field.id == QLatin1String("defaultJoinTargets")) {
            field.wireKey = QStringLiteral("default_join_targets");
            field.minLines = 2;
            field.maxLines = 4;
            field.capitals = true;
        } else if (field.id == QLatin1String("rateLimits")) {
            // The value is a JSON object typed by hand, so the input starts at three lines, may
            // grow to eight and uses a fixed-width font. Its wire key stays empty, as rate limits
            // are a request of their own in the editor's save.
            field.minLines = 3;
            field.maxLines = 8;
            field.monospace = true;
        } else if (field.id == QLatin1String("emailEnabled") || field.id == QLatin1String("verifyEmail") ||
                   field.id == QLatin1String("emailPassword") || field.id == QLatin1String("captchaProvider") ||
                   field.id == QLatin1String("captchaSiteKey") || field.id == QLatin1String("captchaSecret")) {
            // An empty wire key marks a setting without a key of its own in the settings update;
            // the editor's save has separate requests for email verification and captcha. The
            // specKey of these rows is empty too, so the server's list does not remove them.
            field.wireKey.clear();
        }
        fields << field;
    }
    return fields;
}

} // namespace

// Sets the order of the sections independently of the field table: features comes right after
// stickers here, while its rows stand near the end of the table. A new section must be added to
// this list by hand, as well as to the switches below.
const QList<ServerSettingsSection>& serverSettingsSections()
{
    static const QList<ServerSettingsSection> sections{
        FieldSection::general,  FieldSection::messages,   FieldSection::files,  FieldSection::groups,
        FieldSection::stickers, FieldSection::features,   FieldSection::email,  FieldSection::proxy,
        FieldSection::auth,     FieldSection::rateLimits, FieldSection::limits, FieldSection::serverInfo,
    };
    return sections;
}

// A fixed name that does not depend on the language, equal to the enumerator's own spelling;
// serverSettingsSectionTitle() gives the translated one. The switch has no default, so a compiler
// that warns about unhandled enumerators can point out a section that was forgotten.
QString serverSettingsSectionName(ServerSettingsSection section)
{
    switch (section) {
    case FieldSection::general:
        return QStringLiteral("general");
    case FieldSection::messages:
        return QStringLiteral("messages");
    case FieldSection::files:
        return QStringLiteral("files");
    case FieldSection::groups:
        return QStringLiteral("groups");
    case FieldSection::stickers:
        return QStringLiteral("stickers");
    case FieldSection::features:
        return QStringLiteral("features");
    case FieldSection::email:
        return QStringLiteral("email");
    case FieldSection::proxy:
        return QStringLiteral("proxy");
    case FieldSection::auth:
        return QStringLiteral("auth");
    case FieldSection::rateLimits:
        return QStringLiteral("rateLimits");
    case FieldSection::limits:
        return QStringLiteral("limits");
    case FieldSection::serverInfo:
        return QStringLiteral("serverInfo");
    }
    // Reached only by a value that matches none of the cases, and gives a null string.
    return {};
}

// Looks the title up in the given catalogue on each call, so the result is a text in that language
// and has to be fetched again when the language changes.
QString serverSettingsSectionTitle(ServerSettingsSection section, const AppLocalizations& l10n)
{
    switch (section) {
    case FieldSection::general:
        return l10n.serverSettingsSectionGeneral();
    case FieldSection::messages:
        return l10n.serverSettingsSectionMessages();
    case FieldSection::files:
        return l10n.serverSettingsSectionFiles();
    case FieldSection::groups:
        return l10n.serverSettingsSectionGroups();
    case FieldSection::stickers:
        return l10n.serverSettingsSectionStickers();
    case FieldSection::features:
        return l10n.serverSettingsSectionFeatures();
    case FieldSection::email:
        return l10n.serverSettingsSectionEmail();
    case FieldSection::proxy:
        return l10n.serverSettingsSectionProxy();
    case FieldSection::auth:
        return l10n.serverSettingsSectionAuth();
    case FieldSection::rateLimits:
        return l10n.serverSettingsSectionRateLimits();
    case FieldSection::limits:
        return l10n.serverSettingsSectionLimits();
    case FieldSection::serverInfo:
        return l10n.serverSettingsSectionServerInfo();
    }
    return {};
}

// Not every section has a description: messages, files, groups, stickers, features and rateLimits
// give an empty string, so the caller must be ready to show a title alone.
QString serverSettingsSectionDescription(ServerSettingsSection section, const AppLocalizations& l10n)
{
    switch (section) {
    case FieldSection::general:
        return l10n.serverSettingsSectionGeneralDescription();
    case FieldSection::email:
        return l10n.serverSettingsSectionEmailDescription();
    case FieldSection::proxy:
        return l10n.serverSettingsSectionProxyDescription();
    case FieldSection::auth:
        return l10n.serverSettingsSectionAuthDescription();
    case FieldSection::limits:
        return l10n.serverSettingsSectionLimitsDescription();
    case FieldSection::serverInfo:
        return l10n.serverSettingsSectionServerInfoDescription();
    // Because of this default the compiler can't report a new section here; it would simply have
    // no description until a case is added.
    default:
        return {};
    }
}

// The symbols are named by string literals, so the result stays valid however long it is kept.
Symbols::Symbol serverSettingsSectionIcon(ServerSettingsSection section)
{
    switch (section) {
    case FieldSection::general:
        // The one section that asks for a style; the others take the default style of Symbol.
        return {"tune", Symbols::Style::rounded};
    case FieldSection::messages:
        return {"forum"};
    case FieldSection::files:
        return {"folder"};
    case FieldSection::groups:
        return {"groups"};
    case FieldSection::stickers:
        return {"sentiment_satisfied"};
    case FieldSection::features:
        return {"toggle_on"};
    case FieldSection::email:
        return {"mark_email_read"};
    case FieldSection::proxy:
        return {"hub"};
    case FieldSection::auth:
        return {"security"};
    case FieldSection::rateLimits:
        return {"speed"};
    case FieldSection::limits:
        return {"straighten"};
    case FieldSection::serverInfo:
        return {"info"};
    }
    return {};
}

// The complete catalogue, whatever the server supports and whatever is visible. Use
// buildServerSettingsRegistry() for the fields that fit the loaded server.
const QList<ServerSettingField>& serverSettingsFieldTable()
{
    // Built on the first call and kept until the program ends. Since it is const and never
    // rebuilt, pointers to its elements stay valid.
    static const QList<ServerSettingField> table = makeFieldTable();
    return table;
}

// Finds a field by its exact, case-sensitive id, walking the table from the start. The pointer
// refers to the shared table, so the caller must not delete it, and it is null for an unknown id.
// A field found here may still be one that the loaded server does not support.
const ServerSettingField* serverSettingsField(const QString& id)
{
    for (const ServerSettingField& field : serverSettingsFieldTable()) {
        if (field.id == id) return &field;
    }
    return nullptr;
}

// Drops the fields the server does not report. With a list that holds only "smtp_host", the
// smtpHost row stays and serverName goes, while captchaProvider stays because it has no specKey.
// The feature switches share the key "features", so they stay or go together.
QList<ServerSettingField> filterServerSettingsBySpec(const QList<ServerSettingField>& fields,
                                                     const std::optional<OvServerConfig>& settings)
{
    // No settings, or settings with an empty list, means support is unknown rather than absent, so
    // nothing is dropped; otherwise the form would lose most of its rows before the first load.
    if (!settings || settings->settingsSpec.isEmpty()) return fields;
    // Collected into a set first, so that each field costs one lookup instead of a walk through
    // the server's list, and a key reported twice does no harm.
    QSet<QString> supported;
    for (const OvSettingSpec& spec : settings->settingsSpec)
        supported.insert(spec.key);
    QList<ServerSettingField> kept;
    for (const ServerSettingField& field : fields) {
        if (field.specKey.isEmpty() || supported.contains(field.specKey)) kept << field;
    }
    return kept;
}

// The result is a copy made from the settings loaded at this moment. It does not follow later
// loads, so it has to be built again after one. After a failed load the editor holds no settings
// and the whole table comes back.
QList<ServerSettingField> buildServerSettingsRegistry(const ServerSettingsEditor& editor)
{
    return filterServerSettingsBySpec(serverSettingsFieldTable(), editor.loadedSettings());
}

// Tells whether a field's condition holds right now. The answer can change with each edit:
// choosing "turnstile" in place of "image" shows captchaSiteKey, and going back hides it. This
// only reads the editor, so the value of a hidden field is left as it is. It does not check the
// server's list either; that is the filter's work.
bool isServerSettingVisible(const ServerSettingField& field, const ServerSettingsEditor& editor)
{
    return !field.visibleWhen || field.visibleWhen(editor);
}

// Calls the stored member on the given catalogue, and gives an empty string when the field has no
// label.
QString serverSettingLabel(const ServerSettingField& field, const AppLocalizations& l10n)
{
    return field.label ? (l10n.*field.label)() : QString();
}

// The help text under an input. For most fields it depends only on the language, but for the
// shared token also on the editor, so that one has to be asked for again after each load.
QString serverSettingHelpText(const ServerSettingField& field, const AppLocalizations& l10n,
                              const ServerSettingsEditor& editor)
{
    // Decided by kind before field.help is looked at, so a help text in a sharedToken row would
    // have no effect. The text says whether the server holds a token, not whether one has been
    // typed into the form.
    if (field.kind == FieldKind::sharedToken) {
        return editor.platformTokenSet() ? l10n.serverSettingsPlatformTokenConfigured()
                                         : l10n.serverSettingsPlatformTokenNotConfigured();
    }
    return field.help ? (l10n.*field.help)() : QString();
}

// The values are the ones the editor stores and compares. "image" must keep this spelling, because
// thirdPartyCaptchaChosen() tests for it and the editor starts with it.
const QStringList& serverSettingsCaptchaProviders()
{
    static const QStringList providers{QStringLiteral("image"), QStringLiteral("turnstile"), QStringLiteral("hcaptcha"),
                                       QStringLiteral("recaptcha")};
    return providers;
}

// The values offered for fileDownloadMode, as the editor stores them; "redirect" is also the value
// it holds before a load.
const QStringList& serverSettingsDownloadModes()
{
    static const QStringList modes{QStringLiteral("redirect"), QStringLiteral("proxy")};
    return modes;
}
