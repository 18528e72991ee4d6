#pragma once

#include "base/ov_json.h"
#include "models/merged_forward_preview.h"
#include "models/message_media.h"
#include "models/quoted_message_preview.h"
#include "models/shared_optional.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// Both enumerations are stored by index in the cache JSON: never reorder them.
enum class MessageStatus { pending, sent, delivered, failed };
enum class MessageType { text, image, video, audio, file, mergedForward };

// The kind and target of an event message's content.
struct EventEnvelope {
    QString kind;
    std::optional<qint64> targetMid;
};

// Milliseconds since the epoch; 0 for an invalid time.
inline qint64 epochMs(const QDateTime& time)
{
    return time.isValid() ? time.toMSecsSinceEpoch() : 0;
}

// One message of a conversation as the client shows, caches and sends it. A value:
// changes go through copyWith / asTombstone. It carries no room id (its list does).
// Rooms keep thousands of them: the large parts most messages lack (media, bundles,
// quotes) are SharedOptional, a pointer until set and shared between copies.
//
// The three readers throw an OvJson::exception when a key holds a value of the
// wrong kind (see each reader); lenient fields never fail. Times are UTC.
struct ChatMessage {
    QString id;
    std::optional<qint64> mid;
    std::optional<QString> clientMid;
    std::optional<qint64> senderUid;
    MessageStatus status = MessageStatus::sent;
    QString text; // in memory a recalled real-time packet may keep it; never stored (see toJson)
    QDateTime timestamp;
    bool isMe = false;
    std::optional<QString> senderName;
    std::optional<QString> senderAvatar;
    MessageType type = MessageType::text;
    SharedOptional<MessageMedia> media;
    QString contentType = QStringLiteral("plain");
    SharedOptional<MergedForwardPreview> mergedForward;
    std::optional<QString> ackError;
    QList<qint64> mentionedUids;
    bool mentionsMe = false;
    std::optional<bool> shouldAlert;
    std::optional<qint64> quoteMid;
    SharedOptional<QuotedMessagePreview> quotePreview;
    std::optional<qint64> forwardedMid;
    SharedOptional<QuotedMessagePreview> forwardPreview;
    bool isDeleted = false;
    std::optional<QDateTime> deletedAt;
    std::optional<qint64> deletedBy;
    std::optional<qint64> roomSeq;
    std::optional<QString> eventKind;
    std::optional<qint64> eventTargetMid;
    bool isUploadPlaceholder = false;
    std::optional<double> uploadProgress;

    // The real-time packet reader. Throws on a non-text "event", "content",
    // "client_mid" or "content_type", a non-list "mentioned_uids", a non-boolean
    // "mentions_me" or "should_alert".
    static ChatMessage fromServerMessage(const OvJson& packet, std::optional<qint64> currentUid,
                                         std::optional<QString> senderAvatar = std::nullopt,
                                         std::optional<QString> senderName = std::nullopt);
    // The reader of history and synchronisation records. Throws on a non-number
    // "mid", "sender_uid" or "send_time", a non-text "client_mid", "content",
    // "content_type" or "file_hash", or a non-number entry of "mentioned_uids".
    static ChatMessage fromMessageRecord(const OvJson& record, std::optional<qint64> currentUid);
    // The cache reader (camelCase keys written by toJson). Throws on a non-number
    // "status", "type", "timestamp" or "aspectRatio", or a non-text text field.
    static ChatMessage fromJson(const OvJson& object, std::optional<qint64> currentUid);
    // The cache writer. A recalled message is written with empty text.
    OvJson toJson() const;

    // The text as it may be stored or indexed: empty for a recalled message.
    QString storedText() const { return isDeleted ? QString() : text; }

    // Given values replace fields; clearMedia / clearAckError remove those fields
    // whatever else is given. Every field not named here is carried over.
    struct Changes {
        std::optional<QString> id{};
        std::optional<qint64> mid{};
        std::optional<MessageStatus> status{};
        std::optional<QString> text{};
        std::optional<QDateTime> timestamp{};
        std::optional<QString> senderName{};
        std::optional<QString> senderAvatar{};
        std::optional<MessageType> type{};
        std::optional<MessageMedia> media{};
        bool clearMedia = false;
        std::optional<QString> ackError{};
        bool clearAckError = false;
        std::optional<QuotedMessagePreview> quotePreview{};
        std::optional<QuotedMessagePreview> forwardPreview{};
        std::optional<bool> isDeleted{};
        std::optional<QDateTime> deletedAt{};
        std::optional<qint64> deletedBy{};
        std::optional<qint64> roomSeq{};
    };
    ChatMessage copyWith(const Changes& changes) const;

    // The recalled form: empty text, type text, no media, recall time (now when not given).
    ChatMessage asTombstone(std::optional<QDateTime> recalledAt = std::nullopt,
                            std::optional<qint64> recalledBy = std::nullopt) const;

    using TieBreakKey = std::function<QString(const ChatMessage&)>;
    // Conversation order: room sequence (messages with one first), then time, then
    // the tie-break keys compared by UTF-16 code units. Negative when a comes first.
    static int compareByOrder(const ChatMessage& a, const ChatMessage& b, const TieBreakKey& tieBreakKey);
    // Keeps the first of each server id; returns the given list itself when no
    // server id occurs twice.
    static QList<ChatMessage> dedupeByMid(const QList<ChatMessage>& messages);
    // True when a bubble drawn for a would look the same for b.
    static bool sameRenderedContent(const ChatMessage& a, const ChatMessage& b);
    // The kind and target of an event message's content; nothing when the text is
    // no JSON object with a non-empty text "kind" or its "target_mid" is no number.
    static std::optional<EventEnvelope> parseEventEnvelope(const QString& content);
};
