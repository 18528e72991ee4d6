#pragma once

#include "base/ov_json.h"

// One pinned message of a group.
struct PinnedMessage {
    qint64 pinId = 0;
    qint64 messageId = 0; // server id of the pinned message
    qint64 pinnedByUid = 0;
    double createdAt = 0; // seconds since the epoch

    // Strict: "pin_id", "message_id", "pinned_by_uid", "group_id" and "created_at"
    // must all be numbers; otherwise throws an OvJson::exception.
    static PinnedMessage fromJson(const OvJson& object);
};
