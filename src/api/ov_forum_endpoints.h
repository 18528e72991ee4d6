#pragma once

#include "api/ov_api_transport.h"
#include "api/ov_forum_records.h"
#include "models/api_error.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

// The API's endpoint family of forums, posts, comments and members, searching, forum creation and the review queue;
// every request goes through the transport.
class OvForumEndpoints
{
public:
    explicit OvForumEndpoints(OvApiTransport& transport) : m_api(transport) {}

    // Forums, posts, comments and members, searching, forum creation and the
    // administrators' review queue. Ids travel as JSON integers. Encrypted wrappers
    // take the signed-in user's id and password first; the actions answer true
    // exactly when the server's reply ends with "True" and never throw.

    // The user's memberships, one {"fid": int, "role": int} map each; empty on any failure.
    QCoro::Task<QList<OvJson>> getMyMemberships(qint64 uid, QString password);
    // Every forum. On failure (logged as "getForumList failed"): unknown with
    // "get_forum_list HTTP <status>" or "get_forum_list unexpected payload",
    // badReply for a body that is not JSON or a row that does not read, or the
    // transport's network, timeout or refused error with its description.
    QCoro::Task<ApiResult<QList<Forum>>> getForumList();
    // The review queue, ascending by request id. On failure: unknown with
    // "Failed to fetch pending forums." (no reply), "Pending forums request was
    // rejected." (a refusal) or "Failed to parse pending forums.".
    QCoro::Task<ApiResult<QList<PendingForumApproval>>> getApprovingForumList(qint64 uid, QString password);
    // One post; null on any failure.
    QCoro::Task<std::optional<ForumPost>> getPost(qint64 forumId, qint64 postId);
    // The forum's members; empty on any failure.
    QCoro::Task<QList<ForumMember>> getMembers(qint64 uid, QString password, qint64 forumId);
    // One page of limit posts, older than beforePid when given. On failure
    // (logged as "getPostList <fid> failed"): unknown with "getPostList <fid>: HTTP
    // <status>" or "getPostList <fid>: unexpected response body", badReply for a
    // body that is not JSON or a post that does not read, or the transport's
    // network, timeout or refused error.
    QCoro::Task<ApiResult<ForumPostPage>> getPostList(qint64 forumId, int limit,
                                                      std::optional<qint64> beforePid = std::nullopt);
    QCoro::Task<bool> leaveForumApi(qint64 uid, QString password, qint64 forumId);
    QCoro::Task<bool> removeForum(qint64 uid, QString password, qint64 forumId);
    // The reply object (its "forums" and "posts" lists) for the first 30 hits.
    // On failure: unknown with "Forum search failed" (a status outside 2xx) or
    // "the search reply is not a JSON object", badReply for a body that is not
    // JSON, or the transport's network, timeout or refused error.
    QCoro::Task<ApiResult<OvJson>> searchForum(QString text);
    QCoro::Task<bool> removePost(qint64 uid, QString password, qint64 forumId, qint64 postId);
    QCoro::Task<bool> joinForum(qint64 uid, QString password, qint64 forumId);
    QCoro::Task<bool> pinPost(qint64 uid, QString password, qint64 forumId, qint64 postId);
    QCoro::Task<bool> editForum(qint64 uid, QString password, qint64 forumId, QString name, QString introduction);
    // Adds the user as an ordinary member (role 0); changeMemberRole ranks them.
    QCoro::Task<bool> addMember(qint64 uid, QString password, qint64 forumId, qint64 memberUid);
    QCoro::Task<bool> removeMember(qint64 uid, QString password, qint64 forumId, qint64 memberUid);
    QCoro::Task<bool> changeMemberRole(qint64 uid, QString password, qint64 forumId, qint64 memberUid, qint64 role);
    // attachments: the file hashes of the post's attachments, possibly none.
    QCoro::Task<bool> sendPost(qint64 uid, QString password, qint64 forumId, QString title, QString content,
                               QStringList attachments);
    QCoro::Task<bool> addComment(qint64 uid, QString password, qint64 forumId, qint64 postId, QString comment);
    // The post's comments, oldest first; empty on any failure.
    QCoro::Task<QList<ForumComment>> getAllComments(qint64 forumId, qint64 postId);
    // The same, but none on a failure (no reply, a status other than 200, a body
    // that does not decode), so a caller can tell it from a post without comments.
    QCoro::Task<std::optional<QList<ForumComment>>> getAllCommentsOrFailure(qint64 forumId, qint64 postId);
    // commentId: the comment's id (its time-stamp key).
    QCoro::Task<bool> removeComment(qint64 uid, QString password, qint64 forumId, qint64 postId, QString commentId);
    // Asks for a new forum; the request enters the review queue. requestId makes a resend harmless.
    QCoro::Task<bool> createForum(qint64 uid, QString password, QString name, QString introduction, QString requestId);
    QCoro::Task<bool> approveForum(qint64 uid, QString password, qint64 queueId);
    // The reason is sent trimmed, and only when something is left.
    QCoro::Task<bool> rejectForum(qint64 uid, QString password, qint64 queueId, std::optional<QString> reason);

private:
    // The requests above that report failure as a value; these throw it.
    QCoro::Task<QList<Forum>> forumListOrThrow();
    QCoro::Task<QList<PendingForumApproval>> approvingForumListOrThrow(qint64 uid, QString password);
    QCoro::Task<ForumPostPage> postListOrThrow(qint64 forumId, int limit, std::optional<qint64> beforePid);
    QCoro::Task<OvJson> searchForumOrThrow(QString text);

    OvApiTransport& m_api;
};
