#pragma once

#include "base/ov_json.h"
#include "models/file_attachment.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// Forum objects as the forum endpoints build them and the forum screens show
// them. The server sends most of them as compact rows (JSON arrays with fixed
// positions); posts also come as objects.
//
// Row readers throw an OvJson::exception when a row is shorter than the
// positions read or a position holds a value of the wrong kind; no partly
// filled record comes out. Times never fail: a time that does not parse is the
// epoch. Times in rows are seconds since the epoch (numbers or texts), kept to
// whole milliseconds (truncated). All times are UTC QDateTimes; the JSON
// writers print them as local ISO-8601 texts without offset.

// The files attached to a post or ticket: non-object elements and attachments
// without a hash are dropped; anything but a list gives an empty list.
QList<FileAttachment> _parseAttachments(const OvJson& value);

// A forum (board).
struct Forum {
    QString id;
    QString name;
    QString description; // empty when the server sends none
    bool isPublic = true;
    bool isCommunity = true;
    QString createdByUid;
    QDateTime createdAt;
    QDateTime updatedAt; // rows carry one time: equal to createdAt
    std::optional<QString> avatarUrl;

    // Row: [id, name (text), creator uid, creation seconds, description (text or null)].
    // The avatar address is serverBase + "/avatar/get_avatar/forum/" + id.
    static Forum fromServerRow(const OvJson& row, const QString& serverBase);
    OvJson toJson() const;
};

// A post of a forum.
struct ForumPost {
    QString id;
    QString forumId;
    QString authorUid;
    QString title;   // empty when missing
    QString content; // markdown; empty when missing
    bool isPinned = false;
    QDateTime createdAt;
    QDateTime updatedAt;
    QList<FileAttachment> attachments;
    qint64 commentCount = 0;
    std::optional<QString> lastCommentUid;
    std::optional<QString> lastCommentContent; // its presence decides whether a last comment exists
    std::optional<QString> lastCommentTimeStamp;

    // An object in the server's or this client's own (toJson) form; several
    // names are accepted for id, forum and author.
    static ForumPost fromJson(const OvJson& object);
    // Row: [unused, id, title, author uid, content, creation seconds, attachments?].
    static ForumPost fromServerRow(const QString& forumId, const OvJson& row);
    OvJson toJson() const;

    // A copy marked as the forum's pinned post; nothing else changes.
    ForumPost copyWith() const;

    // Newer first: negative when a is newer than b, 0 for equal times.
    static int compareNewestFirst(const ForumPost& a, const ForumPost& b);
};

// A user's membership and rank in a forum.
struct ForumMember {
    QString forumId;
    QString accountUid;
    qint64 role = 0; // see ForumRole
    QDateTime joinedAt;
    QDateTime createdAt;
    QDateTime updatedAt;

    // Row: [forum id, account uid, role (number), joining seconds].
    static ForumMember fromServerRow(const OvJson& row);
    OvJson toJson() const;
};

// Rank classes of a forum role; a missing membership counts as role 0.
namespace ForumRole {
constexpr qint64 adminThreshold = 50;
constexpr qint64 ownerThreshold = 100;
inline bool isOwner(qint64 role)
{
    return role >= ownerThreshold;
}
// Administrator or owner: may moderate.
inline bool isAdmin(qint64 role)
{
    return role >= adminThreshold;
}
inline bool isMemberOnly(qint64 role)
{
    return role < adminThreshold;
}
} // namespace ForumRole

// A comment of a post; the forum endpoints build it with all six fields.
struct ForumComment {
    QString id; // the comment's key in the server's reply: its creation seconds
    QString postId;
    QString authorUid;
    QString content;
    QDateTime createdAt;
    QDateTime updatedAt;

    OvJson toJson() const;
};

// A forum-creation or forum-edit request waiting for an administrator's review.
struct PendingForumApproval {
    qint64 requestId = 0; // 0 when the queue key is not a decimal integer
    QString creater;
    QString forumname;
    QString introduction;
    QString type = QStringLiteral("create"); // "create" or "edit"

    // Throws when "forumname", "introduction" or "type" is present and not text.
    static PendingForumApproval fromQueueEntry(const QString& queueKey, const OvJson& entry);
};

namespace forum_time {
// Seconds since the epoch in any JSON form (number or text parsed as a real):
// truncated to whole milliseconds; the epoch when it does not parse.
QDateTime fromSecondsValue(const OvJson* value);
// The writers' form: local time as ISO-8601 with milliseconds, without offset.
QString toLocalIso(const QDateTime& time);
} // namespace forum_time
