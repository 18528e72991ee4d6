/*
 * Turns a relationship reply into its three flags.
 */
#include "api/ov_user_records.h"

#include "models/record_readers.h"

using namespace record_json;

OvRelationship OvRelationship::fromJson(const OvJson& reply)
{
    // The result is dropped; the call serves only to throw on a wrong type.
    strictText(reply, "relationship");
    OvRelationship relationship;
    relationship.isFriend = isTrue(reply, "is_friend");
    relationship.blockedByMe = isTrue(reply, "blocked_by_me");
    relationship.blockedByPeer = isTrue(reply, "blocked_by_peer");
    return relationship;
}
