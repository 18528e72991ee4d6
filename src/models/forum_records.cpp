/*
 * Converts forum data between server forms and records. Rows are lists read by position through
 * rowAt, which throws on a missing position, whereas keyed objects are read with alternative names
 * and defaults. Incoming times are brought to UTC, with the epoch standing in for unreadable ones,
 * and toJson writes them as local time. Attachments pass through FileAttachment::fromMap and are
 * kept only when they have a hash.
 */
#include "models/forum_records.h"

#include "models/lenient_readers.h"
#include "models/record_readers.h"

#include <cmath>

using namespace record_json;

namespace {

// Position `index` of a row; throws when the row is no list or is too short.
const OvJson& rowAt(const OvJson& row, std::size_t index)
{
    // Throws the JSON library's own exception types, so a malformed row reaches callers like any
    // other failed JSON access.
    if (!row.is_array()) throw OvJson::type_error::create(302, "a row must be a list", nullptr);
    // Checked here because the library's const operator[] does not check bounds for lists.
    if (index >= row.size())
        throw OvJson::out_of_range::create(401, "the row has no position " + std::to_string(index), nullptr);
    return row[index];
}

// A position in text form; null gives the empty text.
QString rowTextForm(const OvJson& row, std::size_t index)
{
    const OvJson& value = rowAt(row, index);
    // Null and missing differ: a null position reads as empty, while a row that is too short has
    // already thrown.
    return value.is_null() ? QString() : textForm(value);
}

// A position that must be text when present; null gives the empty text.
QString rowText(const OvJson& row, std::size_t index, const char* name)
{
    const OvJson& value = rowAt(row, index);
    if (value.is_null()) return QString();
    // Stricter than rowTextForm: a number here is an error instead of being turned into text. The
    // name serves only the error message.
    if (!value.is_string()) throwTypeError(name, "a text");
    return fromStd(value.get_ref<const std::string&>());
}

QDateTime fromMillis(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

QDateTime fromSeconds(double seconds)
{
    // Drops fractions of a millisecond: 1.2345 seconds become 1234 ms.
    const double ms = std::trunc(seconds * 1000.0);
    // Must come before the cast, since converting NaN or a double beyond the range of qint64 is
    // undefined. The limit is 100 million days either side of the epoch; anything outside gives
    // the epoch itself.
    if (!std::isfinite(ms) || ms < -8.64e15 || ms > 8.64e15) return fromMillis(0);
    return fromMillis(static_cast<qint64>(ms));
}

QDateTime isoOr(const OvJson& value, const QDateTime& fallback)
{
    const auto parsed = LenientReaders::parseIsoDateTime(textForm(value));
    return parsed ? *parsed : fallback;
}

OvJson attachmentJson(const FileAttachment& attachment)
{
    // A reduced form with four keys: picture size, blurhash and thumbnail flag are not written,
    // and an unknown size or type becomes null.
    OvJson object = OvJson::object();
    object["hash"] = toStd(attachment.fileHash);
    object["file_name"] = toStd(attachment.fileName);
    object["size"] = jsonOrNull(attachment.fileSize);
    object["mime_type"] = jsonOrNull(attachment.mimeType);
    return object;
}

} // namespace

namespace forum_time {

QDateTime fromSecondsValue(const OvJson* value)
{
    // Accepts a number or its text, so 1700000000 and " 1700000000 " give the same time. A null
    // pointer or a text such as "abc" gives the epoch.
    if (!value) return fromMillis(0);
    if (value->is_number()) return fromSeconds(value->get<double>());
    bool ok = false;
    const double seconds = textForm(*value).trimmed().toDouble(&ok);
    return ok ? fromSeconds(seconds) : fromMillis(0);
}

QString toLocalIso(const QDateTime& time)
{
    // The text carries no UTC offset, so a reader has to take it as local time; the same instant
    // reads differently on machines in other time zones.
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
}

} // namespace forum_time

QList<FileAttachment> _parseAttachments(const OvJson& value)
{
    QList<FileAttachment> attachments;
    // Anything but a list counts as no attachments, and unusable elements are skipped, so one bad
    // entry does not cost the whole post.
    if (!value.is_array()) return attachments;
    for (const OvJson& element : value) {
        if (!element.is_object()) continue;
        FileAttachment attachment = FileAttachment::fromMap(element);
        // Without a hash the file cannot be identified, so the entry is dropped. The order of the
        // others is kept.
        if (!attachment.fileHash.isEmpty()) attachments.append(std::move(attachment));
    }
    return attachments;
}

// --- Forum ------------------------------------------------------------------------

Forum Forum::fromServerRow(const OvJson& row, const QString& serverBase)
{
    // Row layout: 0 id, 1 name, 2 creator, 3 creation time in seconds, 4 description. All five
    // positions must exist; isPublic and isCommunity are not in the row and keep their defaults.
    Forum forum;
    forum.id = rowTextForm(row, 0);
    forum.name = rowText(row, 1, "name");
    forum.createdByUid = rowTextForm(row, 2);
    forum.createdAt = forum_time::fromSecondsValue(&rowAt(row, 3));
    // The row has a single time, so the forum starts out as last updated when it was created.
    forum.updatedAt = forum.createdAt;
    forum.description = rowText(row, 4, "description");
    // Uses the id read above. The path brings its own leading slash, so serverBase is expected
    // without a trailing one.
    forum.avatarUrl = serverBase + QStringLiteral("/avatar/get_avatar/forum/") + forum.id;
    return forum;
}

OvJson Forum::toJson() const
{
    // Writes named keys, not the positional row, so the result cannot be fed back to
    // fromServerRow.
    OvJson object = OvJson::object();
    object["id"] = toStd(id);
    object["name"] = toStd(name);
    object["description"] = toStd(description);
    object["is_public"] = isPublic;
    object["is_community"] = isCommunity;
    object["created_by_uid"] = toStd(createdByUid);
    object["created_at"] = toStd(forum_time::toLocalIso(createdAt));
    object["updated_at"] = toStd(forum_time::toLocalIso(updatedAt));
    object["avatar_url"] = jsonOrNull(avatarUrl);
    return object;
}

// --- ForumPost --------------------------------------------------------------------

ForumPost ForumPost::fromJson(const OvJson& object)
{
    ForumPost post;
    if (const OvJson* created = firstPresent(object, {"created_at", "send_time"})) {
        // A number means seconds since the epoch; anything else is parsed as an ISO date, with the
        // epoch as the fallback.
        post.createdAt = created->is_number() ? fromSeconds(created->get<double>()) : isoOr(*created, fromMillis(0));
    } else {
        post.createdAt = fromMillis(0);
    }
    // The first key present wins, so "id" is preferred to "pid" when an object has both. Ids are
    // read by their text form.
    post.id = textFormOf(firstPresent(object, {"id", "pid"})).value_or(QString());
    post.forumId = textFormOf(firstPresent(object, {"forum_id", "fid"})).value_or(QString());
    post.authorUid =
        textFormOf(firstPresent(object, {"author_uid", "creater", "sender_uid", "uid"})).value_or(QString());
    post.title = strictText(object, "title").value_or(QString());
    post.content = strictText(object, "content").value_or(QString());
    post.isPinned = strictBool(object, "is_pinned").value_or(false);
    // Relies on createdAt being set already: it replaces both a missing and an unreadable
    // "updated_at".
    if (const OvJson* updated = present(object, "updated_at"))
        post.updatedAt = isoOr(*updated, post.createdAt);
    else
        post.updatedAt = post.createdAt;
    if (const OvJson* attachments = present(object, "attachments")) post.attachments = _parseAttachments(*attachments);
    post.commentCount = strictInt(object, "comment_count").value_or(0);
    // A "last_comment" that is not an object is ignored and its three fields stay unset, which
    // fits the null toJson writes when there is none.
    if (const OvJson* last = present(object, "last_comment"); last && last->is_object()) {
        post.lastCommentUid = textFormOf(*last, "uid");
        post.lastCommentContent = textFormOf(*last, "content");
        post.lastCommentTimeStamp = textFormOf(*last, "time_stamp");
    }
    return post;
}

ForumPost ForumPost::fromServerRow(const QString& forumId, const OvJson& row)
{
    // Row layout from position 1: id, title, author, content, creation time in seconds. Position 0
    // is not read, as the forum id comes from the caller.
    ForumPost post;
    post.forumId = forumId;
    post.id = rowTextForm(row, 1);
    post.title = rowText(row, 2, "title");
    post.authorUid = rowTextForm(row, 3);
    post.content = rowText(row, 4, "content");
    post.createdAt = forum_time::fromSecondsValue(&rowAt(row, 5));
    post.updatedAt = post.createdAt;
    // Position 6 is optional, so the length is tested instead of letting rowAt throw. The reads
    // above have already proved that the row is a list.
    if (row.size() >= 7) post.attachments = _parseAttachments(row[6]);
    return post;
}

OvJson ForumPost::toJson() const
{
    OvJson object = OvJson::object();
    object["id"] = toStd(id);
    object["forum_id"] = toStd(forumId);
    object["author_uid"] = toStd(authorUid);
    object["title"] = toStd(title);
    object["content"] = toStd(content);
    object["is_pinned"] = isPinned;
    object["created_at"] = toStd(forum_time::toLocalIso(createdAt));
    object["updated_at"] = toStd(forum_time::toLocalIso(updatedAt));
    OvJson list = OvJson::array();
    for (const FileAttachment& attachment : attachments)
        list.push_back(attachmentJson(attachment));
    object["attachments"] = std::move(list);
    object["comment_count"] = commentCount;
    // The content alone decides whether an object is written: a uid or time stamp without content
    // is not output, while content without them gets nulls.
    if (lastCommentContent) {
        OvJson last = OvJson::object();
        last["uid"] = jsonOrNull(lastCommentUid);
        last["content"] = toStd(*lastCommentContent);
        last["time_stamp"] = jsonOrNull(lastCommentTimeStamp);
        object["last_comment"] = std::move(last);
    } else {
        object["last_comment"] = nullptr;
    }
    return object;
}

ForumPost ForumPost::copyWith() const
{
    ForumPost copy = *this;
    copy.isPinned = true;
    return copy;
}

int ForumPost::compareNewestFirst(const ForumPost& a, const ForumPost& b)
{
    // Compares milliseconds, so time spec plays no part. With a at 2000 and b at 1000 the result
    // is -1, placing a first; equal instants give 0 and leave their order to the sort.
    const qint64 left = a.createdAt.toMSecsSinceEpoch();
    const qint64 right = b.createdAt.toMSecsSinceEpoch();
    if (left == right) return 0;
    return left > right ? -1 : 1;
}

// --- ForumMember ------------------------------------------------------------------

ForumMember ForumMember::fromServerRow(const OvJson& row)
{
    // Row layout: 0 forum id, 1 account, 2 role, 3 joining time in seconds. That one time also
    // fills createdAt and updatedAt.
    ForumMember member;
    member.forumId = rowTextForm(row, 0);
    member.accountUid = rowTextForm(row, 1);
    member.role = integerPart(rowAt(row, 2), "role");
    member.joinedAt = forum_time::fromSecondsValue(&rowAt(row, 3));
    member.createdAt = member.joinedAt;
    member.updatedAt = member.joinedAt;
    return member;
}

OvJson ForumMember::toJson() const
{
    OvJson object = OvJson::object();
    object["forum_id"] = toStd(forumId);
    object["account_uid"] = toStd(accountUid);
    object["role"] = role;
    object["joined_at"] = toStd(forum_time::toLocalIso(joinedAt));
    object["created_at"] = toStd(forum_time::toLocalIso(createdAt));
    object["updated_at"] = toStd(forum_time::toLocalIso(updatedAt));
    return object;
}

// --- ForumComment -----------------------------------------------------------------

OvJson ForumComment::toJson() const
{
    OvJson object = OvJson::object();
    object["id"] = toStd(id);
    object["post_id"] = toStd(postId);
    object["author_uid"] = toStd(authorUid);
    object["content"] = toStd(content);
    object["created_at"] = toStd(forum_time::toLocalIso(createdAt));
    object["updated_at"] = toStd(forum_time::toLocalIso(updatedAt));
    return object;
}

// --- PendingForumApproval ---------------------------------------------------------

PendingForumApproval PendingForumApproval::fromQueueEntry(const QString& queueKey, const OvJson& entry)
{
    PendingForumApproval approval;
    bool ok = false;
    // Only a complete decimal number that fits 64 bits is accepted: "42" gives 42, while "42a" or
    // an overflowing key gives request id 0.
    const qint64 key = queueKey.toLongLong(&ok, 10);
    approval.requestId = ok ? key : 0;
    approval.creater = textFormOf(entry, "creater").value_or(QString());
    approval.forumname = strictText(entry, "forumname").value_or(QString());
    approval.introduction = strictText(entry, "introduction").value_or(QString());
    // An entry without a type is treated as a request to create a forum.
    approval.type = strictText(entry, "type").value_or(QStringLiteral("create"));
    return approval;
}
