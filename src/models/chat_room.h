#pragma once

#include "base/ov_json.h"
#include "models/chat_message.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// Room ids: "U" + the peer's user id for a private conversation, "G" + the group id for a group.
enum class ChatType { direct, group };

// A room id as the program accepts it from outside: "U" or "G" followed by one
// or more ASCII digits and nothing else. Ids that become cache keys, stored rooms
// and routes ("/chat/<room>") pass here first.
bool isWellFormedRoomId(const QString& roomId);

// One entry of the conversation list.
struct ChatRoom {
    QString id;
    QString name;
    std::optional<QString> avatar;
    ChatType type = ChatType::direct;
    std::optional<QString> lastMessage;
    // The newest message was recalled (lastMessage is then empty): the list says so.
    bool lastMessageRecalled = false;
    std::optional<QDateTime> lastMessageTime;
    std::optional<qint64> lastMessageMid;
    std::optional<qint64> lastSeq;
    qint64 unreadCount = 0;
    bool isPinned = false;

    // Given values replace fields; id, type and lastSeq are always carried over.
    // No field can be cleared through it. A new lastMessage is not a recall
    // unless lastMessageRecalled says so.
    struct Changes {
        std::optional<QString> name{};
        std::optional<QString> avatar{};
        std::optional<QString> lastMessage{};
        std::optional<bool> lastMessageRecalled{};
        std::optional<QDateTime> lastMessageTime{};
        std::optional<qint64> lastMessageMid{};
        std::optional<qint64> unreadCount{};
        std::optional<bool> isPinned{};
    };
    ChatRoom copyWith(const Changes& changes) const;
};

// One friend as the contact list shows it.
struct Contact {
    QString roomId; // "U" + the friend's user id
    QString name;
    std::optional<QString> avatar;
};

// A typing (or uploading) indicator of another member.
struct TypingStatus {
    qint64 uid = 0;
    QString scope; // "typing", or "uploading" for a file upload in progress
    QDateTime receivedAt;
    QDateTime eventTime;            // the sender's time, or receivedAt when the event carried none
    std::optional<double> progress; // only for the "uploading" scope

    TypingStatus() = default;
    // A progress given for another scope than "uploading" is dropped.
    TypingStatus(qint64 uid, QString scope, QDateTime receivedAt, std::optional<QDateTime> eventTime = std::nullopt,
                 std::optional<double> progress = std::nullopt);

    // uid + ":" + scope, e.g. "12:typing"; at most one indicator per key is kept.
    QString compositeKey() const { return QString::number(uid) + QLatin1Char(':') + scope; }
};

// The readers below throw an OvJson::exception when "gid", "member_count" or "uid"
// holds a non-number or "groupname", "introduction", "username" or "sign" a non-text.

struct GroupSearchEntry {
    qint64 gid = 0;
    QString groupName;
    QString introduction;
    qint64 memberCount = 0;
    bool allowDirectJoin = false; // can be joined without a request
    bool requireReview = false;   // join requests are reviewed

    static GroupSearchEntry fromJson(const OvJson& object);
};

struct GroupSearchPage {
    QList<GroupSearchEntry> groups;
    bool hasMore = false;

    static GroupSearchPage fromJson(const OvJson& reply);
};

struct UserSearchEntry {
    qint64 uid = 0;
    QString username;
    QString sign; // the user's signature

    static UserSearchEntry fromJson(const OvJson& object);
};

// One hit of the local full-text message search: what a result row shows, read from
// the search row, and the stored message, decoded only when it is needed.
struct LocalMessageSearchResult {
    QString roomId;
    QString text;        // the message's text as the search read it
    QDateTime timestamp; // the message's time
    QByteArray payload;  // the stored message (its cache JSON)
    qint64 uid = 0;      // the signed-in user the stored message is read for

    // The whole message; nullopt when its stored form does not decode.
    std::optional<ChatMessage> message() const;
};
