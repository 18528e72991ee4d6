#pragma once

// Records of the message and conversation endpoints of OvApiClient.
#include "base/ov_json.h"
#include "models/chat_message.h"
#include "models/pinned_message.h"

#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

// A request that failed or that the server refused, raised by the wrappers that report such failures to their caller
// instead of returning a failure value.
class OvApiStateError : public std::runtime_error
{
public:
    explicit OvApiStateError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// The read state of one message ("/message/read_receipt").
struct OvReadReceipt {
    bool hidden = false;      // the peer of a private room does not share its read state
    qint64 readCount = 0;     // members of a group that have read the message
    qint64 readerLastSeq = 0; // room sequence up to which the peer of a private room has read

    // Throws an OvJson::exception when a count holds a non-number.
    static OvReadReceipt fromJson(const OvJson& reply);
};

// One row of the conversation list ("/chat/list").
struct OvChatListItem {
    QString roomId;
    QString roomType = QStringLiteral("direct"); // "group" for a group
    qint64 partnerUid = 0;
    QString username;
    std::optional<QString> avatar; // a path below the server's base address
    std::optional<QString> lastContent;
    std::optional<QString> lastContentType; // "file" when lastContent is a file's hash
    std::optional<double> lastTime;         // seconds since the epoch
    std::optional<qint64> lastMid;
    std::optional<qint64> lastSeq;
    bool lastDeleted = false;
    bool isFriend = false;
    std::optional<bool> isPinned;
    std::optional<qint64> notifyLevel;
    std::optional<QString> alias;
    std::optional<QString> description;
    qint64 unreadCount = 0;

    // Every key's type is enforced (also "last_sender_uid", which is not kept): a value of the
    // wrong kind throws an OvJson::exception.
    static OvChatListItem fromJson(const OvJson& row);
};

// One batch of "/message/sync".
struct OvMessageSyncBatch {
    qint64 currentSeq = 0; // the room's sequence after this batch
    bool hasMore = false;  // more messages wait behind this batch
    QList<ChatMessage> messages;
};

// Room sequences start to end, both inclusive.
struct OvSequenceRange {
    qint64 startSeq = 0;
    qint64 endSeq = 0;
};

// The named arguments of sendMessage.
struct OvSendMessageOptions {
    QString contentType = QStringLiteral("plain"); // "plain" or "file"
    std::optional<QString> clientMid;
    std::optional<QString> fileHash;
    qint64 quote = -1;     // the quoted message's id, -1 for none
    qint64 forwarded = -1; // the forwarded message's id, -1 for none
    std::optional<qint64> durationMs;
};

// What became of a message posted to "/message/send". The message was accepted only when the reply is an object with a
// "mid" and without an "error"; any other outcome carries a code instead of a mid.
struct OvSendMessageResult {
    std::optional<qint64> mid;              // the server's id of the accepted message
    std::optional<QString> errorCode;       // the server's code, "network" or "invalid_response"
    std::optional<QString> restrictionCode; // "account_muted", "account_banned" or "pending_activation"
    std::optional<OvJson> reply;            // the reply object as received, when there was one

    bool sent() const { return mid.has_value(); }

    // The outcome of a reply text (nullopt: no reply).
    static OvSendMessageResult fromReplyText(const std::optional<QString>& text);
};

// Changes of one room's preferences; absent values are left as they are.
struct OvChatPreferenceUpdate {
    std::optional<bool> isPinned;
    std::optional<qint64> notifyLevel;
    std::optional<QString> alias;
    std::optional<QString> description;
};
