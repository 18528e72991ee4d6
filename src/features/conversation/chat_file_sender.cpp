/*
 * Sends files, pictures and voice recordings, and resends failed ones. A new send first puts a
 * pending message in the chat, then uploads the content, stores the resulting hash in that message
 * and dispatches the hash over the socket or, failing that, by a posted request. A file the server
 * already holds skips the upload. The client id made at the start ties these steps together and is
 * kept on a resend. Since nearly every step suspends, values are copied beforehand and a QPointer
 * is tested before members are used again.
 */
#include "features/conversation/chat_file_sender.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "chat/chat_data_service.h"
#include "chat/chat_ws_service.h"
#include "chat/session.h"
#include "features/conversation/chat_message_sender.h"
#include "features/conversation/chat_room_context.h"
#include "features/conversation/conversation_keys.h"
#include "features/conversation/voice_recorder.h"
#include "models/file_message_details.h"
#include "session/auth_state.h"
#include "storage/file_service.h"
#include "storage/image_compression_service.h"
#include "storage/task_manager.h"
#include "ui/orvane_snackbar_service.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QPointer>

#include <algorithm>
#include <cmath>

// Logging rules must use the quoted category name, which differs from the class name.
Q_LOGGING_CATEGORY(lcChatFiles, "ChatDetailScreen")

using namespace ConversationAttachments;

namespace {

// Looks only at the extension, so the file need not exist: "a.png" gives image/png. An unknown
// extension yields the database's default type, which is returned as no type at all.
std::optional<QString> mimeTypeOfName(const QString& name)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault()) return std::nullopt;
    return type.name();
}

} // namespace

ChatFileSender::ChatFileSender(ChatRoomContext& room, ChatMessageSender& sender, QObject* parent)
    : QObject(parent), m_room(room), m_sender(sender)
{
    // A recording is kept until its message is confirmed.
    connect(&m_sender, &ChatMessageSender::statusUpdated, this, &ChatFileSender::settleVoiceFiles);
}

// Sends the message again under the client id it is given. In both numbers below, -1 stands for no
// quote and no forward. Exceptions from either route end in the one handler here, so
// reuploadFailedMedia needs none of its own.
QCoro::Task<> ChatFileSender::resendMedia(ChatMessage message, QString clientMid)
{
    if (!message.media) co_return;
    const qint64 quote = message.quoteMid.value_or(-1);
    const qint64 forwarded = message.forwardedMid.value_or(-1);
    QPointer<ChatFileSender> self(this);
    try {
        // A file the server already holds is sent again by its hash; otherwise it is uploaded again.
        if (message.media->fileHash && !message.media->fileHash->isEmpty())
            co_await dispatchFileSend(clientMid, *message.media->fileHash, quote, message.media->durationMs, forwarded);
        else
            co_await reuploadFailedMedia(message, clientMid, forwarded, quote);
    } catch (const std::exception& e) {
        qCCritical(lcChatFiles) << "ChatDetail resend failed" << e.what();
        // The exception may arrive after this object is gone, so the log line comes first and the
        // members are used only after this test.
        if (!self) co_return;
        m_sender.failMessage(clientMid, QStringLiteral("send.network"));
        m_sender.showSendFailed();
    }
}

void ChatFileSender::addOwnMessage(const ChatMessage& message)
{
    // Callers must read replyingTo before calling this, because the reply is cleared here. The
    // message is stored and delivered before the signal, so a listener finds it already in the
    // chat.
    ChatDataService& data = m_room.services.data;
    m_room.clearReply();
    data.live().addSentMessage(m_room.roomId, message);
    data.deliverNow();
    Q_EMIT ownMessageAdded();
}

ChatMessage ChatFileSender::pendingMediaMessage(const QString& clientMid, qint64 uid, MessageType type,
                                                const QString& text, const MessageMedia& media,
                                                const std::optional<ChatMessage>& reply) const
{
    // Only builds the message; it enters the chat when the caller passes it to addOwnMessage.
    ChatMessage message = m_room.pendingOwnMessage(clientMid, uid, type, text, reply);
    message.media = media;
    // A file's reply never shows its quote as deleted while pending.
    if (message.quotePreview) message.quotePreview->isDeleted = false;
    return message;
}

// Handles both a file on disk and content held in memory, such as a pasted picture. Up to
// addOwnMessage a failure leaves no trace in the chat; after it, a failure marks the pending
// message as failed.
QCoro::Task<> ChatFileSender::sendMediaMessage(PickedFile file, MessageType type)
{
    const ChatDetailServices& services = m_room.services;
    const std::optional<qint64> uid = services.auth.uid();
    const std::optional<QString> password = services.auth.password();
    if (!uid || !password) co_return;
    const std::optional<ChatMessage> reply = m_room.replyingTo();
    // Only a message with a server id can be quoted. A reply to one without it is sent with -1.
    const qint64 quote = reply && reply->mid ? *reply->mid : -1;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);

    // Bytes that are present but empty still count as in-memory content, because the test is for
    // presence and not for size.
    const bool local = !file.bytes;
    QString path;
    QString name;
    qint64 size = 0;
    if (local) {
        const QFileInfo info(file.path);
        // A folder fails this test as well as a missing file.
        if (!info.isFile()) {
            OrvaneSnackbarService::instance().show(l10n.convFileUnreadable());
            co_return;
        }
        path = info.absoluteFilePath();
        name = info.fileName();
        size = info.size();
    } else {
        name = file.name.isEmpty() ? QStringLiteral("file") : file.name;
        // This is a label and not a real file. The time in milliseconds keeps two pastes of the
        // same name apart when the path serves as the resume key.
        path = QStringLiteral("clipboard_%1_%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(name);
        size = file.bytes->size();
    }

    // The size is checked before anything is read.
    QPointer<ChatFileSender> self(this);
    const std::optional<qint64> limit = co_await services.api.files().getMaxFileSize();
    if (!self) co_return;
    // An unknown limit does not block the send, and a file of exactly the limit passes.
    if (limit && size > *limit) {
        OrvaneSnackbarService::instance().show(fileTooLargeText(*limit));
        co_return;
    }

    // Pictures are read (at most their size) for the preview and the compression;
    // other files stay on disk and are read block by block while they upload.
    std::optional<QByteArray> bytes = file.bytes;
    // A picture above kMaxBytes is not loaded, so it takes the disk route below and is uploaded
    // without compression.
    if (local && type == MessageType::image && size <= ImageCompressionService::kMaxBytes) {
        QFile source(path);
        QByteArray read;
        // One byte more than expected is requested to notice a file that changed: for a size of
        // 1000, up to 1001 bytes are read, and a result of 1001 or 900 is refused. A failed open
        // leaves 0 bytes and is refused too, unless the size was 0.
        if (source.open(QIODevice::ReadOnly)) read = source.read(size + 1);
        if (read.size() != size) {
            OrvaneSnackbarService::instance().show(l10n.convFileUnreadable());
            co_return;
        }
        bytes = read;
    }
    // Recorded so that reuploadFailedMedia may read this path again if the upload fails.
    if (local) rememberPickedFile(path);

    const QString clientMid = ConversationKeys::makeClientMid();
    MessageMedia media;
    media.path = path;
    media.fileName = name;
    media.fileSize = size;
    media.bytes = bytes;
    const ChatMessage message = pendingMediaMessage(clientMid, *uid, type, fileKindText(type, name), media, reply);
    const QString roomId = m_room.roomId;
    // These are fetched now because the upload starts after another suspension, the image
    // preparation. From there to the next test of self only local variables are used, so the
    // upload can proceed even if this object is gone.
    FileService& fileService = services.files;
    TaskManager& tasks = services.tasks;
    ImageCompressionService& images = services.images;
    // Subscribed before the upload starts, so that its first progress change is seen.
    watchUploadProgress();
    addOwnMessage(message);

    try {
        FileUploadOptions options;
        options.uid = uid;
        options.password = password;
        options.clientMid = clientMid;
        options.roomId = roomId;
        // The path identifies the upload; reuploadFailedMedia passes the stored path as the same
        // key.
        options.resumeKey = path;
        QString uploadName = name;
        qint64 uploadSize = size;
        std::optional<QString> hash;
        if (bytes) {
            QByteArray upload = *bytes;
            if (type == MessageType::image) {
                const std::optional<PreparedImageUpload> prepared = co_await images.prepareForUpload(*bytes, name);
                // Without a prepared version the original bytes and name are sent.
                if (prepared) {
                    upload = prepared->bytes;
                    uploadName = prepared->fileName;
                }
            }
            // Preparation can change the size, so the message must later show this one and not the
            // size of the picked file.
            uploadSize = upload.size();
            hash = co_await fileService.uploadFile(upload, uploadName, tasks, options);
        } else {
            hash = co_await fileService.uploadLocalFile(path, size, name, tasks, options);
        }
        if (!self) co_return;
        // An upload that ends without a hash is marked send.upload, while an exception is marked
        // send.network.
        if (!hash) {
            m_sender.failMessage(clientMid, QStringLiteral("send.upload"));
            co_return;
        }
        // Starts from the pending media, so the preview bytes stay with the message; name, size
        // and type follow what was really uploaded.
        MessageMedia uploaded = media;
        uploaded.fileName = uploadName;
        uploaded.fileSize = uploadSize;
        uploaded.mimeType = mimeTypeOfName(uploadName);
        co_await sendUploaded(clientMid, uploaded, *hash, quote);
    } catch (const std::exception& e) {
        qCCritical(lcChatFiles) << "ChatDetail file send failed" << e.what();
        if (!self) co_return;
        m_sender.failMessage(clientMid, QStringLiteral("send.network"));
        m_sender.showSendFailed();
    }
}

// Shares a file the server already has: its hash is all that is sent, so no bytes are read or
// uploaded. Without a hash nothing happens.
QCoro::Task<> ChatFileSender::sendServerFile(OvJson info, MessageType type)
{
    const std::optional<qint64> uid = m_room.services.auth.uid();
    if (!uid) co_return;
    const QString hash = jsonString(info, "hash").value_or(QString());
    if (hash.isEmpty()) co_return;
    // The hash doubles as the name when none is given.
    const QString name = jsonString(info, "file_name").value_or(hash);
    qint64 size = 0;
    // A fractional number is rounded, so 1024.6 becomes 1025; a missing or non-numeric size stays
    // 0.
    if (const auto it = info.find("size"); it != info.end() && it->is_number())
        size = it->is_number_integer() ? it->get<qint64>() : std::llround(it->get<double>());
    std::optional<QString> mime = jsonString(info, "mime_type");
    // The generic type says nothing about the content, so it is treated as unknown, as in
    // mimeTypeOfName.
    if (mime == u"application/octet-stream") mime.reset();
    const QString downloadUrl = jsonString(info, "download_url").value_or(QString());
    const std::optional<ChatMessage> reply = m_room.replyingTo();
    const qint64 quote = reply && reply->mid ? *reply->mid : -1;

    const QString clientMid = ConversationKeys::makeClientMid();
    QPointer<ChatFileSender> self(this);
    const QString base = co_await m_room.services.api.transport().getBaseUrl();
    // The message has not been added yet, so leaving here drops the send without a pending entry.
    if (!self) co_return;
    MessageMedia media;
    media.path = serverFileAddress(downloadUrl, base, hash);
    media.fileName = name;
    media.fileSize = size;
    media.mimeType = mime;
    media.fileHash = hash;
    const ChatMessage message = pendingMediaMessage(clientMid, *uid, type, fileKindText(type, name), media, reply);
    addOwnMessage(message);
    try {
        co_await dispatchFileSend(clientMid, hash, quote);
    } catch (const std::exception& e) {
        qCCritical(lcChatFiles) << "ChatDetail server file send failed" << e.what();
        if (!self) co_return;
        m_sender.failMessage(clientMid, QStringLiteral("send.network"));
        m_sender.showSendFailed();
    }
}

QCoro::Task<> ChatFileSender::reuploadFailedMedia(ChatMessage message, QString clientMid, qint64 forwarded,
                                                  qint64 quote)
{
    const ChatDetailServices& services = m_room.services;
    const std::optional<qint64> uid = services.auth.uid();
    const std::optional<QString> password = services.auth.password();
    if (!uid || !password || !message.media) co_return;
    const MessageMedia media = *message.media;
    const QString name = media.fileName.value_or(QStringLiteral("file"));
    FileUploadOptions options;
    options.uid = uid;
    options.password = password;
    options.clientMid = clientMid;
    options.roomId = m_room.roomId;
    options.resumeKey = media.path;

    QPointer<ChatFileSender> self(this);
    watchUploadProgress();
    std::optional<QString> hash;
    // Bytes still in memory are preferred, since they need neither the file nor permission to read
    // it.
    if (media.bytes && !media.bytes->isEmpty()) {
        hash = co_await services.files.uploadFile(*media.bytes, name, services.tasks, options);
    } else if (mayReadForResend(media.path)) {
        // Only a file picked or recorded in this run is read again, never a
        // path a stored message names.
        const qint64 size = QFileInfo(media.path).size();
        const std::optional<qint64> limit = co_await services.api.files().getMaxFileSize();
        if (!self) co_return;
        // A missing file reports size 0. That case and a file above the limit leave the hash empty
        // and so reach the failure branch below; an unknown limit lets the file through.
        if (size > 0 && !(limit && size > *limit))
            hash = co_await services.files.uploadLocalFile(media.path, size, name, services.tasks, options);
    }
    if (!self) co_return;
    if (!hash) {
        m_sender.failMessage(clientMid, QStringLiteral("send.upload"));
        m_sender.showSendFailed();
        co_return;
    }
    // The forward id travels along, so a forwarded message stays one after its upload is repeated.
    co_await sendUploaded(clientMid, media, *hash, quote, forwarded);
}

// Joins upload and send: the pending message is switched from its local path to the server
// address, then the hash is dispatched.
QCoro::Task<> ChatFileSender::sendUploaded(QString clientMid, MessageMedia media, QString hash, qint64 quote,
                                           qint64 forwarded)
{
    QPointer<ChatFileSender> self(this);
    const QString base = co_await m_room.services.api.transport().getBaseUrl();
    if (!self) co_return;
    media.path = base + QStringLiteral("/file/get_file/") + hash;
    media.fileHash = hash;
    // Must come before the dispatch. If that fails, the stored message already has its hash, and
    // resendMedia sends it by hash without a second upload.
    updateMessageMedia(clientMid, media);
    co_await dispatchFileSend(clientMid, hash, quote, media.durationMs, forwarded);
}

void ChatFileSender::updateMessageMedia(const QString& clientMid, const MessageMedia& media)
{
    ChatDataService& data = m_room.services.data;
    // Works on a copy of the list, so the change takes effect only through setMessages. If no
    // message has this client id, nothing is stored or delivered.
    QList<ChatMessage> list = data.history().getMessages(m_room.roomId);
    for (ChatMessage& message : list) {
        if (message.clientMid != clientMid) continue;
        message.media = media;
        data.history().setMessages(m_room.roomId, list);
        data.deliverNow();
        return;
    }
}

// Tries the socket first and posts the message when the socket is unavailable or does not take it.
// Both routes carry the same client id.
QCoro::Task<> ChatFileSender::dispatchFileSend(QString clientMid, QString hash, qint64 quote,
                                               std::optional<qint64> durationMs, qint64 forwarded)
{
    const ChatDetailServices& services = m_room.services;
    const std::optional<qint64> uid = services.auth.uid();
    const std::optional<QString> password = services.auth.password();
    if (!uid || !password) co_return;
    QPointer<ChatFileSender> self(this);
    ChatWsService* ws = services.sessions.ws();
    const QString roomId = m_room.roomId;
    // The socket calls below have no parameter for a forward, so a forwarded file is always
    // posted.
    if (ws && m_room.wsAuthenticated && forwarded < 0) {
        // A room id that yields no number leaves sent false and falls through to the post.
        const std::optional<qint64> target = ChatRoomIds::parseUid(roomId);
        QStringList hashes;
        hashes << hash;
        bool sent = false;
        if (target && roomId.startsWith(u'G'))
            sent = co_await ws->sendGroupFileMessage(*target, hashes, clientMid, durationMs, quote);
        else if (target)
            sent = co_await ws->sendFileMessage(QString::number(*target), hashes, clientMid, durationMs, quote);
        if (!self) co_return;
        // Once the socket has taken the message, only its acknowledgement is awaited. Returning
        // here keeps the same file from being posted as well.
        if (sent) {
            m_sender.armAckTimer(clientMid, hash, QStringLiteral("file"), forwarded, quote, hash, durationMs);
            co_return;
        }
    }
    OvSendMessageOptions options;
    options.contentType = QStringLiteral("file");
    options.clientMid = clientMid;
    options.fileHash = hash;
    options.quote = quote;
    options.forwarded = forwarded;
    options.durationMs = durationMs;
    // The hash serves as the message text as well as the file reference.
    co_await m_sender.postMessage(hash, std::move(options));
}

void ChatFileSender::watchUploadProgress()
{
    // Every upload calls this, but only the first one connects. A second connection would run the
    // handler twice for each change.
    if (!m_uploadProgressSub)
        m_uploadProgressSub =
            connect(&m_room.services.tasks, &TaskManager::changed, this, &ChatFileSender::forwardUploadProgress);
}

// Runs on any change in the task manager, including downloads and other rooms, and tells the peer
// how far this room's uploads are.
void ChatFileSender::forwardUploadProgress()
{
    const QString& roomId = m_room.roomId;
    if (roomId.isEmpty()) return;
    // Nothing goes out without the session's connection; the bookkeeping goes on.
    ChatWsService* ws = m_room.services.sessions.ws();
    const auto uploadOfRoom = [&roomId](const FileTask& task) {
        return task.type == FileTaskType::upload && task.roomId == roomId && TaskManager::isActive(task);
    };
    const QList<FileTask>& tasks = m_room.services.tasks.tasks();
    // An end notice goes out only if remove finds an entry, meaning progress was recorded before.
    // Removing the entry also keeps later changes from repeating the notice.
    if (std::none_of(tasks.cbegin(), tasks.cend(), uploadOfRoom)) {
        // The room's last upload has ended (its last block answered, failed or dropped):
        // the peer hears it at once, never held back by the once-a-second limit.
        if (m_uploadProgress.remove(roomId) > 0 && ws) ws->sendTyping(roomId, false, QStringLiteral("uploading"));
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // At most one round of progress a second; a change that comes sooner is skipped, not queued.
    if (m_lastUploadProgressAt && now - *m_lastUploadProgressAt < 1000) return;
    for (const FileTask& task : tasks) {
        // A total of 0 would make the division below meaningless.
        if (!uploadOfRoom(task) || task.totalBytes <= 0) continue;
        const double progress = std::clamp(double(task.bytesTransferred) / double(task.totalBytes), 0.0, 1.0);
        // Steps under one percent are dropped: after 0.20, a value of 0.205 is skipped and 0.215
        // is sent. The contains test lets the first value through even when it is 0. The value is
        // kept per room, so parallel uploads are compared with whichever was recorded last.
        if (m_uploadProgress.contains(roomId) && std::abs(m_uploadProgress.value(roomId) - progress) < 0.01) continue;
        m_uploadProgress.insert(roomId, progress);
        m_lastUploadProgressAt = now;
        // Still running at 100 %: the server has not answered the last block yet.
        if (ws) ws->sendTyping(roomId, true, QStringLiteral("uploading"), progress);
    }
}

QCoro::Task<> ChatFileSender::sendVoiceMessage(QString path, qint64 durationMs)
{
    const ChatDetailServices& services = m_room.services;
    const std::optional<qint64> uid = services.auth.uid();
    const std::optional<QString> password = services.auth.password();
    if (!uid || !password) co_return;
    const std::optional<ChatMessage> reply = m_room.replyingTo();
    const qint64 quote = reply && reply->mid ? *reply->mid : -1;
    // Only a recording of this program is read, never a path from elsewhere.
    if (!isOwnVoiceRecording(path)) co_return;
    const QFileInfo info(path);
    // Lower case makes a file ending in .WAV match the test for wav below. That test matters only
    // when the database knows no specific type: wav then becomes audio/wav and everything else
    // audio/mp4.
    QString extension = info.suffix().toLower();
    if (extension.isEmpty()) extension = QStringLiteral("m4a");
    const QString name = QStringLiteral("voice_%1.%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(extension);
    QString mimeType = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension).name();
    if (mimeType.isEmpty() || mimeType == u"application/octet-stream")
        mimeType = extension == u"wav" ? QStringLiteral("audio/wav") : QStringLiteral("audio/mp4");

    QPointer<ChatFileSender> self(this);
    // The size is checked before the file is read.
    const std::optional<qint64> limit = co_await services.api.files().getMaxFileSize();
    if (!self) co_return;
    if (limit && info.size() > *limit) {
        OrvaneSnackbarService::instance().show(fileTooLargeText(*limit));
        co_return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) co_return;
    // The extra byte shows a file that outgrew the limit after the check above: with a limit of
    // 1000, up to 1001 bytes are read, and getting all 1001 ends the send. Without a limit the
    // current size bounds the read.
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
    const QString roomId = m_room.roomId;
    FileService& fileService = services.files;
    TaskManager& tasks = services.tasks;
    // The message and its entry in m_voiceFiles are both in place before the upload first
    // suspends, so settleVoiceFiles can match them whenever the status changes.
    addOwnMessage(message);
    // Until its send is confirmed; the chat data's change notice settles it.
    m_voiceFiles.insert(clientMid, path);
    watchUploadProgress();

    try {
        FileUploadOptions options;
        options.uid = uid;
        options.password = password;
        options.clientMid = clientMid;
        options.roomId = roomId;
        options.resumeKey = path;
        // The upload uses the bytes already read, so the recording on disk is needed only for a
        // later resend.
        const std::optional<QString> hash = co_await fileService.uploadFile(bytes, name, tasks, options);
        if (!self) co_return;
        if (!hash) {
            m_sender.failMessage(clientMid, QStringLiteral("send.upload"));
            co_return;
        }
        co_await sendUploaded(clientMid, media, *hash, quote);
    } catch (const std::exception& e) {
        qCCritical(lcChatFiles) << "ChatDetail voice send failed" << e.what();
        if (!self) co_return;
        m_sender.failMessage(clientMid, QStringLiteral("send.network"));
        m_sender.showSendFailed();
    }
}

// Runs on each status update of the sender and returns at once when no recording is waiting.
void ChatFileSender::settleVoiceFiles()
{
    // A recording is deleted once the server has confirmed its message; until
    // then it stays for a resend.
    if (m_voiceFiles.isEmpty()) return;
    // Only this room's messages are searched. A recording whose message is not among them keeps
    // its entry and its file.
    for (const ChatMessage& message : m_room.services.data.history().getMessages(m_room.roomId)) {
        if (!message.clientMid || !m_voiceFiles.contains(*message.clientMid)) continue;
        // Pending and failed messages are passed over, which leaves their recording available to
        // reuploadFailedMedia.
        if (message.status != MessageStatus::sent && message.status != MessageStatus::delivered) continue;
        // take returns the path and drops the entry in one step, so the same file is not removed
        // again on the next update.
        QFile::remove(m_voiceFiles.take(*message.clientMid));
    }
}
