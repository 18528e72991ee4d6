/*
 * Takes a message from the composer to a settled status over two routes. sendText stores a pending
 * row under a fresh client id, tries the socket when it is authenticated, and uses HTTP when the
 * socket does not take the text. A socket send arms a timer per client id; if it runs out,
 * wsAckFallback posts the same content over HTTP, once per id until prepareResend or reset forgets
 * that id. Status changes go through updateMessageStatus, which also ends the timer, apart from a
 * send that outlives this object and writes the chat data directly. For a resend, prepareResend
 * has to run before resendText.
 */
#include "features/conversation/chat_message_sender.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "chat/chat_ack_error.h"
#include "chat/chat_data_service.h"
#include "chat/chat_ws_service.h"
#include "chat/session.h"
#include "features/conversation/chat_room_context.h"
#include "features/conversation/conversation_keys.h"
#include "session/auth_state.h"
#include "ui/orvane_snackbar_service.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

Q_LOGGING_CATEGORY(lcChatSend, "ChatDetailScreen")

namespace {

// One value shared by all senders. armAckTimer reads it when a timer is made, so a change leaves
// running timers as they are.
std::chrono::milliseconds& ackTimeoutSlot()
{
    static std::chrono::milliseconds timeout{15000};
    return timeout;
}

} // namespace

ChatMessageSender::ChatMessageSender(ChatRoomContext& room, QObject* parent) : QObject(parent), m_room(room) {}

std::chrono::milliseconds ChatMessageSender::ackTimeout()
{
    return ackTimeoutSlot();
}

void ChatMessageSender::setAckTimeout(std::chrono::milliseconds timeout)
{
    ackTimeoutSlot() = timeout;
}

// Unknown codes get the general failure text, so a new server code still shows something readable.
QString ChatMessageSender::ackErrorText(const QString& code)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(nullptr);
    if (code == u"banned") return l10n.convAckBanned();
    if (code == u"rate_limited") return l10n.convAckRateLimited();
    if (code == u"not_friends") return l10n.convAckNotFriends();
    if (code == u"not_group_member") return l10n.convAckNotGroupMember();
    if (code == u"message_too_long") return l10n.convAckMessageTooLong();
    return l10n.convSendFailed();
}

QList<ChatMessage> ChatMessageSender::failedAmong(const QList<ChatMessage>& rows)
{
    QList<ChatMessage> failed;
    for (const ChatMessage& message : rows) {
        // Without a client id the row could not be found again for a status update; prepareResend
        // refuses such messages for the same reason.
        if (message.status == MessageStatus::failed && message.clientMid && !message.clientMid->isEmpty())
            failed << message;
    }
    return failed;
}

// Only the waiting ends: the messages keep their status, and the used-up fallbacks are forgotten
// too.
void ChatMessageSender::reset()
{
    for (QTimer* timer : std::as_const(m_ackTimers)) {
        timer->stop();
        timer->deleteLater();
    }
    m_ackTimers.clear();
    m_ackFallbackSent.clear();
}

// False means the socket did not take the text, and both callers then go on over HTTP. True only
// means it was handed over; the row stays pending until its status is updated or the timer fires.
QCoro::Task<bool> ChatMessageSender::sendOverSocket(QString text, QString clientMid, qint64 quote)
{
    const QString roomId = m_room.roomId;
    ChatWsService* ws = m_room.services.sessions.ws();
    // The same parsed number serves both kinds of room; an id that yields none ends in false
    // rather than in a send to a wrong target.
    const std::optional<qint64> target = ChatRoomIds::parseUid(roomId);
    if (!ws || !target) co_return false;
    bool sent = false;
    if (roomId.startsWith(u'G'))
        sent = co_await ws->sendGroupTextMessage(*target, text, clientMid, quote);
    else
        sent = co_await ws->sendTextMessage(QString::number(*target), text, clientMid, quote);
    co_return sent;
}

QCoro::Task<> ChatMessageSender::sendText(QString text)
{
    text = text.trimmed();
    if (text.isEmpty()) co_return;
    // The services are taken by reference up front, because after a co_await this object, and with
    // it m_room, may no longer be reachable.
    const ChatDetailServices& services = m_room.services;
    const std::optional<qint64> uid = services.auth.uid();
    const std::optional<QString> password = services.auth.password();
    if (!uid || !password) co_return;

    const std::optional<ChatMessage> reply = m_room.replyingTo();
    // -1 stands for no quote, also when the reply target has no server id yet.
    const qint64 quote = reply && reply->mid ? *reply->mid : -1;
    const QString clientMid = ConversationKeys::makeClientMid();
    ChatMessage message = m_room.pendingOwnMessage(clientMid, *uid, MessageType::text, text, reply);

    const QString roomId = m_room.roomId;
    ChatDataService& data = services.data;
    OvApiClient& api = services.api;
    QPointer<ChatMessageSender> self(this);
    // The reply was already copied into the message and the quote, so clearing it here loses
    // nothing.
    m_room.clearReply();
    Q_EMIT textTaken();
    data.live().addSentMessage(roomId, message);
    data.deliverNow(); // the new row shows before the send goes out

    try {
        if (m_room.wsAuthenticated) {
            const bool sent = co_await sendOverSocket(text, clientMid, quote);
            if (!self) co_return;
            if (sent) {
                // The timer keeps all that the HTTP fallback needs, under the same client id, so
                // the later answer settles this row and not a second one.
                armAckTimer(clientMid, text, QStringLiteral("plain"), -1, quote);
                co_return;
            }
        }
        OvSendMessageOptions options;
        options.contentType = QStringLiteral("plain");
        options.clientMid = clientMid;
        options.quote = quote;
        options.forwarded = -1;
        const OvSendMessageResult result = co_await api.messages().sendMessage(*uid, *password, roomId, text, options);
        if (!self) {
            // Status updates do not need the conversation; the list lives in the model.
            if (result.sent()) {
                // updateMessageStatus cannot be called on a destroyed sender, so the same change
                // is made on the list by hand. With a server id of 42 the row gets id "42", mid 42
                // and the status sent.
                QList<ChatMessage> list = data.history().getMessages(roomId);
                for (ChatMessage& m : list) {
                    if (m.clientMid == clientMid)
                        m = m.copyWith({.id = QString::number(*result.mid),
                                        .mid = result.mid,
                                        .status = MessageStatus::sent,
                                        .clearAckError = true});
                }
                data.history().setMessages(roomId, list);
                data.deliverNow();
            }
            co_return;
        }
        if (!result.sent()) {
            // The row is marked failed first; the text then goes back to the composer, so the user
            // can edit it or resend the row.
            failMessage(clientMid, QStringLiteral("send.rejected"));
            returnFailedText(text);
            showSendFailed();
        } else {
            updateMessageStatus(clientMid, MessageStatus::sent, result.mid);
        }
    } catch (const std::exception& e) {
        qCCritical(lcChatSend) << "ChatDetail text send failed" << e.what();
        // The log line above needs no member, but everything below does, so the check stands
        // between them.
        if (!self) co_return;
        failMessage(clientMid, QStringLiteral("send.network"));
        returnFailedText(text);
        showSendFailed();
    }
}

void ChatMessageSender::returnFailedText(const QString& text)
{
    // Text typed while the send was under way wins: the failed text is then dropped here and
    // remains only in its failed row.
    if (text.isEmpty() || !m_room.composerText.isEmpty()) return;
    Q_EMIT failedTextReturned(text);
}

// take removes the entry at once, so hasAckTimer is false right after the call. An id without a
// timer is fine, which lets callers cancel without asking first.
void ChatMessageSender::cancelAckTimer(const QString& clientMid)
{
    if (QTimer* timer = m_ackTimers.take(clientMid)) {
        timer->stop();
        timer->deleteLater();
    }
}

// Works on the room open now and changes the first row with this client id. When no row matches,
// the timer is still cancelled but nothing is stored or signalled.
void ChatMessageSender::updateMessageStatus(const QString& clientMid, MessageStatus status, std::optional<qint64> mid,
                                            std::optional<QString> ackError)
{
    cancelAckTimer(clientMid);
    ChatDataService& data = m_room.services.data;
    const QString& roomId = m_room.roomId;
    QList<ChatMessage> list = data.history().getMessages(roomId);
    for (ChatMessage& message : list) {
        if (message.clientMid != clientMid) continue;
        ChatMessage::Changes changes;
        // Once the server id is known it replaces the local row id; without one, as for failed or
        // pending, the row keeps its id.
        changes.id = mid ? QString::number(*mid) : message.id;
        if (mid) changes.mid = mid;
        changes.status = status;
        changes.ackError = ackError;
        // A sent message must not keep the error of an earlier try.
        changes.clearAckError = status == MessageStatus::sent && !ackError;
        message = message.copyWith(changes);
        // The list is a copy, so the change counts only once it is written back; delivery comes
        // before the signal so that listeners find the new status in place.
        data.history().setMessages(roomId, list);
        data.deliverNow();
        Q_EMIT statusUpdated();
        return;
    }
}

void ChatMessageSender::failMessage(const QString& clientMid, const QString& code)
{
    updateMessageStatus(clientMid, MessageStatus::failed, std::nullopt, code);
}

void ChatMessageSender::showSendFailed()
{
    OrvaneSnackbarService::instance().show(AppLocalizations::forContext(this).convSendFailed());
}

void ChatMessageSender::armAckTimer(const QString& clientMid, const QString& content, const QString& contentType,
                                    qint64 forwarded, qint64 quote, std::optional<QString> fileHash,
                                    std::optional<qint64> durationMs)
{
    // At most one timer per client id: inserting over an old one would leave it running with no
    // way to cancel it.
    cancelAckTimer(clientMid);
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(ackTimeout());
    connect(timer, &QTimer::timeout, this,
            [=, this] { wsAckFallback(clientMid, content, contentType, forwarded, quote, fileHash, durationMs); });
    m_ackTimers.insert(clientMid, timer);
    timer->start();
}

// Runs when the timer fires, or straight from onAckError for media. The parameters are values
// because deleting the timer destroys the lambda and its captures while this coroutine may still
// be suspended.
QCoro::Task<> ChatMessageSender::wsAckFallback(QString clientMid, QString content, QString contentType,
                                               qint64 forwarded, qint64 quote, std::optional<QString> fileHash,
                                               std::optional<qint64> durationMs)
{
    if (QTimer* timer = m_ackTimers.take(clientMid)) timer->deleteLater();
    // Checked and recorded before the first co_await, so a timeout and an acknowledgement error
    // for the same message cannot both post it.
    if (m_ackFallbackSent.contains(clientMid)) co_return;
    m_ackFallbackSent.insert(clientMid);

    const ChatDetailServices& services = m_room.services;
    std::optional<ChatMessage> found;
    for (const ChatMessage& message : services.data.history().getMessages(m_room.roomId)) {
        if (message.clientMid == clientMid) {
            found = message;
            break;
        }
    }
    if (!found) co_return;
    // A message the server already has (sent, or delivered) is never sent again.
    if (found->status == MessageStatus::sent || found->status == MessageStatus::delivered) co_return;
    // A failed text waits for the user to resend it, while failed media still gets its one try
    // over HTTP.
    if (found->status == MessageStatus::failed && !found->media) co_return;
    if (!services.auth.uid() || !services.auth.password()) co_return;

    OvSendMessageOptions options;
    options.contentType = contentType;
    options.clientMid = clientMid;
    options.fileHash = fileHash;
    options.quote = quote;
    options.forwarded = forwarded;
    options.durationMs = durationMs;
    co_await postMessage(content, std::move(options));
}

// Exceptions are not handled here but reach the awaiting caller; resendText turns them into the
// send.network failure.
QCoro::Task<> ChatMessageSender::postMessage(QString content, OvSendMessageOptions options)
{
    // Over HTTP: the answer settles the message at once, sent or failed.
    const ChatDetailServices& services = m_room.services;
    const std::optional<qint64> uid = services.auth.uid();
    const std::optional<QString> password = services.auth.password();
    if (!uid || !password) co_return;
    QPointer<ChatMessageSender> self(this);
    // Copied before options is moved into the request, since the answer is matched to its row by
    // this id.
    const QString clientMid = options.clientMid.value_or(QString());
    const OvSendMessageResult result =
        co_await services.api.messages().sendMessage(*uid, *password, m_room.roomId, content, std::move(options));
    if (!self) co_return;
    if (!result.sent()) {
        failMessage(clientMid, QStringLiteral("send.rejected"));
        showSendFailed();
    } else {
        updateMessageStatus(clientMid, MessageStatus::sent, result.mid);
    }
}

// Media gets the HTTP fallback at once instead of waiting for the timer, and no error text unless
// that fails. For text, or when no row matches, the reason is shown and no status is changed here.
void ChatMessageSender::onAckError(const ChatAckError& error)
{
    if (m_room.roomId.isEmpty()) return;
    for (const ChatMessage& message : m_room.services.data.history().getMessages(m_room.roomId)) {
        if (message.clientMid != error.clientMid) continue;
        if (message.media) {
            // Without a file hash the path is sent as the content, while the separate hash option
            // stays empty.
            const QString hash = message.media->fileHash.value_or(message.media->path);
            wsAckFallback(error.clientMid, hash, QStringLiteral("file"), -1, message.quoteMid.value_or(-1),
                          message.media->fileHash, std::nullopt);
            return;
        }
        break;
    }
    OrvaneSnackbarService::instance().show(ackErrorText(error.error));
}

std::optional<QString> ChatMessageSender::prepareResend(const ChatMessage& message)
{
    if (!message.clientMid || message.clientMid->isEmpty() || message.status != MessageStatus::failed)
        return std::nullopt;
    const ChatDetailServices& services = m_room.services;
    if (!services.auth.uid() || !services.auth.password()) return std::nullopt;
    const QString clientMid = *message.clientMid;
    cancelAckTimer(clientMid);
    // Without this the new try would have no fallback, because the id would still count as used
    // up.
    m_ackFallbackSent.remove(clientMid);
    // Sent again now: the message moves below what was sent while it waited, where the server puts it.
    ChatDataService& data = services.data;
    QList<ChatMessage> list = data.history().getMessages(m_room.roomId);
    for (qsizetype i = 0; i < list.size(); ++i) {
        // A row that already has a server id keeps its place and time; only its status changes
        // below.
        if (list.at(i).clientMid != clientMid || list.at(i).mid) continue;
        ChatMessage::Changes changes;
        changes.timestamp = QDateTime::currentDateTimeUtc();
        // The row is taken out before it is inserted again, so it cannot appear twice; the indexes
        // have shifted after that, hence the break.
        const ChatMessage moved = list.takeAt(i).copyWith(changes);
        RoomMessageCache::insertSorted(list, moved);
        data.history().setMessages(m_room.roomId, list);
        break;
    }
    // Also delivers the move made above, so the new place and the pending status show together.
    updateMessageStatus(clientMid, MessageStatus::pending);
    return clientMid;
}

// Unlike sendText, a failure here does not give the text back to the composer; the row stays
// failed and can be resent.
QCoro::Task<> ChatMessageSender::resendText(ChatMessage message, QString clientMid)
{
    const qint64 quote = message.quoteMid.value_or(-1);
    const qint64 forwarded = message.forwardedMid.value_or(-1);
    QPointer<ChatMessageSender> self(this);
    try {
        // sendOverSocket has no parameter for the forwarded id, so a forwarded message goes over
        // HTTP, where the options carry it.
        if (m_room.wsAuthenticated && forwarded < 0) {
            const bool sent = co_await sendOverSocket(message.text, clientMid, quote);
            if (!self) co_return;
            if (sent) {
                armAckTimer(clientMid, message.text, QStringLiteral("plain"), forwarded, quote);
                co_return;
            }
        }
        OvSendMessageOptions options;
        options.contentType = QStringLiteral("plain");
        options.clientMid = clientMid;
        options.quote = quote;
        options.forwarded = forwarded;
        co_await postMessage(message.text, std::move(options));
    } catch (const std::exception& e) {
        qCCritical(lcChatSend) << "ChatDetail resend failed" << e.what();
        if (!self) co_return;
        failMessage(clientMid, QStringLiteral("send.network"));
        showSendFailed();
    }
}
