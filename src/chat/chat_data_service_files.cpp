// File messages that arrive with the bare hash of their file (older history,
// synchronised pages, a server copy that replaced the local one): their name,
// size and kind are asked once per file through the file-info address, and
// the rows, the conversation list's preview and a waiting banner are redrawn
// with them.
#include "chat/chat_data_service.h"

#include "api/ov_api_client.h"
#include "session/auth_state.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcChatData)

ChatMessage ChatDataService::withKnownFileDetails(const ChatMessage& message) const
{
    if (!lacksFileDetails(message)) return message;
    const auto known = m_fileDetails.known.constFind(*message.media->fileHash);
    if (known == m_fileDetails.known.constEnd()) return message;
    return withFileDetails(message, known.value()).value_or(message);
}

void ChatDataService::resolveFileDetails(const QList<ChatMessage>& messages)
{
    for (const ChatMessage& message : messages) {
        if (!lacksFileDetails(message)) continue;
        const QString hash = *message.media->fileHash;
        if (const auto known = m_fileDetails.known.constFind(hash); known != m_fileDetails.known.constEnd()) {
            // Known already, but this copy came without it (an older page).
            applyFileDetails(hash, known.value());
            continue;
        }
        if (m_fileDetails.asked.contains(hash)) continue;
        m_fileDetails.asked.insert(hash);
        fetchFileDetails(hash);
    }
}

QString ChatDataService::listedFilePreview(const QString& roomId, const QString& hash)
{
    ChatMessage placeholder;
    placeholder.type = MessageType::file;
    placeholder.text = QStringLiteral("[FILE]");
    MessageMedia media;
    media.path = hash;
    media.fileHash = hash;
    media.fileName = hash;
    placeholder.media = media;
    const ChatMessage known = withKnownFileDetails(placeholder);
    if (!lacksFileDetails(known)) return messagePreviewText(known);
    m_fileDetails.listedPreviews.insert(roomId, hash);
    resolveFileDetails({placeholder});
    // An answer at hand came at once, before this row is listed.
    const ChatMessage answered = withKnownFileDetails(placeholder);
    if (!lacksFileDetails(answered)) m_fileDetails.listedPreviews.remove(roomId);
    return messagePreviewText(answered);
}

QCoro::Task<> ChatDataService::fetchFileDetails(QString hash)
{
    const int generation = m_generation;
    const std::optional<qint64> uid = AuthState::instance().uid();
    const std::optional<FileAttachment> attachment = co_await OvApiClient::instance().files().getFileMetadata(hash);
    if (!isCurrent(generation, uid)) co_return;
    if (!attachment) {
        // Not asked again this session; banners waiting for it go out as they are.
        m_fileDetails.unanswered.insert(hash);
        for (auto it = m_fileDetails.listedPreviews.begin(); it != m_fileDetails.listedPreviews.end();)
            it = it.value() == hash ? m_fileDetails.listedPreviews.erase(it) : std::next(it);
        const QList<FileDetailsBook::WaitingBanner> waiting = m_fileDetails.waitingBanners.take(hash);
        for (const FileDetailsBook::WaitingBanner& banner : waiting)
            presentWaitingBanner(banner);
        co_return;
    }
    if (m_fileDetails.known.size() >= FileDetailsBook::kMaxKnown) m_fileDetails.known.clear();
    m_fileDetails.known.insert(hash, *attachment);
    applyFileDetails(hash, *attachment);
}

void ChatDataService::applyFileDetails(const QString& hash, const FileAttachment& attachment)
{
    const QSet<QString> rooms = m_cache.roomsByFileHash().value(hash);
    for (const QString& room : rooms) {
        const QList<ChatMessage>* list = m_cache.find(room);
        if (!list) continue;
        QList<ChatMessage> copy;
        QList<ChatMessage> changed;
        for (qsizetype i = 0; i < list->size(); ++i) {
            const ChatMessage& message = list->at(i);
            if (!lacksFileDetails(message) || *message.media->fileHash != hash) continue;
            const std::optional<ChatMessage> detailed = withFileDetails(message, attachment);
            if (!detailed) continue;
            if (changed.isEmpty()) copy = *list;
            copy[i] = *detailed;
            changed.append(*detailed);
        }
        if (changed.isEmpty()) continue;
        m_cache.updateRows(room, copy);
        appendMessages(room, changed);
        const qsizetype roomIndex = indexOfRoom(room);
        if (roomIndex >= 0) {
            const ChatRoom& entry = m_list.at(roomIndex);
            for (const ChatMessage& message : std::as_const(changed)) {
                if (!message.mid || entry.lastMessageMid != message.mid) continue;
                ChatRoom::Changes roomChanges;
                roomChanges.lastMessage = messagePreviewText(message);
                m_list.replace(roomIndex, entry.copyWith(roomChanges));
                break;
            }
        }
        markRoomChanged(room);
    }
    // Rows of the conversation list that named the file by its hash.
    for (auto it = m_fileDetails.listedPreviews.begin(); it != m_fileDetails.listedPreviews.end();) {
        if (it.value() != hash) {
            ++it;
            continue;
        }
        const qsizetype roomIndex = indexOfRoom(it.key());
        it = m_fileDetails.listedPreviews.erase(it);
        if (roomIndex < 0 || m_list.at(roomIndex).lastMessage != QLatin1String("[FILE]")) continue;
        ChatMessage placeholder;
        placeholder.type = MessageType::file;
        MessageMedia media;
        media.path = hash;
        media.fileHash = hash;
        placeholder.media = media;
        ChatRoom::Changes roomChanges;
        roomChanges.lastMessage = messagePreviewText(withFileDetails(placeholder, attachment).value_or(placeholder));
        m_list.replace(roomIndex, m_list.at(roomIndex).copyWith(roomChanges));
    }
    const QList<FileDetailsBook::WaitingBanner> waiting = m_fileDetails.waitingBanners.take(hash);
    for (const FileDetailsBook::WaitingBanner& banner : waiting)
        presentWaitingBanner(banner);
}

void ChatDataService::presentWaitingBanner(const FileDetailsBook::WaitingBanner& banner)
{
    ChatMessage message = banner.message;
    if (const QList<ChatMessage>* list = m_cache.find(banner.roomId)) {
        const qsizetype index = RoomMessageCache::indexOf(*list, message);
        if (index >= 0) message = list->at(index);
    }
    presentMessageBanner(banner.roomId, message);
}
