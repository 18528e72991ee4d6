#pragma once

#include <QString>

#include <optional>

// The ids of conversations: "U<uid>" for a private room, "G<gid>" for a group.
class ChatRoomIds
{
public:
    static QString roomIdFromUid(qint64 uid);
    static bool isGroupRoom(const QString& roomId);
    // "U12" and "G12" give 12, "12" gives 12; nothing when it does not parse.
    static std::optional<qint64> parseUid(const QString& roomId);
    // The signed number of history requests: "G<n>" gives -n, "U<n>" gives n, 0 when it does not parse.
    static qint64 roomKey(const QString& roomId);
    // "U" or "G" followed by decimal digits only: the form a room id from the server must have.
    static bool isValidRoomId(const QString& roomId);
};
