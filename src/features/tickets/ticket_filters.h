#pragma once

#include "models/ticket_records.h"

#include <QMetaType>
#include <QString>

#include <optional>

// The staff queue's filters. A value: copyWith gives a changed copy; a clear
// flag empties its field (clearCreator both creator fields) and wins over a
// value given for it.
struct TicketFilters {
    std::optional<TicketType> type;
    std::optional<TicketPriority> priority;
    std::optional<qint64> creatorUid;
    // What the creator field shows: the typed user id or the found user name.
    std::optional<QString> creatorLabel;

    struct Change {
        std::optional<TicketType> type;
        std::optional<TicketPriority> priority;
        std::optional<qint64> creatorUid;
        std::optional<QString> creatorLabel;
        bool clearType = false;
        bool clearPriority = false;
        bool clearCreator = false;
    };

    TicketFilters copyWith(const Change& change) const
    {
        TicketFilters next = *this;
        if (change.type) next.type = change.type;
        if (change.priority) next.priority = change.priority;
        if (change.creatorUid) next.creatorUid = change.creatorUid;
        if (change.creatorLabel) next.creatorLabel = change.creatorLabel;
        if (change.clearType) next.type.reset();
        if (change.clearPriority) next.priority.reset();
        if (change.clearCreator) {
            next.creatorUid.reset();
            next.creatorLabel.reset();
        }
        return next;
    }

    // How many of type, priority and creator are set; the label alone does not count.
    int activeCount() const { return int(type.has_value()) + int(priority.has_value()) + int(creatorUid.has_value()); }

    bool operator==(const TicketFilters&) const = default;
};

Q_DECLARE_METATYPE(TicketFilters)
