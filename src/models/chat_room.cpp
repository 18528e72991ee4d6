/*
 * Checks room ids, makes changed copies of rooms, fills in typing indicators and turns JSON into
 * search results. The group page reader passes its array elements to the group entry reader, whose
 * exceptions travel on to the page's caller. Decoding a stored message instead turns JSON
 * exceptions into an empty result. The functions share no state, so they need no order of calls.
 */
#include "models/chat_room.h"

#include "models/record_readers.h"

using namespace record_json;

bool isWellFormedRoomId(const QString& roomId)
{
    // The size test comes first because front() must not be called on an empty string. It also
    // rejects a lone "U"; "G12" passes. The number of digits is not limited.
    if (roomId.size() < 2 || (roomId.front() != QLatin1Char('U') && roomId.front() != QLatin1Char('G'))) return false;
    for (qsizetype i = 1; i < roomId.size(); ++i) {
        if (roomId.at(i) < QLatin1Char('0') || roomId.at(i) > QLatin1Char('9')) return false;
    }
    return true;
}

ChatRoom ChatRoom::copyWith(const Changes& changes) const
{
    ChatRoom next = *this;
    if (changes.name) next.name = *changes.name;
    if (changes.avatar) next.avatar = changes.avatar;
    if (changes.lastMessage) next.lastMessage = changes.lastMessage;
    // A new last message without a flag resets the recall mark to false, a flag alone changes just
    // the mark, and with neither the old mark stays.
    if (changes.lastMessage || changes.lastMessageRecalled)
        next.lastMessageRecalled = changes.lastMessageRecalled.value_or(false);
    if (changes.lastMessageTime) next.lastMessageTime = changes.lastMessageTime;
    if (changes.lastMessageMid) next.lastMessageMid = changes.lastMessageMid;
    if (changes.unreadCount) next.unreadCount = *changes.unreadCount;
    if (changes.isPinned) next.isPinned = *changes.isPinned;
    return next;
}

TypingStatus::TypingStatus(qint64 uid, QString scope, QDateTime receivedAt, std::optional<QDateTime> eventTime,
                           std::optional<double> progress)
    : uid(uid), scope(std::move(scope)), receivedAt(std::move(receivedAt))
{
    // Both parameters were moved from in the initializer list, so the members are read through
    // this->; the bare names would refer to the moved-from parameters.
    this->eventTime = eventTime ? *eventTime : this->receivedAt;
    if (this->scope == QLatin1String("uploading")) this->progress = progress;
}

GroupSearchEntry GroupSearchEntry::fromJson(const OvJson& object)
{
    GroupSearchEntry entry;
    entry.gid = strictInt(object, "gid").value_or(0);
    entry.groupName = strictText(object, "groupname").value_or(QString());
    entry.introduction = strictText(object, "introduction").value_or(QString());
    entry.memberCount = strictInt(object, "member_count").value_or(0);
    entry.allowDirectJoin = isTrue(object, "allow_direct_join");
    entry.requireReview = isTrue(object, "require_review");
    return entry;
}

GroupSearchPage GroupSearchPage::fromJson(const OvJson& reply)
{
    GroupSearchPage page;
    if (const OvJson* groups = present(reply, "groups"); groups && groups->is_array()) {
        for (const OvJson& element : *groups) {
            // Elements that are not objects are skipped, but a field of the wrong kind inside an
            // object throws and the whole page is lost.
            if (element.is_object()) page.groups.append(GroupSearchEntry::fromJson(element));
        }
    }
    page.hasMore = isTrue(reply, "has_more");
    return page;
}

UserSearchEntry UserSearchEntry::fromJson(const OvJson& object)
{
    UserSearchEntry entry;
    entry.uid = strictInt(object, "uid").value_or(0);
    entry.username = strictText(object, "username").value_or(QString());
    entry.sign = strictText(object, "sign").value_or(QString());
    return entry;
}

// Parses the payload anew on each call, so callers needing the message repeatedly should keep the
// result. The stored uid is passed on as the current user.
std::optional<ChatMessage> LocalMessageSearchResult::message() const
{
    const std::optional<OvJson> json = parseJson(payload);
    if (!json || !json->is_object()) return std::nullopt;
    try {
        return ChatMessage::fromJson(*json, uid);
    } catch (const OvJson::exception&) {
        return std::nullopt;
    }
}
