/*
 * Turns loosely typed JSON replies into roles, uids, flags and row actions. Each reader checks
 * that the value is an object, that the key exists and that its type fits, and otherwise falls
 * back to a default or to nothing instead of throwing. Role decisions pass through roleText(),
 * whose result decides roleValue(), roleOf() and rowActions().
 */
#include "features/people/group_member_roles.h"

namespace GroupRoles {

QString roleText(const OvJson& member)
{
    if (!member.is_object()) return QStringLiteral("member");
    const auto it = member.find("role");
    if (it == member.end() || !it->is_string()) return QStringLiteral("member");
    const QString role = fromStd(it->get<std::string>());
    if (role == u"owner" || role == u"admin") return role;
    return QStringLiteral("member");
}

// Goes through roleText(), so the number and the text cannot disagree; "Owner" with a capital
// reads as "member" and gives 0.
int roleValue(const OvJson& member)
{
    const QString role = roleText(member);
    if (role == u"owner") return kOwner;
    if (role == u"admin") return kAdmin;
    return 0;
}

std::optional<qint64> memberUid(const OvJson& member)
{
    if (!member.is_object()) return std::nullopt;
    const auto it = member.find("uid");
    if (it == member.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<qint64>();
    // Text such as " 42 " gives 42, while "-5" gives none because typedUid() takes digits alone.
    if (it->is_string()) return typedUid(fromStd(it->get<std::string>()).trimmed());
    return std::nullopt;
}

std::optional<QString> memberUsername(const OvJson& member)
{
    if (!member.is_object()) return std::nullopt;
    const auto it = member.find("username");
    if (it == member.end() || !it->is_string()) return std::nullopt;
    return fromStd(it->get<std::string>());
}

std::optional<int> roleOf(const QList<OvJson>& members, qint64 uid)
{
    for (const OvJson& member : members) {
        if (memberUid(member) == uid) return roleValue(member);
    }
    return std::nullopt;
}

bool flagOn(const std::optional<OvJson>& settings, const char* key)
{
    // Doubles as the default for missing settings or a missing key.
    const bool essence = qstrcmp(key, "essence_enabled") == 0;
    if (!settings || !settings->is_object()) return essence;
    const auto it = settings->find(key);
    if (it == settings->end()) return essence;
    if (essence) return !(it->is_boolean() && !it->get<bool>());
    return it->is_boolean() && it->get<bool>();
}

QString settingText(const std::optional<OvJson>& settings, const char* key)
{
    if (!settings || !settings->is_object()) return {};
    const auto it = settings->find(key);
    if (it == settings->end() || !it->is_string()) return {};
    return fromStd(it->get<std::string>());
}

MemberRowActions rowActions(std::optional<int> myRole, const OvJson& member, bool ownRow)
{
    MemberRowActions actions;
    const int role = roleValue(member);
    // An owner gets the menu on other rows: role 0 offers promotion, role 1 removal. An unknown
    // own role compares unequal and gets symbols alone.
    if (myRole == kOwner && !ownRow) {
        actions.menu = true;
        actions.setAdmin = role != kAdmin;
        return actions;
    }
    actions.ownerStar = role == kOwner;
    actions.adminShield = role == kAdmin;
    return actions;
}

std::optional<qint64> typedUid(const QString& text)
{
    // Eighteen digits at most stay below the 64-bit limit of about 9.2e18, so the conversion
    // cannot overflow.
    if (text.isEmpty() || text.size() > 18) return std::nullopt;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace GroupRoles
