// Group endpoints.
#include "api/ov_api_client.h"

#include "models/api_error.h"
#include "models/chat_room.h"
#include "models/record_readers.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcApi)

using namespace record_json;

namespace {

OvSecretPostOptions signedIn(qint64 uid, const QString& password)
{
    OvSecretPostOptions options;
    options.uid = uid;
    options.password = password;
    return options;
}

QString encodeComponent(const QString& value)
{
    return QString::fromUtf8(QUrl::toPercentEncoding(value));
}

// The body of a group lookup as JSON; a status outside 2xx fails the lookup.
OvJson decodeGroupLookup(const OvHttpReply& reply)
{
    if (reply.statusCode < 200 || reply.statusCode > 299) throw OvApiStateError(QStringLiteral("Group search failed"));
    return OvJson::parse(reply.body.constBegin(), reply.body.constEnd());
}

OvJson gidBody(qint64 gid)
{
    return OvJson{{"gid", gid}};
}

} // namespace

QCoro::Task<QList<OvJson>> OvApiClient::infoGroup(qint64 gid)
{
    const QString base = co_await getBaseUrl();
    const OvHttpReply reply =
        co_await _getRequest(QUrl(base + QStringLiteral("/group/group_info/") + encodeComponent(QString::number(gid))));
    const OvJson body = decodeGroupLookup(reply);
    QList<OvJson> groups;
    if (const std::optional<OvJson> group = OvGroupRows::groupObject(body)) groups.append(*group);
    co_return groups;
}

QCoro::Task<QList<OvJson>> OvApiClient::searchGroup(QString groupname)
{
    const QString base = co_await getBaseUrl();
    const OvHttpReply reply =
        co_await _getRequest(QUrl(base + QStringLiteral("/group/groupname_search/") + encodeComponent(groupname)));
    const OvJson body = decodeGroupLookup(reply);
    QList<OvJson> groups;
    if (!body.is_array()) co_return groups;
    for (const OvJson& row : body) {
        if (const std::optional<OvJson> group = OvGroupRows::groupObject(row)) groups.append(*group);
    }
    co_return groups;
}

QCoro::Task<GroupSearchPage> OvApiClient::searchGroups(qint64 uid, QString password, QString keyword, qint64 offset)
{
    OvJson body = OvJson::object();
    body["keyword"] = toStd(keyword);
    body["limit"] = 20;
    body["offset"] = offset;
    const std::optional<QString> text =
        co_await secretPost(QStringLiteral("/group/search"), body, signedIn(uid, password));
    if (!text) throw OvApiStateError(QStringLiteral("searchGroups request failed"));
    const OvJson reply = OvJson::parse(toStd(*text));
    if (!reply.is_object()) co_return GroupSearchPage{};
    const OvJson* success = present(reply, "success");
    const bool refused = (success && success->is_boolean() && !success->get<bool>()) || present(reply, "error");
    if (refused) throw ApiErrorException(ApiError::fromResponse(reply));
    co_return GroupSearchPage::fromJson(reply);
}

QCoro::Task<std::optional<OvGroupPreview>> OvApiClient::previewGroup(qint64 uid, QString password, qint64 gid)
{
    const std::optional<QString> text =
        co_await secretPost(QStringLiteral("/group/preview"), gidBody(gid), signedIn(uid, password));
    const std::optional<OvJson> reply = _parseJsonMap(text);
    if (!reply) co_return std::nullopt;
    co_return OvGroupPreview::fromJson(*reply);
}

QCoro::Task<std::optional<OvJson>> OvApiClient::joinGroup(qint64 uid, QString password, qint64 gid, QString message)
{
    OvJson body = gidBody(gid);
    const QString trimmed = message.trimmed();
    if (!trimmed.isEmpty()) body["message"] = toStd(trimmed);
    co_return _parseJsonMap(co_await secretPost(QStringLiteral("/group/join"), body, signedIn(uid, password)));
}

QCoro::Task<std::optional<OvJson>> OvApiClient::getGroupMembers(qint64 uid, QString password, qint64 gid)
{
    co_return _parseJsonMap(
        co_await secretPost(QStringLiteral("/group/members"), gidBody(gid), signedIn(uid, password)));
}

QCoro::Task<std::optional<qint64>> OvApiClient::createGroup(qint64 uid, QString password, QString groupname,
                                                            QString introduction, QString enterHint,
                                                            bool allowDirectJoin, bool requireReview)
{
    OvJson body = OvJson::object();
    body["groupname"] = toStd(groupname);
    body["introduction"] = toStd(introduction);
    body["enter_hint"] = toStd(enterHint);
    body["allow_direct_join"] = allowDirectJoin;
    body["require_review"] = requireReview;
    const std::optional<OvJson> reply =
        _parseJsonMap(co_await secretPost(QStringLiteral("/group/create_group"), body, signedIn(uid, password)));
    if (!reply) co_return std::nullopt;
    co_return strictInt(*reply, "gid");
}

QCoro::Task<std::optional<OvJson>> OvApiClient::inviteToGroup(qint64 uid, QString password, qint64 gid,
                                                              qint64 invitedUid, QString message)
{
    OvJson body = gidBody(gid);
    body["invited_uid"] = invitedUid;
    const QString trimmed = message.trimmed();
    if (!trimmed.isEmpty()) body["message"] = toStd(trimmed);
    co_return _parseJsonMap(co_await secretPost(QStringLiteral("/group/invite"), body, signedIn(uid, password)));
}

QCoro::Task<bool> OvApiClient::updateGroupSettings(qint64 uid, QString password, qint64 gid, OvJson settings)
{
    OvJson body = gidBody(gid);
    if (settings.is_object()) {
        for (const auto& [key, value] : settings.items())
            body[key] = value;
    }
    co_return _parseBool(co_await secretPost(QStringLiteral("/group/update_settings"), body, signedIn(uid, password)));
}

QCoro::Task<QList<OvJson>> OvApiClient::getJoinRequests(qint64 uid, QString password, qint64 gid)
{
    const std::optional<QString> text =
        co_await secretPost(QStringLiteral("/group/join_requests"), gidBody(gid), signedIn(uid, password));
    if (!text) co_return {};
    const std::optional<OvJson> reply = parseJson(*text);
    if (!reply || !reply->is_array()) co_return {};
    QList<OvJson> requests;
    for (const OvJson& element : *reply) {
        if (!element.is_object()) co_return {};
        requests.append(element);
    }
    co_return requests;
}

QCoro::Task<bool> OvApiClient::handleJoinRequest(qint64 uid, QString password, qint64 rid, bool approved)
{
    const OvJson body{{"rid", rid}, {"approved", approved}};
    co_return _parseBool(
        co_await secretPost(QStringLiteral("/group/handle_join_request"), body, signedIn(uid, password)));
}

QCoro::Task<bool> OvApiClient::leaveGroup(qint64 uid, QString password, qint64 gid)
{
    co_return _parseBool(co_await secretPost(QStringLiteral("/group/leave"), gidBody(gid), signedIn(uid, password)));
}

QCoro::Task<bool> OvApiClient::deleteGroup(qint64 uid, QString password, qint64 gid)
{
    co_return _parseBool(
        co_await secretPost(QStringLiteral("/group/delete_group"), gidBody(gid), signedIn(uid, password)));
}

QCoro::Task<bool> OvApiClient::transferGroupOwner(qint64 uid, QString password, qint64 gid, qint64 newOwner)
{
    const OvJson body{{"gid", gid}, {"new_owner", newOwner}};
    co_return _parseBool(co_await secretPost(QStringLiteral("/group/transfer_owner"), body, signedIn(uid, password)));
}

QCoro::Task<bool> OvApiClient::removeGroupMember(qint64 uid, QString password, qint64 gid, qint64 memberUid)
{
    const OvJson body{{"gid", gid}, {"removed", memberUid}};
    co_return _parseBool(co_await secretPost(QStringLiteral("/group/remove_member"), body, signedIn(uid, password)));
}

QCoro::Task<bool> OvApiClient::setGroupAdmin(qint64 uid, QString password, qint64 gid, qint64 memberUid, bool isAdmin)
{
    OvJson body = gidBody(gid);
    body[isAdmin ? "added" : "removed"] = memberUid;
    const QString path = isAdmin ? QStringLiteral("/group/add_admin") : QStringLiteral("/group/remove_admin");
    co_return _parseBool(co_await secretPost(path, body, signedIn(uid, password)));
}

QCoro::Task<bool> OvApiClient::uploadGroupAvatar(qint64 uid, QString password, qint64 gid, QByteArray picture)
{
    OvJson body = gidBody(gid);
    body["pic"] = picture.toBase64().toStdString();
    co_return _parseBool(
        co_await secretPost(QStringLiteral("/avatar/upload_group_avatar"), body, signedIn(uid, password)));
}

QCoro::Task<bool> OvApiClient::addEssence(qint64 uid, QString password, qint64 gid, qint64 mid)
{
    const OvJson body{{"gid", gid}, {"mid", mid}};
    co_return _parseBool(co_await secretPost(QStringLiteral("/group/add_essence"), body, signedIn(uid, password)));
}

QCoro::Task<bool> OvApiClient::removeEssence(qint64 uid, QString password, qint64 gid, qint64 mid)
{
    const OvJson body{{"gid", gid}, {"mid", mid}};
    co_return _parseBool(co_await secretPost(QStringLiteral("/group/remove_essence"), body, signedIn(uid, password)));
}

QCoro::Task<std::optional<EssenceResult>> OvApiClient::queryEssence(qint64 uid, QString password, qint64 gid)
{
    // Written without the leading "/": the transport puts it in front.
    const std::optional<QString> text =
        co_await secretPost(QStringLiteral("group/query_essence"), gidBody(gid), signedIn(uid, password));
    try {
        const std::optional<OvJson> reply = _parseJsonMap(text);
        if (!reply) co_return std::nullopt;
        co_return EssenceResult::fromJson(*reply);
    } catch (const std::exception& e) {
        qCCritical(lcApi) << "queryEssence failed" << e.what();
        co_return std::nullopt;
    }
}
