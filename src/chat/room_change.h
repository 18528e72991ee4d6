#pragma once

#include "models/chat_message.h"

#include <QList>
#include <QMetaType>
#include <QString>

// What happened to one room in one turn of the event loop: the steps that
// turn the room's cached message list (oldest first) as it was into the list
// as it is now, in the order they happened, and whether the room's read
// receipts moved. A list that follows the room applies the steps in order; a
// row number counts in the list as it is just before its step.
struct RoomChange {
    enum class Kind {
        inserted, // messages were inserted before row
        changed,  // the messages at row and after it were replaced in place
        removed,  // count messages from row on went away
        reset,    // the list was replaced as a whole: take the room's list as it is now
    };
    struct Step {
        Kind kind = Kind::reset;
        int row = 0;
        int count = 0; // rows the step covers (messages.size() except for removed)
        QList<ChatMessage> messages;
    };

    QString roomId;
    QList<Step> steps;
    // The peer's read position of the room or a group read count of one of its messages changed.
    bool readReceipts = false;

    bool hasSteps() const { return !steps.isEmpty(); }
    // A reset among the steps: the others need not be applied.
    bool hasReset() const;
};

Q_DECLARE_METATYPE(RoomChange)
