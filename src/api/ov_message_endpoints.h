#pragma once

#include "api/ov_api_transport.h"
#include "api/ov_message_records.h"
#include "models/api_error.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

// The API's endpoint family of sending, forwarding, recalling and pinning messages, history and sync batches, read
// receipts, the conversation list; every request goes through the transport.
class OvMessageEndpoints
{
public:
    explicit OvMessageEndpoints(OvApiTransport& transport) : m_api(transport) {}

    // Sending, forwarding, recalling and pinning messages, history and sync batches, read receipts, the conversation
    // list and its preferences, mention candidates. Every wrapper takes the signed-in user's id and password first.
    // Those that answer with an ApiResult give their failure as its error (its code and a description of what failed);
    // the others give null, false or an empty list on failure, logged.

    // The message is accepted only when the reply carries a "mid" and no "error"; otherwise the result holds the
    // server's code, "network" or "invalid_response".
    QCoro::Task<OvSendMessageResult> sendMessage(qint64 uid, QString password, QString recipient, QString content,
                                                 OvSendMessageOptions options = {});
    // On failure: `state` when there is no reply ("Message sync request failed for <room>") or the server rejects the
    // request ("Message sync rejected for <room>"), `badReply` for a batch that does not convert (logged).
    QCoro::Task<ApiResult<OvMessageSyncBatch>> syncMessages(qint64 uid, QString password, QString roomId,
                                                            std::optional<qint64> lastMid, qint64 lastSeq, int limit,
                                                            QList<OvSequenceRange> missingRanges = {},
                                                            QList<qint64> missingSequences = {});
    // targetUid: the peer's id, 0 for a group (then groupId names it). Empty on any failure.
    QCoro::Task<QList<ChatMessage>> queryMessageHistory(qint64 uid, QString password, qint64 targetUid,
                                                        qint64 beforeMid = 0,
                                                        std::optional<qint64> groupId = std::nullopt);
    QCoro::Task<QList<PinnedMessage>> getPinnedMessages(qint64 uid, QString password, qint64 gid);
    QCoro::Task<bool> pinMessage(qint64 uid, QString password, qint64 gid, qint64 mid);
    QCoro::Task<bool> unpinMessage(qint64 uid, QString password, qint64 gid, qint64 pinId);
    // Forwards mids together as one merged forward; the reply object as received.
    QCoro::Task<std::optional<OvJson>> redirectMessages(qint64 uid, QString password, QString recipient,
                                                        QList<qint64> mids, QString clientMid);
    // The reply's "message" object of a success-flag reply, else null.
    QCoro::Task<std::optional<OvJson>> recallMessage(qint64 uid, QString password, qint64 mid);
    QCoro::Task<std::optional<OvJson>> getRecalledOriginal(qint64 uid, QString password, qint64 mid);
    QCoro::Task<std::optional<OvReadReceipt>> queryReadReceipt(qint64 uid, QString password, QString roomId,
                                                               qint64 mid);
    // Null (not an empty list) when there is no usable answer: callers keep their rooms.
    QCoro::Task<std::optional<QList<OvChatListItem>>> queryChatList(qint64 uid, QString password);
    QCoro::Task<bool> updateChatPreference(qint64 uid, QString password, QString roomId,
                                           OvChatPreferenceUpdate update = {});
    // The user objects of the people that can be mentioned, as the server sent them.
    QCoro::Task<QList<OvJson>> getMentionCandidates(qint64 uid, QString password);

private:
    // syncMessages above; this throws its failure.
    QCoro::Task<OvMessageSyncBatch> syncMessagesOrThrow(qint64 uid, QString password, QString roomId,
                                                        std::optional<qint64> lastMid, qint64 lastSeq, int limit,
                                                        QList<OvSequenceRange> missingRanges,
                                                        QList<qint64> missingSequences);

    OvApiTransport& m_api;
};
