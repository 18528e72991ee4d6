/*
 * Turns the server's member reply into the mention candidates and profiles of the other members,
 * plus the user's own role and the group's enter hint. fromReply() walks the members once, using
 * small readers that return nothing for an unusable field. A reply without a members array fails
 * as a whole, while a single bad entry is just skipped.
 */
#include "features/conversation/group_member_list.h"

#include "models/lenient_readers.h"

#include <cmath>

namespace {

std::optional<qint64> memberUidOf(const OvJson& entry)
{
    const auto it = entry.find("uid");
    if (it == entry.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<qint64>();
    // A float such as 42.0 is accepted as 42, while 42.5 is not. A uid sent as text is not read
    // here.
    if (it->is_number_float()) {
        // Only a whole number is a uid.
        const double value = it->get<double>();
        if (std::trunc(value) == value) return LenientReaders::truncatedToInt(value);
    }
    return std::nullopt;
}

std::optional<QString> memberTextOf(const OvJson& entry, const char* key)
{
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_string()) return std::nullopt;
    return fromStd(it->get<std::string>());
}

} // namespace

// Plain comparison is enough because fromReply() stores the role in lower case.
bool GroupMemberList::isAdmin() const
{
    return ownRole == u"owner" || ownRole == u"admin";
}

// Only the uid, name and avatar address depend on the member; the other fields get fixed values.
// Uid 42 becomes "U42", and its avatar address ends in "/42".
UserProfile GroupMemberList::memberProfile(qint64 uid, const QString& username, const QString& baseUrl)
{
    UserProfile profile;
    profile.uid = QStringLiteral("U") + QString::number(uid);
    profile.username = username;
    profile.email = QString();
    profile.stat = QStringLiteral("user");
    profile.createTime = QStringLiteral("0");
    profile.publicEmail = true;
    profile.showReadStatus = true;
    profile.showOnlineStatus = true;
    profile.avatarVersion = 0;
    profile.avatarUrl = baseUrl + QStringLiteral("/avatar/get_avatar/user/") + QString::number(uid);
    return profile;
}

std::optional<GroupMemberList> GroupMemberList::fromReply(const OvJson& reply, qint64 selfUid, const QString& baseUrl)
{
    if (!reply.is_object()) return std::nullopt;
    const auto members = reply.find("members");
    if (members == reply.end() || !members->is_array()) return std::nullopt;

    GroupMemberList list;
    const auto settings = reply.find("settings");
    if (settings != reply.end() && settings->is_object())
        list.enterHint = memberTextOf(*settings, "enter_hint").value_or(QString()).trimmed();

    bool ownSeen = false;
    for (const OvJson& entry : *members) {
        if (!entry.is_object()) continue;
        const std::optional<qint64> uid = memberUidOf(entry);
        if (!uid) continue;
        // The user is never a candidate for their own mentions. If their uid occurs twice, only
        // the first entry can set the role.
        if (*uid == selfUid) {
            if (!ownSeen) {
                ownSeen = true;
                if (const std::optional<QString> role = memberTextOf(entry, "role")) list.ownRole = role->toLower();
            }
            continue;
        }
        const std::optional<QString> name = memberTextOf(entry, "username");
        // A missing or empty name falls back to the uid, as in "User 42".
        const QString username = name && !name->isEmpty() ? *name : QStringLiteral("User ") + QString::number(*uid);
        UserProfile profile = memberProfile(*uid, username, baseUrl);
        list.candidates.append(MentionUser{QString::number(*uid), username, profile.avatarUrl});
        // Both lists grow together, so the same index means the same member. The move comes last
        // because the line above still reads the profile.
        list.profiles.append(std::move(profile));
    }
    return list;
}
