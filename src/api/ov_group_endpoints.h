#pragma once

#include "api/ov_api_transport.h"
#include "api/ov_group_records.h"
#include "api/ov_message_records.h"
#include "models/api_error.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

// The API's endpoint family of finding, previewing, joining and creating groups, and every management action of a
// group; every request goes through the transport.
class OvGroupEndpoints
{
public:
    explicit OvGroupEndpoints(OvApiTransport& transport) : m_api(transport) {}

    // Finding, previewing, joining and creating groups, and every management action of a group. The encrypted wrappers
    // take the signed-in user's id and password first.
    // Those that answer with an ApiResult give their failure as its error (the code, and the server's code and message
    // or a description of what failed); the others give null, false or an empty list on failure, logged.

    // Plain lookups of the server's group rows. On a status outside 2xx the error is a `state` one with the message
    // "Group search failed"; a body that is not JSON gives `badReply`, no reply the transport's code (`network`,
    // `timeout`, `refused`).
    QCoro::Task<ApiResult<QList<OvJson>>> infoGroup(qint64 gid);
    QCoro::Task<ApiResult<QList<OvJson>>> searchGroup(QString groupname);
    // No reply: `state`, "searchGroups request failed"; a refusal (an "error", or "success" false): the server's code
    // and message; a reply that is not JSON: `badReply`. A JSON reply that is no object is an empty page.
    QCoro::Task<ApiResult<GroupSearchPage>> searchGroups(qint64 uid, QString password, QString keyword,
                                                         qint64 offset = 0);
    // Null without a reply or with a reply that is no JSON object (a refusal is an object, so it is a value).
    // previewGroup and createGroup give `badReply` for a value of the wrong type.
    QCoro::Task<ApiResult<std::optional<OvGroupPreview>>> previewGroup(qint64 uid, QString password, qint64 gid);
    QCoro::Task<std::optional<OvJson>> joinGroup(qint64 uid, QString password, qint64 gid, QString message = {});
    QCoro::Task<std::optional<OvJson>> getGroupMembers(qint64 uid, QString password, qint64 gid);
    QCoro::Task<ApiResult<std::optional<qint64>>> createGroup(qint64 uid, QString password, QString groupname,
                                                              QString introduction, QString enterHint,
                                                              bool allowDirectJoin, bool requireReview);
    QCoro::Task<std::optional<OvJson>> inviteToGroup(qint64 uid, QString password, qint64 gid, qint64 invitedUid,
                                                     QString message = {});
    // settings: a JSON object whose entries are sent after "gid", in their order.
    QCoro::Task<bool> updateGroupSettings(qint64 uid, QString password, qint64 gid, OvJson settings);
    QCoro::Task<QList<OvJson>> getJoinRequests(qint64 uid, QString password, qint64 gid);
    QCoro::Task<bool> handleJoinRequest(qint64 uid, QString password, qint64 rid, bool approved);
    QCoro::Task<bool> leaveGroup(qint64 uid, QString password, qint64 gid);
    QCoro::Task<bool> deleteGroup(qint64 uid, QString password, qint64 gid);
    QCoro::Task<bool> transferGroupOwner(qint64 uid, QString password, qint64 gid, qint64 newOwner);
    QCoro::Task<bool> removeGroupMember(qint64 uid, QString password, qint64 gid, qint64 memberUid);
    QCoro::Task<bool> setGroupAdmin(qint64 uid, QString password, qint64 gid, qint64 memberUid, bool isAdmin);
    // picture: the image file's bytes (sent in base64).
    QCoro::Task<bool> uploadGroupAvatar(qint64 uid, QString password, qint64 gid, QByteArray picture);
    QCoro::Task<bool> addEssence(qint64 uid, QString password, qint64 gid, qint64 mid);
    QCoro::Task<bool> removeEssence(qint64 uid, QString password, qint64 gid, qint64 mid);
    // Null when there is no reply or it cannot be read (logged); a refusal is the server's code and message.
    QCoro::Task<ApiResult<std::optional<EssenceResult>>> queryEssence(qint64 uid, QString password, qint64 gid);

private:
    // The requests above as they read the reply; they throw what the public form turns into its error.
    QCoro::Task<QList<OvJson>> infoGroupRaw(qint64 gid);
    QCoro::Task<QList<OvJson>> searchGroupRaw(QString groupname);
    QCoro::Task<GroupSearchPage> searchGroupsRaw(qint64 uid, QString password, QString keyword, qint64 offset);
    QCoro::Task<std::optional<OvGroupPreview>> previewGroupRaw(qint64 uid, QString password, qint64 gid);
    QCoro::Task<std::optional<qint64>> createGroupRaw(qint64 uid, QString password, QString groupname,
                                                      QString introduction, QString enterHint, bool allowDirectJoin,
                                                      bool requireReview);
    QCoro::Task<std::optional<EssenceResult>> queryEssenceRaw(qint64 uid, QString password, qint64 gid);

    OvApiTransport& m_api;
};
