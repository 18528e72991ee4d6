#pragma once

#include "base/ov_json.h"

#include <QList>
#include <QString>

#include <optional>

// One message inside a merged forward.
struct MergedForwardEntry {
    std::optional<qint64> mid;
    std::optional<qint64> senderUid;
    std::optional<QString> senderName;
    QString content;
    QString contentType = QStringLiteral("plain");
    std::optional<QString> fileHash;
    std::optional<QString> fileName;
    double sendTime = 0; // seconds since the epoch; 0 when the server sent none

    // Reads snake_case keys with camelCase fallbacks. Throws an OvJson::exception
    // only when "send_time"/"sendTime" holds a non-number.
    static MergedForwardEntry fromMap(const OvJson& map);
    // snake_case keys; "sender_name" only when present.
    OvJson toJson() const;
};

// A merged forward: several messages of one conversation sent as one message,
// carried as the JSON content of a message with content type "redirect".
struct MergedForwardPreview {
    qint64 version = 2;
    QString kind = QStringLiteral("history_segment");
    std::optional<QString> sourceRoomId;
    std::optional<QString> sourceRoomName;
    bool sourceIsGroup = false;
    qint64 messageCount = 0; // may exceed the entries carried
    std::optional<qint64> redirectedBy;
    QList<MergedForwardEntry> messages;

    // Tolerates missing keys; reads the server's and the cache's key forms. An
    // entry's failure propagates (OvJson::exception).
    static MergedForwardPreview fromMap(const OvJson& map);
    // The bundle in a message's content, or nothing for empty, undecodable or
    // non-object text or a bundle without entries. Never fails.
    static std::optional<MergedForwardPreview> parse(const QString& content);
    // camelCase keys; absent values as null.
    OvJson toJson() const;
};
