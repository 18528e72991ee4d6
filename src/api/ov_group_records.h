#pragma once

// Records of the group endpoints of OvApiClient.
#include "base/ov_json.h"
#include "models/chat_room.h"

#include <QList>
#include <QString>

#include <optional>

// One member in a group preview.
struct OvGroupPreviewMember {
    qint64 uid = 0;
    QString username; // "User <uid>" when the server sent none
    QString role = QStringLiteral("member");
};

// A group as a non-member sees it ("/group/preview").
struct OvGroupPreview {
    QString groupname;
    QString introduction;
    QString enterHint;
    qint64 memberCount = 0;
    bool isMember = false;
    bool allowDirectJoin = false;
    bool requireReview = false;
    bool publicMessages = false;
    QList<OvGroupPreviewMember> members;

    // Throws an OvJson::exception when a text key holds a non-text, "member_count" or "gid" a non-number, or a member's
    // "uid" a non-number or its "username" or "role" a non-text. Members that are no objects or have no "uid" are
    // dropped.
    static OvGroupPreview fromJson(const OvJson& reply);
};

// The essence (featured) messages of a group.
struct EssenceResult {
    QList<qint64> essence; // message ids
    bool essenceEnabled = true;

    // Throws an OvJson::exception when "essence" is missing or not a list of numbers, or "essence_enabled" is not a
    // boolean.
    static EssenceResult fromJson(const OvJson& reply);
};

// The group rows of the plain lookups: arrays of at least nine elements.
namespace OvGroupRows {
inline constexpr size_t kMinimumRowSize = 9;

// The group object of a row ("gid", "creater", "groupname", "members", "require_review", "enter_hint", "introduction",
// "allow_direct_join"), or nothing when the value is no array of at least nine elements.
std::optional<OvJson> groupObject(const OvJson& row);

// The member list of element 3: a list, or a text holding one; anything else gives an empty list. Numbers are truncated
// to integers, other elements kept.
OvJson memberList(const OvJson& element);
} // namespace OvGroupRows
