/*
 * Turns notification JSON into records, and records into the cache form, in-app routes and banner
 * or toast data. The two server readers share readEventFields and then apply their own fallbacks,
 * while the cache reader mirrors toJson key by key. AppNotification::fromNotificationInfo works on
 * a finished record: routeFor picks the page a click opens and roomIdFor the conversation. Both
 * travel through payload into a toast and come back through parsePayload, which checks the room id
 * again. Announcements share only the conversion from seconds to a date.
 */
#include "models/notification_records.h"

#include "models/chat_room.h"
#include "models/lenient_readers.h"
#include "models/record_readers.h"

#include <QLoggingCategory>

#include <cmath>

Q_LOGGING_CATEGORY(lcNotificationRecords, "AppNotification")

using namespace record_json;
using LenientReaders::_notificationDouble;
using LenientReaders::_notificationInt;

namespace {

// Stands in for an absent "info" object. It has static lifetime because fromServerJson keeps
// references to it while reading.
const OvJson kEmptyObject = OvJson::object();

// Drops the part below a millisecond toward zero: 12.3456 seconds become 12345 ms. A result that
// is not finite or lies outside the range gives the epoch. That test has to come before the cast,
// since converting such a double to an integer is undefined behaviour.
QDateTime fromSecondsTruncated(double seconds)
{
    const double ms = std::trunc(seconds * 1000.0);
    if (!std::isfinite(ms) || ms < -8.64e15 || ms > 8.64e15) return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC);
}

// Takes the text form of whatever value is present instead of requiring a string; only a null
// pointer gives nothing.
std::optional<QString> textFormOrNothing(const OvJson* value)
{
    return value ? std::optional<QString>(textForm(*value)) : std::nullopt;
}

// A list whose every element is a number, each taken by its integer part.
QList<qint64> numberList(const OvJson& object, const char* key)
{
    QList<qint64> numbers;
    const OvJson* list = present(object, key);
    if (!list) return numbers;
    // Only an absent list reads as empty. A present value of another kind throws, which ends the
    // reading of the whole record.
    if (!list->is_array()) throwTypeError(key, "a list of numbers");
    for (const OvJson& element : *list)
        numbers.append(integerPart(element, key));
    return numbers;
}

// Returns a copy of the object. Other kinds count as absent instead of throwing, so an odd preview
// or file entry does not cost the whole record.
std::optional<OvJson> objectOf(const OvJson* value)
{
    if (value && value->is_object()) return *value;
    return std::nullopt;
}

// The integer part of a meta number; other kinds count as absent.
std::optional<qint64> metaNumber(const OvJson& meta, const char* key)
{
    const OvJson* value = present(meta, key);
    if (!value || !value->is_number()) return std::nullopt;
    // A number can still be refused by integerPart. Turning that into "absent" lets routeFor fall
    // back to a less specific page instead of failing on a record that was already accepted.
    try {
        return integerPart(*value, key);
    } catch (const OvJson::exception&) {
        return std::nullopt;
    }
}

// A value that is not a string counts as absent, so routeFor goes on to its event rules and
// fromNotificationInfo to the next avatar key.
std::optional<QString> metaText(const OvJson& meta, const char* key)
{
    const OvJson* value = present(meta, key);
    if (!value || !value->is_string()) return std::nullopt;
    return fromStd(value->get_ref<const std::string&>());
}

// The quote can be an id, as a number or as text, or an object with the preview itself. Only the
// first two give an id here; an object gives nothing and is picked up by quotePreviewOf.
std::optional<qint64> quoteMidOf(const OvJson* rawQuote)
{
    if (!rawQuote) return std::nullopt;
    if (rawQuote->is_number()) {
        try {
            return integerPart(*rawQuote, "quote");
        } catch (const OvJson::exception&) {
            return std::nullopt;
        }
    }
    if (rawQuote->is_string()) return LenientReaders::parseIntText(fromStd(rawQuote->get_ref<const std::string&>()));
    return std::nullopt;
}

// Prefers a separate preview object and falls back to the quote when that is an object. A quote
// that is only an id therefore yields no preview.
std::optional<OvJson> quotePreviewOf(const OvJson& inner, const OvJson* rawQuote)
{
    if (const OvJson* preview = firstPresent(inner, {"quote_preview", "reply_preview", "quoted_message"});
        preview && preview->is_object())
        return *preview;
    return objectOf(rawQuote);
}

// Steps shared by the list item and the real-time payload: the event fields of `inner`.
void readEventFields(NotificationInfo& info, const OvJson& inner)
{
    // The strict readers throw on a value of the wrong kind. The record being filled is a local of
    // the calling reader, so a half-filled one is never returned.
    info.event = strictText(inner, "event").value_or(QString());
    info.title = strictText(inner, "title").value_or(QString());
    info.content = strictText(inner, "content").value_or(QString());
    // A meta of another kind leaves the default empty object in place, which keeps the rule that
    // meta is always an object.
    if (const OvJson* meta = present(inner, "meta"); meta && meta->is_object()) info.meta = *meta;
    info.clientMid = strictText(inner, "client_mid");
    info.roomId = strictText(inner, "room_id");
    info.fileHash = strictText(inner, "file_hash");
    info.mentionedUids = numberList(inner, "mentioned_uids");
    info.mentionsMe = strictBool(inner, "mentions_me").value_or(false);
    info.shouldAlert = strictBool(inner, "should_alert");
    info.fileMetadata = objectOf(present(inner, "file"));
    info.deletedBy = _notificationInt(present(inner, "deleted_by"));
    info.deletedAt = LenientReaders::notificationDateTime(present(inner, "deleted_at"));
}

bool hasPrefix(const QString& text, const char* prefix)
{
    return text.startsWith(QLatin1String(prefix));
}

} // namespace

// --- NotificationInfo readers and writer ----------------------------------------

NotificationInfo NotificationInfo::fromServerJson(const OvJson& item)
{
    NotificationInfo info;
    // The event fields are taken from item.info.info when that is an object, else from item.info.
    // A wrong kind of outer "info" throws, while a wrong kind of nested "info" is ignored and the
    // outer level is used.
    const OvJson* outer = present(item, "info");
    if (outer && !outer->is_object()) throwTypeError("info", "an object");
    const OvJson& infoObject = outer ? *outer : kEmptyObject;
    const OvJson* nested = present(infoObject, "info");
    const OvJson& inner = nested && nested->is_object() ? *nested : infoObject;

    info.id = _notificationInt(present(item, "id")).value_or(-1);
    // The item's own time wins. The fallback is the outer info object, not the nested one that
    // supplies the event fields, and 0 is used when neither has a time.
    if (const auto itemTime = strictNumber(item, "time_stamp"))
        info.timeStamp = *itemTime;
    else
        info.timeStamp = strictNumber(infoObject, "time_stamp").value_or(0);
    info.readAt = _notificationDouble(present(item, "read_at"));
    info.locked = strictBool(item, "locked").value_or(false);

    readEventFields(info, inner);
    const OvJson* sender = present(inner, "sender");
    // The sender may stand one level above the other event fields, so the outer level is tried
    // when the nested object has none.
    if (!sender) sender = present(infoObject, "sender");
    info.sender = textFormOrNothing(sender);
    info.mid = strictInt(inner, "mid");
    info.groupId = strictInt(inner, "group_id");
    info.duration = _notificationInt(present(inner, "duration"));

    const OvJson* rawQuote = present(inner, "quote");
    if (!rawQuote) {
        // A numeric meta serves as the quoted message id when there is no quote: "meta": 55 gives
        // quoteMid 55. readEventFields has skipped such a meta because it keeps objects only, so
        // info.meta stays empty.
        if (const OvJson* meta = present(inner, "meta"); meta && meta->is_number()) rawQuote = meta;
    }
    info.quoteMid = quoteMidOf(rawQuote);
    info.quotePreview = quotePreviewOf(inner, rawQuote);

    info.forwardedMid = _notificationInt(firstPresent(inner, {"forwarded", "forwarded_message_id"}));
    info.forwardPreview = objectOf(firstPresent(inner, {"forward_preview", "forwarded_message"}));
    // The plain "mid" is the last fallback, so this can be set for an ordinary message too. Its
    // presence alone does not mark a recall; the event has to be looked at as well.
    info.recalledMid = _notificationInt(firstPresent(inner, {"recalled_mid", "message_mid", "mid"}));
    return info;
}

// The payload is itself the event object, without the wrapping levels of a list item. Id and read
// time are not read, so the record keeps id -1 and counts as unread. Unlike the list reader, this
// one takes mid and group_id through the lenient number reader.
NotificationInfo NotificationInfo::fromServerMessageInfo(const OvJson& payload)
{
    NotificationInfo info;
    info.timeStamp = strictNumber(payload, "time_stamp").value_or(0);
    readEventFields(info, payload);
    info.sender = textFormOrNothing(present(payload, "sender"));
    info.mid = _notificationInt(present(payload, "mid"));
    info.groupId = _notificationInt(present(payload, "group_id"));
    info.duration = _notificationInt(present(payload, "duration"));

    const OvJson* rawQuote = present(payload, "quote");
    info.quoteMid = quoteMidOf(rawQuote);
    info.quotePreview = quotePreviewOf(payload, rawQuote);

    info.forwardedMid = _notificationInt(present(payload, "forwarded"));
    info.forwardPreview = objectOf(present(payload, "forward_preview"));
    info.recalledMid = _notificationInt(firstPresent(payload, {"recalled_mid", "mid"}));
    return info;
}

// Uses the names toJson writes, such as "quote_mid", "forwarded_mid" and "file_metadata", where
// the server sends "quote", "forwarded" and "file". A cached object can therefore not be passed to
// a server reader, and a renamed key has to change here and in toJson together.
NotificationInfo NotificationInfo::fromLocalJson(const OvJson& object)
{
    NotificationInfo info;
    info.id = _notificationInt(present(object, "id")).value_or(-1);
    info.timeStamp = strictNumber(object, "time_stamp").value_or(0);
    info.readAt = _notificationDouble(present(object, "read_at"));
    info.event = strictText(object, "event").value_or(QString());
    info.title = strictText(object, "title").value_or(QString());
    info.content = strictText(object, "content").value_or(QString());
    info.sender = textFormOrNothing(present(object, "sender"));
    if (const OvJson* meta = present(object, "meta"); meta && meta->is_object()) info.meta = *meta;
    info.mid = _notificationInt(present(object, "mid"));
    info.clientMid = strictText(object, "client_mid");
    info.roomId = strictText(object, "room_id");
    info.fileHash = strictText(object, "file_hash");
    info.duration = _notificationInt(present(object, "duration"));
    info.groupId = _notificationInt(present(object, "group_id"));
    // Unlike in numberList, a value that is not a list is skipped here. Each element still has to
    // pass integerPart, which can throw.
    if (const OvJson* list = present(object, "mentioned_uids"); list && list->is_array()) {
        for (const OvJson& element : *list)
            info.mentionedUids.append(integerPart(element, "mentioned_uids"));
    }
    info.mentionsMe = strictBool(object, "mentions_me").value_or(false);
    info.shouldAlert = strictBool(object, "should_alert");
    info.quoteMid = _notificationInt(present(object, "quote_mid"));
    info.quotePreview = objectOf(present(object, "quote_preview"));
    info.forwardedMid = _notificationInt(present(object, "forwarded_mid"));
    info.forwardPreview = objectOf(present(object, "forward_preview"));
    info.fileMetadata = objectOf(present(object, "file_metadata"));
    info.recalledMid = _notificationInt(present(object, "recalled_mid"));
    info.deletedBy = _notificationInt(present(object, "deleted_by"));
    // The cache holds this time as ISO text. Empty text counts as not deleted.
    if (const auto deletedAt = strictText(object, "deleted_at"); deletedAt && !deletedAt->isEmpty())
        info.deletedAt = LenientReaders::parseIsoDateTime(*deletedAt);
    info.locked = strictBool(object, "locked").value_or(false);
    return info;
}

OvJson NotificationInfo::toJson() const
{
    OvJson object = OvJson::object();
    object["id"] = id;
    object["time_stamp"] = timeStamp;
    object["read_at"] = jsonOrNull(readAt);
    object["event"] = toStd(event);
    object["title"] = toStd(title);
    object["content"] = toStd(content);
    object["sender"] = jsonOrNull(sender);
    // The field is public and could have been given another kind of value; writing an empty object
    // then keeps the cached meta an object.
    object["meta"] = meta.is_object() ? meta : OvJson::object();
    object["mid"] = jsonOrNull(mid);
    object["client_mid"] = jsonOrNull(clientMid);
    object["room_id"] = jsonOrNull(roomId);
    object["file_hash"] = jsonOrNull(fileHash);
    object["duration"] = jsonOrNull(duration);
    object["group_id"] = jsonOrNull(groupId);
    OvJson mentioned = OvJson::array();
    for (const qint64 uid : mentionedUids)
        mentioned.push_back(uid);
    object["mentioned_uids"] = std::move(mentioned);
    object["mentions_me"] = mentionsMe;
    object["should_alert"] = jsonOrNull(shouldAlert);
    object["quote_mid"] = jsonOrNull(quoteMid);
    object["quote_preview"] = jsonOrNull(quotePreview);
    object["forwarded_mid"] = jsonOrNull(forwardedMid);
    object["forward_preview"] = jsonOrNull(forwardPreview);
    object["file_metadata"] = jsonOrNull(fileMetadata);
    object["recalled_mid"] = jsonOrNull(recalledMid);
    object["deleted_by"] = jsonOrNull(deletedBy);
    // UTC with "Z": the instant reads back exactly whatever the local zone does.
    object["deleted_at"] = deletedAt ? OvJson(toStd(deletedAt->toUTC().toString(Qt::ISODateWithMs))) : OvJson();
    object["locked"] = locked;
    return object;
}

// --- NotificationInfo getters ---------------------------------------------------

QString NotificationInfo::identityKey() const
{
    const QString separator = QStringLiteral("|");
    // Absent parts leave an empty slot, so the positions stay fixed. The id is left out on purpose
    // of matching: a pushed record has -1 where the fetched one has a number, yet both can give
    // the same key. Content is free text and stands last, so a "|" in it does not shift the parts
    // before it.
    return textForm(OvJson(timeStamp)) + separator + event + separator + sender.value_or(QString()) + separator +
           (mid ? QString::number(*mid) : QString()) + separator + clientMid.value_or(QString()) + separator + content;
}

std::optional<qint64> NotificationInfo::senderUid() const
{
    return LenientReaders::_parseSenderUid(sender);
}

QDateTime NotificationInfo::dateTime() const
{
    return fromSecondsTruncated(timeStamp);
}

std::optional<qint64> NotificationInfo::groupEventGid() const
{
    return metaNumber(meta, "gid");
}

std::optional<qint64> NotificationInfo::groupRequestRid() const
{
    return metaNumber(meta, "rid");
}

// The dot belongs to the prefix, here and in the other kind tests: "friend.request" matches,
// "friendship.request" does not.
bool NotificationInfo::isFriendEvent() const
{
    return hasPrefix(event, "friend.");
}

bool NotificationInfo::isGroupEvent() const
{
    return hasPrefix(event, "group.");
}

bool NotificationInfo::isForumEvent() const
{
    return hasPrefix(event, "forum.");
}

bool NotificationInfo::isMessageEvent() const
{
    return hasPrefix(event, "message.");
}

bool NotificationInfo::isAuthEvent() const
{
    return hasPrefix(event, "auth.");
}

bool NotificationInfo::isAnnouncementEvent() const
{
    return hasPrefix(event, "announcement.");
}

// Group events are matched by their full names, so a group event other than these three does not
// count as an invitation.
bool NotificationInfo::isInviteEvent() const
{
    return isFriendEvent() || event == QLatin1String("group.invited") || event == QLatin1String("group.join.request") ||
           event == QLatin1String("group.join.approved");
}

// --- AppNotification ------------------------------------------------------------

std::optional<QString> AppNotification::roomIdFor(const NotificationInfo& info)
{
    if (!info.isMessageEvent()) return std::nullopt;
    QString room;
    // The explicit room id wins, then the group, then the sender. The group has to come before the
    // sender because a group message can carry both: group 5 with sender "U12" must give "G5", not
    // the private room "U12". An explicit id that turns out malformed gives no room at all; the
    // later choices are not tried.
    if (info.roomId && !info.roomId->isEmpty()) {
        room = *info.roomId;
    } else if (info.groupId) {
        room = QStringLiteral("G") + QString::number(*info.groupId);
    } else if (const auto uid = info.senderUid()) {
        room = QStringLiteral("U") + QString::number(*uid);
    } else {
        return std::nullopt;
    }
    // The id becomes a route ("/chat/<room>") and a banner group: nothing else passes.
    if (!isWellFormedRoomId(room)) {
        qCWarning(lcNotificationRecords) << "AppNotification: ignored a malformed room id of a message notification";
        return std::nullopt;
    }
    return room;
}

namespace {

// A conversation route names exactly one well-formed room ("/chat/U12"); "/chat/" is the list.
bool acceptableLinkRoute(const QString& route)
{
    const QLatin1String chat("/chat/");
    // The bare list and routes outside "/chat/" pass without a room check. Everything after the
    // prefix is taken as the id, so "/chat/U12/x" is tested as "U12/x".
    if (!route.startsWith(chat) || route.size() == chat.size()) return true;
    if (isWellFormedRoomId(route.mid(chat.size()))) return true;
    qCWarning(lcNotificationRecords) << "AppNotification: ignored a notification link to a malformed room id";
    return false;
}

} // namespace

// An acceptable link in meta wins over the event kind. A link that cannot be used does not end the
// search; the event rules below then choose the page, and events with no page of their own open
// "/account".
QString AppNotification::routeFor(const NotificationInfo& info)
{
    if (const auto actionUri = metaText(info.meta, "action_uri")) {
        const QLatin1String scheme(kLinkScheme);
        std::optional<QString> linked;
        if (actionUri->startsWith(scheme)) {
            const QString rest = actionUri->mid(scheme.size());
            // After the scheme, "forum/3" and "/forum/3" both become "/forum/3", so a route always
            // starts with one added or existing slash.
            linked = rest.startsWith(u'/') ? rest : QStringLiteral("/") + rest;
        } else if (actionUri->startsWith(u'/')) {
            linked = *actionUri;
        }
        if (linked && acceptableLinkRoute(*linked)) return *linked;
    }
    if (info.isMessageEvent()) {
        // Without a usable room a message event matches none of the later kinds and ends at
        // "/account".
        if (const auto room = roomIdFor(info)) return QStringLiteral("/chat/") + *room;
    }
    if (info.isAnnouncementEvent()) return QStringLiteral("/announcement");
    if (!info.isForumEvent()) return QStringLiteral("/account");
    if (info.event == QLatin1String("forum.review.pending")) return QStringLiteral("/admin/pending-forums");
    const auto fid = metaNumber(info.meta, "fid");
    const auto pid = metaNumber(info.meta, "pid");
    // This test has to come before the general one below: a deleted post with fid 3 and pid 9
    // opens "/forum/3", while other events with these ids open "/forum/3/post/9". A pid without a
    // fid is not used.
    if (info.event == QLatin1String("forum.post.deleted") && fid)
        return QStringLiteral("/forum/") + QString::number(*fid);
    if (fid && pid) return QStringLiteral("/forum/%1/post/%2").arg(*fid).arg(*pid);
    if (!fid) return QStringLiteral("/forum");
    return QStringLiteral("/forum/") + QString::number(*fid);
}

AppNotification AppNotification::fromNotificationInfo(const NotificationInfo& info)
{
    AppNotification notification;
    notification.id = info.identityKey();
    notification.title = info.title;
    notification.body = info.content;
    notification.subtitle = metaText(info.meta, "subtitle");
    notification.avatarUrl = metaText(info.meta, "avatar_url");
    if (!notification.avatarUrl) notification.avatarUrl = metaText(info.meta, "avatar");
    notification.route = routeFor(info);
    notification.event = info.event;
    // Derived separately from the route, which may have come from a link in meta and lead to
    // another page.
    notification.roomId = roomIdFor(info);
    // Events without a room are grouped by sender; with neither there is no group key.
    notification.groupKey = notification.roomId ? notification.roomId : info.sender;
    return notification;
}

QString AppNotification::payload() const
{
    OvJson object = OvJson::object();
    object["route"] = toStd(route);
    // The key is left out rather than written as null when there is no room.
    if (roomId) object["room_id"] = toStd(*roomId);
    return dumpJson(object);
}

std::pair<std::optional<QString>, QString> AppNotification::parsePayload(const QString& payload)
{
    // Exceptions are switched off, so text that is not JSON gives a discarded value, which is no
    // object. A payload of "/chat/U12" thus reaches the last return and is used whole as the
    // route.
    const OvJson decoded = OvJson::parse(toStd(payload), nullptr, false);
    if (decoded.is_object()) {
        const auto route = decoded.find("route");
        if (route != decoded.end() && route->is_string()) {
            std::optional<QString> room;
            const auto roomId = decoded.find("room_id");
            if (roomId != decoded.end() && roomId->is_string() && !roomId->get_ref<const std::string&>().empty())
                room = fromStd(roomId->get_ref<const std::string&>());
            if (room && !isWellFormedRoomId(*room)) {
                qCWarning(lcNotificationRecords) << "AppNotification: ignored a malformed room id of a toast";
                // Only the room is dropped; the route is still returned, so the click keeps its
                // target.
                room.reset();
            }
            return {room, fromStd(route->get_ref<const std::string&>())};
        }
    }
    return {std::nullopt, payload};
}

bool AppNotification::canReply() const
{
    return roomId.has_value() && hasPrefix(event, "message.") && event != QLatin1String("message.summary");
}

AppNotification AppNotification::copyWith(std::optional<QString> newAvatarUrl) const
{
    AppNotification copy = *this;
    if (newAvatarUrl) copy.avatarUrl = std::move(newAvatarUrl);
    return copy;
}

// --- Announcement ---------------------------------------------------------------

Announcement Announcement::fromJson(const QString& key, const OvJson& map)
{
    Announcement announcement;
    announcement.key = key;
    const OvJson* sender = present(map, "sender");
    if (!sender) throwMissing("sender");
    announcement.sender = integerPart(*sender, "sender");
    const auto content = strictText(map, "content");
    // Only absent content is refused here.
    if (!content) throwMissing("content");
    announcement.content = *content;
    return announcement;
}

// A key of "1700000000.5" gives 1700000000500 ms. Text such as "nan" is parsed as a double, and
// the range test in fromSecondsTruncated then turns it into the epoch.
QDateTime Announcement::dateTime() const
{
    bool ok = false;
    const double seconds = key.trimmed().toDouble(&ok);
    return fromSecondsTruncated(ok ? seconds : 0);
}
