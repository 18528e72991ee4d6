#pragma once

#include "api/ov_api_transport.h"
#include "api/ov_message_records.h"
#include "api/ov_user_records.h"
#include "models/api_error.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

// The API's endpoint family of looking users up, friendships and blocks, the friends' presence, and the signed-in
// user's own profile; every request goes through the transport.
class OvUserEndpoints
{
public:
    explicit OvUserEndpoints(OvApiTransport& transport) : m_api(transport) {}

    // Looking users up, friendships and blocks, the friends' presence, and the signed-in user's own profile. The
    // encrypted wrappers take the signed-in user's id and password first.
    // Those that answer with an ApiResult give their failure as its error (the code, and the server's code and message
    // or a description of what failed); the others give null, false or an empty list on failure, logged.

    // Plain lookups; null on any failure (logged) or a status other than 200.
    QCoro::Task<std::optional<UserProfile>> getUserByUid(qint64 uid, int avatarVersion = 0);
    // unreachable, when given, tells a server that gave no answer (time limit, socket)
    // from one that knows no such user.
    QCoro::Task<std::optional<UserProfile>> getUserByUsername(QString username, bool* unreachable = nullptr);
    // One batch lookup of the first 100 ids, then single lookups (at most 6 at a time) of every id the batch did not
    // answer. An entry, profile or null, for every id above 0; no request when there is none.
    QCoro::Task<QMap<qint64, std::optional<UserProfile>>> getUsersByUids(QList<qint64> uids);
    // No reply: `state`, "searchUsers request failed"; a reply that is not JSON: `badReply`; any JSON object reply is
    // a refusal: the server's code and message. Elements that are no objects are skipped.
    QCoro::Task<ApiResult<QList<UserSearchEntry>>> searchUsers(qint64 uid, QString password, QString keyword);
    QCoro::Task<std::optional<QList<qint64>>> getFriendList(qint64 uid, QString password);
    QCoro::Task<std::optional<OvRelationship>> queryRelationship(qint64 uid, QString password, qint64 target);
    // A refusal, or no readable reply, is a result whose ok is false; never throws.
    QCoro::Task<OvAddFriendResult> addFriend(qint64 uid, QString password, qint64 added, QString requestWord);
    // stat: "allow" or "reject".
    QCoro::Task<bool> dealFriendShip(qint64 uid, QString password, qint64 dealt, QString stat);
    QCoro::Task<std::optional<QList<FriendRequestEntry>>> queryFriendRequests(qint64 uid, QString password);
    QCoro::Task<bool> blockUser(qint64 uid, QString password, qint64 target);
    QCoro::Task<bool> unblockUser(qint64 uid, QString password, qint64 target);
    // Null when the server does not offer the list (404, 405). A `state` error without a reply ("getBlockedUsers:
    // request failed (status=<status>)"), with a reply that is not JSON ("getBlockedUsers: undecodable response") or
    // one without "success" true ("getBlockedUsers: rejected"). Entries that are no whole numbers are skipped.
    QCoro::Task<ApiResult<std::optional<QList<qint64>>>> getBlockedUsers(qint64 uid, QString password);
    static ApiResult<std::optional<QList<qint64>>> decodeBlockedUsersResponse(int status,
                                                                              const std::optional<QString>& text);
    // uids: the users asked about; nullopt leaves the choice to the server.
    QCoro::Task<std::optional<QMap<qint64, QString>>>
    queryFriendPresence(qint64 uid, QString password, std::optional<QList<qint64>> uids = std::nullopt);
    QCoro::Task<std::optional<UserProfile>> getSelfProfile(std::optional<qint64> uid = std::nullopt,
                                                           std::optional<QString> password = std::nullopt,
                                                           int avatarVersion = 0);
    // picture: the image file's bytes (sent in base64).
    QCoro::Task<bool> uploadUserAvatar(qint64 uid, QString password, QByteArray picture);
    // False without a request when both switches are absent.
    QCoro::Task<bool> changePrivacy(qint64 uid, QString password, std::optional<bool> showReadStatus,
                                    std::optional<bool> showOnlineStatus);
    QCoro::Task<bool> changePublicEmail(qint64 uid, QString password, bool publicEmail);
    QCoro::Task<bool> changeEmail(qint64 uid, QString password, QString newEmail);
    QCoro::Task<bool> changeIntroduction(qint64 uid, QString password, QString newIntroduction);
    QCoro::Task<bool> changeSign(qint64 uid, QString password, QString newSign);

private:
    // The requests above as they read the reply; they throw what the public form turns into its error.
    QCoro::Task<QList<UserSearchEntry>> searchUsersRaw(qint64 uid, QString password, QString keyword);

    OvApiTransport& m_api;
};
