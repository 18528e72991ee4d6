// Message and conversation endpoints.
#include "api/ov_message_endpoints.h"

#include "api/api_error_from.h"
#include "api/ov_reply_json.h"
#include "models/record_readers.h"

#include <QLoggingCategory>

using namespace record_json;

namespace {

// Hands back the very reference it was given, so a loop can check an element and convert it in one
// expression. The result is valid as long as the parsed reply it came from. One element of another
// kind throws out of the caller's loop, so the list is given up as a whole instead of being
// returned with a gap.
const OvJson& requireObject(const OvJson& element)
{
    if (!element.is_object()) throw std::runtime_error("an element of the reply is not an object");
    return element;
}

// The "message" object of a success-flag reply. (A reply that begins with "{" but is not JSON never gets here: the
// transport reads every reply for an expired token first, and gives null for that one.)
std::optional<OvJson> messageOfReply(const std::optional<QString>& text)
{
    const std::optional<OvJson> reply = OvApiTransport::parseJsonMap(text);
    // This test also has to turn away an absent reply, because the next line dereferences it
    // unchecked.
    if (!OvApiTransport::isSuccessFlag(reply)) return std::nullopt;
    const OvJson* message = present(*reply, "message");
    if (!message || !message->is_object()) return std::nullopt;
    // Returned as a copy: the pointer leads into the local reply, which is gone once the function
    // returns.
    return *message;
}

} // namespace

// Builds the request and leaves the whole judgement of the answer to
// OvSendMessageResult::fromReplyText. The strings and options are taken by value, as in the other
// coroutines here, so that the coroutine owns them while it is suspended and the caller's
// originals may go away.
QCoro::Task<OvSendMessageResult> OvMessageEndpoints::sendMessage(qint64 uid, QString password, QString recipient,
                                                                 QString content, OvSendMessageOptions options)
{
    OvJson body = OvJson::object();
    body["recipient"] = toStd(recipient);
    body["content"] = toStd(content);
    body["content_type"] = toStd(options.contentType);
    // client_mid and file_hash are in the body whether or not they are set, while duration_ms
    // further down is left out when unset. An unset quote or forwarded id travels as its default,
    // -1.
    body["client_mid"] = jsonOrNull(options.clientMid);
    body["file_hash"] = jsonOrNull(options.fileHash);
    body["quote"] = options.quote;
    body["forwarded"] = options.forwarded;
    if (options.durationMs) body["duration_ms"] = *options.durationMs;
    // A missing reply needs no check here: fromReplyText takes the empty optional and reports it
    // as "network".
    const std::optional<QString> text =
        co_await m_api.secretPost(QStringLiteral("/message/send"), body, OvSecretPostOptions::signedIn(uid, password));
    co_return OvSendMessageResult::fromReplyText(text);
}

QCoro::Task<ApiResult<OvMessageSyncBatch>>
OvMessageEndpoints::syncMessages(qint64 uid, QString password, QString roomId, std::optional<qint64> lastMid,
                                 qint64 lastSeq, int limit, QList<OvSequenceRange> missingRanges,
                                 QList<qint64> missingSequences)
{
    // syncMessagesOrThrow is written with plain throws; this is where they become the error of an
    // ApiResult, so callers of the public method look at the result instead of catching.
    ApiResult<OvMessageSyncBatch> batch = co_await apiResultOf(
        syncMessagesOrThrow(uid, password, roomId, lastMid, lastSeq, limit, missingRanges, missingSequences));
    co_return batch;
}

// Runs in three stages with their own failures: no reply text and a rejected reply both raise
// OvApiStateError, with different messages, while a batch that does not convert lets the reader's
// exception through. Keep these kinds apart, since syncMessages derives its error from what is
// thrown here.
QCoro::Task<OvMessageSyncBatch> OvMessageEndpoints::syncMessagesOrThrow(qint64 uid, QString password, QString roomId,
                                                                        std::optional<qint64> lastMid, qint64 lastSeq,
                                                                        int limit, QList<OvSequenceRange> missingRanges,
                                                                        QList<qint64> missingSequences)
{
    OvJson body = OvJson::object();
    body["room_id"] = toStd(roomId);
    body["last_seq"] = lastSeq;
    // last_seq is sent on every call, but last_mid is left out when the caller has none, so that
    // no made-up id reaches the server.
    if (lastMid) body["last_mid"] = *lastMid;
    body["capabilities"] = OvJson::array({"event_stream_v1"});
    // Single missing sequences and missing ranges go under separate keys, and an empty list leaves
    // its key out instead of sending an empty array.
    if (!missingSequences.isEmpty()) {
        OvJson sequences = OvJson::array();
        for (qint64 seq : missingSequences)
            sequences.push_back(seq);
        body["missing_sequences"] = std::move(sequences);
    }
    if (!missingRanges.isEmpty()) {
        OvJson ranges = OvJson::array();
        // A range with startSeq 5 and endSeq 9 becomes {"start_seq": 5, "end_seq": 9} and stands
        // for five sequences, as both ends count.
        for (const OvSequenceRange& range : missingRanges)
            ranges.push_back(OvJson{{"start_seq", range.startSeq}, {"end_seq", range.endSeq}});
        body["missing_sequence_ranges"] = std::move(ranges);
    }
    body["limit"] = limit;

    const std::optional<QString> text = co_await m_api.sharedSecretPost(QStringLiteral("/message/sync"), body,
                                                                        OvSecretPostOptions::signedIn(uid, password));
    if (!text) throw OvApiStateError(QStringLiteral("Message sync request failed for ") + roomId);

    const std::optional<OvJson> reply = parseJson(*text);
    const OvJson* success = reply ? present(*reply, "success") : nullptr;
    // The order matters: the tests for an empty optional and for a non-object come first, so the
    // success flag decides only for a real object. Just a boolean false rejects: {"success":
    // false} is refused, while a reply without the key, or with {"success": 0}, goes on to be read
    // as a batch.
    const bool rejected = !reply || !reply->is_object() || (success && success->is_boolean() && !success->get<bool>());
    if (rejected) {
        qCInfo(lcApi).noquote() << QStringLiteral("syncMessages: 未返回消息数据 (%1)").arg(roomId);
        throw OvApiStateError(QStringLiteral("Message sync rejected for ") + roomId);
    }

    // The conversion is all or nothing. If the third of five messages throws, the two already
    // appended are dropped with the local batch, and the caller's sequence position does not move
    // past messages it never got.
    try {
        OvMessageSyncBatch batch;
        // A reply without "messages" is a valid batch with no messages; a value that is there but
        // is not an array of objects is an error.
        if (const OvJson* messages = present(*reply, "messages")) {
            if (!messages->is_array()) throwTypeError("messages", "a list");
            for (const OvJson& element : *messages) {
                if (!element.is_object()) throwTypeError("messages", "a list of objects");
                batch.messages.append(ChatMessage::fromMessageRecord(OvJson(element), uid));
            }
        }
        // Without a current_seq the position stays where the request started: asked with lastSeq
        // 40, the batch reports 40, not 0, which would send the caller back to the beginning. A
        // missing has_more counts as false, so a loop that follows it ends.
        batch.currentSeq = strictInt(*reply, "current_seq").value_or(lastSeq);
        batch.hasMore = strictBool(*reply, "has_more").value_or(false);
        co_return batch;
    } catch (const std::exception& e) {
        qCCritical(lcApi) << "syncMessages parse failed" << e.what();
        // Rethrows the same exception with its type intact, because the type is what the error
        // given by syncMessages is made from. This block just adds the log entry.
        throw;
    }
}

// Asks for one page of at most 50 messages. The result carries no sign of whether older ones
// remain, and an empty list can mean the end of the history as well as a failure.
QCoro::Task<QList<ChatMessage>> OvMessageEndpoints::queryMessageHistory(qint64 uid, QString password, qint64 targetUid,
                                                                        qint64 beforeMid, std::optional<qint64> groupId)
{
    OvJson body = OvJson::object();
    body["target_uid"] = targetUid;
    body["before_mid"] = beforeMid;
    body["limit"] = 50;
    if (groupId) body["group_id"] = *groupId;
    const std::optional<QString> text = co_await m_api.secretPost(QStringLiteral("/message/history"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password));
    if (!text) co_return {};
    co_return OvApiTransport::attemptNow<QList<ChatMessage>>(
        QStringLiteral("queryMessageHistory parse"), {}, [&]() -> QList<ChatMessage> {
            const OvJson reply = ov_reply::decode(*text);
            // A history arrives as a bare array and a server error as an object with "error".
            // Picking the error out before requireArray lets the log show the server's own text.
            // The contains test also guards the lookup below it, since indexing a const object by
            // a key it lacks is undefined.
            if (reply.is_object() && reply.contains("error")) {
                qCWarning(lcApi).noquote() << "queryMessageHistory server error: " + textForm(reply["error"]);
                return {};
            }
            QList<ChatMessage> messages;
            for (const OvJson& element : ov_reply::requireArray(reply))
                messages.append(ChatMessage::fromMessageRecord(requireObject(element), uid));
            return messages;
        });
}

// The empty list stands for a group without pins and for a failed request alike, so a caller
// cannot conclude from it that the pins are gone.
QCoro::Task<QList<PinnedMessage>> OvMessageEndpoints::getPinnedMessages(qint64 uid, QString password, qint64 gid)
{
    // The double braces matter: {{"gid", 7}} makes the object {"gid": 7}, while {"gid", 7} would
    // make a two-element array.
    const OvJson body{{"gid", gid}};
    const std::optional<QString> text = co_await m_api.secretPost(QStringLiteral("/group/pinned_messages"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password));
    if (!text) co_return {};
    co_return OvApiTransport::attemptNow<QList<PinnedMessage>>(
        QStringLiteral("getPinnedMessages parse"), {}, [&]() -> QList<PinnedMessage> {
            const OvJson reply = ov_reply::decode(*text);
            QList<PinnedMessage> pins;
            for (const OvJson& element : ov_reply::requireArray(reply))
                pins.append(PinnedMessage::fromJson(requireObject(element)));
            return pins;
        });
}

QCoro::Task<bool> OvMessageEndpoints::pinMessage(qint64 uid, QString password, qint64 gid, qint64 mid)
{
    const OvJson body{{"gid", gid}, {"mid", mid}};
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/group/pin_message"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}

// Takes the id of the pin, whereas pinMessage takes the id of the message. Both are qint64, so the
// compiler does not notice when they are mixed up.
QCoro::Task<bool> OvMessageEndpoints::unpinMessage(qint64 uid, QString password, qint64 gid, qint64 pinId)
{
    const OvJson body{{"gid", gid}, {"pin_id", pinId}};
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/group/unpin_message"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}

// The mids are sent in the order given, and an empty list is sent as an empty array. The success
// flag is not looked at: a refusal that comes as a JSON object is returned like any other reply,
// so the caller has to inspect it.
QCoro::Task<std::optional<OvJson>> OvMessageEndpoints::redirectMessages(qint64 uid, QString password, QString recipient,
                                                                        QList<qint64> mids, QString clientMid)
{
    OvJson body = OvJson::object();
    body["recipient"] = toStd(recipient);
    OvJson list = OvJson::array();
    for (qint64 mid : mids)
        list.push_back(mid);
    body["mids"] = std::move(list);
    body["client_mid"] = toStd(clientMid);
    const std::optional<QString> text = co_await m_api.secretPost(QStringLiteral("/message/redirect"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password));
    // Text that cannot be parsed makes parseJsonMap throw; it is turned into the same empty result
    // as a missing reply.
    try {
        co_return OvApiTransport::parseJsonMap(text);
    } catch (const OvJson::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<OvJson>> OvMessageEndpoints::recallMessage(qint64 uid, QString password, qint64 mid)
{
    const OvJson body{{"mid", mid}};
    const std::optional<QString> text = co_await m_api.secretPost(QStringLiteral("/message/recall"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password));
    // Needs the success flag and a "message" object together: {"success": true} alone gives null
    // here, just as a refusal does.
    co_return messageOfReply(text);
}

QCoro::Task<std::optional<OvJson>> OvMessageEndpoints::getRecalledOriginal(qint64 uid, QString password, qint64 mid)
{
    const OvJson body{{"mid", mid}};
    const std::optional<QString> text = co_await m_api.secretPost(QStringLiteral("/message/recalled_original"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password));
    co_return messageOfReply(text);
}

QCoro::Task<std::optional<OvReadReceipt>> OvMessageEndpoints::queryReadReceipt(qint64 uid, QString password,
                                                                               QString roomId, qint64 mid)
{
    OvJson body = OvJson::object();
    body["room_id"] = toStd(roomId);
    body["mid"] = mid;
    const std::optional<QString> text = co_await m_api.secretPost(QStringLiteral("/message/read_receipt"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password));
    // The text is passed on without a null check, because parseJsonMap takes the optional and the
    // success test then ends in null. A count of the wrong type throws in OvReadReceipt::fromJson,
    // inside the attempt, and so ends in null too.
    co_return OvApiTransport::attemptNow<std::optional<OvReadReceipt>>(
        QStringLiteral("queryReadReceipt parse"), std::nullopt, [&]() -> std::optional<OvReadReceipt> {
            const std::optional<OvJson> reply = OvApiTransport::parseJsonMap(text);
            if (!OvApiTransport::isSuccessFlag(reply)) return std::nullopt;
            return OvReadReceipt::fromJson(*reply);
        });
}

QCoro::Task<std::optional<QList<OvChatListItem>>> OvMessageEndpoints::queryChatList(qint64 uid, QString password)
{
    const std::optional<QString> text = co_await m_api.sharedSecretPost(QStringLiteral("/chat/list"), OvJson::object(),
                                                                        OvSecretPostOptions::signedIn(uid, password));
    if (!text) co_return std::nullopt;
    co_return OvApiTransport::attemptNow<std::optional<QList<OvChatListItem>>>(
        QStringLiteral("queryChatList parse"), std::nullopt, [&]() -> std::optional<QList<OvChatListItem>> {
            const OvJson reply = ov_reply::decode(*text);
            if (reply.is_object() && reply.contains("error")) {
                qCWarning(lcApi).noquote() << "queryChatList server error: " + textForm(reply["error"]);
                // Null and not an empty list, which would read as a user without conversations.
                return std::nullopt;
            }
            QList<OvChatListItem> rows;
            // OvChatListItem::fromJson checks for an object itself, so requireObject is not
            // needed. One bad row throws and the whole answer becomes null; a list with that row
            // left out would look as if the room had vanished.
            for (const OvJson& element : ov_reply::requireArray(reply))
                rows.append(OvChatListItem::fromJson(element));
            return rows;
        });
}

QCoro::Task<bool> OvMessageEndpoints::updateChatPreference(qint64 uid, QString password, QString roomId,
                                                           OvChatPreferenceUpdate update)
{
    OvJson body = OvJson::object();
    body["room_id"] = toStd(roomId);
    // These conditions test whether a value was given, not what it is. An isPinned of false is
    // sent as "is_pinned": false and an empty alias as "", while an unset field is left out and
    // its preference stays as it was.
    if (update.isPinned) body["is_pinned"] = *update.isPinned;
    if (update.notifyLevel) body["notify_level"] = *update.notifyLevel;
    if (update.alias) body["alias"] = toStd(*update.alias);
    if (update.description) body["description"] = toStd(*update.description);
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/chat/preferences/update"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}

QCoro::Task<QList<OvJson>> OvMessageEndpoints::getMentionCandidates(qint64 uid, QString password)
{
    const std::optional<QString> text = co_await m_api.secretPost(
        QStringLiteral("/auth/mention_candidates"), OvJson::object(), OvSecretPostOptions::signedIn(uid, password));
    if (!text) co_return {};
    co_return OvApiTransport::attemptNow<QList<OvJson>>(QStringLiteral("getMentionCandidates parse"), {},
                                                        [&]() -> QList<OvJson> {
                                                            const OvJson reply = ov_reply::decode(*text);
                                                            QList<OvJson> users;
                                                            // Each object is copied out, as the parsed reply
                                                            // ends with the lambda. A non-object among them
                                                            // fails the whole list.
                                                            for (const OvJson& element : ov_reply::requireArray(reply))
                                                                users.append(OvJson(requireObject(element)));
                                                            return users;
                                                        });
}
