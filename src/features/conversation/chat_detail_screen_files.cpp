// Sending files from the conversation view: local files, pasted data, drops and
// files already on the server, each shown at once as a pending message, then
// uploaded as a tracked transfer and sent by the hash the server returns;
// failed uploads are uploaded again; own upload progress goes to the peer.

#include "features/conversation/chat_detail_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "chat/chat_data_service.h"
#include "chat/chat_ws_service.h"
#include "features/conversation/conversation_keys.h"
#include "models/file_message_details.h"
#include "session/auth_state.h"
#include "storage/clipboard_attachment_service.h"
#include "storage/file_service.h"
#include "storage/image_compression_service.h"
#include "storage/task_manager.h"
#include "ui/orvane_snackbar_service.h"

#include <QClipboard>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <cmath>

// Turns picked, pasted, dropped and server-side files into chat messages. Paste and drop decide
// what counts as a file and start one send per file. A send puts a pending message into the chat
// data, uploads the content if the server lacks it, and dispatches the returned hash over the web
// socket or, when that does not take it, through postMessage. The client message id made at the
// start ties these steps together. Coroutines may outlive the screen, so after a suspension they
// test a QPointer before touching members. Upload progress comes from the task manager's change
// signal and goes out as typing notices.
Q_LOGGING_CATEGORY(lcChatDetailFiles, "ChatDetailScreen")

using namespace ConversationAttachments;

namespace {

// The first bytes of a file, enough to recognise an image by its signature.
QByteArray fileHead(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened yields an empty head rather than an error, so the type choice
    // in sendDroppedFiles then has only the file name to go by.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.read(4096);
}

// Looks at the extension alone and never opens the file, so it also works for pasted data whose
// name matches nothing on disk.
std::optional<QString> mimeTypeByName(const QString& name)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    // Qt answers an unknown extension with its default type. That says nothing about the content,
    // so it is reported as "no type" instead of being stored.
    if (!type.isValid() || type.isDefault()) return std::nullopt;
    return type.name();
}

} // namespace

// Builds the message shown before the server knows about it. The server id stays unset, so the
// later steps find the message by its client id, and canDeleteLocally can recognise it as not yet
// sent.
ChatMessage ChatDetailScreen::pendingMediaMessage(const QString& clientMid, qint64 uid, MessageType type,
                                                  const QString& text, const MessageMedia& media,
                                                  const std::optional<ChatMessage>& reply)
{
    ChatMessage message;
    // The client id doubles as the message id, because no server id exists at this point.
    message.id = clientMid;
    message.clientMid = clientMid;
    message.senderUid = uid;
    message.status = MessageStatus::pending;
    message.text = text;
    message.timestamp = QDateTime::currentDateTimeUtc();
    message.isMe = true;
    message.type = type;
    message.contentType = QStringLiteral("plain");
    message.media = media;
    if (reply) {
        // A reply to a message without a server id gets the preview but no quoted id, since there
        // is nothing the server could resolve.
        if (reply->mid) message.quoteMid = reply->mid;
        QuotedMessagePreview quote = quoteOf(*reply);
        quote.isDeleted = false;
        message.quotePreview = quote;
    }
    return message;
}

// Sends one file from disk or from memory. Everything that can refuse the file (credentials,
// readability, size limit) runs before the pending message is added, so a refused file leaves no
// trace in the list. Once the message is added, upload failures and caught exceptions are reported
// on it through failMessage.
QCoro::Task<> ChatDetailScreen::sendMediaMessage(PickedFile file, MessageType type)
{
    AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    if (!uid || !password) co_return;
    // The reply target is taken before the first suspension, so the quote is the one that was set
    // when the send began. A quote of -1 means there is none.
    const std::optional<ChatMessage> reply = replyingTo();
    const qint64 quote = reply && reply->mid ? *reply->mid : -1;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);

    // Bytes in the picked file mean pasted data; without them the path must name a regular file.
    const bool local = !file.bytes;
    QString path;
    QString name;
    qint64 size = 0;
    if (local) {
        const QFileInfo info(file.path);
        if (!info.isFile()) {
            OrvaneSnackbarService::instance().show(l10n.convFileUnreadable());
            co_return;
        }
        path = info.absoluteFilePath();
        name = info.fileName();
        size = info.size();
    } else {
        name = file.name.isEmpty() ? QStringLiteral("file") : file.name;
        // Pasted data has no real path, so a label is made up, such as
        // clipboard_1700000000000_file for an unnamed item. It also serves as the resume key
        // below, where the time keeps two pastes of the same name apart unless they fall in the
        // same millisecond.
        path = QStringLiteral("clipboard_%1_%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(name);
        size = file.bytes->size();
    }

    // The size is checked before anything is read.
    QPointer<ChatDetailScreen> self(this);
    const std::optional<qint64> limit = co_await OvApiClient::instance().files().getMaxFileSize();
    if (!self) co_return;
    // When no limit is known the check is skipped and the upload goes ahead. A file of exactly the
    // limit passes.
    if (limit && size > *limit) {
        OrvaneSnackbarService::instance().show(fileTooLargeText(*limit));
        co_return;
    }

    // Pictures are read (at most their size) for the preview and the compression;
    // other files stay on disk and are read block by block while they upload.
    std::optional<QByteArray> bytes = file.bytes;
    // A picture above kMaxBytes is not loaded. It keeps its image type but is uploaded from disk
    // like any other file, without preview bytes or compression.
    if (local && type == MessageType::image && size <= ImageCompressionService::kMaxBytes) {
        QFile source(path);
        QByteArray read;
        // Asking for one byte more than the recorded size exposes a file that grew in the
        // meantime: for a size of 1000, a grown file gives 1001 bytes and a shrunken one fewer.
        // Either differs from 1000 and is refused, as is a file that cannot be opened.
        if (source.open(QIODevice::ReadOnly)) read = source.read(size + 1);
        if (read.size() != size) {
            OrvaneSnackbarService::instance().show(l10n.convFileUnreadable());
            co_return;
        }
        bytes = read;
    }
    // Recorded so that a failed upload can be repeated: reuploadFailedMedia reads a path again
    // only if mayReadForResend agrees.
    if (local) rememberPickedFile(path);

    const QString clientMid = ConversationKeys::makeClientMid();
    MessageMedia media;
    media.path = path;
    media.fileName = name;
    media.fileSize = size;
    media.bytes = bytes;
    const ChatMessage message = pendingMediaMessage(clientMid, *uid, type, fileKindText(type, name), media, reply);
    // Kept as a local copy because the upload options further down are filled in after the message
    // has been handed out and must name the same room.
    const QString roomId = m_roomId;
    // Connected before the upload starts, so its first task changes already reach
    // forwardUploadProgress.
    watchUploadProgress();
    // The reply is cleared only now that the message carries the quote. An earlier return leaves
    // the reply in place for another try.
    clearReplyAction();
    ChatDataService::instance().addSentMessage(roomId, message);
    ChatDataService::instance().deliverNow();
    scrollToBottom(true);

    try {
        FileUploadOptions options;
        options.uid = uid;
        options.password = password;
        options.clientMid = clientMid;
        options.roomId = roomId;
        options.resumeKey = path;
        // Name and size are tracked separately from the originals because compression may change
        // both, and the message must end up describing what was really uploaded.
        QString uploadName = name;
        qint64 uploadSize = size;
        std::optional<QString> hash;
        // Bytes in memory go up as one block of data, covering pasted items and loaded pictures;
        // everything else is streamed from the path.
        if (bytes) {
            QByteArray upload = *bytes;
            if (type == MessageType::image) {
                const std::optional<PreparedImageUpload> prepared =
                    co_await ImageCompressionService::instance().prepareForUpload(*bytes, name);
                // Without a prepared version the original bytes are uploaded under the original
                // name.
                if (prepared) {
                    upload = prepared->bytes;
                    uploadName = prepared->fileName;
                }
            }
            uploadSize = upload.size();
            hash = co_await FileService::instance().uploadFile(upload, uploadName, TaskManager::instance(), options);
        } else {
            hash = co_await FileService::instance().uploadLocalFile(path, size, name, TaskManager::instance(), options);
        }
        if (!self) co_return;
        // An upload that ends without a hash and one that throws are marked with different failure
        // keys, send.upload here and send.network in the handler below.
        if (!hash) {
            failMessage(clientMid, QStringLiteral("send.upload"));
            co_return;
        }
        // Starts from the pending media so that the preview bytes stay with the message, then
        // replaces only what the upload changed. The type is derived from the final name, since
        // preparation may have altered it.
        MessageMedia uploaded = media;
        uploaded.fileName = uploadName;
        uploaded.fileSize = uploadSize;
        uploaded.mimeType = mimeTypeByName(uploadName);
        co_await sendUploaded(clientMid, uploaded, *hash, quote);
    } catch (const std::exception& e) {
        qCCritical(lcChatDetailFiles) << "ChatDetail file send failed" << e.what();
        if (!self) co_return;
        failMessage(clientMid, QStringLiteral("send.network"));
        showSendFailedSnackBar();
    }
}

// Sends a file the server already stores, so there is no upload: the hash from the file's record
// is dispatched directly. Without a hash nothing can be sent and the call ends before a message
// appears. The hash also stands in for a missing file name.
QCoro::Task<> ChatDetailScreen::sendServerFile(OvJson info, MessageType type)
{
    const std::optional<qint64> uid = AuthState::instance().uid();
    if (!uid) co_return;
    const QString hash = jsonString(info, "hash").value_or(QString());
    if (hash.isEmpty()) co_return;
    const QString name = jsonString(info, "file_name").value_or(hash);
    qint64 size = 0;
    // The size may arrive as an integer or as a fraction: 2048 is taken as it is, 2047.6 is
    // rounded to 2048. If it is absent or not a number, the size stays 0.
    if (const auto it = info.find("size"); it != info.end() && it->is_number())
        size = it->is_number_integer() ? it->get<qint64>() : std::llround(it->get<double>());
    std::optional<QString> mime = jsonString(info, "mime_type");
    // The generic binary type carries no information, so it is dropped and treated the same as a
    // missing type.
    if (mime == u"application/octet-stream") mime.reset();
    const QString downloadUrl = jsonString(info, "download_url").value_or(QString());
    const std::optional<ChatMessage> reply = replyingTo();
    const qint64 quote = reply && reply->mid ? *reply->mid : -1;

    const QString clientMid = ConversationKeys::makeClientMid();
    QPointer<ChatDetailScreen> self(this);
    // The base address is needed before the message is built, because its media path is a server
    // address from the start and not a local file.
    const QString base = co_await OvApiClient::instance().transport().getBaseUrl();
    if (!self) co_return;
    MessageMedia media;
    media.path = serverFileAddress(downloadUrl, base, hash);
    media.fileName = name;
    media.fileSize = size;
    media.mimeType = mime;
    media.fileHash = hash;
    const ChatMessage message = pendingMediaMessage(clientMid, *uid, type, fileKindText(type, name), media, reply);
    clearReplyAction();
    ChatDataService::instance().addSentMessage(m_roomId, message);
    ChatDataService::instance().deliverNow();
    scrollToBottom(true);
    try {
        co_await dispatchFileSend(clientMid, hash, quote);
    } catch (const std::exception& e) {
        qCCritical(lcChatDetailFiles) << "ChatDetail server file send failed" << e.what();
        if (!self) co_return;
        failMessage(clientMid, QStringLiteral("send.network"));
        showSendFailedSnackBar();
    }
}

// Returns true when the clipboard held files and their sending was started, and false when the
// caller has to treat the paste as something else. The result says nothing about whether the
// uploads succeed.
bool ChatDetailScreen::pasteFiles()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data) return false;
    // Copied files on disk are sent as the files themselves (read block by block);
    // file data the clipboard carries goes through the clipboard reader.
    QList<QUrl> localFiles;
    if (data->hasUrls()) {
        for (const QUrl& url : data->urls()) {
            // Web links and folders also arrive as URLs; they are left out here, so a clipboard
            // holding only those falls through to the clipboard reader.
            if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) localFiles << url;
        }
    }
    if (!localFiles.isEmpty()) {
        sendDroppedFiles(localFiles);
        return true;
    }
    ClipboardAttachmentService& clipboard = ClipboardAttachmentService::instance();
    QPointer<ChatDetailScreen> self(this);
    // The connection lives only for the one read below. Left in place, it would add another
    // handler with every paste and show the size message several times.
    const QMetaObject::Connection refused =
        connect(&clipboard, &ClipboardAttachmentService::fileRefused, this, [](const QString&, qint64, qint64 limit) {
            OrvaneSnackbarService::instance().show(fileTooLargeText(limit));
        });
    const QList<ClipboardFileData> files = clipboard._readItem(*data);
    disconnect(refused);
    if (files.isEmpty()) return false;
    for (const ClipboardFileData& file : files) {
        PickedFile picked;
        picked.name = file.name;
        picked.bytes = file.bytes;
        // The returned task is not awaited: a QCoro task starts running when called and goes on
        // after its handle is gone, so the files upload independently of each other.
        sendMediaMessage(picked, messageTypeOfLocalFile(file.bytes.left(4096), file.name));
    }
    return true;
}

// Shared by paste and drop. Each URL is checked again because a drop passes its whole list, in
// which one usable file is enough for the drop to be accepted; the others are skipped silently.
void ChatDetailScreen::sendDroppedFiles(const QList<QUrl>& urls)
{
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        const QFileInfo info(path);
        if (!info.isFile()) continue;
        PickedFile picked;
        picked.path = info.absoluteFilePath();
        picked.name = info.fileName();
        sendMediaMessage(picked, messageTypeOfLocalFile(fileHead(path), info.fileName()));
    }
}

// Repeats the upload of a failed message under its existing client id, so the same list entry is
// updated instead of a second one being added. Bytes held in memory are preferred to the file on
// disk.
QCoro::Task<> ChatDetailScreen::reuploadFailedMedia(ChatMessage message, QString clientMid, qint64 forwarded,
                                                    qint64 quote)
{
    AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    if (!uid || !password || !message.media) co_return;
    const MessageMedia media = *message.media;
    const QString name = media.fileName.value_or(QStringLiteral("file"));
    FileUploadOptions options;
    options.uid = uid;
    options.password = password;
    options.clientMid = clientMid;
    options.roomId = m_roomId;
    // The media path was also the key of the first attempt, so the upload service sees the same
    // key again.
    options.resumeKey = media.path;

    QPointer<ChatDetailScreen> self(this);
    watchUploadProgress();
    std::optional<QString> hash;
    if (media.bytes && !media.bytes->isEmpty()) {
        hash = co_await FileService::instance().uploadFile(*media.bytes, name, TaskManager::instance(), options);
    } else if (mayReadForResend(media.path)) {
        // Only a file picked or recorded in this run is read again, never a
        // path a stored message names.
        const qint64 size = QFileInfo(media.path).size();
        const std::optional<qint64> limit = co_await OvApiClient::instance().files().getMaxFileSize();
        if (!self) co_return;
        // An empty or missing file, or one above the limit, leaves the hash unset and so ends in
        // the common failure branch below.
        if (size > 0 && !(limit && size > *limit))
            hash = co_await FileService::instance().uploadLocalFile(media.path, size, name, TaskManager::instance(),
                                                                    options);
    }
    if (!self) co_return;
    if (!hash) {
        failMessage(clientMid, QStringLiteral("send.upload"));
        showSendFailedSnackBar();
        co_return;
    }
    co_await sendUploaded(clientMid, media, *hash, quote, forwarded);
}

// Joins the first upload and the repeated one. The message gets its server address and hash before
// the dispatch, so even if sending fails it already refers to the uploaded file.
QCoro::Task<> ChatDetailScreen::sendUploaded(QString clientMid, MessageMedia media, QString hash, qint64 quote,
                                             qint64 forwarded)
{
    QPointer<ChatDetailScreen> self(this);
    const QString base = co_await OvApiClient::instance().transport().getBaseUrl();
    if (!self) co_return;
    media.path = base + QStringLiteral("/file/get_file/") + hash;
    media.fileHash = hash;
    updateMessageMedia(clientMid, media);
    co_await dispatchFileSend(clientMid, hash, quote, media.durationMs, forwarded);
}

// The list is a copy, so the changed entry takes effect only when the whole list is written back.
// If no message in the room has this client id, nothing is written.
void ChatDetailScreen::updateMessageMedia(const QString& clientMid, const MessageMedia& media)
{
    ChatDataService& data = ChatDataService::instance();
    QList<ChatMessage> list = data.getMessages(m_roomId);
    for (ChatMessage& message : list) {
        if (message.clientMid != clientMid) continue;
        message.media = media;
        data.setMessages(m_roomId, list);
        data.deliverNow();
        return;
    }
}

// Chooses the route for a file that is on the server. The web socket is tried first when it is
// authenticated; forwarded messages skip it because the socket calls take no forwarding argument.
QCoro::Task<> ChatDetailScreen::dispatchFileSend(QString clientMid, QString hash, qint64 quote,
                                                 std::optional<qint64> durationMs, qint64 forwarded)
{
    AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    if (!uid || !password) co_return;
    QPointer<ChatDetailScreen> self(this);
    if (m_wsAuthenticated && forwarded < 0) {
        const std::optional<qint64> target = ChatDataService::parseUid(m_roomId);
        QStringList hashes;
        hashes << hash;
        bool sent = false;
        // Room ids starting with G go to the group call, other ids to the single-user call. An id
        // without a number leaves sent false, so the message takes the posting route below.
        if (target && m_roomId.startsWith(u'G'))
            sent =
                co_await ChatWsService::instance().sendGroupFileMessage(*target, hashes, clientMid, durationMs, quote);
        else if (target)
            sent = co_await ChatWsService::instance().sendFileMessage(QString::number(*target), hashes, clientMid,
                                                                      durationMs, quote);
        if (!self) co_return;
        if (sent) {
            // Handing the message to the socket is not yet an acknowledgement. The timer gets
            // everything needed to send again, and posting right away as well would send the file
            // twice.
            armAckTimer(clientMid, hash, QStringLiteral("file"), forwarded, quote, hash, durationMs);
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
    co_await postMessage(hash, std::move(options));
}

void ChatDetailScreen::watchUploadProgress()
{
    // The stored connection makes repeated calls harmless: a second one would otherwise report
    // each change twice.
    if (!m_uploadProgressSub)
        m_uploadProgressSub =
            connect(&TaskManager::instance(), &TaskManager::changed, this, &ChatDetailScreen::forwardUploadProgress);
}

// Runs on every task change and tells the peer of the open room how far its uploads are. Uploads
// of other rooms and inactive tasks are ignored.
void ChatDetailScreen::forwardUploadProgress()
{
    if (m_roomId.isEmpty()) return;
    const auto uploadOfRoom = [this](const FileTask& task) {
        return task.type == FileTaskType::upload && task.roomId == m_roomId && TaskManager::isActive(task);
    };
    const QList<FileTask>& tasks = TaskManager::instance().tasks();
    if (std::none_of(tasks.cbegin(), tasks.cend(), uploadOfRoom)) {
        // The room's last upload has ended (its last block answered, failed or dropped):
        // the peer hears it at once, never held back by the once-a-second limit.
        if (m_uploadProgress.remove(m_roomId) > 0)
            ChatWsService::instance().sendTyping(m_roomId, false, QStringLiteral("uploading"));
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Task changes can come far more often than the peer needs them, so at least 1000 ms pass
    // between two rounds of reports.
    if (m_lastUploadProgressAt && now - *m_lastUploadProgressAt < 1000) return;
    for (const FileTask& task : tasks) {
        // A total of zero or less would make the division below meaningless.
        if (!uploadOfRoom(task) || task.totalBytes <= 0) continue;
        const double progress = std::clamp(double(task.bytesTransferred) / double(task.totalBytes), 0.0, 1.0);
        // Steps under one percentage point are dropped. After 512 of 2048 bytes (0.25), a value of
        // 0.255 is not sent, while 0.27 is.
        if (m_uploadProgress.contains(m_roomId) && std::abs(m_uploadProgress.value(m_roomId) - progress) < 0.01)
            continue;
        m_uploadProgress.insert(m_roomId, progress);
        m_lastUploadProgressAt = now;
        // Still running at 100 %: the server has not answered the last block yet.
        ChatWsService::instance().sendTyping(m_roomId, true, QStringLiteral("uploading"), progress);
    }
}

namespace {

// Must agree with the filter in sendDroppedFiles, or a drop could be accepted and then send
// nothing.
bool carriesLocalFiles(const QMimeData* data)
{
    if (!data || !data->hasUrls()) return false;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) return true;
    }
    return false;
}

} // namespace

void ChatDetailScreen::dragEnterEvent(QDragEnterEvent* event)
{
    if (isValidRoom() && carriesLocalFiles(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

// Qt asks again while the pointer moves, so the same test is repeated and the answer follows a
// change of room during the drag.
void ChatDetailScreen::dragMoveEvent(QDragMoveEvent* event)
{
    if (isValidRoom() && carriesLocalFiles(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ChatDetailScreen::dropEvent(QDropEvent* event)
{
    // Tested once more at the drop itself, since the room or the files may have changed since the
    // last move.
    if (!isValidRoom() || !carriesLocalFiles(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    sendDroppedFiles(event->mimeData()->urls());
}
