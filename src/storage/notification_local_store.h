#pragma once

#include "models/notification_records.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

// The latest server notifications of each server and user, kept in the
// preferences store so that the notification list shows at once after a start,
// before the server answers. Stateless: the notification service owns one and
// calls load when it starts for a server and user, and save when its list changes.
class NotificationLocalStore
{
public:
    static constexpr int kMaxEntries = 150;

    // "orvane_notification_cache/" + scheme://host:port of the base address (the
    // scheme's default port when none is given; the address itself when it is
    // no absolute URL) + "/" + uid.
    static QString _key(const QString& baseUrl, qint64 uid);

    // The stored notifications in stored order; entries without an event or that
    // fail to read are skipped. Empty (logged) on any failure.
    QCoro::Task<QList<NotificationInfo>> load(QString baseUrl, qint64 uid) const;
    // Stores the first 150 notifications, replacing what was there; on failure
    // (logged) the stored value stays as it was.
    QCoro::Task<void> save(QString baseUrl, qint64 uid, QList<NotificationInfo> notifications) const;
};
