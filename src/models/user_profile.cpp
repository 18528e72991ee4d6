/*
 * Builds a user profile from server JSON, writes it back to JSON and answers questions about its
 * avatar and role. fromServerJson() reads each field through a small helper that fixes what a
 * missing key means, and a wrong kind ends in fail(). The role checks go through normalizedStat(),
 * so they agree on spacing and case. A small built-in table supplies demo data.
 */
#include "models/user_profile.h"

#include "models/lenient_readers.h"
#include "models/record_readers.h"

#include <QDateTime>

#include <array>

namespace {

using record_json::present;

// Being noreturn, it lets the helpers use the value right after their check. A bad stat gives the
// message: UserProfile: "stat" is not a text.
[[noreturn]] void fail(const char* key, const char* kind)
{
    throw UserProfileTypeError(std::string("UserProfile: \"") + key + "\" is not " + kind);
}

// A missing key and a wrong kind fail with the same message. An empty text is accepted.
QString requiredText(const OvJson& json, const char* key)
{
    const OvJson* value = present(json, key);
    if (!value || !value->is_string()) fail(key, "a text");
    return fromStd(value->get_ref<const std::string&>());
}

std::optional<QString> optionalText(const OvJson& json, const char* key)
{
    const OvJson* value = present(json, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) fail(key, "a text");
    return fromStd(value->get_ref<const std::string&>());
}

// A missing switch counts as on. Only real booleans are accepted: 1 or "true" throws.
bool switchValue(const OvJson& json, const char* key)
{
    const OvJson* value = present(json, key);
    if (!value) return true;
    if (!value->is_boolean()) fail(key, "a boolean");
    return value->get<bool>();
}

// Does no kind check of its own. A missing key gives the four-letter text null, not an empty text,
// so callers cannot detect absence with isEmpty().
QString textFormOrNull(const OvJson& json, const char* key)
{
    const OvJson* value = present(json, key);
    return value ? LenientReaders::jsonTextForm(*value) : QStringLiteral("null");
}

} // namespace

// The avatar address and version come from the caller; an "avatar" key in the JSON is not read.
// The first bad field throws, so no partly filled profile is returned.
UserProfile UserProfile::fromServerJson(const OvJson& json, std::optional<QString> avatarUrl, int avatarVersion)
{
    if (!json.is_object()) throw UserProfileTypeError("UserProfile: not a JSON object");
    UserProfile profile;
    profile.uid = textFormOrNull(json, "uid");
    profile.username = requiredText(json, "username");
    profile.email = optionalText(json, "email").value_or(QString());
    profile.stat = requiredText(json, "stat");
    profile.createTime = textFormOrNull(json, "create_time");
    profile.personalSign = optionalText(json, "personal_sign");
    profile.introduction = optionalText(json, "introduction");
    profile.publicEmail = switchValue(json, "public_email");
    profile.showReadStatus = switchValue(json, "show_read_status");
    profile.showOnlineStatus = switchValue(json, "show_online_status");
    profile.avatarUrl = std::move(avatarUrl);
    profile.avatarVersion = avatarVersion;
    return profile;
}

// Uses the key names fromServerJson() reads. Absent optional fields are left out rather than
// written as null, so they read back as absent. The avatar version is not written, so the caller
// has to keep it.
OvJson UserProfile::toJson() const
{
    OvJson json = OvJson::object();
    json["uid"] = toStd(uid);
    json["username"] = toStd(username);
    json["email"] = toStd(email);
    json["stat"] = toStd(stat);
    json["create_time"] = toStd(createTime);
    if (personalSign) json["personal_sign"] = toStd(*personalSign);
    if (introduction) json["introduction"] = toStd(*introduction);
    json["public_email"] = publicEmail;
    json["show_read_status"] = showReadStatus;
    json["show_online_status"] = showOnlineStatus;
    // The bare address, without the version suffix that avatar() adds.
    if (avatarUrl) json["avatar"] = toStd(*avatarUrl);
    return json;
}

std::optional<QString> UserProfile::avatar() const
{
    if (!avatarUrl) return std::nullopt;
    // Address "/a.png" with version 3 gives "/a.png?v=3". A new version makes a new address, so an
    // image cached under the old one is not reused. The suffix assumes an address without a query
    // of its own.
    return *avatarUrl + QStringLiteral("?v=") + QString::number(avatarVersion);
}

// " Admin " becomes "admin" and a blank text becomes "user". The stored stat keeps its original
// form, which toJson() writes.
QString UserProfile::normalizedStat() const
{
    const QString normalized = stat.trimmed().toLower();
    return normalized.isEmpty() ? QStringLiteral("user") : normalized;
}

// Root counts as admin too. Any other text, unknown roles included, gives no access.
bool UserProfile::hasAdminAccess() const
{
    const QString role = normalizedStat();
    return role == QLatin1String("admin") || role == QLatin1String("root");
}

bool UserProfile::isRoot() const
{
    return normalizedStat() == QLatin1String("root");
}

namespace {

// Plain character pointers let the table be a compile-time constant. Rows are filled by position,
// so their values must follow this field order.
struct DemoProfileRow {
    const char* uid;
    const char* username;
    const char* email;
    const char* stat;
    const char* createTime;
    const char* personalSign;
    const char* introduction;
};

constexpr std::array<DemoProfileRow, 2> kDemoProfiles{{
    {"1", "Orvane Admin", "admin@example.com", "admin", "1700000000", "Keeping the lights on",
     "Administrator of this demo server."},
    {"2", "Demo User", "user@example.com", "user", "1700086400", "Hello there", "A regular member of the demo server."},
}};

// Looks the uid up in the table and builds a new profile; an unknown uid gets a placeholder
// instead of an error. Fields not set here keep the defaults of UserProfile.
UserProfile demoProfileFor(const QString& uid)
{
    for (const DemoProfileRow& row : kDemoProfiles) {
        if (uid != QLatin1String(row.uid)) continue;
        UserProfile profile;
        profile.uid = QString::fromUtf8(row.uid);
        profile.username = QString::fromUtf8(row.username);
        profile.email = QString::fromUtf8(row.email);
        profile.stat = QString::fromUtf8(row.stat);
        profile.createTime = QString::fromUtf8(row.createTime);
        profile.personalSign = QString::fromUtf8(row.personalSign);
        profile.introduction = QString::fromUtf8(row.introduction);
        return profile;
    }
    UserProfile placeholder;
    placeholder.uid = QStringLiteral("1");
    placeholder.username = QStringLiteral("Unknown User");
    placeholder.stat = QStringLiteral("user");
    placeholder.createTime = QString::number(QDateTime::currentMSecsSinceEpoch());
    return placeholder;
}

} // namespace

UserProfile UserProfileDemoData::getDemoProfile()
{
    // Matches the first row, so the demo profile is the administrator and passes hasAdminAccess()
    // but not isRoot().
    return demoProfileFor(QStringLiteral("1"));
}
