#pragma once

#include "models/notification_records.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <algorithm>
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
        QSet<QString> ids; // every notification folded into this sender's banner
    };

    std::vector<Entry> entries;
    int total = 0;

    Entry* find(const QString& key)
    {
        const auto it =
            std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.senderKey == key; });
        return it == entries.end() ? nullptr : &*it;
    }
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
