/*
 * Translates between conversation ids and plain numbers without keeping any state.
 */
#include "chat/chat_room_ids.h"

#include "models/chat_room.h"

QString ChatRoomIds::roomIdFromUid(qint64 uid)
{
    return QStringLiteral("U") + QString::number(uid);
}

bool ChatRoomIds::isGroupRoom(const QString& roomId)
{
    return roomId.startsWith(QLatin1Char('G'));
}

std::optional<qint64> ChatRoomIds::parseUid(const QString& roomId)
{
    QString rest = roomId;
    // The letter is lost here: "U12" and "G12" both give 12, so a caller that needs the kind must
    // check the id itself.
    if (rest.startsWith(QLatin1Char('U')) || rest.startsWith(QLatin1Char('G'))) rest = rest.mid(1);
    bool ok = false;
    const qint64 value = rest.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

qint64 ChatRoomIds::roomKey(const QString& roomId)
{
    bool ok = false;
    if (roomId.startsWith(QLatin1Char('G'))) {
        const qint64 gid = roomId.mid(1).toLongLong(&ok);
        // The sign keeps group 12 (-12) apart from user 12 (12) in a single number, which leaves 0
        // for failure.
        return ok ? -gid : 0;
    }
    if (roomId.startsWith(QLatin1Char('U'))) {
        const qint64 uid = roomId.mid(1).toLongLong(&ok);
        return ok ? uid : 0;
    }
    const qint64 value = roomId.toLongLong(&ok);
    return ok ? value : 0;
}

bool ChatRoomIds::isValidRoomId(const QString& roomId)
{
    return isWellFormedRoomId(roomId);
}
