/*
 * Turns the JSON of group replies into records. Preview and essence replies are objects read key
 * by key, where a missing optional key gets a default and a wrong type mostly throws. The plain
 * lookups send positional arrays instead, which groupObject maps to named keys, passing the member
 * element through memberList; a row that does not fit gives nothing rather than an exception.
 */
#include "api/ov_group_records.h"

#include "models/record_readers.h"

#include <cmath>

using namespace record_json;

OvGroupPreview OvGroupPreview::fromJson(const OvJson& reply)
{
    OvGroupPreview preview;
    // The value is not kept; the call is there to throw when "gid" is not a number.
    strictNumber(reply, "gid");
    preview.groupname = strictText(reply, "groupname").value_or(QString());
    preview.introduction = strictText(reply, "introduction").value_or(QString());
    preview.enterHint = strictText(reply, "enter_hint").value_or(QString());
    preview.memberCount = strictInt(reply, "member_count").value_or(0);
    preview.isMember = isTrue(reply, "is_member");
    preview.allowDirectJoin = isTrue(reply, "allow_direct_join");
    preview.requireReview = isTrue(reply, "require_review");
    preview.publicMessages = isTrue(reply, "public_messages");
    if (const OvJson* members = present(reply, "members"); members && members->is_array()) {
        for (const OvJson& element : *members) {
            if (!element.is_object()) continue;
            const std::optional<qint64> uid = strictInt(element, "uid");
            // A missing uid drops this member only, whereas one of the wrong type throws and fails
            // the whole preview.
            if (!uid) continue;
            OvGroupPreviewMember member;
            member.uid = *uid;
            member.username = strictText(element, "username").value_or(QStringLiteral("User ") + QString::number(*uid));
            member.role = strictText(element, "role").value_or(QStringLiteral("member"));
            preview.members.append(member);
        }
    }
    return preview;
}

EssenceResult EssenceResult::fromJson(const OvJson& reply)
{
    const OvJson* list = present(reply, "essence");
    if (!list) throwMissing("essence");
    if (!list->is_array()) throwTypeError("essence", "a list");
    EssenceResult result;
    for (const OvJson& mid : *list)
        result.essence.append(integerPart(mid, "essence"));
    // A reply without this key counts as enabled.
    result.essenceEnabled = strictBool(reply, "essence_enabled").value_or(true);
    return result;
}

namespace OvGroupRows {

OvJson memberList(const OvJson& element)
{
    OvJson source;
    if (element.is_array()) {
        source = element;
    } else if (element.is_string()) {
        const std::optional<OvJson> decoded = parseJson(fromStd(element.get_ref<const std::string&>()));
        // Text "[3,4]" becomes the list [3,4]; other text leaves source null and the result empty.
        if (decoded && decoded->is_array()) source = *decoded;
    }
    OvJson members = OvJson::array();
    if (!source.is_array()) return members;
    for (const OvJson& member : source) {
        if (member.is_number_float()) {
            const double whole = std::trunc(member.get<double>());
            // The bound stays below the qint64 limit of about 9.22e18, past which the cast is
            // undefined: 12.0 becomes 12, 9.5e18 stays a float.
            if (std::isfinite(whole) && std::fabs(whole) < 9.2e18)
                members.push_back(static_cast<qint64>(whole));
            else
                members.push_back(member);
        } else {
            members.push_back(member);
        }
    }
    return members;
}

std::optional<OvJson> groupObject(const OvJson& row)
{
    // The size must be checked first, as indexing a const array past its end is undefined.
    if (!row.is_array() || row.size() < kMinimumRowSize) return std::nullopt;
    OvJson group = OvJson::object();
    group["gid"] = row[0];
    group["creater"] = row[1];
    group["groupname"] = row[2];
    group["members"] = memberList(row[3]);
    // Index 8 is the highest one read, hence the minimum of nine; element 4 is not used.
    group["require_review"] = row[8];
    group["enter_hint"] = row[5];
    group["introduction"] = row[6];
    group["allow_direct_join"] = row[7];
    return group;
}

} // namespace OvGroupRows
