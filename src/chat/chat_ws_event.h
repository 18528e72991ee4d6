#pragma once

#include "base/ov_json.h"

#include <QMetaType>
#include <QString>

// One packet received on the real-time connection as the rest of the program
// sees it. data is the packet's "notification" object for "NOTIFICATION.NEW",
// its "message" object for "MESSAGE.NEW" and "MESSAGE.RECALLED", and the whole
// packet (with its "type") for every other type.
struct ChatWsEvent {
    QString type;
    OvJson data;
};

Q_DECLARE_METATYPE(ChatWsEvent)
