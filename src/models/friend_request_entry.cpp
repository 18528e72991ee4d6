/*
 * Builds a friend request from a JSON object field by field through the strict readers, so an
 * exception from one of them leaves the caller with no entry at all.
 */
#include "models/friend_request_entry.h"

#include "models/record_readers.h"

using namespace record_json;

FriendRequestEntry FriendRequestEntry::fromJson(const OvJson& object)
{
    FriendRequestEntry entry;
    entry.uid = strictInt(object, "uid").value_or(0);
    entry.username = strictText(object, "username").value_or(QString());
    entry.sign = strictText(object, "sign").value_or(QString());
    entry.message = strictText(object, "message").value_or(QString());
    entry.requestAt = strictNumber(object, "request_at").value_or(0.0);
    return entry;
}
