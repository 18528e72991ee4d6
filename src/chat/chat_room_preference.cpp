/*
 * Writes a conversation's settings as JSON, reads them back and derives changed copies. Reading
 * starts from a default value and overwrites a field only when its key exists; the first bad field
 * throws, so a caller gets a complete preference or none.
 */
#include "chat/chat_room_preference.h"

#include "models/lenient_readers.h"

#include <limits>

OvJson ChatRoomPreference::toJson() const
{
    OvJson json = OvJson::object();
    json["isPinned"] = isPinned;
    json["notifyLevel"] = notifyLevel;
    json["alias"] = toStd(alias);
    json["description"] = toStd(description);
    return json;
}

ChatRoomPreference ChatRoomPreference::fromJson(const OvJson& map)
{
    ChatRoomPreference preference;
    if (!map.is_object()) throw OvJson::type_error::create(302, "room preference is not an object", &map);
    // A key that is present with a null value does not count as absent: the conversion throws on
    // it, just as it does on the number 1 here.
    if (const auto it = map.find("isPinned"); it != map.end()) preference.isPinned = it->get<bool>();
    if (const auto it = map.find("notifyLevel"); it != map.end()) {
        if (!it->is_number()) throw OvJson::type_error::create(302, "notifyLevel is not a number", &*it);
        const std::optional<qint64> level = LenientReaders::truncatedToInt(it->get<double>());
        // The range is checked before the cast, because int cannot hold every qint64: 2147483648
        // is one above the largest 32-bit int, so it throws instead of turning into another level.
        if (!level || *level < std::numeric_limits<int>::min() || *level > std::numeric_limits<int>::max())
            throw OvJson::out_of_range::create(406, "notifyLevel is out of range", &*it);
        preference.notifyLevel = int(*level);
    }
    if (const auto it = map.find("alias"); it != map.end()) preference.alias = fromStd(it->get<std::string>());
    if (const auto it = map.find("description"); it != map.end())
        preference.description = fromStd(it->get<std::string>());
    return preference;
}

ChatRoomPreference ChatRoomPreference::copyWith(std::optional<QString> newAlias, std::optional<QString> newDescription,
                                                std::optional<bool> newIsPinned,
                                                std::optional<int> newNotifyLevel) const
{
    ChatRoomPreference next = *this;
    if (newAlias) next.alias = *newAlias;
    if (newDescription) next.description = *newDescription;
    if (newIsPinned) next.isPinned = *newIsPinned;
    if (newNotifyLevel) next.notifyLevel = *newNotifyLevel;
    return next;
}
