#pragma once

#include "base/ov_json.h"

#include <QString>

#include <optional>

// One conversation's own settings: pinned, how it alerts (0 every message,
// 1 only mentions of the user, 2 muted), a private alias shown instead of the
// room's name and a private description. An immutable value; the default one
// stands for every room without a stored preference.
struct ChatRoomPreference {
    bool isPinned = false;
    int notifyLevel = 0;
    QString alias;
    QString description;

    // {"isPinned", "notifyLevel", "alias", "description"}.
    OvJson toJson() const;
    // Absent keys take the defaults; a value of another kind throws an
    // OvJson::exception.
    static ChatRoomPreference fromJson(const OvJson& map);

    ChatRoomPreference copyWith(std::optional<QString> newAlias, std::optional<QString> newDescription,
                                std::optional<bool> newIsPinned, std::optional<int> newNotifyLevel) const;

    bool operator==(const ChatRoomPreference&) const = default;
};
