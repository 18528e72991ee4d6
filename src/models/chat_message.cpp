/*
 * Builds a chat message from a live server packet, a server record or the app's own cached JSON,
 * and writes it out again for the cache. The two server readers share the helpers for ids, quotes,
 * forwards and attachments, fill the common fields first and return early for kinds that need
 * fewer. Callers must expect an OvJson exception, for example for a time that is out of range.
 * Later changes go through copyWith, which leaves the original as it is; a recall is one such
 * copy.
 */
#include "models/chat_message.h"

#include "models/file_attachment.h"
#include "models/lenient_readers.h"
#include "models/record_readers.h"

#include <QMutex>
#include <QSet>

#include <cmath>

using namespace record_json;
using LenientReaders::_notificationInt;

namespace {

// Largest distance from the epoch a date-time may have (±100,000,000 days).
constexpr double kMaxEpochMs = 8.64e15;

// Milliseconds (already truncated) as a UTC date-time; a value beyond the range of
// date-times makes the record unreadable.
QDateTime dateTimeFromMs(double ms, const char* key)
{
    // The negated test also catches NaN, for which every ordering comparison is false. Written as
    // a plain "greater than", it would let NaN through to the integer cast below, whose result is
    // then undefined.
    if (!(std::fabs(ms) <= kMaxEpochMs))
        throw OvJson::out_of_range::create(406, std::string("\"") + key + "\" is out of range", nullptr);
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC);
}

// The lenient form: an unreadable or out-of-range value is simply absent.
std::optional<QDateTime> lenientDateTimeFromMs(std::optional<qint64> ms)
{
    // The limit is a whole number below 2^53, so the double holds it exactly and the cast changes
    // nothing; a value equal to the limit is still accepted.
    if (!ms || std::llabs(*ms) > static_cast<qint64>(kMaxEpochMs)) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC);
}

// Send time in ms, "-", sender id (0 when none), "-", client id, else room sequence, else nothing.
QString syntheticId(const QDateTime& timestamp, std::optional<qint64> senderUid,
                    const std::optional<QString>& clientMid, std::optional<qint64> roomSeq)
{
    // Sender 7 at 1700000000000 with client id "abc" gives "1700000000000-7-abc". With room
    // sequence 42 and no client id it ends in "-42", and with neither it ends in the dash.
    QString tail;
    if (clientMid)
        tail = *clientMid;
    else if (roomSeq)
        tail = QString::number(*roomSeq);
    return QString::number(epochMs(timestamp)) + QLatin1Char('-') + QString::number(senderUid.value_or(0)) +
           QLatin1Char('-') + tail;
}

// The one copy of a text that many messages repeat (sender names, avatar addresses,
// content types): equal texts read from the cache share their characters. The pool
// forgets everything when it grows large, so it cannot grow without end.
QString shared(const QString& text)
{
    constexpr qsizetype kMaxPooled = 4096;
    static QMutex mutex;
    static QSet<QString> pool;
    if (text.isEmpty()) return text;
    // Held over the lookup, the clearing and the insertion, since the pool is one static set for
    // all threads that read messages.
    const QMutexLocker lock(&mutex);
    const auto found = pool.constFind(text);
    // Returning the pool's copy rather than the argument is what does the sharing: copies of a
    // QString use one buffer, and the argument's own buffer goes with its last user.
    if (found != pool.constEnd()) return *found;
    // Drops just the pool's references. Texts already handed out keep their characters, and the
    // next equal text starts a new shared copy.
    if (pool.size() >= kMaxPooled) pool.clear();
    pool.insert(text);
    return text;
}

std::optional<QString> shared(const std::optional<QString>& text)
{
    if (!text) return std::nullopt;
    return shared(*text);
}

MessageType typeForMime(const QString& mime)
{
    if (mime.startsWith(QLatin1String("image/"))) return MessageType::image;
    if (mime.startsWith(QLatin1String("video/"))) return MessageType::video;
    if (mime.startsWith(QLatin1String("audio/"))) return MessageType::audio;
    // Also the result for the empty text that applyFile passes when the attachment has no content
    // type.
    return MessageType::file;
}

// The media of a file message, from the attachment read out of the server's entries.
void applyFile(ChatMessage& message, const OvJson& fileMap, const QString& hash, const OvJson* duration)
{
    const FileAttachment attachment = FileAttachment::fromMap(fileMap);
    MessageMedia media;
    // Path and hash start out equal for a file from the server. The cache stores them as two
    // fields, so the path can differ later.
    media.path = hash;
    media.fileHash = hash;
    media.fileName = attachment.fileName;
    media.fileSize = attachment.fileSize;
    media.mimeType = attachment.mimeType;
    media.width = attachment.width;
    media.height = attachment.height;
    media.blurhash = attachment.blurhash;
    media.hasThumb = attachment.hasThumb;
    // Requiring at least 1 on both sides rules out a division by zero and a negative ratio. 1920
    // by 1080 gives about 1.78; otherwise the ratio stays unset.
    if (attachment.width && attachment.height && *attachment.width >= 1 && *attachment.height >= 1)
        media.aspectRatio = static_cast<double>(*attachment.width) / static_cast<double>(*attachment.height);
    // The duration comes from the message and not from the attachment map; the pointer is null
    // when the message has none.
    media.durationMs = _notificationInt(duration);

    message.type = typeForMime(attachment.mimeType.value_or(QString()));
    message.media = std::move(media);
    // The text is a fixed placeholder and the content type is "plain", so a file message is
    // recognised by its type and media, not by these two.
    message.text = QStringLiteral("[FILE]");
    message.contentType = QStringLiteral("plain");
}

struct QuoteAndForward {
    std::optional<qint64> quoteId;
    std::optional<QuotedMessagePreview> quotePreview;
    std::optional<qint64> forwardedId;
    std::optional<QuotedMessagePreview> forwardPreview;
};

QuoteAndForward readQuoteAndForward(const OvJson& object)
{
    QuoteAndForward result;
    const OvJson* quote = present(object, "quote");
    result.quoteId = _notificationInt(quote);
    const OvJson* quoteSource = firstPresent(object, {"quote_preview", "reply_preview", "quoted_message"});
    // "quote" may be a bare id or a whole object. It serves as the preview source only when no
    // separate preview field is there and it is an object.
    if (!quoteSource && quote && quote->is_object()) quoteSource = quote;
    result.quotePreview = QuotedMessagePreview::_quotePreview(quoteSource, result.quoteId);

    result.forwardedId = _notificationInt(present(object, "forwarded"));
    // A forward's preview comes only from these two fields; an object in "forwarded" is not used
    // as a preview the way "quote" is.
    const OvJson* forwardSource = firstPresent(object, {"forward_preview", "forwarded_message"});
    result.forwardPreview = QuotedMessagePreview::_quotePreview(forwardSource, result.forwardedId);
    return result;
}

// Either mark is enough. A "deleted_at" counts by being present, before anyone tries to read it as
// a date, so a recalled message can lack a deletion time.
bool isRecalled(const OvJson& object)
{
    return isTrue(object, "deleted") || present(object, "deleted_at") != nullptr;
}

} // namespace

// Reads the fields that all kinds share, then branches into merged forward, file or text. An event
// of any other name ends as plain text.
ChatMessage ChatMessage::fromServerMessage(const OvJson& packet, std::optional<qint64> currentUid,
                                           std::optional<QString> senderAvatar, std::optional<QString> senderName)
{
    const QString event = strictText(packet, "event").value_or(QStringLiteral("message.plain"));
    const QString content = strictText(packet, "content").value_or(QString());
    const std::optional<QString> contentType = strictText(packet, "content_type");

    ChatMessage message;
    message.clientMid = strictText(packet, "client_mid");
    message.mid = _notificationInt(present(packet, "mid"));
    message.roomSeq = _notificationInt(present(packet, "room_seq"));
    message.senderUid = LenientReaders::_parseSenderUid(textFormOf(packet, "sender"));
    // Needs both ids. While the current user is unknown, no packet counts as the user's own, and
    // each gets a sender name like a message from someone else.
    message.isMe = message.senderUid && currentUid && *message.senderUid == *currentUid;
    message.timestamp =
        LenientReaders::_serverDateTime(textFormOf(firstPresent(packet, {"title", "send_time", "time_stamp"})));
    // Must follow the time, sender, client id and room sequence, because the synthetic id is made
    // from them.
    message.id = message.mid ? QString::number(*message.mid)
                             : syntheticId(message.timestamp, message.senderUid, message.clientMid, message.roomSeq);
    if (!message.isMe) {
        message.senderName =
            senderName ? *senderName : QStringLiteral("User ") + QString::number(message.senderUid.value_or(0));
    }
    message.senderAvatar = std::move(senderAvatar);

    const QuoteAndForward refs = readQuoteAndForward(packet);

    if (const OvJson* mentioned = present(packet, "mentioned_uids")) {
        // Something other than a list rejects the whole packet, while a single entry that is not a
        // number is merely skipped. fromMessageRecord is stricter and hands every entry to
        // integerPart.
        if (!mentioned->is_array()) throwTypeError("mentioned_uids", "a list");
        for (const OvJson& uid : *mentioned) {
            if (uid.is_number()) message.mentionedUids.append(integerPart(uid, "mentioned_uids"));
        }
    }
    message.mentionsMe = strictBool(packet, "mentions_me").value_or(false);
    // Has no default, unlike mentionsMe, so a packet that says nothing about alerting stays
    // distinct from one that says false.
    message.shouldAlert = strictBool(packet, "should_alert");
    message.status = MessageStatus::sent;

    // Either sign is enough. This branch returns before the previews, the quoted id and the recall
    // fields are set, so of the references only the forwarded id is kept.
    if (event == QLatin1String("message.redirect") || contentType == QStringLiteral("redirect")) {
        message.type = MessageType::mergedForward;
        message.contentType = QStringLiteral("redirect");
        message.mergedForward = MergedForwardPreview::parse(content);
        message.forwardedMid = refs.forwardedId;
        return message;
    }

    message.forwardedMid = refs.forwardedId;
    message.forwardPreview = refs.forwardPreview;
    message.quotePreview = refs.quotePreview;
    // Taken from the preview and not from refs.quoteId, so a packet without a preview gets no
    // quoted id. fromMessageRecord uses the id itself.
    message.quoteMid = refs.quotePreview ? refs.quotePreview->mid : std::nullopt;

    if (event == QLatin1String("message.file")) {
        const QString hash = textFormOf(packet, "file_hash").value_or(content);
        const OvJson* file = present(packet, "file");
        // A copy, because the hash is written into it. With no "file" object the map holds just
        // the hash, and the message still becomes a file message.
        OvJson fileMap = file && file->is_object() ? *file : OvJson::object();
        fileMap["file_hash"] = toStd(hash);
        applyFile(message, fileMap, hash, present(packet, "duration"));
        return message;
    }

    message.type = MessageType::text;
    message.contentType = QStringLiteral("plain");
    message.text = content; // kept in memory even when recalled; toJson stores it empty
    // Recall marks are looked at only for text, as merged forwards and files have returned by now.
    message.isDeleted = isRecalled(packet);
    message.deletedAt = LenientReaders::notificationDateTime(present(packet, "deleted_at"));
    message.deletedBy = _notificationInt(present(packet, "deleted_by"));
    return message;
}

ChatMessage ChatMessage::fromMessageRecord(const OvJson& record, std::optional<qint64> currentUid)
{
    ChatMessage message;
    message.mid = strictInt(record, "mid");
    message.clientMid = strictText(record, "client_mid");
    // A missing sender becomes 0 here and is stored as such, so senderUid is never empty for a
    // record.
    const qint64 sender = strictInt(record, "sender_uid").value_or(0);
    message.senderUid = sender;
    const QString content = strictText(record, "content").value_or(QString());
    const QString contentType = strictText(record, "content_type").value_or(QStringLiteral("plain"));
    const double sendTime = strictNumber(record, "send_time").value_or(0.0);
    // The record gives seconds, possibly with a fraction: 1700000000.5 becomes 1700000000500 ms,
    // and anything finer is cut off. A missing time gives the epoch.
    message.timestamp = dateTimeFromMs(std::trunc(sendTime * 1000.0), "send_time");
    message.isMe = currentUid && sender == *currentUid;
    message.roomSeq = _notificationInt(present(record, "room_seq"));

    const bool recalled = isRecalled(record);
    const QuoteAndForward refs = readQuoteAndForward(record);
    QList<qint64> mentioned;
    if (const OvJson* list = present(record, "mentioned_uids")) {
        if (!list->is_array()) throwTypeError("mentioned_uids", "a list");
        for (const OvJson& uid : *list)
            mentioned.append(integerPart(uid, "mentioned_uids"));
    }

    message.id = message.mid ? QString::number(*message.mid)
                             : syntheticId(message.timestamp, sender, message.clientMid, message.roomSeq);
    message.status = MessageStatus::sent;

    // Used by the recalled branch and at the end of the method; event messages return without
    // their references.
    const auto setReferences = [&] {
        message.quoteMid = refs.quoteId;
        message.quotePreview = refs.quotePreview;
        message.forwardedMid = refs.forwardedId;
        message.forwardPreview = refs.forwardPreview;
    };

    // Comes before the content type is looked at, so a recalled file or merged forward also
    // becomes a text message, with neither content nor media. Its mentions are dropped too,
    // because they are set only at the end.
    if (recalled) {
        message.type = MessageType::text;
        message.contentType = QStringLiteral("plain");
        message.isDeleted = true;
        message.deletedAt = LenientReaders::notificationDateTime(present(record, "deleted_at"));
        message.deletedBy = _notificationInt(present(record, "deleted_by"));
        setReferences();
        return message;
    }
    if (contentType == QLatin1String("event")) {
        message.type = MessageType::text;
        message.contentType = QStringLiteral("event");
        // An envelope that cannot be read still gives an event message, just without a kind and a
        // target.
        if (const auto envelope = parseEventEnvelope(content)) {
            message.eventKind = envelope->kind;
            message.eventTargetMid = envelope->targetMid;
        }
        return message;
    }

    if (contentType == QLatin1String("redirect")) {
        message.type = MessageType::mergedForward;
        message.contentType = QStringLiteral("redirect");
        message.mergedForward = MergedForwardPreview::parse(content);
    } else if (contentType == QLatin1String("file")) {
        const QString hash = strictText(record, "file_hash").value_or(content);
        const OvJson* metadata = present(record, "file_metadata");
        // The nested "file" object is the second choice, also when "file_metadata" exists but is
        // not an object.
        if (!metadata || !metadata->is_object()) metadata = present(record, "file");
        OvJson fileMap = metadata && metadata->is_object() ? *metadata : OvJson::object();
        // The record's own fields replace those of the same name in the metadata. The hash is
        // written after this loop, since the metadata may bring a "file_hash" of its own while the
        // hash chosen above came from the content.
        for (const auto& [key, value] : record.items())
            fileMap[key] = value;
        fileMap["file_hash"] = toStd(hash);
        applyFile(message, fileMap, hash, present(record, "duration"));
    } else {
        message.type = MessageType::text;
        message.contentType = QStringLiteral("plain");
        message.text = content;
    }
    message.mentionedUids = mentioned;
    // Worked out from the list, whereas a packet carries its own flag. It is false while the
    // current user is unknown.
    message.mentionsMe = currentUid && mentioned.contains(*currentUid);
    setReferences();
    return message;
}

ChatMessage ChatMessage::fromJson(const OvJson& object, std::optional<qint64> currentUid)
{
    ChatMessage message;
    message.id = strictText(object, "id").value_or(QString());
    message.mid = _notificationInt(present(object, "mid"));
    message.clientMid = strictText(object, "clientMid");

    const qint64 status = strictInt(object, "status").value_or(1);
    // toJson stores the enum's number, so the values of MessageStatus and MessageType must keep
    // their numbers or existing caches change meaning. A status outside 0 to 3 is read as sent.
    message.status = status >= 0 && status <= 3 ? static_cast<MessageStatus>(status) : MessageStatus::sent;
    const qint64 type = strictInt(object, "type").value_or(0);
    // The bound must grow along with MessageType; until then a stored 6 would be read as text.
    message.type = type >= 0 && type <= 5 ? static_cast<MessageType>(type) : MessageType::text;

    message.senderUid = _notificationInt(present(object, "senderUid"));
    message.isMe = isTrue(object, "isMe");
    // First gives one of the user's own messages its missing sender, then works out isMe from the
    // sender. The order lets the account decide over the stored flag: with sender 7 and current
    // user 9, a stored true becomes false. The flag is kept only when no sender can be found.
    if (!message.senderUid && message.isMe) message.senderUid = currentUid;
    if (message.senderUid) message.isMe = currentUid && *message.senderUid == *currentUid;

    message.text = strictText(object, "text").value_or(QString());
    // Already in milliseconds, so there is no factor of 1000 as for "send_time". A missing value
    // gives the epoch.
    message.timestamp = dateTimeFromMs(std::trunc(strictNumber(object, "timestamp").value_or(0.0)), "timestamp");
    message.senderName = shared(strictText(object, "senderName"));
    message.senderAvatar = shared(strictText(object, "senderAvatar"));
    message.ackError = strictText(object, "ackError");
    message.contentType = shared(strictText(object, "contentType").value_or(QStringLiteral("plain")));

    // Media, merged forward, mentions and previews of an unexpected shape are passed over, so one
    // damaged part of this kind does not cost the whole cached message.
    if (const OvJson* media = present(object, "media"); media && media->is_object()) {
        MessageMedia m;
        m.path = strictText(*media, "path").value_or(QString());
        m.fileName = strictText(*media, "fileName");
        m.fileSize = _notificationInt(present(*media, "fileSize"));
        m.mimeType = strictText(*media, "mimeType");
        m.fileHash = strictText(*media, "fileHash");
        m.width = _notificationInt(present(*media, "width"));
        m.height = _notificationInt(present(*media, "height"));
        m.aspectRatio = strictNumber(*media, "aspectRatio");
        m.blurhash = strictText(*media, "blurhash");
        m.durationMs = _notificationInt(present(*media, "durationMs"));
        m.hasThumb = isTrue(*media, "hasThumb");
        message.media = std::move(m);
    }
    if (const OvJson* bundle = present(object, "mergedForward"); bundle && bundle->is_object())
        message.mergedForward = MergedForwardPreview::fromMap(*bundle);

    if (const OvJson* list = present(object, "mentionedUids"); list && list->is_array()) {
        for (const OvJson& uid : *list) {
            if (uid.is_number()) message.mentionedUids.append(integerPart(uid, "mentionedUids"));
        }
    }
    message.mentionsMe = isTrue(object, "mentionsMe");
    if (const OvJson* alert = present(object, "shouldAlert"); alert && alert->is_boolean())
        message.shouldAlert = alert->get<bool>();

    message.quoteMid = _notificationInt(present(object, "quoteMid"));
    message.forwardedMid = _notificationInt(present(object, "forwardedMid"));
    if (const OvJson* quote = present(object, "quotePreview"); quote && quote->is_object())
        message.quotePreview = QuotedMessagePreview::fromJson(*quote);
    if (const OvJson* forward = present(object, "forwardPreview"); forward && forward->is_object())
        message.forwardPreview = QuotedMessagePreview::fromJson(*forward);

    message.isDeleted = isTrue(object, "isDeleted");
    // An out-of-range deletion time is simply left out, while an out-of-range timestamp above
    // makes the whole message unreadable.
    message.deletedAt = lenientDateTimeFromMs(_notificationInt(present(object, "deletedAt")));
    message.deletedBy = _notificationInt(present(object, "deletedBy"));
    message.roomSeq = _notificationInt(present(object, "roomSeq"));
    // Older caches may hold the text of a recalled message: it is not taken back in.
    if (message.isDeleted) message.text.clear();
    return message;
}

// Uses the member names that fromJson reads, so a new field has to be added to both. The event
// kind and target are not written and do not come back from the cache.
OvJson ChatMessage::toJson() const
{
    OvJson out = OvJson::object();
    // Room for every member below: growing the member list copies the members made so far.
    out.get_ref<OvJson::object_t&>().reserve(32);
    out["id"] = toStd(id);
    out["mid"] = jsonOrNull(mid);
    out["clientMid"] = jsonOrNull(clientMid);
    out["senderUid"] = jsonOrNull(senderUid);
    out["status"] = static_cast<int>(status);
    out["text"] = toStd(storedText());
    out["timestamp"] = epochMs(timestamp);
    out["isMe"] = isMe;
    out["senderName"] = jsonOrNull(senderName);
    out["senderAvatar"] = jsonOrNull(senderAvatar);
    out["type"] = static_cast<int>(type);
    out["contentType"] = toStd(contentType);
    // Nested objects are left out when absent, while the plain optional values around them are
    // written as null.
    if (mergedForward) out["mergedForward"] = mergedForward->toJson();
    out["ackError"] = jsonOrNull(ackError);
    OvJson mentioned = OvJson::array();
    for (qint64 uid : mentionedUids)
        mentioned.push_back(uid);
    out["mentionedUids"] = std::move(mentioned);
    out["mentionsMe"] = mentionsMe;
    out["shouldAlert"] = jsonOrNull(shouldAlert);
    out["quoteMid"] = jsonOrNull(quoteMid);
    if (quotePreview) out["quotePreview"] = quotePreview->toJson();
    out["forwardedMid"] = jsonOrNull(forwardedMid);
    if (forwardPreview) out["forwardPreview"] = forwardPreview->toJson();
    out["isDeleted"] = isDeleted;
    if (deletedAt) out["deletedAt"] = epochMs(*deletedAt);
    out["deletedBy"] = jsonOrNull(deletedBy);
    out["roomSeq"] = jsonOrNull(roomSeq);
    if (media) {
        OvJson m = OvJson::object();
        m["path"] = toStd(media->path);
        m["fileName"] = jsonOrNull(media->fileName);
        m["fileSize"] = jsonOrNull(media->fileSize);
        m["mimeType"] = jsonOrNull(media->mimeType);
        m["fileHash"] = jsonOrNull(media->fileHash);
        if (media->width) m["width"] = *media->width;
        if (media->height) m["height"] = *media->height;
        if (media->aspectRatio) m["aspectRatio"] = *media->aspectRatio;
        if (media->blurhash) m["blurhash"] = toStd(*media->blurhash);
        if (media->durationMs) m["durationMs"] = *media->durationMs;
        // Written only when true; fromJson takes a missing member as false.
        if (media->hasThumb) m["hasThumb"] = true;
        out["media"] = std::move(m);
    }
    return out;
}

// An unset member of Changes means "keep", so passing nothing cannot empty a field. That is why
// media and ackError have flags of their own for clearing.
ChatMessage ChatMessage::copyWith(const Changes& changes) const
{
    ChatMessage next = *this;
    if (changes.id) next.id = *changes.id;
    if (changes.mid) next.mid = changes.mid;
    if (changes.status) next.status = *changes.status;
    if (changes.text) next.text = *changes.text;
    if (changes.timestamp) next.timestamp = *changes.timestamp;
    if (changes.senderName) next.senderName = changes.senderName;
    if (changes.senderAvatar) next.senderAvatar = changes.senderAvatar;
    if (changes.type) next.type = *changes.type;
    if (changes.media) next.media = changes.media;
    // Comes after the assignment, so clearing wins when a change both gives media and asks to
    // clear it.
    if (changes.clearMedia) next.media.reset();
    if (changes.ackError) next.ackError = changes.ackError;
    if (changes.clearAckError) next.ackError.reset();
    if (changes.quotePreview) next.quotePreview = changes.quotePreview;
    if (changes.forwardPreview) next.forwardPreview = changes.forwardPreview;
    if (changes.isDeleted) next.isDeleted = *changes.isDeleted;
    if (changes.deletedAt) next.deletedAt = changes.deletedAt;
    if (changes.deletedBy) next.deletedBy = changes.deletedBy;
    if (changes.roomSeq) next.roomSeq = changes.roomSeq;
    return next;
}

ChatMessage ChatMessage::asTombstone(std::optional<QDateTime> recalledAt, std::optional<qint64> recalledBy) const
{
    // The empty text is a set value, unlike a missing one, so copyWith does apply it. An absent
    // recalledBy counts as unset and leaves an earlier deletedBy in place. Id, sender and send
    // time stay as they were.
    return copyWith({.text = QString(),
                     .type = MessageType::text,
                     .clearMedia = true,
                     .isDeleted = true,
                     .deletedAt = recalledAt ? *recalledAt : QDateTime::currentDateTimeUtc(),
                     .deletedBy = recalledBy});
}

// Needs a JSON object with a non-empty "kind"; the target is optional.
std::optional<EventEnvelope> ChatMessage::parseEventEnvelope(const QString& content)
{
    const auto decoded = parseJson(content);
    if (!decoded || !decoded->is_object()) return std::nullopt;
    const auto kind = jsonString(*decoded, "kind");
    if (!kind || kind->isEmpty()) return std::nullopt;
    EventEnvelope envelope{*kind, std::nullopt};
    if (const OvJson* target = present(*decoded, "target_mid")) {
        // A target that is there but is not a number rejects the whole envelope, so "target_mid":
        // "5" in quotes gives nothing, while leaving the member out is accepted.
        if (!target->is_number()) return std::nullopt;
        try {
            envelope.targetMid = integerPart(*target, "target_mid");
        } catch (const OvJson::exception&) {
            return std::nullopt;
        }
    }
    return envelope;
}
