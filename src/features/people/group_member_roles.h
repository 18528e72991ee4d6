#pragma once

#include "base/ov_json.h"

#include <QList>
#include <QString>

#include <optional>

// Reading the group management replies: members with their roles, the group's
// settings flags and the join requests.
namespace GroupRoles {

inline constexpr int kOwner = 2;
inline constexpr int kAdmin = 1;

// "owner" 2, "admin" 1, anything else (or none) 0.
int roleValue(const OvJson& member);
// The role text of a member entry: "owner", "admin" or "member".
QString roleText(const OvJson& member);
// The entry's "uid" when it is an integer (or decimal text); none otherwise.
std::optional<qint64> memberUid(const OvJson& member);
// The entry's "username"; none when it has none (the page shows "User {uid}").
std::optional<QString> memberUsername(const OvJson& member);
// The role value of uid's first entry in members; none when uid is not listed.
std::optional<int> roleOf(const QList<OvJson>& members, qint64 uid);

// How the page reads each settings flag: "essence_enabled" is on unless it is a
// JSON false, every other flag only for a JSON true.
bool flagOn(const std::optional<OvJson>& settings, const char* key);
// The text of key, or empty.
QString settingText(const std::optional<OvJson>& settings, const char* key);

// What the page offers on one member row.
struct MemberRowActions {
    bool menu = false;        // the owner's menu on another member's row
    bool setAdmin = false;    // "Set as Admin" (else "Remove Admin") in the menu
    bool ownerStar = false;   // the star on the owner's row (without the menu)
    bool adminShield = false; // the shield on an admin's row (without the menu)
};
MemberRowActions rowActions(std::optional<int> myRole, const OvJson& member, bool ownRow);

// A decimal uid typed by the user (digits only, no sign); none otherwise.
std::optional<qint64> typedUid(const QString& text);

} // namespace GroupRoles
