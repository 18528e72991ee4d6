#pragma once

#include "api/ov_admin_records.h"
#include "api/ov_api_transport.h"
#include "api/ov_server_config.h"
#include "models/api_error.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

// The API's endpoint family of administration (accounts, the server's file store, server settings, default avatars) and
// the user's own storage; every request goes through the transport.
class OvAdminEndpoints
{
public:
    explicit OvAdminEndpoints(OvApiTransport& transport) : m_api(transport) {}

    // Administration (accounts, the server's file store, server settings, default
    // avatars) and the user's own storage. Every wrapper takes the signed-in user's
    // id and password first; refusals never throw.

    // One page of 50 accounts; null when the reply is missing or unreadable.
    QCoro::Task<std::optional<UserManageResult>> manageListUsers(qint64 uid, QString password, qint64 page);
    QCoro::Task<bool> manageDeleteUser(qint64 uid, QString password, qint64 targetUid);
    QCoro::Task<bool> manageBanUser(qint64 uid, QString password, qint64 targetUid);
    // newAuth is a role text such as "user" (lifting a ban sends "user").
    QCoro::Task<bool> manageChangeAuth(qint64 uid, QString password, qint64 targetUid, QString newAuth);
    QCoro::Task<bool> manageUpdateUser(qint64 uid, QString password, OvManagedUserUpdate update);
    QCoro::Task<bool> manageCreateUser(qint64 uid, QString password, OvManagedUserCreate account);
    // Every stored file, or only those of targetUid; the server's file maps as sent.
    // Null when no reply came or the reply is not a list of objects (a refusal
    // included), so a caller can tell a failed load from an empty store.
    QCoro::Task<std::optional<QList<OvJson>>> adminGetAllFiles(qint64 uid, QString password,
                                                               std::optional<qint64> targetUid);
    QCoro::Task<bool> adminForceDeleteFile(qint64 uid, QString password, QString fileHash);
    // The editable settings; null on no reply or a refusal. On failure: the
    // configuration reader's badReply for a document OvServerConfig cannot read
    // (a field of the wrong type), with its description.
    QCoro::Task<ApiResult<std::optional<OvServerConfig>>> queryServerSettings(qint64 uid, QString password);
    // rateLimits: a JSON object of limits as the administrator wrote it; nullopt sends null.
    QCoro::Task<bool> changeRateLimits(qint64 uid, QString password, std::optional<OvJson> rateLimits);
    QCoro::Task<bool> changeCaptcha(qint64 uid, QString password, bool enabled, QString provider,
                                    std::optional<QString> secret, std::optional<QString> siteKey);
    QCoro::Task<bool> changeEmailVerify(qint64 uid, QString password, bool enabled,
                                        std::optional<QString> verifyEmail = std::nullopt,
                                        std::optional<QString> emailPassword = std::nullopt);
    // The settings as now stored; null on no reply or a refusal; fails as queryServerSettings.
    QCoro::Task<ApiResult<std::optional<OvServerConfig>>> updateServerSettings(qint64 uid, QString password,
                                                                               OvServerSettingsUpdate settings);
    // kind: the default asset ("user", "group", "forum", "logo"); picture: the image file's bytes.
    QCoro::Task<bool> uploadDefaultAvatar(qint64 uid, QString password, QString kind, QByteArray picture);
    // The user's storage figures as the server sent them; null when there is no reply.
    QCoro::Task<std::optional<OvJson>> getStorageInfo(qint64 uid, QString password);
    QCoro::Task<QList<OvJson>> getUserFiles(qint64 uid, QString password);
    QCoro::Task<bool> deleteFile(qint64 uid, QString password, QString fileHash);
    // Drops the user's own reference to the file.
    QCoro::Task<bool> dereferenceFile(qint64 uid, QString password, QString fileHash);

private:
    // The settings requests above; these throw their failure.
    QCoro::Task<std::optional<OvServerConfig>> queryServerSettingsOrThrow(qint64 uid, QString password);
    QCoro::Task<std::optional<OvServerConfig>> updateServerSettingsOrThrow(qint64 uid, QString password,
                                                                           OvServerSettingsUpdate settings);

    OvApiTransport& m_api;
};
