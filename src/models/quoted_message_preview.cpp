/*
 * Reads, writes and derives message previews in two JSON shapes that must not be mixed: the server
 * object with snake_case keys and the cache object with camelCase keys. fromMap takes the first
 * leniently, while toJson and fromJson have to agree on the second. _quotePreview accepts a
 * missing or odd source and hands objects to fromMap.
 */
#include "models/quoted_message_preview.h"

#include "models/lenient_readers.h"
#include "models/record_readers.h"

using namespace record_json;

QuotedMessagePreview QuotedMessagePreview::fromMap(const OvJson& map, std::optional<qint64> fallbackMid)
{
    QuotedMessagePreview preview;
    preview.mid = LenientReaders::_notificationInt(firstPresent(map, {"mid", "message_id"}));
    // The object's own id wins; the fallback is used when no id could be read from it.
    if (!preview.mid) preview.mid = fallbackMid;
    preview.senderUid = LenientReaders::_notificationInt(firstPresent(map, {"sender_uid", "uid"}));
    preview.senderName = textFormOf(firstPresent(map, {"sender_name", "username"}));
    preview.content = textFormOf(firstPresent(map, {"content", "text"})).value_or(QString());
    preview.contentType = textFormOf(firstPresent(map, {"content_type", "type"})).value_or(QStringLiteral("plain"));
    preview.fileHash = textFormOf(map, "file_hash");
    preview.fileName = textFormOf(map, "file_name");
    // A deletion time is enough on its own, even when "deleted" is false or absent.
    preview.isDeleted = isTrue(map, "deleted") || present(map, "deleted_at");
    preview.isMissing = isTrue(map, "missing") || isTrue(map, "not_found");
    return preview;
}

QuotedMessagePreview QuotedMessagePreview::fromJson(const OvJson& object)
{
    QuotedMessagePreview preview;
    preview.mid = LenientReaders::_notificationInt(present(object, "mid"));
    preview.senderUid = LenientReaders::_notificationInt(present(object, "senderUid"));
    preview.senderName = strictText(object, "senderName");
    preview.content = strictText(object, "content").value_or(QString());
    preview.contentType = strictText(object, "contentType").value_or(QStringLiteral("plain"));
    preview.fileHash = strictText(object, "fileHash");
    preview.fileName = strictText(object, "fileName");
    preview.isDeleted = strictBool(object, "isDeleted").value_or(false);
    preview.isMissing = strictBool(object, "isMissing").value_or(false);
    return preview;
}

OvJson QuotedMessagePreview::toJson() const
{
    OvJson out = OvJson::object();
    out["mid"] = jsonOrNull(mid);
    out["senderUid"] = jsonOrNull(senderUid);
    out["senderName"] = jsonOrNull(senderName);
    out["content"] = toStd(content);
    out["contentType"] = toStd(contentType);
    out["fileHash"] = jsonOrNull(fileHash);
    out["fileName"] = jsonOrNull(fileName);
    out["isDeleted"] = isDeleted;
    out["isMissing"] = isMissing;
    return out;
}

QuotedMessagePreview QuotedMessagePreview::copyWith(std::optional<QString> newSenderName) const
{
    QuotedMessagePreview next = *this;
    if (newSenderName) next.senderName = std::move(newSenderName);
    return next;
}

// Starts from an empty preview and copies only what may survive a recall, so a field added later
// is dropped unless it is copied here. The content type returns to "plain" as well.
QuotedMessagePreview QuotedMessagePreview::asRecalled() const
{
    QuotedMessagePreview recalled;
    recalled.mid = mid;
    recalled.senderUid = senderUid;
    recalled.senderName = senderName;
    recalled.isDeleted = true;
    return recalled;
}

std::optional<QuotedMessagePreview> QuotedMessagePreview::_quotePreview(const OvJson* source,
                                                                        std::optional<qint64> fallbackMid)
{
    if (source && source->is_object()) return fromMap(*source, fallbackMid);
    // Id 0 still gets a placeholder. A fallback of 42 gives a missing preview with mid 42, while
    // -1 gives nothing.
    if (!fallbackMid || *fallbackMid < 0) return std::nullopt;
    QuotedMessagePreview placeholder;
    placeholder.mid = fallbackMid;
    placeholder.isMissing = true;
    return placeholder;
}
