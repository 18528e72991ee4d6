#pragma once

#include "base/ov_json.h"

#include <QString>

#include <optional>
#include <stdexcept>

// A server user object that cannot be read: "username" or "stat" missing or not
// a text, or a value of the wrong kind under one of the optional keys.
class UserProfileTypeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One user as the server describes them. An immutable value.
struct UserProfile {
    QString uid; // decimal text; "null" when the server sent none
    QString username;
    QString email;      // empty when the server sent none
    QString stat;       // the role as the server spells it ("user", "admin", "root", "banned", any case and blanks)
    QString createTime; // as the server sent it, in text form (epoch seconds); "null" when absent
    std::optional<QString> personalSign;
    std::optional<QString> introduction;
    bool publicEmail = true;
    bool showReadStatus = true;
    bool showOnlineStatus = true;
    std::optional<QString> avatarUrl; // supplied by the code that built the record
    int avatarVersion = 0;            // defeats image caches, see avatar()

    // Throws UserProfileTypeError when json is not an object, "username" or "stat"
    // is missing or not a text, "email", "personal_sign" or "introduction" is not a
    // text, or one of the three switches is not a boolean. Null counts as missing.
    static UserProfile fromServerJson(const OvJson& json, std::optional<QString> avatarUrl, int avatarVersion = 0);

    // "uid", "username", "email", "stat", "create_time", ["personal_sign"],
    // ["introduction"], "public_email", "show_read_status", "show_online_status",
    // ["avatar"] (the raw avatarUrl). The avatar version is not written.
    OvJson toJson() const;

    // avatarUrl + "?v=" + avatarVersion; nullopt without avatarUrl.
    std::optional<QString> avatar() const;
    // stat trimmed and lower-cased; "user" when that leaves nothing.
    QString normalizedStat() const;
    bool hasAdminAccess() const; // "admin" or "root"
    bool isRoot() const;
};

// Placeholder profiles for screens shown without a signed-in user.
class UserProfileDemoData
{
public:
    // The demo administrator, uid "1".
    static UserProfile getDemoProfile();
};
