// Sending text from the conversation view: the optimistic message, the socket
// send with its acknowledgement timer, the one HTTP fallback, failures and resends.

#include "features/conversation/chat_detail_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "chat/chat_ack_error.h"
#include "chat/chat_data_service.h"
#include "chat/chat_room_state.h"
#include "chat/chat_ws_service.h"
#include "features/conversation/chat_input_bar.h"
#include "features/conversation/conversation_keys.h"
#include "features/conversation/failed_messages_bar.h"
#include "features/conversation/message_list_view.h"
#include "features/conversation/voice_recorder.h"
#include "session/auth_state.h"
#include "storage/draft_service.h"
#include "storage/file_service.h"
#include "storage/task_manager.h"
#include "ui/orvane_snackbar_service.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QPointer>
#include <QTimer>

// Puts a pending row into ChatDataService under a clientMid made here, then tries to get it to the
// server; the same clientMid keys the row, its timer in m_ackTimers, its mark in m_ackFallbackSent
// and its recording in m_voiceFiles. Text goes over the socket if that is authenticated, and an
// armed timer leads to wsAckFallback and postMessage; if the socket does not take it, HTTP is used
// directly. Results come together in updateMessageStatus, which rewrites the stored row. A failed
// row keeps its clientMid, so resendMessage can run the same path again. The coroutines check a
// QPointer after waiting, because the view may be destroyed meanwhile.
Q_LOGGING_CATEGORY(lcChatDetailSend, "ChatDetailScreen")

QuotedMessagePreview ChatDetailScreen::quoteOf(const ChatMessage& target)
{
    QuotedMessagePreview quote;
    quote.mid = target.mid;
    quote.senderUid = target.senderUid;
    quote.senderName = target.senderName;
    // For an own message the name comes from the current profile if one is loaded; otherwise the
    // name stored in the message stays.
    if (target.isMe) {
        if (const auto& profile = AuthState::instance().profile()) quote.senderName = profile->username;
    }
    quote.content = target.text;
    quote.contentType = target.type == MessageType::file ? QStringLiteral("file") : QStringLiteral("plain");
    quote.isDeleted = target.isDeleted;
    return quote;
}

QString ChatDetailScreen::ackErrorText(const QString& code)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(nullptr);
    if (code == u"banned") return l10n.convAckBanned();
    if (code == u"rate_limited") return l10n.convAckRateLimited();
    if (code == u"not_friends") return l10n.convAckNotFriends();
    if (code == u"not_group_member") return l10n.convAckNotGroupMember();
    if (code == u"message_too_long") return l10n.convAckMessageTooLong();
    // Any other code, including the local ones such as "send.network", gets the general failure
    // text.
    return l10n.convSendFailed();
}

QList<ChatMessage> ChatDetailScreen::failedMessages() const
{
    QList<ChatMessage> failed;
    for (const ChatMessage& message : m_list->listModel()->messages()) {
        // Rows without a clientMid are left out because resendMessage refuses them: it has no
        // other key to find the row by.
        if (message.status == MessageStatus::failed && message.clientMid && !message.clientMid->isEmpty())
            failed << message;
    }
    return failed;
}

void ChatDetailScreen::sendMessage()
{
    // The returned task is dropped on purpose. A QCoro task starts at once, so everything up to
    // the first co_await, including clearing the composer and adding the row, has run when this
    // returns; the rest goes on from the event loop.
    sendMessageAsync();
}

// The strings are taken by value because a coroutine keeps its own copies across a suspension,
// while a reference could outlive the caller's string. False means the socket did not take the
// message, also when the room id gives no number, and the callers then turn to HTTP.
QCoro::Task<bool> ChatDetailScreen::sendOverSocket(QString text, QString clientMid, qint64 quote)
{
    const std::optional<qint64> target = ChatDataService::parseUid(m_roomId);
    if (!target) co_return false;
    if (m_roomId.startsWith(u'G'))
        co_return co_await ChatWsService::instance().sendGroupTextMessage(*target, text, clientMid, quote);
    co_return co_await ChatWsService::instance().sendTextMessage(QString::number(*target), text, clientMid, quote);
}

QCoro::Task<> ChatDetailScreen::sendMessageAsync()
{
    const QString text = composerText().trimmed();
    if (text.isEmpty()) co_return;
    AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    // Without a session nothing has been touched yet, so the typed text stays in the composer.
    if (!uid || !password) co_return;

    // The reply has to be read before clearReplyAction drops it. A quote of -1 means none:
    // replying to mid 512 sends 512, while replying to a message that has no mid yet sends -1,
    // although the new row still shows the preview.
    const std::optional<ChatMessage> reply = replyingTo();
    const qint64 quote = reply && reply->mid ? *reply->mid : -1;
    const QString clientMid = ConversationKeys::makeClientMid();
    ChatMessage message;
    // The row uses the clientMid as its id until the server gives a mid; updateMessageStatus then
    // replaces the id but not the clientMid.
    message.id = clientMid;
    message.clientMid = clientMid;
    message.senderUid = uid;
    message.status = MessageStatus::pending;
    message.text = text;
    message.timestamp = QDateTime::currentDateTimeUtc();
    message.isMe = true;
    message.type = MessageType::text;
    message.contentType = QStringLiteral("plain");
    if (reply) {
        if (reply->mid) message.quoteMid = reply->mid;
        message.quotePreview = quoteOf(*reply);
    }

    // Copied now because m_roomId cannot be read once the view is gone, and the HTTP branch below
    // still needs the room then.
    const QString roomId = m_roomId;
    QPointer<ChatDetailScreen> self(this);
    clearReplyAction();
    // The flag is up only while the field is cleared by code. Together with stopping the timer and
    // clearing the stored draft, this keeps the text just sent from lingering as a draft.
    m_suppressDraftSave = true;
    m_inputBar->field()->clear();
    m_suppressDraftSave = false;
    m_draftSaveTimer->stop();
    DraftService::instance().clearDraft(QStringLiteral("chat"), roomId);
    scrollToBottom(true);
    ChatDataService::instance().addSentMessage(roomId, message);
    ChatDataService::instance().deliverNow(); // the new row shows before the send goes out

    try {
        if (m_wsAuthenticated) {
            const bool sent = co_await sendOverSocket(text, clientMid, quote);
            if (!self) co_return;
            // True only says the socket took the message, so the row stays pending and the timer
            // waits for the acknowledgement. On false the code falls through to HTTP with the same
            // clientMid, so the result lands on the same row and no second one appears.
            if (sent) {
                armAckTimer(clientMid, text, QStringLiteral("plain"), -1, quote);
                co_return;
            }
        }
        OvSendMessageOptions options;
        options.contentType = QStringLiteral("plain");
        options.clientMid = clientMid;
        options.quote = quote;
        options.forwarded = -1;
        const OvSendMessageResult result =
            co_await OvApiClient::instance().messages().sendMessage(*uid, *password, roomId, text, options);
        if (!self) {
            // Status updates do not need the view; the list lives in the model.
            if (result.sent()) {
                // updateMessageStatus belongs to the destroyed view, so the stored list is changed
                // here directly, using the copied room id.
                QList<ChatMessage> list = ChatDataService::instance().getMessages(roomId);
                for (ChatMessage& m : list) {
                    if (m.clientMid == clientMid)
                        m = m.copyWith({.id = QString::number(*result.mid),
                                        .mid = result.mid,
                                        .status = MessageStatus::sent,
                                        .clearAckError = true});
                }
                ChatDataService::instance().setMessages(roomId, list);
                ChatDataService::instance().deliverNow();
            }
            co_return;
        }
        if (!result.sent()) {
            // The row stays in the list as failed, and the text also goes back to the composer for
            // editing.
            failMessage(clientMid, QStringLiteral("send.rejected"));
            restoreFailedDraft(text);
            showSendFailedSnackBar();
        } else {
            updateMessageStatus(clientMid, MessageStatus::sent, result.mid);
        }
    } catch (const std::exception& e) {
        // Exceptions from the socket send and from the HTTP request both end up here. The log line
        // needs no view, so it comes before the check of self.
        qCCritical(lcChatDetailSend) << "ChatDetail text send failed" << e.what();
        if (!self) co_return;
        failMessage(clientMid, QStringLiteral("send.network"));
        restoreFailedDraft(text);
        showSendFailedSnackBar();
    }
}

void ChatDetailScreen::restoreFailedDraft(const QString& text)
{
    // Text typed while the send was under way wins over the failed text. Only first sends call
    // this; a resend leaves its text in the failed row.
    if (text.isEmpty() || !composerText().isEmpty()) return;
    setComposerText(text);
}

// Taking the entry out of the map first means a clientMid never points to a timer that is about to
// be deleted. An unknown clientMid does nothing.
void ChatDetailScreen::cancelAckTimer(const QString& clientMid)
{
    if (QTimer* timer = m_ackTimers.take(clientMid)) {
        timer->stop();
        timer->deleteLater();
    }
}

void ChatDetailScreen::updateMessageStatus(const QString& clientMid, MessageStatus status, std::optional<qint64> mid,
                                           std::optional<QString> ackError)
{
    // Any status change ends the wait for an acknowledgement, even if no row matches below. A
    // caller that wants a timer must therefore arm it after the update, as resendMessage does.
    cancelAckTimer(clientMid);
    ChatDataService& data = ChatDataService::instance();
    // This is a working copy: the change reaches the store only through setMessages. With a mid of
    // 512 the row's id turns from the clientMid into "512"; without one, as for a failure, the id
    // stays as it was.
    QList<ChatMessage> list = data.getMessages(m_roomId);
    for (ChatMessage& message : list) {
        if (message.clientMid != clientMid) continue;
        ChatMessage::Changes changes;
        changes.id = mid ? QString::number(*mid) : message.id;
        if (mid) changes.mid = mid;
        changes.status = status;
        changes.ackError = ackError;
        changes.clearAckError = status == MessageStatus::sent && !ackError;
        message = message.copyWith(changes);
        data.setMessages(m_roomId, list);
        data.deliverNow();
        // Must follow setMessages, since it reads the new status back from the store to decide
        // which recordings can go.
        settleVoiceFiles();
        return;
    }
}

void ChatDetailScreen::failMessage(const QString& clientMid, const QString& code)
{
    updateMessageStatus(clientMid, MessageStatus::failed, std::nullopt, code);
}

void ChatDetailScreen::showSendFailedSnackBar()
{
    OrvaneSnackbarService::instance().show(AppLocalizations::forContext(this).convSendFailed());
}

// There is at most one timer per clientMid, because arming again cancels the earlier one. The
// content and options are handed over so that the fallback can repeat the send with the same
// values.
void ChatDetailScreen::armAckTimer(const QString& clientMid, const QString& content, const QString& contentType,
                                   qint64 forwarded, qint64 quote, std::optional<QString> fileHash,
                                   std::optional<qint64> durationMs)
{
    cancelAckTimer(clientMid);
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(ackTimeout());
    // Everything is captured by value because the arguments are gone when the timer fires. The
    // timer is a child of the view, so it cannot fire after the view is destroyed.
    connect(timer, &QTimer::timeout, this,
            [=, this] { wsAckFallback(clientMid, content, contentType, forwarded, quote, fileHash, durationMs); });
    m_ackTimers.insert(clientMid, timer);
    timer->start();
}

QCoro::Task<> ChatDetailScreen::wsAckFallback(QString clientMid, QString content, QString contentType, qint64 forwarded,
                                              qint64 quote, std::optional<QString> fileHash,
                                              std::optional<qint64> durationMs)
{
    // deleteLater is needed here because this runs from the timer's own timeout signal; deleting
    // it directly would destroy the sender during its emission.
    if (QTimer* timer = m_ackTimers.take(clientMid)) timer->deleteLater();
    // One fallback for each clientMid: if the timer has already led to an HTTP send, a later
    // acknowledgement error for the same file stops here. resendMessage removes the mark to allow
    // another.
    if (m_ackFallbackSent.contains(clientMid)) co_return;
    m_ackFallbackSent.insert(clientMid);

    std::optional<ChatMessage> found;
    for (const ChatMessage& message : ChatDataService::instance().getMessages(m_roomId)) {
        if (message.clientMid == clientMid) {
            found = message;
            break;
        }
    }
    if (!found) co_return;
    // A message the server already has (sent, or delivered) is never sent again.
    if (found->status == MessageStatus::sent || found->status == MessageStatus::delivered) co_return;
    // Failed text waits for the user to resend it. A failed message with media goes on, because
    // onAckError relies on this path to post a file by its hash.
    if (found->status == MessageStatus::failed && !found->media) co_return;
    AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    if (!uid || !password) co_return;

    OvSendMessageOptions options;
    options.contentType = contentType;
    options.clientMid = clientMid;
    options.fileHash = fileHash;
    options.quote = quote;
    options.forwarded = forwarded;
    options.durationMs = durationMs;
    co_await postMessage(content, std::move(options));
}

// Callers put the row into the list first; this only sends and records the outcome. An exception
// is not handled here but passes to the caller, where resendMessage turns it into "send.network".
QCoro::Task<> ChatDetailScreen::postMessage(QString content, OvSendMessageOptions options)
{
    // Over HTTP: the answer settles the message at once, sent or failed.
    AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    if (!uid || !password) co_return;
    QPointer<ChatDetailScreen> self(this);
    // Read out before the options are moved into the request, as it is needed afterwards to find
    // the row.
    const QString clientMid = options.clientMid.value_or(QString());
    const OvSendMessageResult result =
        co_await OvApiClient::instance().messages().sendMessage(*uid, *password, m_roomId, content, std::move(options));
    if (!self) co_return;
    if (!result.sent()) {
        failMessage(clientMid, QStringLiteral("send.rejected"));
        showSendFailedSnackBar();
    } else {
        updateMessageStatus(clientMid, MessageStatus::sent, result.mid);
    }
}

void ChatDetailScreen::onAckError(const ChatAckError& error)
{
    if (m_roomId.isEmpty()) return;
    for (const ChatMessage& message : ChatDataService::instance().getMessages(m_roomId)) {
        if (message.clientMid != error.clientMid) continue;
        // A refused file is tried once more over HTTP instead of showing the error; wsAckFallback
        // sees to it that this happens once. For text, or when no row matches, the reason is shown
        // to the user.
        if (message.media) {
            const QString hash = message.media->fileHash.value_or(message.media->path);
            wsAckFallback(error.clientMid, hash, QStringLiteral("file"), -1, message.quoteMid.value_or(-1),
                          message.media->fileHash, std::nullopt);
            return;
        }
        break;
    }
    OrvaneSnackbarService::instance().show(ackErrorText(error.error));
}

QCoro::Task<> ChatDetailScreen::resendMessage(ChatMessage message)
{
    // Only a failed row may be sent again, so a message that is still pending or already sent is
    // not doubled by a late tap.
    if (!message.clientMid || message.clientMid->isEmpty() || message.status != MessageStatus::failed) co_return;
    AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    if (!uid || !password) co_return;
    const QString clientMid = *message.clientMid;
    cancelAckTimer(clientMid);
    // Gives this attempt a fallback of its own. If the mark from the earlier attempt stayed,
    // wsAckFallback would return at once and an unacknowledged resend would stay pending.
    m_ackFallbackSent.remove(clientMid);
    // Sent again now: the message moves below what was sent while it waited, where the server puts it.
    {
        ChatDataService& data = ChatDataService::instance();
        QList<ChatMessage> list = data.getMessages(m_roomId);
        for (qsizetype i = 0; i < list.size(); ++i) {
            // A row that already has a mid keeps its place. Otherwise the row is taken out and
            // inserted again, since a new timestamp alone would leave it at its old position. The
            // loop must stop afterwards because the indexes have shifted.
            if (list.at(i).clientMid != clientMid || list.at(i).mid) continue;
            ChatMessage::Changes changes;
            changes.timestamp = QDateTime::currentDateTimeUtc();
            const ChatMessage moved = list.takeAt(i).copyWith(changes);
            RoomMessageCache::insertSorted(list, moved);
            data.setMessages(m_roomId, list);
            break;
        }
    }
    // Done after the move, because updateMessageStatus reads the list from the store again and so
    // works on the moved row.
    updateMessageStatus(clientMid, MessageStatus::pending);
    const qint64 quote = message.quoteMid.value_or(-1);
    const qint64 forwarded = message.forwardedMid.value_or(-1);
    QPointer<ChatDetailScreen> self(this);
    try {
        if (message.media) {
            // A file the server already holds is sent again by its hash; otherwise it is uploaded again.
            if (message.media->fileHash && !message.media->fileHash->isEmpty())
                co_await dispatchFileSend(clientMid, *message.media->fileHash, quote, message.media->durationMs,
                                          forwarded);
            else
                co_await reuploadFailedMedia(message, clientMid, forwarded, quote);
            co_return;
        }
        // sendOverSocket has no parameter for a forwarded message, so those go over HTTP. With a
        // forwardedMid of 88 the socket is skipped and options.forwarded carries 88; with none the
        // value is -1 and the socket may be used.
        if (m_wsAuthenticated && forwarded < 0) {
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
        qCCritical(lcChatDetailSend) << "ChatDetail resend failed" << e.what();
        if (!self) co_return;
        failMessage(clientMid, QStringLiteral("send.network"));
        showSendFailedSnackBar();
    }
}

QCoro::Task<> ChatDetailScreen::retryAllFailed()
{
    // The list is a snapshot, so rows that fail again during the loop are not picked up a second
    // time. Resends run one after another, and one that fails does not stop the rest, as
    // resendMessage handles its own exceptions. A text handed to the socket counts as done here
    // before it is acknowledged.
    const QList<ChatMessage> failed = failedMessages();
    if (failed.isEmpty()) co_return;
    QPointer<ChatDetailScreen> self(this);
    for (const ChatMessage& message : failed) {
        if (!self) co_return;
        co_await resendMessage(message);
    }
}

// All checks and the reading of the file come before the row is added, so an early return leaves
// no message behind. After that the order is row, upload, then the message that refers to the
// uploaded hash.
QCoro::Task<> ChatDetailScreen::sendVoiceMessage(QString path, qint64 durationMs)
{
    AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    if (!uid || !password) co_return;
    const std::optional<ChatMessage> reply = replyingTo();
    const qint64 quote = reply && reply->mid ? *reply->mid : -1;
    // Only a recording of this program is read, never a path from elsewhere.
    if (!isOwnVoiceRecording(path)) co_return;
    const QFileInfo info(path);
    QString extension = info.suffix().toLower();
    if (extension.isEmpty()) extension = QStringLiteral("m4a");
    const QString name = QStringLiteral("voice_%1.%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(extension);
    // Only the name is matched, not the content, so the made-up name is enough. If the system
    // knows no type for the extension, "wav" gives audio/wav and anything else audio/mp4.
    QString mimeType = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension).name();
    if (mimeType.isEmpty() || mimeType == u"application/octet-stream")
        mimeType = extension == u"wav" ? QStringLiteral("audio/wav") : QStringLiteral("audio/mp4");

    QPointer<ChatDetailScreen> self(this);
    // The size is checked before the file is read.
    const std::optional<qint64> limit = co_await OvApiClient::instance().files().getMaxFileSize();
    if (!self) co_return;
    if (limit && info.size() > *limit) {
        OrvaneSnackbarService::instance().show(ConversationAttachments::fileTooLargeText(*limit));
        co_return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) co_return;
    // One byte more than allowed is asked for, to notice a file that grew after the size check:
    // with a limit of 1000, a result of 1001 bytes is refused below. Without a limit the read is
    // still bounded by the size seen earlier.
    const QByteArray bytes = file.read(limit ? *limit + 1 : info.size() + 1);
    file.close();
    if (bytes.isEmpty() || (limit && bytes.size() > *limit)) co_return;

    const QString clientMid = ConversationKeys::makeClientMid();
    MessageMedia media;
    media.path = path;
    media.fileName = name;
    media.fileSize = bytes.size();
    media.mimeType = mimeType;
    media.bytes = bytes;
    media.durationMs = durationMs;
    const ChatMessage message =
        pendingMediaMessage(clientMid, *uid, MessageType::audio, QStringLiteral("[AUDIO]"), media, reply);
    const QString roomId = m_roomId;
    clearReplyAction();
    ChatDataService::instance().addSentMessage(roomId, message);
    ChatDataService::instance().deliverNow();
    scrollToBottom(true);
    // Remembered before the upload starts, so that the recording can be found whenever the
    // confirmation arrives.
    m_voiceFiles.insert(clientMid, path);
    // Connected once and shared by later recordings. It catches confirmations that reach the store
    // by another way than updateMessageStatus.
    if (!m_voiceWatch)
        m_voiceWatch =
            connect(&ChatDataService::instance(), &ChatDataService::changed, this, &ChatDetailScreen::settleVoiceFiles);
    watchUploadProgress();

    try {
        FileUploadOptions options;
        options.uid = uid;
        options.password = password;
        options.clientMid = clientMid;
        options.roomId = roomId;
        options.resumeKey = path;
        const std::optional<QString> hash =
            co_await FileService::instance().uploadFile(bytes, name, TaskManager::instance(), options);
        if (!self) co_return;
        if (!hash) {
            // The row has no file hash yet, so a resend of it uploads the recording again instead
            // of sending a hash.
            failMessage(clientMid, QStringLiteral("send.upload"));
            co_return;
        }
        co_await sendUploaded(clientMid, media, *hash, quote);
    } catch (const std::exception& e) {
        qCCritical(lcChatDetailSend) << "ChatDetail voice send failed" << e.what();
        if (!self) co_return;
        failMessage(clientMid, QStringLiteral("send.network"));
        showSendFailedSnackBar();
    }
}

void ChatDetailScreen::settleVoiceFiles()
{
    // A recording is deleted once the server has confirmed its message; until
    // then it stays for a resend.
    if (m_voiceFiles.isEmpty()) return;
    // Only the current room is searched; recordings whose messages are not in its list stay in the
    // map.
    for (const ChatMessage& message : ChatDataService::instance().getMessages(m_roomId)) {
        if (!message.clientMid || !m_voiceFiles.contains(*message.clientMid)) continue;
        if (message.status != MessageStatus::sent && message.status != MessageStatus::delivered) continue;
        // take removes the entry together with the file, so later store changes do not try to
        // delete it again.
        QFile::remove(m_voiceFiles.take(*message.clientMid));
    }
}
