#pragma once

#include "api/ov_api_transport.h"
#include "models/notification_records.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

// The API's endpoint family of the notification feed and the announcements; every request goes through the transport.
class OvNotificationEndpoints
{
public:
    explicit OvNotificationEndpoints(OvApiTransport& transport) : m_api(transport) {}

    // --- notifications and announcements ------------------------------------------
    // The feed of the signed-in user. Nothing here throws: failures are logged and
    // give the failure value. The list queries tell no answer (nullopt) apart from
    // an empty feed (an empty list).
    static constexpr int kNotificationPageSize = 50;

    // The reply's integer "count"; 0 without a reply, when absent, or (logged) when
    // the reply is no object or the count is not an integer (3.0 included).
    QCoro::Task<qint64> unreadNotificationCount(qint64 uid, QString password);
    // The notifications after / before a time stamp (seconds, with fraction), or all.
    QCoro::Task<std::optional<QList<NotificationInfo>>> queryNotificationsAfter(qint64 uid, QString password,
                                                                                double timeStamp);
    QCoro::Task<std::optional<QList<NotificationInfo>>> queryAllNotifications(qint64 uid, QString password);
    // Always asks for one page of 50.
    QCoro::Task<std::optional<QList<NotificationInfo>>> queryNotificationsBefore(qint64 uid, QString password,
                                                                                 double timeStamp);
    // An empty list succeeds without a request.
    QCoro::Task<bool> deleteNotificationsByIds(qint64 uid, QString password, QList<qint64> ids);
    // The reply object's "success".
    QCoro::Task<bool> markNotificationsRead(qint64 uid, QString password, QList<qint64> ids);

    // Every announcement, newest key first (keys compared as text); empty on failure.
    QCoro::Task<QList<Announcement>> getAnnouncements();
    QCoro::Task<bool> createAnnouncement(qint64 uid, QString password, QString content);
    // key: the announcement's key exactly as listed.
    QCoro::Task<bool> editAnnouncement(qint64 uid, QString password, QString key, QString content);
    QCoro::Task<bool> deleteAnnouncement(qint64 uid, QString password, QString key);

private:
    OvApiTransport& m_api;
};
