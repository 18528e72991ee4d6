#pragma once

#include "base/ov_json.h"
#include "features/conversation/mention_text_field.h"
#include "models/user_profile.h"

#include <QList>
#include <QString>

#include <optional>

// What a group's member list tells the conversation view: the mention
// candidates, one profile per member for the profile cache, the user's own
// role in the group and the group's entry hint.
struct GroupMemberList {
    QList<MentionUser> candidates;  // every member but the user, in the reply's order
    QList<UserProfile> profiles;    // the same members as cache profiles (uid "U" + member uid)
    std::optional<QString> ownRole; // lower case; none when the user is not listed or has no role
    QString enterHint;              // trimmed, "" when the group has none

    // The user is the group's owner or one of its admins.
    bool isAdmin() const;

    // The reply of the members request read for selfUid; member avatars are
    // served below baseUrl. Nothing when the reply holds no list "members".
    // Entries that are not objects or have no integer "uid" are skipped.
    static std::optional<GroupMemberList> fromReply(const OvJson& reply, qint64 selfUid, const QString& baseUrl);
    // The profile a member list gives for a member: a stand-in made of the
    // name and the avatar address only.
    static UserProfile memberProfile(qint64 uid, const QString& username, const QString& baseUrl);
};
