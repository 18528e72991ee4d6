/*
 * Reads a forwarded bundle of messages from JSON and writes it back. parse decodes the text and
 * hands the object to MergedForwardPreview::fromMap, which calls MergedForwardEntry::fromMap for
 * each object in the list. The toJson forms differ, camelCase for the bundle and snake_case for
 * its entries, and the readers look up both, so written output can be read again.
 */
#include "models/merged_forward_preview.h"

#include "models/lenient_readers.h"
#include "models/record_readers.h"

using namespace record_json;

MergedForwardEntry MergedForwardEntry::fromMap(const OvJson& map)
{
    MergedForwardEntry entry;
    entry.mid = LenientReaders::_notificationInt(present(map, "mid"));
    entry.senderUid = LenientReaders::_notificationInt(firstPresent(map, {"sender_uid", "senderUid"}));
    entry.senderName = textFormOf(firstPresent(map, {"sender_name", "senderName"}));
    entry.content = textFormOf(map, "content").value_or(QString());
    entry.contentType =
        textFormOf(firstPresent(map, {"content_type", "contentType"})).value_or(QStringLiteral("plain"));
    entry.fileHash = textFormOf(firstPresent(map, {"file_hash", "fileHash"}));
    entry.fileName = textFormOf(firstPresent(map, {"file_name", "fileName"}));
    if (const OvJson* sendTime = firstPresent(map, {"send_time", "sendTime"})) {
        // The one strict field: a text such as "12" throws here instead of being converted, and
        // parse then gives up the whole bundle.
        if (!sendTime->is_number()) throwTypeError("send_time", "a number");
        entry.sendTime = sendTime->get<double>();
    }
    return entry;
}

OvJson MergedForwardEntry::toJson() const
{
    OvJson out = OvJson::object();
    out["mid"] = jsonOrNull(mid);
    out["sender_uid"] = jsonOrNull(senderUid);
    if (senderName) out["sender_name"] = toStd(*senderName);
    out["content"] = toStd(content);
    out["content_type"] = toStd(contentType);
    out["file_hash"] = jsonOrNull(fileHash);
    out["file_name"] = jsonOrNull(fileName);
    out["send_time"] = sendTime;
    return out;
}

MergedForwardPreview MergedForwardPreview::fromMap(const OvJson& map)
{
    static const OvJson emptyObject = OvJson::object();
    const OvJson* room = present(map, "source_room");
    // The static empty object gives the reference something lasting to bind to, so the lookups
    // below need no separate case for a missing or non-object source_room.
    const OvJson& sourceRoom = room && room->is_object() ? *room : emptyObject;
    const OvJson* list = present(map, "messages");
    const bool hasList = list && list->is_array();

    MergedForwardPreview bundle;
    const OvJson* roomType = present(sourceRoom, "type");
    // Either form is enough: the nested room's type, or the flat flag that toJson writes.
    bundle.sourceIsGroup = (roomType && roomType->is_string() && roomType->get_ref<const std::string&>() == "group") ||
                           isTrue(map, "sourceIsGroup");
    bundle.version = LenientReaders::_notificationInt(present(map, "version")).value_or(2);
    bundle.kind = textFormOf(map, "kind").value_or(QStringLiteral("history_segment"));

    const OvJson* roomId = firstPresent(map, {"source_room_id", "sourceRoomId"});
    // For the id the flat key wins over the nested room; for the name below the nested room wins.
    if (!roomId) roomId = present(sourceRoom, "id");
    bundle.sourceRoomId = textFormOf(roomId);
    const OvJson* roomName = present(sourceRoom, "name");
    if (!roomName) roomName = present(map, "sourceRoomName");
    bundle.sourceRoomName = textFormOf(roomName);

    const auto count = LenientReaders::_notificationInt(firstPresent(map, {"message_count", "messageCount"}));
    // A missing or unreadable count falls back to the list's size, which includes elements the
    // loop below skips: three elements with one non-object give messageCount 3 but two messages.
    bundle.messageCount = count ? *count : (hasList ? static_cast<qint64>(list->size()) : 0);
    bundle.redirectedBy = LenientReaders::_notificationInt(firstPresent(map, {"redirected_by", "redirectedBy"}));

    if (hasList) {
        for (const OvJson& element : *list) {
            if (element.is_object()) bundle.messages.append(MergedForwardEntry::fromMap(element));
        }
    }
    return bundle;
}

std::optional<MergedForwardPreview> MergedForwardPreview::parse(const QString& content)
{
    if (content.isEmpty()) return std::nullopt;
    const auto decoded = parseJson(content);
    if (!decoded || !decoded->is_object()) return std::nullopt;
    try {
        MergedForwardPreview bundle = fromMap(*decoded);
        // A bundle whose list is missing or held no objects counts as no bundle, even when its
        // message count is positive.
        if (bundle.messages.isEmpty()) return std::nullopt;
        return bundle;
    } catch (const OvJson::exception&) {
        return std::nullopt;
    }
}

OvJson MergedForwardPreview::toJson() const
{
    OvJson out = OvJson::object();
    out["version"] = version;
    out["kind"] = toStd(kind);
    out["sourceRoomId"] = jsonOrNull(sourceRoomId);
    out["sourceRoomName"] = jsonOrNull(sourceRoomName);
    out["sourceIsGroup"] = sourceIsGroup;
    out["messageCount"] = messageCount;
    out["redirectedBy"] = jsonOrNull(redirectedBy);
    OvJson entries = OvJson::array();
    for (const MergedForwardEntry& entry : messages)
        entries.push_back(entry.toJson());
    out["messages"] = std::move(entries);
    return out;
}
