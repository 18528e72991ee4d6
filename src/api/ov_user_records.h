#pragma once

// Records of the user, friend and profile endpoints of OvApiClient.
#include "base/ov_json.h"
#include "models/chat_room.h"
#include "models/friend_request_entry.h"
#include "models/user_profile.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// The relation between the signed-in user and another user ("/friend/relationship").
struct OvRelationship {
    bool isFriend = false;
    bool blockedByMe = false;
    bool blockedByPeer = false;

    // Only the value true counts as true. Throws an OvJson::exception when "relationship" is present and not a text.
    static OvRelationship fromJson(const OvJson& reply);
};

// The outcome of a friend request ("/friend/add_friend").
struct OvAddFriendResult {
    bool ok = false;                  // the server answered "True"
    std::optional<QString> errorCode; // the code of the reply's error object
};
