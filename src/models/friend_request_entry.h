#pragma once

#include "base/ov_json.h"

#include <QString>

// One incoming friend request.
struct FriendRequestEntry {
    qint64 uid = 0;
    QString username;
    QString sign;         // the requester's signature line
    QString message;      // the note sent with the request
    double requestAt = 0; // seconds since the epoch

    // Missing keys give the defaults; a value of the wrong kind throws an OvJson::exception.
    static FriendRequestEntry fromJson(const OvJson& object);
};
