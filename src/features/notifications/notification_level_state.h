#pragma once

#include "models/notification_records.h"

#include <QDateTime>
#include <QString>

#include <utility>
#include <vector>

// The per-sender aggregation record of the banner queue: the latest
// notification of each sender key (a conversation or a sender), when it came
// and two counters per sender, in arrival order of the senders.
struct NotificationLevelState {
    struct Entry {
        QString senderKey;
        AppNotification latest;
        QDateTime lastTime;
        int count = 0;
        int level = 0;
    };

    std::vector<Entry> entries;
    int total = 0;

    void clear()
    {
        entries.clear();
        total = 0;
    }
    void removeSender(const QString& key)
    {
        std::erase_if(entries, [&](const Entry& e) { return e.senderKey == key; });
    }
    // Drops every sender whose last entry lies more than 30 s before now.
    void prune(const QDateTime& now)
    {
        std::erase_if(entries, [&](const Entry& e) { return e.lastTime.msecsTo(now) > 30000; });
    }
};
