// Forum endpoints: forums, posts, comments, members, search, forum creation and
// the administrators' review queue.
#include "api/ov_forum_endpoints.h"
#include "api/api_error_from.h"
#include "api/url_component.h"

#include "models/record_readers.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// A bare boolean where a list was expected: the server's refusal.
bool _isBoolResponse(const QString& text)
{
    // Only the end of the text is tested, with case, so words in front of the boolean still count
    // as a refusal. A reply that is a JSON array ends with "]" and cannot match, which is why
    // callers can run this test before they parse.
    return text.endsWith(u"True") || text.endsWith(u"False");
}

// The base of the request bodies that concern one forum. Callers add their own members to the
// returned object, and postBody builds on it, so a change here reaches each of those requests.
OvJson idBody(qint64 forumId)
{
    OvJson body = OvJson::object();
    body["fid"] = forumId;
    return body;
}

OvJson postBody(qint64 forumId, qint64 postId)
{
    OvJson body = idBody(forumId);
    body["pid"] = postId;
    return body;
}

// The reply's JSON array; throws when the text is not JSON or not an array.
OvJson replyArray(const QString& text)
{
    // Parsing throws by itself on text that is not JSON, so both failures reach the caller as
    // exceptions. Call this only where something catches them: getMyMemberships does so through
    // attemptNow, getMembers with its own try block.
    OvJson decoded = OvJson::parse(toStd(text));
    if (!decoded.is_array()) throw std::runtime_error("the reply is not a list");
    return decoded;
}

// One element of a post page: an object keeps its own forum id, else gets the requested one.
ForumPost pagePost(const OvJson& element, qint64 forumId)
{
    const QString forumText = QString::number(forumId);
    if (element.is_object()) {
        OvJson object = element;
        // The lookup goes to element and not to the copy, so the pointer stays valid while the
        // copy is changed. Either way the id is stored as text: in a page requested for forum 7, a
        // post without a forum id gets "7".
        const OvJson* own = record_json::present(element, "forum_id");
        object["forum_id"] = toStd(own ? record_json::textForm(*own) : forumText);
        return ForumPost::fromJson(object);
    }
    // An element that is not an object is read as a server row. It has no forum id of its own to
    // prefer, so the requested one is passed along.
    return ForumPost::fromServerRow(forumText, element);
}

// Nothing is rounded or cut here: the value goes to strictInt as it is, and the caller gets none
// when strictInt gives none.
std::optional<qint64> truncatedId(const OvJson& object, const char* key)
{
    return record_json::strictInt(object, key);
}
} // namespace

// The reply goes through two gates. No reply or a bare boolean gives the empty list at once;
// anything else is parsed inside attemptNow, whose second argument is the empty list to answer
// with when the parsing throws. Callers therefore cannot tell a refusal from a user without
// memberships.
QCoro::Task<QList<OvJson>> OvForumEndpoints::getMyMemberships(qint64 uid, QString password)
{
    const std::optional<QString> reply = co_await m_api.secretPost(
        QStringLiteral("/forum/my_memberships"), OvJson::object(), OvSecretPostOptions::signedIn(uid, password));
    QList<OvJson> memberships;
    if (!reply || _isBoolResponse(*reply)) co_return memberships;
    co_return OvApiTransport::attemptNow<QList<OvJson>>(
        QStringLiteral("getMyMemberships parse"), QList<OvJson>{}, [&]() -> QList<OvJson> {
            for (const OvJson& entry : replyArray(*reply)) {
                // The reply [[12,1],[15,0]] becomes {"fid":12,"role":1} and {"fid":15,"role":0}.
                // Elements after the second are ignored, while a shorter entry throws. The throw
                // gives up the whole list, including the memberships already appended, so a caller
                // does not get a partial one.
                if (!entry.is_array() || entry.size() < 2) throw std::runtime_error("a membership is not [fid, role]");
                OvJson membership = OvJson::object();
                membership["fid"] = record_json::integerPart(entry[0], "fid");
                membership["role"] = record_json::integerPart(entry[1], "role");
                memberships.append(membership);
            }
            return memberships;
        });
}

// The pattern of the requests that report their failure: a private coroutine ending in OrThrow
// does the work and throws, and apiResultOf turns its value or its exception into the ApiResult.
// Call the throwing form only through such a wrapper.
QCoro::Task<ApiResult<QList<Forum>>> OvForumEndpoints::getForumList()
{
    ApiResult<QList<Forum>> forums = co_await apiResultOf(forumListOrThrow());
    co_return forums;
}

QCoro::Task<QList<Forum>> OvForumEndpoints::forumListOrThrow()
{
    try {
        const QString baseUrl = co_await m_api.getBaseUrl();
        const OvHttpReply reply = co_await m_api.getRequest(QUrl(baseUrl + QStringLiteral("/forum/get_forum_list")));
        // The status is checked before the body is parsed, so an error page is reported by its
        // HTTP status and not as bad JSON.
        if (reply.statusCode != 200)
            throw std::runtime_error("get_forum_list HTTP " + std::to_string(reply.statusCode));
        const OvJson decoded = OvJson::parse(reply.body.constBegin(), reply.body.constEnd());
        if (!decoded.is_array()) throw std::runtime_error("get_forum_list unexpected payload");
        QList<Forum> forums;
        // A row that does not read throws out of the loop, so one bad row fails the whole request
        // and no shortened list is returned. The base address goes along with each row.
        for (const OvJson& row : decoded)
            forums.append(Forum::fromServerRow(row, baseUrl));
        co_return forums;
    } catch (const std::exception& e) {
        qCCritical(lcApi) << "getForumList failed" << e.what();
        // A bare throw passes on the original exception with its own type. Throwing e instead
        // would copy it down to std::exception, and apiResultOf could no longer tell a transport
        // error from a parse error.
        throw;
    }
}

QCoro::Task<ApiResult<QList<PendingForumApproval>>> OvForumEndpoints::getApprovingForumList(qint64 uid,
                                                                                            QString password)
{
    ApiResult<QList<PendingForumApproval>> queue = co_await apiResultOf(approvingForumListOrThrow(uid, password));
    co_return queue;
}

// Each failure gets its own fixed message, since the header promises these texts to callers. The
// detail from the parser or the record reader goes to the log and not into the thrown message.
QCoro::Task<QList<PendingForumApproval>> OvForumEndpoints::approvingForumListOrThrow(qint64 uid, QString password)
{
    const std::optional<QString> reply =
        co_await m_api.secretPost(QStringLiteral("/forum/get_approving_forum_list"), OvJson::object(),
                                  OvSecretPostOptions::signedIn(uid, password));
    if (!reply) throw std::runtime_error("Failed to fetch pending forums.");
    // Tested before parsing: text ending in "True" is not valid JSON, so it would otherwise be
    // reported as a parse failure instead of a rejection.
    if (reply->endsWith(u"True")) throw std::runtime_error("Pending forums request was rejected.");
    OvJson decoded;
    try {
        decoded = OvJson::parse(toStd(*reply));
    } catch (const std::exception& e) {
        qCCritical(lcApi) << "getApprovingForumList failed" << e.what();
        throw std::runtime_error("Failed to parse pending forums.");
    }
    QList<PendingForumApproval> queue;
    // Valid JSON of another kind, such as [] or null, counts as an empty queue and not as a
    // failure.
    if (!decoded.is_object()) co_return queue;
    // An error object is a refusal, not an empty queue.
    if (jsonString(decoded, "error")) throw std::runtime_error("Pending forums request was rejected.");
    // A second try block, apart from the first, so that the rejection thrown between them keeps
    // its message. Inside either block it would be caught and turned into the parse failure.
    try {
        for (const auto& [key, entry] : decoded.items()) {
            // The reply object mixes the queue entries with other members. "queue_num" and
            // whatever is not an object are passed over; for the rest, the member's name is handed
            // on together with its value, because the entry is identified by its key.
            if (key == "queue_num" || !entry.is_object()) continue;
            queue.append(PendingForumApproval::fromQueueEntry(fromStd(key), entry));
        }
    } catch (const std::exception& e) {
        qCCritical(lcApi) << "getApprovingForumList failed" << e.what();
        throw std::runtime_error("Failed to parse pending forums.");
    }
    // The order of the object's members is not relied on. Entries with the same request id keep
    // the order in which they were read.
    std::stable_sort(queue.begin(), queue.end(), [](const PendingForumApproval& a, const PendingForumApproval& b) {
        return a.requestId < b.requestId;
    });
    co_return queue;
}

// Every failure ends as null, but only exceptions are logged here: another status than 200 or an
// unusable body returns quietly.
QCoro::Task<std::optional<ForumPost>> OvForumEndpoints::getPost(qint64 forumId, qint64 postId)
{
    try {
        const QString baseUrl = co_await m_api.getBaseUrl();
        const QUrl url(baseUrl + QStringLiteral("/forum/get_post/%1/%2").arg(forumId).arg(postId));
        const OvHttpReply reply = co_await m_api.getRequest(url);
        if (reply.statusCode != 200) co_return std::nullopt;
        const std::optional<OvJson> decoded = parseJson(reply.body);
        // An empty object {} is taken as "no such post", so that no blank ForumPost is built from
        // it.
        if (!decoded || !decoded->is_object() || decoded->empty()) co_return std::nullopt;
        // The object is read as it came. Unlike pagePost, nothing fills in the forum id from the
        // request.
        co_return ForumPost::fromJson(*decoded);
    } catch (const std::exception& e) {
        qCCritical(lcApi).noquote() << QStringLiteral("getPost %1/%2 failed").arg(forumId).arg(postId) << e.what();
    }
    co_return std::nullopt;
}

QCoro::Task<QList<ForumMember>> OvForumEndpoints::getMembers(qint64 uid, QString password, qint64 forumId)
{
    const std::optional<QString> reply = co_await m_api.secretPost(QStringLiteral("/forum/members"), idBody(forumId),
                                                                   OvSecretPostOptions::signedIn(uid, password));
    // Both cases give the same empty list as a forum without members, so an empty answer does not
    // prove that the forum has none. The reply must be tested for null first, since the second
    // test dereferences it.
    if (!reply || _isBoolResponse(*reply)) co_return QList<ForumMember>{};
    try {
        QList<ForumMember> members;
        for (const OvJson& row : replyArray(*reply))
            members.append(ForumMember::fromServerRow(row));
        co_return members;
    } catch (const std::exception& e) {
        qCCritical(lcApi) << "getMembers parse failed" << e.what();
    }
    co_return QList<ForumMember>{};
}

QCoro::Task<ApiResult<ForumPostPage>> OvForumEndpoints::getPostList(qint64 forumId, int limit,
                                                                    std::optional<qint64> beforePid)
{
    ApiResult<ForumPostPage> page = co_await apiResultOf(postListOrThrow(forumId, limit, beforePid));
    co_return page;
}

// Two reply shapes are accepted: a bare array of posts, or an object that holds the posts with
// paging and pin data. Both run their elements through pagePost, so each post ends up with a forum
// id whichever shape the server used.
QCoro::Task<ForumPostPage> OvForumEndpoints::postListOrThrow(qint64 forumId, int limit, std::optional<qint64> beforePid)
{
    try {
        const QString baseUrl = co_await m_api.getBaseUrl();
        QUrl url(baseUrl + QStringLiteral("/forum/get_post_list/") + QString::number(forumId));
        QString query;
        // With beforePid 120 and limit 20 the query is "before_pid=120&limit=20"; without
        // beforePid it is "limit=20". The "&" belongs to the optional part, so none is left over
        // when that part is missing.
        if (beforePid) query = QStringLiteral("before_pid=%1&").arg(*beforePid);
        query += QStringLiteral("limit=%1").arg(limit);
        url.setQuery(query, QUrl::StrictMode);
        const OvHttpReply reply = co_await m_api.getRequest(url);
        if (reply.statusCode != 200)
            throw std::runtime_error(
                QStringLiteral("getPostList %1: HTTP %2").arg(forumId).arg(reply.statusCode).toStdString());
        const OvJson decoded = OvJson::parse(reply.body.constBegin(), reply.body.constEnd());

        ForumPostPage page;
        // The bare array carries no paging or pin data, so hasMore, nextBeforePid and pinnedPid
        // keep the defaults of ForumPostPage.
        if (decoded.is_array()) {
            for (const OvJson& element : decoded)
                page.posts.append(pagePost(element, forumId));
            co_return page;
        }
        if (!decoded.is_object())
            throw std::runtime_error(
                QStringLiteral("getPostList %1: unexpected response body").arg(forumId).toStdString());

        // "post_rows" or "posts" may hold the list. When neither is there the page simply has no
        // posts, but a value of another type is an error.
        const OvJson* rows = record_json::firstPresent(decoded, {"post_rows", "posts"});
        if (rows && !rows->is_array()) throw std::runtime_error("the post list is not a list");
        page.pinnedPid = truncatedId(decoded, "pinned_pid");
        if (rows) {
            // Post ids are compared as text, so a pinned id of 42 becomes "42". Without a pin the
            // string stays empty, and the test of pinnedPid in the loop keeps a post with an empty
            // id from matching it.
            const QString pinned = page.pinnedPid ? QString::number(*page.pinnedPid) : QString();
            for (const OvJson& element : *rows) {
                ForumPost post = pagePost(element, forumId);
                page.posts.append(page.pinnedPid && post.id == pinned ? post.copyWith() : post);
            }
        }
        // hasMore and nextBeforePid are read independently, so hasMore can be true while
        // nextBeforePid is none. Check both before asking for the next page.
        page.hasMore = record_json::isTrue(decoded, "has_more");
        page.nextBeforePid = truncatedId(decoded, "next_before_pid");
        co_return page;
    } catch (const std::exception& e) {
        qCCritical(lcApi).noquote() << QStringLiteral("getPostList %1 failed").arg(forumId) << e.what();
        throw;
    }
}

// The optional reply goes to parseBool as it is, a missing one included, so the actions need no
// null check of their own. The other actions returning bool follow the same form and differ in
// path and body.
QCoro::Task<bool> OvForumEndpoints::leaveForumApi(qint64 uid, QString password, qint64 forumId)
{
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/forum/leave"), idBody(forumId),
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}

QCoro::Task<bool> OvForumEndpoints::removeForum(qint64 uid, QString password, qint64 forumId)
{
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(
        QStringLiteral("/forum/remove_forum"), idBody(forumId), OvSecretPostOptions::signedIn(uid, password)));
}

QCoro::Task<ApiResult<OvJson>> OvForumEndpoints::searchForum(QString text)
{
    ApiResult<OvJson> found = co_await apiResultOf(searchForumOrThrow(text));
    co_return found;
}

// There is no catch and no logging here, unlike in the list requests; exceptions go straight to
// apiResultOf. A search for "c++" sends "query=c%2B%2B&offset=0&limit=30". Offset and limit are
// fixed, so hits after the first 30 cannot be reached through this method.
QCoro::Task<OvJson> OvForumEndpoints::searchForumOrThrow(QString text)
{
    const QString baseUrl = co_await m_api.getBaseUrl();
    QUrl url(baseUrl + QStringLiteral("/forum/search"));
    // Values fully percent-encoded: a "+" in the search text must not read as a space.
    url.setQuery(QStringLiteral("query=") + encodeComponent(text) + QStringLiteral("&offset=0&limit=30"),
                 QUrl::StrictMode);
    const OvHttpReply reply = co_await m_api.getRequest(url);
    // Any 2xx status is accepted, where the forum and post lists insist on 200.
    if (reply.statusCode < 200 || reply.statusCode > 299) throw std::runtime_error("Forum search failed");
    OvJson decoded = OvJson::parse(reply.body.constBegin(), reply.body.constEnd());
    if (!decoded.is_object()) throw std::runtime_error("the search reply is not a JSON object");
    co_return decoded;
}

QCoro::Task<bool> OvForumEndpoints::removePost(qint64 uid, QString password, qint64 forumId, qint64 postId)
{
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(
        QStringLiteral("/forum/remove_post"), postBody(forumId, postId), OvSecretPostOptions::signedIn(uid, password)));
}

QCoro::Task<bool> OvForumEndpoints::joinForum(qint64 uid, QString password, qint64 forumId)
{
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/forum/join"), idBody(forumId),
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}

QCoro::Task<bool> OvForumEndpoints::pinPost(qint64 uid, QString password, qint64 forumId, qint64 postId)
{
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(
        QStringLiteral("/forum/pin_post"), postBody(forumId, postId), OvSecretPostOptions::signedIn(uid, password)));
}

// Both texts are sent each time, even when empty. A caller that changes one must pass the current
// value of the other.
QCoro::Task<bool> OvForumEndpoints::editForum(qint64 uid, QString password, qint64 forumId, QString name,
                                              QString introduction)
{
    OvJson body = idBody(forumId);
    body["forum_name"] = toStd(name);
    body["introduction"] = toStd(introduction);
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/forum/edit_forum"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}

QCoro::Task<bool> OvForumEndpoints::addMember(qint64 uid, QString password, qint64 forumId, qint64 memberUid)
{
    OvJson body = idBody(forumId);
    // The member acted upon is target_uid; uid is the signed-in user who makes the request. Both
    // are plain qint64, so the compiler will not notice if they are swapped.
    body["target_uid"] = memberUid;
    body["role"] = 0;
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/forum/add_member"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}

QCoro::Task<bool> OvForumEndpoints::removeMember(qint64 uid, QString password, qint64 forumId, qint64 memberUid)
{
    OvJson body = idBody(forumId);
    body["target_uid"] = memberUid;
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/forum/remove_member"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}

QCoro::Task<bool> OvForumEndpoints::changeMemberRole(qint64 uid, QString password, qint64 forumId, qint64 memberUid,
                                                     qint64 role)
{
    OvJson body = idBody(forumId);
    body["target_uid"] = memberUid;
    // The key is "new_role" here but "role" in addMember. The value is sent unchecked, so its
    // range is up to the caller and the server.
    body["new_role"] = role;
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/forum/change_member_role"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}

QCoro::Task<bool> OvForumEndpoints::sendPost(qint64 uid, QString password, qint64 forumId, QString title,
                                             QString content, QStringList attachments)
{
    // Started as an explicit array, because a default OvJson is null: a post without attachments
    // then sends [] and not null.
    OvJson hashes = OvJson::array();
    for (const QString& hash : attachments)
        hashes.push_back(toStd(hash));
    OvJson body = idBody(forumId);
    body["title"] = toStd(title);
    body["content"] = toStd(content);
    body["attachments"] = std::move(hashes);
    const std::optional<QString> reply = co_await m_api.secretPost(QStringLiteral("/forum/send_post"), body,
                                                                   OvSecretPostOptions::signedIn(uid, password));
    // The restriction is read for the log alone. The bool result has no room for a reason, so the
    // caller sees a plain false.
    if (const auto restriction = OvApiTransport::readRestrictionError(reply))
        qCInfo(lcApi) << "sendPost refused for the account:" << *restriction;
    co_return OvApiTransport::parseBool(reply);
}

QCoro::Task<bool> OvForumEndpoints::addComment(qint64 uid, QString password, qint64 forumId, qint64 postId,
                                               QString comment)
{
    OvJson body = postBody(forumId, postId);
    body["comment"] = toStd(comment);
    const std::optional<QString> reply =
        co_await m_api.secretPost(QStringLiteral("/forum/comment"), body, OvSecretPostOptions::signedIn(uid, password));
    if (const auto restriction = OvApiTransport::readRestrictionError(reply))
        qCInfo(lcApi) << "addComment refused for the account:" << *restriction;
    co_return OvApiTransport::parseBool(reply);
}

// Flattens the failure into an empty list. Use getAllCommentsOrFailure where the difference
// matters, for instance before replacing comments already shown.
QCoro::Task<QList<ForumComment>> OvForumEndpoints::getAllComments(qint64 forumId, qint64 postId)
{
    const std::optional<QList<ForumComment>> comments = co_await getAllCommentsOrFailure(forumId, postId);
    if (!comments) co_return QList<ForumComment>{};
    co_return *comments;
}

// Result{} is the failure, while a Result holding an empty list is a post without comments. Keep
// the two apart when adding a return.
QCoro::Task<std::optional<QList<ForumComment>>> OvForumEndpoints::getAllCommentsOrFailure(qint64 forumId, qint64 postId)
{
    using Result = std::optional<QList<ForumComment>>;
    try {
        const QString baseUrl = co_await m_api.getBaseUrl();
        const QUrl url(baseUrl + QStringLiteral("/forum/get_all_comments/%1/%2").arg(forumId).arg(postId));
        const OvHttpReply reply = co_await m_api.getRequest(url);
        if (reply.statusCode != 200) co_return Result{};
        const std::optional<OvJson> decoded = parseJson(reply.body);
        if (!decoded || !decoded->is_object()) co_return Result{};

        QList<ForumComment> comments;
        // The reply is an object whose keys are time stamps in seconds and whose values are
        // [author, content] arrays. One malformed comment throws and fails the whole request, so
        // that a partial list is not taken for the full one.
        for (const auto& [key, value] : decoded->items()) {
            if (!value.is_array() || value.size() < 2) throw std::runtime_error("a comment is not [author, content]");
            if (!value[1].is_string()) throw std::runtime_error("a comment's content is not a text");
            const QString id = fromStd(key);
            bool ok = false;
            const double seconds = id.toDouble(&ok);
            const double ms = ok && std::isfinite(seconds) ? std::trunc(seconds * 1000.0) : 0.0;
            const QDateTime at =
                QDateTime::fromMSecsSinceEpoch(std::abs(ms) < 8.64e15 ? static_cast<qint64>(ms) : 0, Qt::UTC);
            ForumComment comment;
            // The id is the key's exact text, not a number formatted again from the parsed time.
            // removeComment sends it back as send_time, and a round trip through double could
            // change its digits.
            comment.id = id;
            comment.postId = QString::number(postId);
            comment.authorUid = record_json::textForm(value[0]);
            comment.content = fromStd(value[1].get<std::string>());
            // The reply has one time per comment, so it serves as both the creation and the update
            // time.
            comment.createdAt = at;
            comment.updatedAt = at;
            comments.append(comment);
        }
        // Sorted by time at millisecond precision. Comments that share a millisecond, or that fell
        // back to the epoch, keep the order in which they were read.
        std::stable_sort(comments.begin(), comments.end(),
                         [](const ForumComment& a, const ForumComment& b) { return a.createdAt < b.createdAt; });
        co_return Result{std::move(comments)};
    } catch (const std::exception& e) {
        qCCritical(lcApi).noquote() << QStringLiteral("getAllComments %1/%2 failed").arg(forumId).arg(postId)
                                    << e.what();
    }
    co_return Result{};
}

QCoro::Task<bool> OvForumEndpoints::removeComment(qint64 uid, QString password, qint64 forumId, qint64 postId,
                                                  QString commentId)
{
    OvJson body = postBody(forumId, postId);
    // Sent as text, exactly as getAllComments gave it in the comment's id.
    body["send_time"] = toStd(commentId);
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/forum/remove_comment"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}

// There is no forum id yet, so the body does not start from idBody. A resend must carry the
// requestId of the first attempt; a fresh one would make it a new request.
QCoro::Task<bool> OvForumEndpoints::createForum(qint64 uid, QString password, QString name, QString introduction,
                                                QString requestId)
{
    OvJson body = OvJson::object();
    body["forum_name"] = toStd(name);
    body["introduction"] = toStd(introduction);
    body["request_id"] = toStd(requestId);
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/forum/create_forum"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}

QCoro::Task<bool> OvForumEndpoints::approveForum(qint64 uid, QString password, qint64 queueId)
{
    OvJson body = OvJson::object();
    // This is the id of the queue entry, not a forum id. rejectForum takes the same one.
    body["qid"] = queueId;
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/forum/approve_forum"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}

QCoro::Task<bool> OvForumEndpoints::rejectForum(qint64 uid, QString password, qint64 queueId,
                                                std::optional<QString> reason)
{
    OvJson body = OvJson::object();
    body["qid"] = queueId;
    // " spam " is sent as "spam". A missing reason and one of blanks only both end up empty here,
    // and the "reason" member is then left out altogether.
    const QString trimmed = reason ? reason->trimmed() : QString();
    if (!trimmed.isEmpty()) body["reason"] = toStd(trimmed);
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/forum/reject_forum"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}
