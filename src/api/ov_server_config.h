#pragma once

#include "base/ov_json.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>
#include <stdexcept>

// Raised when the server information document cannot be read: it is not a JSON
// object, or a field read strictly holds a value of the wrong type.
class OvServerConfigError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The server's feature switches; every switch is on unless the server says otherwise.
struct OvFeatureFlags {
    bool privateChat = true;
    bool groupChat = true;
    bool groupCreate = true;
    bool friendRequest = true;
    bool readReceipt = true;
    bool forum = true;
    bool sticker = true;
    bool announcement = true;
    bool presence = true;

    // The switches to replace in copyWith; absent ones keep their value.
    struct Changes {
        std::optional<bool> privateChat;
        std::optional<bool> groupChat;
        std::optional<bool> groupCreate;
        std::optional<bool> friendRequest;
        std::optional<bool> readReceipt;
        std::optional<bool> forum;
        std::optional<bool> sticker;
        std::optional<bool> announcement;
        std::optional<bool> presence;
    };

    // Reads the "features" object: the five chat switches from its "chat" object,
    // the others from the top level. A switch that is absent or not a boolean is on;
    // no object (null pointer, or a value that is not an object) turns everything on.
    // Never fails.
    static OvFeatureFlags fromJson(const OvJson* features);
    static OvFeatureFlags fromJson(const std::optional<OvJson>& features);

    // {"chat": {"private_chat", "group_chat", "group_create", "friend_request",
    // "read_receipt"}, "forum", "sticker", "announcement", "presence"}, all nine written.
    OvJson toJson() const;

    OvFeatureFlags copyWith(const Changes& changes) const;

    bool operator==(const OvFeatureFlags&) const = default;
};

// One setting the server's settings editor supports.
struct OvSettingSpec {
    QString key; // empty when absent

    // Reads one spec object. Only "key" is kept; "key", "type" and "category" must be
    // texts, "min" and "max" numbers and "options" a list when present, otherwise
    // OvServerConfigError is raised.
    static OvSettingSpec fromJson(const OvJson& object);

    bool operator==(const OvSettingSpec&) const = default;
};

// An external sign-in provider offered by the server.
struct OvExternalAuthProvider {
    QString id;   // non-empty, exactly as sent
    QString name; // the trimmed "name", or the id when that is missing or blank

    // Any JSON value: a list gives its usable provider objects in order; anything
    // else an empty list. Never fails.
    static QList<OvExternalAuthProvider> parseList(const OvJson& value);

    bool operator==(const OvExternalAuthProvider&) const = default;
};

// The server information document ("/info"), also the shape of the server settings.
struct OvServerConfig {
    bool captcha = false;
    QString captchaProvider = QStringLiteral("image");
    QString captchaSiteKey;
    bool emailActivate = false;
    qint64 portApi = 7001;
    qint64 portTcp = 21474;
    QString serverName = QStringLiteral("Orvane");
    std::optional<qint64> fileLastTime;
    std::optional<qint64> groupsLimit;
    std::optional<qint64> singleGroupMaxPeople;
    std::optional<qint64> maxFileSize; // bytes; -1 means no limit
    std::optional<qint64> maxMessageLength;
    qint64 minSearchLength = 2;
    qint64 minGroupNameLength = 1;
    qint64 maxGroupNameLength = 50;
    std::optional<QString> verifyEmail;
    std::optional<OvJson> rateLimits;        // an object, copied as is
    QMap<QString, QString> defaultAssetUrls; // "logo", "forum", "user", "group"
    qint64 minUsernameLength = 4;
    qint64 minPasswordLength = 1;
    qint64 maxStickerPacks = 24;
    qint64 maxStickersPerPack = 24;
    qint64 dailyStickerPackLimit = -1;
    qint64 maxStickerSize = -1;
    std::optional<QString> smtpHost;
    std::optional<qint64> smtpPort;
    std::optional<bool> smtpUseSsl;
    std::optional<bool> reverseProxyEnabled;
    std::optional<qint64> proxyCount;
    QStringList defaultJoinTargets;
    std::optional<bool> legacyAuthEnabled;
    std::optional<qint64> jwtExpiresSeconds;
    std::optional<qint64> jwtRefreshExpiresSeconds;
    std::optional<qint64> jwtMaxPerUser;
    std::optional<QString> externalAuthUrl;
    bool allowRegister = true;
    bool platformAuthEnabled = false;
    QList<OvExternalAuthProvider> externalAuthProviders;
    QString platformAuthIssuer;
    QString platformAuthAllowIps;
    bool platformAuthSharedTokenSet = false;
    std::optional<qint64> maxAvatarSize;
    std::optional<qint64> userStorageQuota;
    std::optional<qint64> maxUserStorageQuota;
    std::optional<qint64> maxStickerStorageQuota;
    std::optional<qint64> maxSignLength;
    std::optional<qint64> maxIntroductionLength;
    std::optional<qint64> maxPostContentLength;
    std::optional<QString> fileDownloadMode;
    bool mediaFeatures = true;
    // Each {"urls": [texts], "username"?: text, "credential"?: text}.
    QList<OvJson> iceServers;
    OvFeatureFlags features;
    QList<OvSettingSpec> settingsSpec;

    // True when the sign-up page shows the provider's web captcha instead of the
    // server's picture: the provider is neither "image" nor empty.
    bool isThirdPartyCaptcha() const;

    // Reads the document. Lenient fields never fail; raises OvServerConfigError when
    // the document is not an object or a strictly read field has the wrong type.
    static OvServerConfig fromJson(const OvJson& document);
};
