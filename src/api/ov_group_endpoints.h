#pragma once

#include "api/ov_api_transport.h"
#include "api/ov_group_records.h"
#include "api/ov_message_records.h"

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

    // Plain lookups of the server's group rows. Both throw OvApiStateError("Group search failed") on a status outside
    // 2xx, the format error of a body that is not JSON, and the transport's errors.
    QCoro::Task<QList<OvJson>> infoGroup(qint64 gid);
    QCoro::Task<QList<OvJson>> searchGroup(QString groupname);
    // Throws OvApiStateError without a reply, ApiErrorException on a refusal, and the format error of a reply that is
    // not JSON.
    QCoro::Task<GroupSearchPage> searchGroups(qint64 uid, QString password, QString keyword, qint64 offset = 0);
    // Throw the format error of a reply that begins with "{" but is not JSON; previewGroup and createGroup also throw
    // the type error of a wrongly typed value.
    QCoro::Task<std::optional<OvGroupPreview>> previewGroup(qint64 uid, QString password, qint64 gid);
    QCoro::Task<std::optional<OvJson>> joinGroup(qint64 uid, QString password, qint64 gid, QString message = {});
    QCoro::Task<std::optional<OvJson>> getGroupMembers(qint64 uid, QString password, qint64 gid);
    QCoro::Task<std::optional<qint64>> createGroup(qint64 uid, QString password, QString groupname,
                                                   QString introduction, QString enterHint, bool allowDirectJoin,
                                                   bool requireReview);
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
    // Null when there is no reply or it cannot be read; throws ApiErrorException when the server refuses.
    QCoro::Task<std::optional<EssenceResult>> queryEssence(qint64 uid, QString password, qint64 gid);

private:
    OvApiTransport& m_api;
};
