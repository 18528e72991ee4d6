#pragma once

#include "base/ov_json.h"

#include <QString>
#include <QtGlobal>

namespace ovtest {

class TestServer;

// Adds a notification to a user's feed (after the seeded ones are in place)
// and returns its id. fields: "event", "title", "content", "sender", "meta", ...
qint64 addNotification(TestServer& server, qint64 uid, double timeStamp, OvJson fields, bool read = false,
                       bool locked = false);
// The feed item of that id as the list queries send it; null when there is none.
OvJson notificationItem(TestServer& server, qint64 uid, qint64 id);

// Puts an announcement under the key (after the seeded ones are in place),
// replacing one with the same key.
void addAnnouncement(TestServer& server, const QString& key, qint64 sender, const QString& content);

} // namespace ovtest
