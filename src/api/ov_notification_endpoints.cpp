// OvApiClient: the notification feed and the announcements.
#include "api/ov_notification_endpoints.h"

#include <QLoggingCategory>

#include <algorithm>

namespace {

// Sends the notification and announcement requests through the shared transport and turns each
// reply into plain values. The calls made for a user build a JSON body, await a secret post and
// hand the optional reply text to a parser; a missing reply or a parse error ends as that method's
// failure value (0, nullopt or false). Listing the announcements differs: it is a plain GET
// without credentials that checks the HTTP status itself. The object keeps no state besides the
// transport reference, so the calls need no order among themselves.
Q_LOGGING_CATEGORY(lcNotificationsApi, "OvApiClient")

OvJson idList(const QList<qint64>& ids)
{
    // Made as an array from the start, so that no ids are sent as [] and not as null, which a
    // default-constructed value would give.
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
    // A missing reply passes on as nullopt without a log line here; only a reply that came but
    // can't be read is logged below.
    if (!reply) return std::nullopt;
    try {
        // Malformed text throws here and ends in the same catch as the shape checks. The list is
        // all or nothing: if the second of three items is a number, the result is nullopt and not
        // the two good items.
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

// uid and password are taken by value because a coroutine copies its parameters into its frame; a
// reference could dangle once the call is suspended at the co_await. The same holds for the other
// methods here.
QCoro::Task<qint64> OvNotificationEndpoints::unreadNotificationCount(qint64 uid, QString password)
{
    const std::optional<QString> reply = co_await m_api.sharedSecretPost(
        QStringLiteral("/notification/unread_count"), OvJson::object(), OvSecretPostOptions::signedIn(uid, password));
    if (!reply) co_return 0;
    // The lambda throws for a malformed reply and returns for a usable one; the 0 handed over
    // beside it is the fallback value.
    co_return OvApiTransport::attemptNow<qint64>(QStringLiteral("unreadNotificationCount parse"), 0, [&]() -> qint64 {
        const auto object = OvApiTransport::parseJsonMap(reply);
        if (!object) throw OvJson::type_error::create(302, "the reply is not an object", nullptr);
        const auto count = object->find("count");
        // An absent or null count is a normal zero and does not throw: {"count":null} gives 0
        // quietly, while {"count":"4"} takes the error path.
        if (count == object->end() || count->is_null()) return 0;
        // An integer only: 3.0 is not a count.
        if (!count->is_number_integer()) throw OvJson::type_error::create(302, "\"count\" is not an integer", nullptr);
        return count->get<qint64>();
    });
}

QCoro::Task<std::optional<QList<NotificationInfo>>>
OvNotificationEndpoints::queryNotificationsAfter(qint64 uid, QString password, double timeStamp)
{
    OvJson body = OvJson::object();
    body["time_stamp"] = timeStamp;
    const std::optional<QString> reply = co_await m_api.secretPost(QStringLiteral("/notification/query_after"), body,
                                                                   OvSecretPostOptions::signedIn(uid, password));
    co_return readNotificationList(reply, "queryNotificationsAfter parse failed");
}

QCoro::Task<std::optional<QList<NotificationInfo>>> OvNotificationEndpoints::queryAllNotifications(qint64 uid,
                                                                                                   QString password)
{
    const std::optional<QString> reply = co_await m_api.secretPost(
        QStringLiteral("/notification/query_all"), OvJson::object(), OvSecretPostOptions::signedIn(uid, password));
    co_return readNotificationList(reply, "queryAllNotifications parse failed");
}

QCoro::Task<std::optional<QList<NotificationInfo>>>
OvNotificationEndpoints::queryNotificationsBefore(qint64 uid, QString password, double timeStamp)
{
    OvJson body = OvJson::object();
    body["time_stamp"] = timeStamp;
    // The limit only travels with the request. The reply is not cut to this size here, so the
    // length of the list rests with the server.
    body["limit"] = kNotificationPageSize;
    const std::optional<QString> reply = co_await m_api.secretPost(QStringLiteral("/notification/query_before"), body,
                                                                   OvSecretPostOptions::signedIn(uid, password));
    co_return readNotificationList(reply, "queryNotificationsBefore parse failed");
}

QCoro::Task<bool> OvNotificationEndpoints::deleteNotificationsByIds(qint64 uid, QString password, QList<qint64> ids)
{
    // Answered before the body is built, so with no ids true does not mean that the server was
    // reached.
    if (ids.isEmpty()) co_return true;
    OvJson body = OvJson::object();
    body["ids"] = idList(ids);
    const std::optional<QString> reply = co_await m_api.secretPost(QStringLiteral("/notification/delete_ids"), body,
                                                                   OvSecretPostOptions::signedIn(uid, password));
    co_return OvApiTransport::parseBool(reply);
}

QCoro::Task<bool> OvNotificationEndpoints::markNotificationsRead(qint64 uid, QString password, QList<qint64> ids)
{
    // Unlike the delete call there is no shortcut for an empty list: it is posted as [] and the
    // server's answer decides the result.
    OvJson body = OvJson::object();
    body["ids"] = idList(ids);
    const std::optional<QString> reply = co_await m_api.secretPost(QStringLiteral("/notification/mark_read"), body,
                                                                   OvSecretPostOptions::signedIn(uid, password));
    // Leaves ahead of the parse, so a missing reply does not go through the error path meant for
    // malformed ones.
    if (!reply) co_return false;
    co_return OvApiTransport::attemptNow<bool>(QStringLiteral("markNotificationsRead parse"), false, [&]() -> bool {
        const auto object = OvApiTransport::parseJsonMap(reply);
        if (!object) throw OvJson::type_error::create(302, "the reply is not an object", nullptr);
        return OvApiTransport::isSuccessFlag(object);
    });
}

QCoro::Task<QList<Announcement>> OvNotificationEndpoints::getAnnouncements()
{
    // Declared outside the try block so that the catch can empty it and the single return at the
    // end serves both outcomes.
    QList<Announcement> announcements;
    try {
        // The awaits sit inside the try, so an exception from the address lookup or the request
        // also ends as an empty list. m_api is used again after this suspension, so this object
        // must outlive the task.
        const QString base = co_await m_api.getBaseUrl();
        const OvHttpReply reply =
            co_await m_api.getRequest(OvApiTransport::buildRequestUri(base, QStringLiteral("/announcement/query_all")));
        // Any other status gives the empty list without a log line and without looking at the
        // body.
        if (reply.statusCode != 200) co_return announcements;
        const OvJson object = OvJson::parse(reply.body.constData(), reply.body.constData() + reply.body.size());
        if (!object.is_object()) throw OvJson::type_error::create(302, "the reply is not an object", nullptr);
        // The reply is an object and not an array: each member's name is the announcement's key
        // and its value holds the rest, so both go to the decoder.
        for (const auto& [key, value] : object.items())
            announcements.append(Announcement::fromJson(fromStd(key), value));
        // Text order puts "9" ahead of "10"; it matches numeric order only while the keys have
        // equally many digits before the fraction.
        std::stable_sort(announcements.begin(), announcements.end(),
                         [](const Announcement& a, const Announcement& b) { return a.key > b.key; });
    } catch (const std::exception& e) {
        logParseFailure("getAnnouncements failed", e);
        // Drops what was decoded before the exception, so the caller gets the full list or
        // nothing.
        announcements.clear();
    }
    co_return announcements;
}

QCoro::Task<bool> OvNotificationEndpoints::createAnnouncement(qint64 uid, QString password, QString content)
{
    OvJson body = OvJson::object();
    body["content"] = toStd(content);
    const std::optional<QString> reply = co_await m_api.secretPost(QStringLiteral("/announcement/upload_announcement"),
                                                                   body, OvSecretPostOptions::signedIn(uid, password));
    co_return OvApiTransport::parseBool(reply);
}

QCoro::Task<bool> OvNotificationEndpoints::editAnnouncement(qint64 uid, QString password, QString key, QString content)
{
    OvJson body = OvJson::object();
    // The key goes back as text, not as a number: a trip through a double could turn "1700.50"
    // into 1700.5, which is no longer the listed key.
    body["time_stamp"] = toStd(key);
    body["content"] = toStd(content);
    const std::optional<QString> reply = co_await m_api.secretPost(QStringLiteral("/announcement/edit_announcement"),
                                                                   body, OvSecretPostOptions::signedIn(uid, password));
    co_return OvApiTransport::parseBool(reply);
}

QCoro::Task<bool> OvNotificationEndpoints::deleteAnnouncement(qint64 uid, QString password, QString key)
{
    OvJson body = OvJson::object();
    body["time_stamp"] = toStd(key);
    const std::optional<QString> reply = co_await m_api.secretPost(QStringLiteral("/announcement/delete_announcement"),
                                                                   body, OvSecretPostOptions::signedIn(uid, password));
    co_return OvApiTransport::parseBool(reply);
}
