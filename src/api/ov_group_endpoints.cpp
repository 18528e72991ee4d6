// Group endpoints.
#include "api/ov_group_endpoints.h"
#include "api/api_error_from.h"
#include "api/url_component.h"

#include "models/api_error.h"
#include "models/chat_room.h"
#include "models/record_readers.h"

#include <QLoggingCategory>

using namespace record_json;

namespace {

// The body of a group lookup as JSON; a status outside 2xx fails the lookup.
OvJson decodeGroupLookup(const OvHttpReply& reply)
{
    // The status is checked before the body is parsed, so an error page that is not JSON still
    // fails with this message and not with a parse error.
    if (reply.statusCode < 200 || reply.statusCode > 299) throw OvApiStateError(QStringLiteral("Group search failed"));
    // Throws when the body is not JSON, an empty body included; the public form turns that into
    // its error.
    return OvJson::parse(reply.body.constBegin(), reply.body.constEnd());
}

// The part shared by the requests that name a group: gid 42 gives {"gid":42}. Callers with more to
// send add their keys to the returned object, so "gid" is set first.
OvJson gidBody(qint64 gid)
{
    return OvJson{{"gid", gid}};
}

} // namespace

// Gives a list of at most one group. The lookup is a plain GET without uid or password, and a body
// that is JSON but no usable row gives an empty list, not an error.
QCoro::Task<QList<OvJson>> OvGroupEndpoints::infoGroupRaw(qint64 gid)
{
    const QString base = co_await m_api.getBaseUrl();
    const OvHttpReply reply = co_await m_api.getRequest(
        QUrl(base + QStringLiteral("/group/group_info/") + encodeComponent(QString::number(gid))));
    const OvJson body = decodeGroupLookup(reply);
    QList<OvJson> groups;
    // The whole body is taken as one row here, while searchGroupRaw expects a list of rows. A row
    // wrapped in another list, [[...]], has only one element and would be dropped.
    if (const std::optional<OvJson> group = OvGroupRows::groupObject(body)) groups.append(*group);
    co_return groups;
}

// The name is taken by value because the coroutine suspends for the base URL before it uses it; a
// reference could outlive the caller's string.
QCoro::Task<QList<OvJson>> OvGroupEndpoints::searchGroupRaw(QString groupname)
{
    const QString base = co_await m_api.getBaseUrl();
    const OvHttpReply reply =
        co_await m_api.getRequest(QUrl(base + QStringLiteral("/group/groupname_search/") + encodeComponent(groupname)));
    const OvJson body = decodeGroupLookup(reply);
    QList<OvJson> groups;
    // Without this check the loop below would walk the values of an object as if they were rows.
    if (!body.is_array()) co_return groups;
    for (const OvJson& row : body) {
        // A row that groupObject cannot use is skipped and the others stay: three rows, one of
        // them with eight elements, give two groups.
        if (const std::optional<OvJson> group = OvGroupRows::groupObject(row)) groups.append(*group);
    }
    co_return groups;
}

// Unlike the two lookups above this goes through the signed-in POST, and it separates three
// outcomes: a missing reply and a refusal are thrown, while JSON that is no object is an empty
// page.
QCoro::Task<GroupSearchPage> OvGroupEndpoints::searchGroupsRaw(qint64 uid, QString password, QString keyword,
                                                               qint64 offset)
{
    OvJson body = OvJson::object();
    body["keyword"] = toStd(keyword);
    body["limit"] = 20;
    body["offset"] = offset;
    const std::optional<QString> text =
        co_await m_api.secretPost(QStringLiteral("/group/search"), body, OvSecretPostOptions::signedIn(uid, password));
    // A missing reply is thrown rather than returned as an empty page, so the caller can tell a
    // failed search from one without hits.
    if (!text) throw OvApiStateError(QStringLiteral("searchGroups request failed"));
    const OvJson reply = OvJson::parse(toStd(*text));
    if (!reply.is_object()) co_return GroupSearchPage{};
    const OvJson* success = present(reply, "success");
    // Only a boolean false in "success" counts as a refusal; a missing key, a 0 or the text
    // "false" does not. An "error" refuses by itself, even beside "success": true.
    const bool refused = (success && success->is_boolean() && !success->get<bool>()) || present(reply, "error");
    // Has to come before the page is read, or a refusal would be handed to GroupSearchPage as if
    // it were a result.
    if (refused) throw ApiErrorException(ApiError::fromResponse(reply));
    co_return GroupSearchPage::fromJson(reply);
}

// Null stands for a reply that is missing or no JSON object. Values of the wrong type throw inside
// OvGroupPreview::fromJson and reach the caller as an error through previewGroup.
QCoro::Task<std::optional<OvGroupPreview>> OvGroupEndpoints::previewGroupRaw(qint64 uid, QString password, qint64 gid)
{
    const std::optional<QString> text = co_await m_api.secretPost(QStringLiteral("/group/preview"), gidBody(gid),
                                                                  OvSecretPostOptions::signedIn(uid, password));
    const std::optional<OvJson> reply = OvApiTransport::parseJsonMap(text);
    if (!reply) co_return std::nullopt;
    co_return OvGroupPreview::fromJson(*reply);
}

QCoro::Task<std::optional<OvJson>> OvGroupEndpoints::joinGroup(qint64 uid, QString password, qint64 gid,
                                                               QString message)
{
    OvJson body = gidBody(gid);
    const QString trimmed = message.trimmed();
    // The key is left out for a blank message: "  hi " is sent as "hi", while three spaces send
    // only the gid.
    if (!trimmed.isEmpty()) body["message"] = toStd(trimmed);
    // The reply object is passed on unread, so a refusal arrives here as a value and the caller
    // has to look for "error" itself.
    co_return OvApiTransport::parseJsonMap(
        co_await m_api.secretPost(QStringLiteral("/group/join"), body, OvSecretPostOptions::signedIn(uid, password)));
}

QCoro::Task<std::optional<OvJson>> OvGroupEndpoints::getGroupMembers(qint64 uid, QString password, qint64 gid)
{
    co_return OvApiTransport::parseJsonMap(co_await m_api.secretPost(QStringLiteral("/group/members"), gidBody(gid),
                                                                     OvSecretPostOptions::signedIn(uid, password)));
}

// Null has two causes: no JSON object came back, or the object has no "gid". A "gid" of the wrong
// type throws instead.
QCoro::Task<std::optional<qint64>> OvGroupEndpoints::createGroupRaw(qint64 uid, QString password, QString groupname,
                                                                    QString introduction, QString enterHint,
                                                                    bool allowDirectJoin, bool requireReview)
{
    OvJson body = OvJson::object();
    body["groupname"] = toStd(groupname);
    body["introduction"] = toStd(introduction);
    body["enter_hint"] = toStd(enterHint);
    body["allow_direct_join"] = allowDirectJoin;
    body["require_review"] = requireReview;
    const std::optional<OvJson> reply = OvApiTransport::parseJsonMap(co_await m_api.secretPost(
        QStringLiteral("/group/create_group"), body, OvSecretPostOptions::signedIn(uid, password)));
    // Must precede the read of "gid", which dereferences the optional.
    if (!reply) co_return std::nullopt;
    co_return strictInt(*reply, "gid");
}

QCoro::Task<std::optional<OvJson>> OvGroupEndpoints::inviteToGroup(qint64 uid, QString password, qint64 gid,
                                                                   qint64 invitedUid, QString message)
{
    OvJson body = gidBody(gid);
    body["invited_uid"] = invitedUid;
    const QString trimmed = message.trimmed();
    // Same rule as in joinGroup: a message of nothing but white space is not sent.
    if (!trimmed.isEmpty()) body["message"] = toStd(trimmed);
    co_return OvApiTransport::parseJsonMap(
        co_await m_api.secretPost(QStringLiteral("/group/invite"), body, OvSecretPostOptions::signedIn(uid, password)));
}

// Merges the caller's settings into the body beside "gid", at the top level and not under a key of
// their own. Keys and values are not checked here.
QCoro::Task<bool> OvGroupEndpoints::updateGroupSettings(qint64 uid, QString password, qint64 gid, OvJson settings)
{
    OvJson body = gidBody(gid);
    // Anything but an object is ignored and only the gid goes out. Without the check a list would
    // be sent with its indexes as keys.
    if (settings.is_object()) {
        // Assignment by key means that an entry named "gid" replaces the one set from the
        // argument.
        for (const auto& [key, value] : settings.items())
            body[key] = value;
    }
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/group/update_settings"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}

// All or nothing: the list is returned only when every element is an object. An empty result can
// therefore mean no requests, no reply or a reply of another shape.
QCoro::Task<QList<OvJson>> OvGroupEndpoints::getJoinRequests(qint64 uid, QString password, qint64 gid)
{
    const std::optional<QString> text = co_await m_api.secretPost(QStringLiteral("/group/join_requests"), gidBody(gid),
                                                                  OvSecretPostOptions::signedIn(uid, password));
    if (!text) co_return {};
    const std::optional<OvJson> reply = parseJson(*text);
    if (!reply || !reply->is_array()) co_return {};
    QList<OvJson> requests;
    for (const OvJson& element : *reply) {
        // Drops the requests already collected as well: [{"rid":1}, 5] gives an empty list.
        // searchGroupRaw, by contrast, skips only the bad row.
        if (!element.is_object()) co_return {};
        requests.append(element);
    }
    co_return requests;
}

QCoro::Task<bool> OvGroupEndpoints::handleJoinRequest(qint64 uid, QString password, qint64 rid, bool approved)
{
    // No gid is sent; rid alone tells the server which request is meant.
    const OvJson body{{"rid", rid}, {"approved", approved}};
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/group/handle_join_request"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}

QCoro::Task<bool> OvGroupEndpoints::leaveGroup(qint64 uid, QString password, qint64 gid)
{
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/group/leave"), gidBody(gid),
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}

QCoro::Task<bool> OvGroupEndpoints::deleteGroup(qint64 uid, QString password, qint64 gid)
{
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/group/delete_group"), gidBody(gid),
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}

QCoro::Task<bool> OvGroupEndpoints::transferGroupOwner(qint64 uid, QString password, qint64 gid, qint64 newOwner)
{
    // uid and password identify the signed-in user making the request; the new owner appears only
    // in the body.
    const OvJson body{{"gid", gid}, {"new_owner", newOwner}};
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/group/transfer_owner"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}

QCoro::Task<bool> OvGroupEndpoints::removeGroupMember(qint64 uid, QString password, qint64 gid, qint64 memberUid)
{
    // The member goes under "removed", the same key setGroupAdmin uses to take away admin rights,
    // so the path alone decides which of the two happens.
    const OvJson body{{"gid", gid}, {"removed", memberUid}};
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/group/remove_member"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}

QCoro::Task<bool> OvGroupEndpoints::setGroupAdmin(qint64 uid, QString password, qint64 gid, qint64 memberUid,
                                                  bool isAdmin)
{
    OvJson body = gidBody(gid);
    // Key and path depend on the same flag and must change together: for member 5, true sends
    // "added": 5 to add_admin and false sends "removed": 5 to remove_admin.
    body[isAdmin ? "added" : "removed"] = memberUid;
    const QString path = isAdmin ? QStringLiteral("/group/add_admin") : QStringLiteral("/group/remove_admin");
    co_return OvApiTransport::parseBool(
        co_await m_api.secretPost(path, body, OvSecretPostOptions::signedIn(uid, password)));
}

QCoro::Task<bool> OvGroupEndpoints::uploadGroupAvatar(qint64 uid, QString password, qint64 gid, QByteArray picture)
{
    OvJson body = gidBody(gid);
    // JSON text cannot carry raw image bytes, hence base64, which makes the body about a third
    // larger: 3 bytes become 4 characters.
    body["pic"] = picture.toBase64().toStdString();
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/avatar/upload_group_avatar"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}

QCoro::Task<bool> OvGroupEndpoints::addEssence(qint64 uid, QString password, qint64 gid, qint64 mid)
{
    // The same body as in removeEssence; only the path tells adding from removing.
    const OvJson body{{"gid", gid}, {"mid", mid}};
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/group/add_essence"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}

QCoro::Task<bool> OvGroupEndpoints::removeEssence(qint64 uid, QString password, qint64 gid, qint64 mid)
{
    const OvJson body{{"gid", gid}, {"mid", mid}};
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/group/remove_essence"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}

QCoro::Task<std::optional<EssenceResult>> OvGroupEndpoints::queryEssenceRaw(qint64 uid, QString password, qint64 gid)
{
    // Written without the leading "/": the transport puts it in front.
    const std::optional<QString> text = co_await m_api.secretPost(QStringLiteral("group/query_essence"), gidBody(gid),
                                                                  OvSecretPostOptions::signedIn(uid, password));
    // A refusal ({"error": ...}, also from a server without this endpoint) is
    // the server's answer, not a document that failed to read: the caller gets it.
    std::optional<ApiError> refusal;
    // A reply that cannot be read becomes null inside this attempt. A refusal must not end that
    // way, so the lambda only stores it in `refusal` and the throw waits until the attempt is
    // over.
    std::optional<EssenceResult> result = OvApiTransport::attemptNow<std::optional<EssenceResult>>(
        QStringLiteral("queryEssence"), std::nullopt, [&]() -> std::optional<EssenceResult> {
            const std::optional<OvJson> reply = OvApiTransport::parseJsonMap(text);
            if (!reply) return std::nullopt;
            // Checked before fromJson, which throws when "essence" is missing and would turn a
            // refusal into an unreadable reply.
            if (present(*reply, "error")) {
                refusal = ApiError::fromResponse(*reply);
                return std::nullopt;
            }
            return EssenceResult::fromJson(*reply);
        });
    if (refusal) {
        qCWarning(lcApi).noquote() << "queryEssence: the server refused:" << refusal->toString();
        // Outside the attempt, so the exception leaves the coroutine and queryEssence can give the
        // server's code and message as its error.
        throw ApiErrorException(*refusal);
    }
    co_return result;
}

// --- the public forms: the reply's value, or the failure as an error ----------------

QCoro::Task<ApiResult<QList<OvJson>>> OvGroupEndpoints::infoGroup(qint64 gid)
{
    // The public forms are plain functions, not coroutines: they hand the raw task to apiResultOf
    // and return the task it gives. What the raw coroutine throws is held in its task until that
    // is awaited, so nothing is thrown at the caller here.
    return apiResultOf(infoGroupRaw(gid));
}

QCoro::Task<ApiResult<QList<OvJson>>> OvGroupEndpoints::searchGroup(QString groupname)
{
    // Text arguments are moved into the raw coroutine's own parameters, which live as long as it
    // does; this function's copies are gone once it returns.
    return apiResultOf(searchGroupRaw(std::move(groupname)));
}

QCoro::Task<ApiResult<GroupSearchPage>> OvGroupEndpoints::searchGroups(qint64 uid, QString password, QString keyword,
                                                                       qint64 offset)
{
    return apiResultOf(searchGroupsRaw(uid, std::move(password), std::move(keyword), offset));
}

QCoro::Task<ApiResult<std::optional<OvGroupPreview>>> OvGroupEndpoints::previewGroup(qint64 uid, QString password,
                                                                                     qint64 gid)
{
    return apiResultOf(previewGroupRaw(uid, std::move(password), gid));
}

QCoro::Task<ApiResult<std::optional<qint64>>> OvGroupEndpoints::createGroup(qint64 uid, QString password,
                                                                            QString groupname, QString introduction,
                                                                            QString enterHint, bool allowDirectJoin,
                                                                            bool requireReview)
{
    return apiResultOf(createGroupRaw(uid, std::move(password), std::move(groupname), std::move(introduction),
                                      std::move(enterHint), allowDirectJoin, requireReview));
}

QCoro::Task<ApiResult<std::optional<EssenceResult>>> OvGroupEndpoints::queryEssence(qint64 uid, QString password,
                                                                                    qint64 gid)
{
    return apiResultOf(queryEssenceRaw(uid, std::move(password), gid));
}
