#pragma once

#include "base/ov_json.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// One server notification (a friend, group, forum, message, account or
// announcement event) as fetched, pushed over the real-time channel, cached and
// listed. Three JSON forms: the server's list item, the real-time payload and
// the cache form (toJson / fromLocalJson).
//
// The readers never fail on missing keys; a present value of the wrong kind
// where text, a number, a boolean or a list of numbers is required throws an
// OvJson::exception and no record comes out. Times are UTC.
struct NotificationInfo {
    qint64 id = -1;               // -1 when the notification has none (real-time payloads)
    double timeStamp = 0;         // seconds since the epoch, with fraction
    std::optional<double> readAt; // seconds; absent means unread
    QString event;                // e.g. "friend.request", "message.private"
    QString title;
    QString content;
    std::optional<QString> sender;  // usually "U" + a user id
    OvJson meta = OvJson::object(); // event details; always an object
    std::optional<qint64> mid;
    std::optional<QString> clientMid;
    std::optional<QString> roomId; // "U<peer>" or "G<gid>"
    std::optional<QString> fileHash;
    std::optional<qint64> duration; // milliseconds
    std::optional<qint64> groupId;
    QList<qint64> mentionedUids;
    bool mentionsMe = false;
    bool locked = false; // carried and written back only
    std::optional<bool> shouldAlert;
    std::optional<qint64> quoteMid;
    std::optional<OvJson> quotePreview;
    std::optional<qint64> forwardedMid;
    std::optional<OvJson> forwardPreview;
    std::optional<OvJson> fileMetadata;
    std::optional<qint64> recalledMid;
    std::optional<qint64> deletedBy;
    std::optional<QDateTime> deletedAt;

    // One item of the server's notification lists.
    static NotificationInfo fromServerJson(const OvJson& item);
    // The payload of a real-time message notification.
    static NotificationInfo fromServerMessageInfo(const OvJson& payload);
    // The cache form written by toJson.
    static NotificationInfo fromLocalJson(const OvJson& object);
    // The cache form: all 26 keys, absent values as null, "locked" last.
    OvJson toJson() const;

    // time stamp|event|sender|mid|client mid|content; the time stamp in its
    // shortest round-trip form with ".0" when whole ("12.0|friend.request|U12|||hi").
    QString identityKey() const;
    // "U12" -> 12, "G3U44" -> 44, "77" -> 77; absent when it does not parse.
    std::optional<qint64> senderUid() const;
    // The time stamp truncated to whole milliseconds.
    QDateTime dateTime() const;
    std::optional<qint64> groupEventGid() const;   // meta "gid"
    std::optional<qint64> groupRequestRid() const; // meta "rid"

    bool isFriendEvent() const;
    bool isGroupEvent() const;
    bool isForumEvent() const;
    bool isMessageEvent() const;
    bool isAuthEvent() const;
    bool isAnnouncementEvent() const;
    // Friend events and the group invitations and join requests.
    bool isInviteEvent() const;

    friend bool operator==(const NotificationInfo&, const NotificationInfo&) = default;
};

// The presentable form of a notification for the in-app banner and the system toast.
struct AppNotification {
    QString id; // the notification's identityKey
    QString title;
    QString body;
    std::optional<QString> subtitle;
    std::optional<QString> avatarUrl; // may be relative ("/..."); made absolute later through copyWith
    QString route;
    QString event;
    std::optional<QString> groupKey; // banners of one conversation or sender are aggregated under it
    std::optional<QString> roomId;

    // The app's own link scheme, accepted in meta "action_uri".
    static constexpr const char* kLinkScheme = "orvane://";

    static AppNotification fromNotificationInfo(const NotificationInfo& info);
    // The in-app route a click opens.
    static QString routeFor(const NotificationInfo& info);
    // The conversation of a message event; other events have none.
    static std::optional<QString> roomIdFor(const NotificationInfo& info);

    // Compact JSON {"route", "room_id"?} attached to a system toast.
    QString payload() const;
    // (room id, route) of a payload; a text that is no such JSON object is a bare route.
    static std::pair<std::optional<QString>, QString> parsePayload(const QString& payload);

    // A room is known and the event is a message event other than "message.summary".
    bool canReply() const;

    // A copy with the given avatar address; nothing keeps the current one.
    AppNotification copyWith(std::optional<QString> newAvatarUrl) const;

    friend bool operator==(const AppNotification&, const AppNotification&) = default;
};

// One server announcement.
struct Announcement {
    QString key; // its creation time in seconds, as the server wrote it
    qint64 sender = 0;
    QString content; // markdown

    // Throws when "sender" is not a number or "content" is not text (both required).
    static Announcement fromJson(const QString& key, const OvJson& map);
    // The key as seconds, truncated to milliseconds; the epoch when it is no number.
    QDateTime dateTime() const;
};
