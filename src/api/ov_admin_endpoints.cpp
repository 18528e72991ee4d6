// Administration endpoints (accounts, the server's file store, server settings,
// default avatars) and the user's own storage.
#include "api/ov_admin_endpoints.h"
#include "api/api_error_from.h"

#include "models/record_readers.h"

#include <QLoggingCategory>

#include <stdexcept>

namespace {
// The reply's JSON array as a list of objects; an empty list when the reply is
// missing or not an array. Throws when an element is not an object.
QList<OvJson> objectList(const std::optional<QString>& reply)
{
    QList<OvJson> result;
    if (!reply) return result;
    // A reply that decodes to something other than an array, such as {"error": "..."}, gives the
    // same empty list as no reply at all. Code that must tell these apart goes through
    // objectListOrNone.
    const std::optional<OvJson> decoded = parseJson(*reply);
    if (!decoded || !decoded->is_array()) return result;
    for (const OvJson& element : *decoded) {
        // One bad element gives up the whole list: [{"a":1}, 5] throws at the 5 and the entry
        // already appended is lost. The callers in this file run this inside attemptNow, with a
        // value to fall back on.
        if (!element.is_object()) throw std::runtime_error("a file entry is not an object");
        result.append(element);
    }
    return result;
}

// The reply's JSON array as a list of objects; none when the reply is missing
// or not an array. Throws when an element is not an object.
std::optional<QList<OvJson>> objectListOrNone(const std::optional<QString>& reply)
{
    if (!reply) return std::nullopt;
    const std::optional<OvJson> decoded = parseJson(*reply);
    // The shape is tested here because objectList would turn a wrong one into an empty list. "[]"
    // passes and gives an empty list; {"error": "..."} gives none.
    if (!decoded || !decoded->is_array()) return std::nullopt;
    return objectList(reply);
}

// The settings document of a reply. A refusal ({"error": ...}) is no document:
// read as one it would look like a server with every setting at its default.
std::optional<OvServerConfig> settingsOf(const std::optional<QString>& reply)
{
    // Text that does not begin with "{" once trimmed, such as a bare "False", comes back as no
    // object and so as no document.
    const std::optional<OvJson> object = OvApiTransport::parseJsonMap(reply); // throws on "{" + bad JSON
    if (!object) return std::nullopt;
    if (record_json::present(*object, "error")) return std::nullopt;
    // A field of the wrong type throws here. The exception passes through the OrThrow coroutines
    // and becomes the failed ApiResult of their public wrappers.
    return OvServerConfig::fromJson(*object);
}
} // namespace

// Posts for one page, then builds the profiles from the reply together with the base address,
// because a row does not bring a full avatar URL.
QCoro::Task<std::optional<UserManageResult>> OvAdminEndpoints::manageListUsers(qint64 uid, QString password,
                                                                               qint64 page)
{
    // getBaseUrl caches the address it resolves, so the call secretPost makes on its own way
    // normally reuses this one, and the avatar URLs point at the server that answered.
    const QString baseUrl = co_await m_api.getBaseUrl();
    OvJson body = OvJson::object();
    body["page"] = page;
    body["page_size"] = 50;
    const std::optional<QString> reply = co_await m_api.secretPost(QStringLiteral("/auth/manage/list"), body,
                                                                   OvSecretPostOptions::signedIn(uid, password));
    if (!reply) co_return std::nullopt;
    // The lambda captures the reply and the base address by reference. That holds because both
    // live in this coroutine's frame and the lambda does not suspend.
    co_return OvApiTransport::attemptNow<std::optional<UserManageResult>>(
        QStringLiteral("manageListUsers parse"), std::nullopt, [&]() -> std::optional<UserManageResult> {
            const std::optional<OvJson> decoded = parseJson(*reply);
            if (!decoded || !decoded->is_object()) return std::nullopt;
            const OvJson* users = record_json::present(*decoded, "users");
            const OvJson* pagination = record_json::present(*decoded, "pagination");
            // A document without either key, as a refusal would be, gives null with no exception.
            // A "users" value of the wrong type throws on the next line instead, inside
            // attemptNow, which was given the operation's name.
            if (!users || !pagination || !pagination->is_object()) return std::nullopt;
            if (!users->is_array()) throw std::runtime_error("\"users\" is not a list");
            UserManageResult result;
            for (const OvJson& element : *users) {
                // For uid 42 the address is the base followed by /avatar/get_avatar/user/42. A row
                // without a uid still gets an address, ending in "null", so it does not cost the
                // rest of the page.
                const QString avatar = baseUrl + QStringLiteral("/avatar/get_avatar/user/") +
                                       record_json::textFormOf(element, "uid").value_or(QStringLiteral("null"));
                result.users.append(UserProfile::fromServerJson(element, avatar));
            }
            // Throws when a paging figure has the wrong type, which discards the users read so
            // far: a page comes back whole or not at all.
            result.pagination = UserManagePagination::fromJson(*pagination);
            return result;
        });
}

// Two accounts are involved: the signed-in one goes into the options, the one acted on into the
// body as "change_uid". The transport writes "uid" itself after the body's own keys, so a "uid"
// set here would be overwritten. The result is true when the reply ends in "True"; a refusal and a
// failed request both give false.
QCoro::Task<bool> OvAdminEndpoints::manageDeleteUser(qint64 uid, QString password, qint64 targetUid)
{
    OvJson body = OvJson::object();
    body["change_uid"] = targetUid;
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/auth/manage/delete"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}

// Same body and reply rule as manageDeleteUser; just the path decides what happens to the account,
// so the two must not be mixed up.
QCoro::Task<bool> OvAdminEndpoints::manageBanUser(qint64 uid, QString password, qint64 targetUid)
{
    OvJson body = OvJson::object();
    body["change_uid"] = targetUid;
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/auth/manage/ban"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}

// The path has no "manage" segment, unlike the requests around it. newAuth is passed on unchecked,
// so an unknown role is for the server to refuse.
QCoro::Task<bool> OvAdminEndpoints::manageChangeAuth(qint64 uid, QString password, qint64 targetUid, QString newAuth)
{
    OvJson body = OvJson::object();
    body["change_uid"] = targetUid;
    body["new_auth"] = toStd(newAuth);
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/auth/change_auth"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}

// Username, e-mail, signature and introduction go out on every call, even when empty. The caller
// therefore fills in the current values of the fields it does not mean to change.
QCoro::Task<bool> OvAdminEndpoints::manageUpdateUser(qint64 uid, QString password, OvManagedUserUpdate update)
{
    OvJson body = OvJson::object();
    body["change_uid"] = update.targetUid;
    body["username"] = toStd(update.username);
    // The key is "target_password" because the transport may write the administrator's own
    // password under "password" in the same object.
    if (update.newPassword) body["target_password"] = toStd(*update.newPassword);
    body["email"] = toStd(update.email);
    body["sign"] = toStd(update.sign);
    body["introduction"] = toStd(update.introduction);
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/auth/manage/update"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}

// The role travels as "new_auth", the key manageChangeAuth uses too. Username, password and role
// are sent whatever they hold.
QCoro::Task<bool> OvAdminEndpoints::manageCreateUser(qint64 uid, QString password, OvManagedUserCreate account)
{
    OvJson body = OvJson::object();
    body["username"] = toStd(account.username);
    body["target_password"] = toStd(account.password);
    body["new_auth"] = toStd(account.role);
    // Here an empty text leaves the key out, whereas manageUpdateUser sends it as an empty string.
    if (!account.email.isEmpty()) body["email"] = toStd(account.email);
    if (!account.sign.isEmpty()) body["sign"] = toStd(account.sign);
    if (!account.introduction.isEmpty()) body["introduction"] = toStd(account.introduction);
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/auth/manage/create"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}

QCoro::Task<std::optional<QList<OvJson>>> OvAdminEndpoints::adminGetAllFiles(qint64 uid, QString password,
                                                                             std::optional<qint64> targetUid)
{
    OvJson body = OvJson::object();
    // Presence is tested, not the value: a target of 0 is sent as 0, and only nullopt leaves the
    // key out and asks for the files of all users.
    if (targetUid) body["target_uid"] = *targetUid;
    const std::optional<QString> reply = co_await m_api.secretPost(QStringLiteral("/file/admin_get_all_files"), body,
                                                                   OvSecretPostOptions::signedIn(uid, password));
    // An element that is not an object throws inside objectListOrNone and ends as the nullopt
    // given here, so a half-read list does not reach the caller.
    co_return OvApiTransport::attemptNow<std::optional<QList<OvJson>>>(
        QStringLiteral("adminGetAllFiles parse"), std::nullopt,
        [&]() -> std::optional<QList<OvJson>> { return objectListOrNone(reply); });
}

// Sends the same body as deleteFile and dereferenceFile. The path alone selects the
// administrator's forced deletion.
QCoro::Task<bool> OvAdminEndpoints::adminForceDeleteFile(qint64 uid, QString password, QString fileHash)
{
    OvJson body = OvJson::object();
    body["hash"] = toStd(fileHash);
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/file/admin_force_delete_file"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}

// Three outcomes reach the caller: a document, a successful result holding null (no reply or a
// refusal), and a failure when the reading threw. Testing for success alone is not enough before
// using the document.
QCoro::Task<ApiResult<std::optional<OvServerConfig>>> OvAdminEndpoints::queryServerSettings(qint64 uid,
                                                                                            QString password)
{
    ApiResult<std::optional<OvServerConfig>> settings = co_await apiResultOf(queryServerSettingsOrThrow(uid, password));
    co_return settings;
}

// secretPost answers its own exceptions with nullopt, so what is thrown from here comes from
// reading the reply in settingsOf.
QCoro::Task<std::optional<OvServerConfig>> OvAdminEndpoints::queryServerSettingsOrThrow(qint64 uid, QString password)
{
    const std::optional<QString> reply = co_await m_api.secretPost(
        QStringLiteral("/auth/server_settings/query"), OvJson::object(), OvSecretPostOptions::signedIn(uid, password));
    co_return settingsOf(reply);
}

QCoro::Task<bool> OvAdminEndpoints::changeRateLimits(qint64 uid, QString password, std::optional<OvJson> rateLimits)
{
    OvJson body = OvJson::object();
    // The key is in the body either way: nullopt becomes an explicit JSON null rather than a
    // missing key.
    body["rate_limits"] = rateLimits ? *rateLimits : OvJson();
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/auth/change_rate_limits"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}

// The switch and the provider are sent on every call, also when the captcha is being turned off.
QCoro::Task<bool> OvAdminEndpoints::changeCaptcha(qint64 uid, QString password, bool enabled, QString provider,
                                                  std::optional<QString> secret, std::optional<QString> siteKey)
{
    OvJson body = OvJson::object();
    body["change_to"] = enabled;
    body["captcha_provider"] = toStd(provider);
    // For the site key and the secret, nullopt leaves the key out, while an empty but present text
    // is sent as an empty string. A caller that has no new secret to set passes nullopt, not "".
    if (siteKey) body["captcha_site_key"] = toStd(*siteKey);
    if (secret) body["captcha_secret"] = toStd(*secret);
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/auth/change_captcha"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}

// With both optionals left at their default, the body holds nothing but "change_to", so the switch
// can be flipped without sending the mail account again.
QCoro::Task<bool> OvAdminEndpoints::changeEmailVerify(qint64 uid, QString password, bool enabled,
                                                      std::optional<QString> verifyEmail,
                                                      std::optional<QString> emailPassword)
{
    OvJson body = OvJson::object();
    body["change_to"] = enabled;
    if (verifyEmail) body["verify_email"] = toStd(*verifyEmail);
    if (emailPassword) body["email_password"] = toStd(*emailPassword);
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/auth/change_email_verify"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}

// Wraps the throwing form as queryServerSettings does, with the same three outcomes.
QCoro::Task<ApiResult<std::optional<OvServerConfig>>>
OvAdminEndpoints::updateServerSettings(qint64 uid, QString password, OvServerSettingsUpdate settings)
{
    ApiResult<std::optional<OvServerConfig>> stored =
        co_await apiResultOf(updateServerSettingsOrThrow(uid, password, settings));
    co_return stored;
}

// Sends the full set of settings, not a difference, so a field left at its default in the struct
// is sent with that default.
QCoro::Task<std::optional<OvServerConfig>>
OvAdminEndpoints::updateServerSettingsOrThrow(qint64 uid, QString password, OvServerSettingsUpdate settings)
{
    const std::optional<QString> reply =
        co_await m_api.secretPost(QStringLiteral("/auth/server_settings/update"), settings.toJson(),
                                  OvSecretPostOptions::signedIn(uid, password));
    // The server's document now says what was just set: it is read again.
    if (reply) m_api.forgetServerConfig();
    // Read after the cached configuration is dropped: if the document throws here, the outdated
    // copy is already gone.
    co_return settingsOf(reply);
}

QCoro::Task<bool> OvAdminEndpoints::uploadDefaultAvatar(qint64 uid, QString password, QString kind, QByteArray picture)
{
    OvJson body = OvJson::object();
    body["type"] = toStd(kind);
    // Base64 lets the bytes travel as JSON text and makes them a third longer: 300 bytes become
    // 400 characters.
    body["pic"] = picture.toBase64().toStdString();
    const std::optional<QString> reply = co_await m_api.secretPost(QStringLiteral("/avatar/upload_default_avatar"),
                                                                   body, OvSecretPostOptions::signedIn(uid, password));
    // Kept in a variable because both the cache and the result depend on it. A refused upload
    // leaves the cached configuration in place, whereas updateServerSettingsOrThrow drops it on
    // any reply.
    const bool uploaded = OvApiTransport::parseBool(reply);
    // The document names the default pictures: it is read again.
    if (uploaded) m_api.forgetServerConfig();
    co_return uploaded;
}

QCoro::Task<std::optional<OvJson>> OvAdminEndpoints::getStorageInfo(qint64 uid, QString password)
{
    const std::optional<QString> reply = co_await m_api.secretPost(
        QStringLiteral("/file/get_storage_info"), OvJson::object(), OvSecretPostOptions::signedIn(uid, password));
    // The object is handed on unexamined, so a refusal such as {"error": "..."} also arrives as a
    // value; the caller looks for "error" before it reads figures.
    co_return OvApiTransport::parseJsonMap(reply);
}

// A missing reply, a refusal, an unreadable list and a user without files all end as an empty
// list. adminGetAllFiles keeps the failures apart by answering null.
QCoro::Task<QList<OvJson>> OvAdminEndpoints::getUserFiles(qint64 uid, QString password)
{
    const std::optional<QString> reply = co_await m_api.secretPost(
        QStringLiteral("/file/get_user_files"), OvJson::object(), OvSecretPostOptions::signedIn(uid, password));
    co_return OvApiTransport::attemptNow<QList<OvJson>>(QStringLiteral("getUserFiles parse"), QList<OvJson>{},
                                                        [&]() -> QList<OvJson> { return objectList(reply); });
}

// The file is named by its hash alone; whose file it is follows from the signed-in credentials the
// transport adds.
QCoro::Task<bool> OvAdminEndpoints::deleteFile(qint64 uid, QString password, QString fileHash)
{
    OvJson body = OvJson::object();
    body["hash"] = toStd(fileHash);
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/file/delete_file"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}

// Differs from deleteFile in the path only, and follows the same rule that false covers both a
// refusal and a request that failed.
QCoro::Task<bool> OvAdminEndpoints::dereferenceFile(qint64 uid, QString password, QString fileHash)
{
    OvJson body = OvJson::object();
    body["hash"] = toStd(fileHash);
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/file/dereference_file"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}
