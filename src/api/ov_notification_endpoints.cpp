// OvApiClient: the notification feed and the announcements.
#include "api/ov_api_client.h"

#include <QLoggingCategory>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(lcNotificationsApi, "OvApiClient")

OvSecretPostOptions credentials(qint64 uid, const QString& password)
{
    OvSecretPostOptions options;
    options.uid = uid;
    options.password = password;
    return options;
}

OvJson idList(const QList<qint64>& ids)
{
    OvJson list = OvJson::array();
    for (const qint64 id : ids)
        list.push_back(id);
    return list;
}

void logParseFailure(const char* what, const std::exception& e)
{
    qCCritical(lcNotificationsApi).noquote() << what << e.what();
}

// A reply that must be a JSON array of notification items; nullopt (logged) otherwise.
std::optional<QList<NotificationInfo>> readNotificationList(const std::optional<QString>& reply, const char* failure)
{
    if (!reply) return std::nullopt;
    try {
        const OvJson list = OvJson::parse(toStd(*reply));
        if (!list.is_array())
            throw OvJson::type_error::create(302, "the reply is not a list of notifications", nullptr);
        QList<NotificationInfo> notifications;
        notifications.reserve(static_cast<qsizetype>(list.size()));
        for (const OvJson& item : list) {
            if (!item.is_object()) throw OvJson::type_error::create(302, "a notification is not an object", nullptr);
            notifications.append(NotificationInfo::fromServerJson(item));
        }
        return notifications;
    } catch (const std::exception& e) {
        logParseFailure(failure, e);
        return std::nullopt;
    }
}

} // namespace

QCoro::Task<qint64> OvApiClient::unreadNotificationCount(qint64 uid, QString password)
{
    const std::optional<QString> reply =
        co_await secretPost(QStringLiteral("/notification/unread_count"), OvJson::object(), credentials(uid, password));
    if (!reply) co_return 0;
    try {
        const auto object = _parseJsonMap(reply);
        if (!object) throw OvJson::type_error::create(302, "the reply is not an object", nullptr);
        const auto count = object->find("count");
        if (count == object->end() || count->is_null()) co_return 0;
        // An integer only: 3.0 is not a count.
        if (!count->is_number_integer()) throw OvJson::type_error::create(302, "\"count\" is not an integer", nullptr);
        co_return count->get<qint64>();
    } catch (const std::exception& e) {
        logParseFailure("unreadNotificationCount parse failed", e);
        co_return 0;
    }
}

QCoro::Task<std::optional<QList<NotificationInfo>>> OvApiClient::queryNotificationsAfter(qint64 uid, QString password,
                                                                                         double timeStamp)
{
    OvJson body = OvJson::object();
    body["time_stamp"] = timeStamp;
    const std::optional<QString> reply =
        co_await secretPost(QStringLiteral("/notification/query_after"), body, credentials(uid, password));
    co_return readNotificationList(reply, "queryNotificationsAfter parse failed");
}

QCoro::Task<std::optional<QList<NotificationInfo>>> OvApiClient::queryAllNotifications(qint64 uid, QString password)
{
    const std::optional<QString> reply =
        co_await secretPost(QStringLiteral("/notification/query_all"), OvJson::object(), credentials(uid, password));
    co_return readNotificationList(reply, "queryAllNotifications parse failed");
}

QCoro::Task<std::optional<QList<NotificationInfo>>> OvApiClient::queryNotificationsBefore(qint64 uid, QString password,
                                                                                          double timeStamp)
{
    OvJson body = OvJson::object();
    body["time_stamp"] = timeStamp;
    body["limit"] = kNotificationPageSize;
    const std::optional<QString> reply =
        co_await secretPost(QStringLiteral("/notification/query_before"), body, credentials(uid, password));
    co_return readNotificationList(reply, "queryNotificationsBefore parse failed");
}

QCoro::Task<bool> OvApiClient::deleteNotificationsByIds(qint64 uid, QString password, QList<qint64> ids)
{
    if (ids.isEmpty()) co_return true;
    OvJson body = OvJson::object();
    body["ids"] = idList(ids);
    const std::optional<QString> reply =
        co_await secretPost(QStringLiteral("/notification/delete_ids"), body, credentials(uid, password));
    co_return _parseBool(reply);
}

QCoro::Task<bool> OvApiClient::markNotificationsRead(qint64 uid, QString password, QList<qint64> ids)
{
    OvJson body = OvJson::object();
    body["ids"] = idList(ids);
    const std::optional<QString> reply =
        co_await secretPost(QStringLiteral("/notification/mark_read"), body, credentials(uid, password));
    if (!reply) co_return false;
    try {
        const auto object = _parseJsonMap(reply);
        if (!object) throw OvJson::type_error::create(302, "the reply is not an object", nullptr);
        co_return isSuccessFlag(object);
    } catch (const std::exception& e) {
        logParseFailure("markNotificationsRead parse failed", e);
        co_return false;
    }
}

QCoro::Task<QList<Announcement>> OvApiClient::getAnnouncements()
{
    QList<Announcement> announcements;
    try {
        const QString base = co_await getBaseUrl();
        const OvHttpReply reply =
            co_await _getRequest(_buildRequestUri(base, QStringLiteral("/announcement/query_all")));
        if (reply.statusCode != 200) co_return announcements;
        const OvJson object = OvJson::parse(reply.body.constData(), reply.body.constData() + reply.body.size());
        if (!object.is_object()) throw OvJson::type_error::create(302, "the reply is not an object", nullptr);
        for (const auto& [key, value] : object.items())
            announcements.append(Announcement::fromJson(fromStd(key), value));
        std::stable_sort(announcements.begin(), announcements.end(),
                         [](const Announcement& a, const Announcement& b) { return a.key > b.key; });
    } catch (const std::exception& e) {
        logParseFailure("getAnnouncements failed", e);
        announcements.clear();
    }
    co_return announcements;
}

QCoro::Task<bool> OvApiClient::createAnnouncement(qint64 uid, QString password, QString content)
{
    OvJson body = OvJson::object();
    body["content"] = toStd(content);
    const std::optional<QString> reply =
        co_await secretPost(QStringLiteral("/announcement/upload_announcement"), body, credentials(uid, password));
    co_return _parseBool(reply);
}

QCoro::Task<bool> OvApiClient::editAnnouncement(qint64 uid, QString password, QString key, QString content)
{
    OvJson body = OvJson::object();
    body["time_stamp"] = toStd(key);
    body["content"] = toStd(content);
    const std::optional<QString> reply =
        co_await secretPost(QStringLiteral("/announcement/edit_announcement"), body, credentials(uid, password));
    co_return _parseBool(reply);
}

QCoro::Task<bool> OvApiClient::deleteAnnouncement(qint64 uid, QString password, QString key)
{
    OvJson body = OvJson::object();
    body["time_stamp"] = toStd(key);
    const std::optional<QString> reply =
        co_await secretPost(QStringLiteral("/announcement/delete_announcement"), body, credentials(uid, password));
    co_return _parseBool(reply);
}
