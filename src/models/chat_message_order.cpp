// Ordering, de-duplication and render-equality of chat messages.
#include "models/chat_message.h"

#include <QSet>

#include <string_view>

namespace {

// Compares views laid directly over the strings' UTF-16 buffers, so nothing is copied and both
// strings must outlive the call. Order is by code unit value, not by locale: "Z" (0x5A) comes
// before "a" (0x61), and a prefix comes before the longer string. The result is narrowed to -1, 0
// or 1.
int compareCodeUnits(const QString& a, const QString& b)
{
    const std::u16string_view left(reinterpret_cast<const char16_t*>(a.utf16()), static_cast<size_t>(a.size()));
    const std::u16string_view right(reinterpret_cast<const char16_t*>(b.utf16()), static_cast<size_t>(b.size()));
    const int result = left.compare(right);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

// Two absent previews are equal, and an absent one never equals a present one. Presence is settled
// first because the field comparison dereferences both.
bool samePreview(const std::optional<QuotedMessagePreview>& a, const std::optional<QuotedMessagePreview>& b)
{
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return a->mid == b->mid && a->senderUid == b->senderUid && a->senderName == b->senderName &&
           a->content == b->content && a->contentType == b->contentType && a->fileHash == b->fileHash &&
           a->fileName == b->fileName && a->isDeleted == b->isDeleted && a->isMissing == b->isMissing;
}

bool sameBundle(const std::optional<MergedForwardPreview>& a, const std::optional<MergedForwardPreview>& b)
{
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    // The entry counts must match before the loop starts, since it indexes both lists with
    // positions taken from a. Entries are compared pairwise, so the same entries in another order
    // count as different.
    if (a->sourceRoomId != b->sourceRoomId || a->sourceRoomName != b->sourceRoomName ||
        a->messageCount != b->messageCount || a->messages.size() != b->messages.size())
        return false;
    for (qsizetype i = 0; i < a->messages.size(); ++i) {
        const MergedForwardEntry& x = a->messages.at(i);
        const MergedForwardEntry& y = b->messages.at(i);
        if (x.mid != y.mid || x.senderUid != y.senderUid || x.content != y.content || x.contentType != y.contentType ||
            x.fileHash != y.fileHash || x.fileName != y.fileName)
            return false;
    }
    return true;
}

bool sameMedia(const std::optional<MessageMedia>& a, const std::optional<MessageMedia>& b)
{
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    const bool sameDisplayed = a->fileName == b->fileName && a->fileSize == b->fileSize && a->mimeType == b->mimeType &&
                               a->aspectRatio == b->aspectRatio && a->blurhash == b->blurhash &&
                               a->durationMs == b->durationMs && a->hasThumb == b->hasThumb;
    // The same bytes in memory: where the upload went (path, hash, size on the
    // server) does not change the bubble.
    if (a->bytes && b->bytes && *a->bytes == *b->bytes) return sameDisplayed;
    // Reached when the bytes differ or at least one side has none. The closing bytes tests then
    // make the result false unless both sides lack them, so path, hash and dimensions decide only
    // between two media without bytes.
    return sameDisplayed && a->path == b->path && a->fileHash == b->fileHash && a->width == b->width &&
           a->height == b->height && !a->bytes && !b->bytes;
}

} // namespace

// Sequence outranks time: a message with sequence 5 sent at 12:00 precedes one with sequence 7
// sent at 11:00. Time decides only when both sequences are equal or both are missing, and an
// invalid time counts as 0.
int ChatMessage::compareByOrder(const ChatMessage& a, const ChatMessage& b, const TieBreakKey& tieBreakKey)
{
    if (a.roomSeq && b.roomSeq && *a.roomSeq != *b.roomSeq) return *a.roomSeq < *b.roomSeq ? -1 : 1;
    if (a.roomSeq.has_value() != b.roomSeq.has_value()) return a.roomSeq ? -1 : 1;
    const qint64 ta = epochMs(a.timestamp);
    const qint64 tb = epochMs(b.timestamp);
    if (ta != tb) return ta < tb ? -1 : 1;
    // The key function is called only for messages still tied here, but it must not be empty, as
    // calling an empty std::function throws.
    return compareCodeUnits(tieBreakKey(a), tieBreakKey(b));
}

// Works in two passes: the first only looks for a repeated id and stops at the first one, the
// second builds the shortened list. Messages without a server id are kept in both cases, so ids 5,
// none, 5, 7 become 5, none, 7.
QList<ChatMessage> ChatMessage::dedupeByMid(const QList<ChatMessage>& messages)
{
    QSet<qint64> seen;
    bool duplicate = false;
    for (const ChatMessage& message : messages) {
        if (!message.mid) continue;
        if (seen.contains(*message.mid)) {
            duplicate = true;
            break;
        }
        seen.insert(*message.mid);
    }
    if (!duplicate) return messages; // shares the list: callers may compare identity

    // The set still holds ids from the first pass; left in place, they would make the second pass
    // drop the first occurrences too.
    seen.clear();
    QList<ChatMessage> kept;
    kept.reserve(messages.size());
    for (const ChatMessage& message : messages) {
        if (message.mid) {
            if (seen.contains(*message.mid)) continue;
            seen.insert(*message.mid);
        }
        kept.append(message);
    }
    return kept;
}

// Fields left out, such as roomSeq, isMe, ackError and deletedAt, can differ while the result
// stays true; a field that starts to affect the bubble has to be added here. Upload progress is
// compared exactly, so each changed value counts as a difference.
bool ChatMessage::sameRenderedContent(const ChatMessage& a, const ChatMessage& b)
{
    if (&a == &b) return true;
    return a.id == b.id && a.mid == b.mid && a.clientMid == b.clientMid && a.status == b.status && a.text == b.text &&
           a.isDeleted == b.isDeleted && a.type == b.type && a.contentType == b.contentType &&
           sameBundle(a.mergedForward, b.mergedForward) && a.senderUid == b.senderUid && a.senderName == b.senderName &&
           a.senderAvatar == b.senderAvatar && epochMs(a.timestamp) == epochMs(b.timestamp) &&
           a.quoteMid == b.quoteMid && a.forwardedMid == b.forwardedMid && a.mentionsMe == b.mentionsMe &&
           a.isUploadPlaceholder == b.isUploadPlaceholder && a.uploadProgress == b.uploadProgress &&
           a.mentionedUids == b.mentionedUids && samePreview(a.quotePreview, b.quotePreview) &&
           samePreview(a.forwardPreview, b.forwardPreview) && sameMedia(a.media, b.media);
}
