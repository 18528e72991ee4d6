// Administration endpoints (accounts, the server's file store, server settings,
// default avatars) and the user's own storage.
#include "api/ov_api_client.h"

#include "models/record_readers.h"

#include <QLoggingCategory>

#include <stdexcept>

Q_DECLARE_LOGGING_CATEGORY(lcApi)

namespace {
OvSecretPostOptions signedIn(qint64 uid, const QString& password)
{
    OvSecretPostOptions options;
    options.uid = uid;
    options.password = password;
    return options;
}

// The reply's JSON array as a list of objects; an empty list when the reply is
// missing or not an array. Throws when an element is not an object.
QList<OvJson> objectList(const std::optional<QString>& reply)
{
    QList<OvJson> result;
    if (!reply) return result;
    const std::optional<OvJson> decoded = parseJson(*reply);
    if (!decoded || !decoded->is_array()) return result;
    for (const OvJson& element : *decoded) {
        if (!element.is_object()) throw std::runtime_error("a file entry is not an object");
        result.append(element);
    }
    return result;
}

// The settings document of a reply. A refusal ({"error": ...}) is no document:
// read as one it would look like a server with every setting at its default.
std::optional<OvServerConfig> settingsOf(const std::optional<QString>& reply)
{
    const std::optional<OvJson> object = OvApiClient::_parseJsonMap(reply); // throws on "{" + bad JSON
    if (!object) return std::nullopt;
    if (record_json::present(*object, "error")) return std::nullopt;
    return OvServerConfig::fromJson(*object);
}
} // namespace

QCoro::Task<std::optional<UserManageResult>> OvApiClient::manageListUsers(qint64 uid, QString password, qint64 page)
{
    const QString baseUrl = co_await getBaseUrl();
    OvJson body = OvJson::object();
    body["page"] = page;
    body["page_size"] = 50;
    const std::optional<QString> reply =
        co_await secretPost(QStringLiteral("/auth/manage/list"), body, signedIn(uid, password));
    if (!reply) co_return std::nullopt;
    try {
        const std::optional<OvJson> decoded = parseJson(*reply);
        if (!decoded || !decoded->is_object()) co_return std::nullopt;
        const OvJson* users = record_json::present(*decoded, "users");
        const OvJson* pagination = record_json::present(*decoded, "pagination");
        if (!users || !pagination || !pagination->is_object()) co_return std::nullopt;
        if (!users->is_array()) throw std::runtime_error("\"users\" is not a list");
        UserManageResult result;
        for (const OvJson& element : *users) {
            const QString avatar = baseUrl + QStringLiteral("/avatar/get_avatar/user/") +
                                   record_json::textFormOf(element, "uid").value_or(QStringLiteral("null"));
            result.users.append(UserProfile::fromServerJson(element, avatar));
        }
        result.pagination = UserManagePagination::fromJson(*pagination);
        co_return result;
    } catch (const std::exception& e) {
        qCCritical(lcApi) << "manageListUsers parse failed" << e.what();
        co_return std::nullopt;
    }
}

QCoro::Task<bool> OvApiClient::manageDeleteUser(qint64 uid, QString password, qint64 targetUid)
{
    OvJson body = OvJson::object();
    body["change_uid"] = targetUid;
    co_return _parseBool(co_await secretPost(QStringLiteral("/auth/manage/delete"), body, signedIn(uid, password)));
}

QCoro::Task<bool> OvApiClient::manageBanUser(qint64 uid, QString password, qint64 targetUid)
{
    OvJson body = OvJson::object();
    body["change_uid"] = targetUid;
    co_return _parseBool(co_await secretPost(QStringLiteral("/auth/manage/ban"), body, signedIn(uid, password)));
}

QCoro::Task<bool> OvApiClient::manageChangeAuth(qint64 uid, QString password, qint64 targetUid, QString newAuth)
{
    OvJson body = OvJson::object();
    body["change_uid"] = targetUid;
    body["new_auth"] = toStd(newAuth);
    co_return _parseBool(co_await secretPost(QStringLiteral("/auth/change_auth"), body, signedIn(uid, password)));
}

QCoro::Task<bool> OvApiClient::manageUpdateUser(qint64 uid, QString password, OvManagedUserUpdate update)
{
    OvJson body = OvJson::object();
    body["change_uid"] = update.targetUid;
    body["username"] = toStd(update.username);
    if (update.newPassword) body["target_password"] = toStd(*update.newPassword);
    body["email"] = toStd(update.email);
    body["sign"] = toStd(update.sign);
    body["introduction"] = toStd(update.introduction);
    co_return _parseBool(co_await secretPost(QStringLiteral("/auth/manage/update"), body, signedIn(uid, password)));
}

QCoro::Task<bool> OvApiClient::manageCreateUser(qint64 uid, QString password, OvManagedUserCreate account)
{
    OvJson body = OvJson::object();
    body["username"] = toStd(account.username);
    body["target_password"] = toStd(account.password);
    body["new_auth"] = toStd(account.role);
    if (!account.email.isEmpty()) body["email"] = toStd(account.email);
    if (!account.sign.isEmpty()) body["sign"] = toStd(account.sign);
    if (!account.introduction.isEmpty()) body["introduction"] = toStd(account.introduction);
    co_return _parseBool(co_await secretPost(QStringLiteral("/auth/manage/create"), body, signedIn(uid, password)));
}

QCoro::Task<QList<OvJson>> OvApiClient::adminGetAllFiles(qint64 uid, QString password, std::optional<qint64> targetUid)
{
    OvJson body = OvJson::object();
    if (targetUid) body["target_uid"] = *targetUid;
    const std::optional<QString> reply =
        co_await secretPost(QStringLiteral("/file/admin_get_all_files"), body, signedIn(uid, password));
    try {
        co_return objectList(reply);
    } catch (const std::exception& e) {
        qCCritical(lcApi) << "adminGetAllFiles parse failed" << e.what();
        co_return QList<OvJson>{};
    }
}

QCoro::Task<bool> OvApiClient::adminForceDeleteFile(qint64 uid, QString password, QString fileHash)
{
    OvJson body = OvJson::object();
    body["hash"] = toStd(fileHash);
    co_return _parseBool(
        co_await secretPost(QStringLiteral("/file/admin_force_delete_file"), body, signedIn(uid, password)));
}

QCoro::Task<std::optional<OvServerConfig>> OvApiClient::queryServerSettings(qint64 uid, QString password)
{
    const std::optional<QString> reply =
        co_await secretPost(QStringLiteral("/auth/server_settings/query"), OvJson::object(), signedIn(uid, password));
    co_return settingsOf(reply);
}

QCoro::Task<bool> OvApiClient::changeRateLimits(qint64 uid, QString password, std::optional<OvJson> rateLimits)
{
    OvJson body = OvJson::object();
    body["rate_limits"] = rateLimits ? *rateLimits : OvJson();
    co_return _parseBool(
        co_await secretPost(QStringLiteral("/auth/change_rate_limits"), body, signedIn(uid, password)));
}

QCoro::Task<bool> OvApiClient::changeCaptcha(qint64 uid, QString password, bool enabled, QString provider,
                                             std::optional<QString> secret, std::optional<QString> siteKey)
{
    OvJson body = OvJson::object();
    body["change_to"] = enabled;
    body["captcha_provider"] = toStd(provider);
    if (siteKey) body["captcha_site_key"] = toStd(*siteKey);
    if (secret) body["captcha_secret"] = toStd(*secret);
    co_return _parseBool(co_await secretPost(QStringLiteral("/auth/change_captcha"), body, signedIn(uid, password)));
}

QCoro::Task<bool> OvApiClient::changeEmailVerify(qint64 uid, QString password, bool enabled,
                                                 std::optional<QString> verifyEmail,
                                                 std::optional<QString> emailPassword)
{
    OvJson body = OvJson::object();
    body["change_to"] = enabled;
    if (verifyEmail) body["verify_email"] = toStd(*verifyEmail);
    if (emailPassword) body["email_password"] = toStd(*emailPassword);
    co_return _parseBool(
        co_await secretPost(QStringLiteral("/auth/change_email_verify"), body, signedIn(uid, password)));
}

QCoro::Task<std::optional<OvServerConfig>> OvApiClient::updateServerSettings(qint64 uid, QString password,
                                                                             OvServerSettingsUpdate settings)
{
    const std::optional<QString> reply =
        co_await secretPost(QStringLiteral("/auth/server_settings/update"), settings.toJson(), signedIn(uid, password));
    co_return settingsOf(reply);
}

QCoro::Task<bool> OvApiClient::uploadDefaultAvatar(qint64 uid, QString password, QString kind, QByteArray picture)
{
    OvJson body = OvJson::object();
    body["type"] = toStd(kind);
    body["pic"] = picture.toBase64().toStdString();
    co_return _parseBool(
        co_await secretPost(QStringLiteral("/avatar/upload_default_avatar"), body, signedIn(uid, password)));
}

QCoro::Task<std::optional<OvJson>> OvApiClient::getStorageInfo(qint64 uid, QString password)
{
    const std::optional<QString> reply =
        co_await secretPost(QStringLiteral("/file/get_storage_info"), OvJson::object(), signedIn(uid, password));
    co_return _parseJsonMap(reply);
}

QCoro::Task<QList<OvJson>> OvApiClient::getUserFiles(qint64 uid, QString password)
{
    const std::optional<QString> reply =
        co_await secretPost(QStringLiteral("/file/get_user_files"), OvJson::object(), signedIn(uid, password));
    try {
        co_return objectList(reply);
    } catch (const std::exception& e) {
        qCCritical(lcApi) << "getUserFiles parse failed" << e.what();
        co_return QList<OvJson>{};
    }
}

QCoro::Task<bool> OvApiClient::deleteFile(qint64 uid, QString password, QString fileHash)
{
    OvJson body = OvJson::object();
    body["hash"] = toStd(fileHash);
    co_return _parseBool(co_await secretPost(QStringLiteral("/file/delete_file"), body, signedIn(uid, password)));
}

QCoro::Task<bool> OvApiClient::dereferenceFile(qint64 uid, QString password, QString fileHash)
{
    OvJson body = OvJson::object();
    body["hash"] = toStd(fileHash);
    co_return _parseBool(co_await secretPost(QStringLiteral("/file/dereference_file"), body, signedIn(uid, password)));
}
