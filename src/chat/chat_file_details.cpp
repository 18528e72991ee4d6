/*
 * Fills in the details of files that messages name only by hash, and updates what already shows
 * them. resolveFileDetails serves a hash from the known details or starts one request for it; the
 * answer goes through applyFileDetails to the cached messages, the store, the room previews and
 * the held banners. The shared state is m_book, which records what is known, asked and unanswered
 * and who is waiting, so a caller can register before the answer comes. If no details arrive, the
 * waiting entries are released without them.
 */
#include "chat/chat_file_details.h"

#include "chat/chat_alerts.h"
#include "chat/chat_model_parts.h"

#include "api/ov_api_client.h"
#include "session/auth_state.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcChatData)

ChatMessage ChatFileDetails::withKnownFileDetails(const ChatMessage& message) const
{
    // Later code dereferences media and fileHash directly, so it relies on lacksFileDetails being
    // true only for messages that have both. If the known details add nothing, the message comes
    // back unchanged.
    if (!lacksFileDetails(message)) return message;
    const auto known = m_book.known.constFind(*message.media->fileHash);
    if (known == m_book.known.constEnd()) return message;
    return withFileDetails(message, known.value()).value_or(message);
}

void ChatFileDetails::resolveFileDetails(const QList<ChatMessage>& messages)
{
    for (const ChatMessage& message : messages) {
        if (!lacksFileDetails(message)) continue;
        const QString hash = *message.media->fileHash;
        if (const auto known = m_book.known.constFind(hash); known != m_book.known.constEnd()) {
            // Known already, but this copy came without it (an older page).
            applyFileDetails(hash, known.value());
            continue;
        }
        if (m_book.asked.contains(hash)) continue;
        // Marked before the request starts, so several messages with the same file in one list
        // lead to a single request.
        m_book.asked.insert(hash);
        fetchFileDetails(hash);
    }
}

// Gives the preview text for a listed room whose last message is a file known only by hash. A
// placeholder message stands in for the real one, so the ordinary preview rules apply.
QString ChatFileDetails::listedFilePreview(const QString& roomId, const QString& hash)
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
    // Registered before the request, so that an answer arriving during the call already finds the
    // room. If the details are there afterwards, the entry is removed again, since the returned
    // text needs no later correction.
    m_book.listedPreviews.insert(roomId, hash);
    resolveFileDetails({placeholder});
    // An answer at hand came at once, before this row is listed.
    const ChatMessage answered = withKnownFileDetails(placeholder);
    if (!lacksFileDetails(answered)) m_book.listedPreviews.remove(roomId);
    return messagePreviewText(answered);
}

QCoro::Task<> ChatFileDetails::fetchFileDetails(QString hash)
{
    const int generation = m_parts.generation;
    const std::optional<qint64> uid = AuthState::instance().uid();
    const std::optional<FileAttachment> attachment = co_await OvApiClient::instance().files().getFileMetadata(hash);
    // The wait may outlast the session. An answer for an earlier generation or user is dropped
    // before it touches m_book or the cache.
    if (!m_parts.isCurrent(generation, uid)) co_return;
    if (!attachment) {
        // Not asked again this session; banners waiting for it go out as they are.
        m_book.unanswered.insert(hash);
        for (auto it = m_book.listedPreviews.begin(); it != m_book.listedPreviews.end();)
            it = it.value() == hash ? m_book.listedPreviews.erase(it) : std::next(it);
        const QList<FileDetailsBook::WaitingBanner> waiting = m_book.waitingBanners.take(hash);
        for (const FileDetailsBook::WaitingBanner& banner : waiting)
            presentWaitingBanner(banner);
        co_return;
    }
    // At the limit the table is emptied as a whole rather than by age, which makes room for this
    // entry.
    if (m_book.known.size() >= FileDetailsBook::kMaxKnown) m_book.known.clear();
    m_book.known.insert(hash, *attachment);
    applyFileDetails(hash, *attachment);
}

void ChatFileDetails::applyFileDetails(const QString& hash, const FileAttachment& attachment)
{
    // A copy of the set, so changes to the index made by updateRows do not disturb the loop.
    const QSet<QString> rooms = m_parts.cache.roomsByFileHash().value(hash);
    for (const QString& room : rooms) {
        const QList<ChatMessage>* list = m_parts.cache.find(room);
        if (!list) continue;
        QList<ChatMessage> copy;
        QList<ChatMessage> changed;
        for (qsizetype i = 0; i < list->size(); ++i) {
            const ChatMessage& message = list->at(i);
            // The room holds messages with other files too, and some that already have their
            // details; both are passed over.
            if (!lacksFileDetails(message) || *message.media->fileHash != hash) continue;
            const std::optional<ChatMessage> detailed = withFileDetails(message, attachment);
            if (!detailed) continue;
            if (changed.isEmpty()) copy = *list;
            copy[i] = *detailed;
            changed.append(*detailed);
        }
        if (changed.isEmpty()) continue;
        m_parts.cache.updateRows(room, copy);
        m_parts.appendMessages(room, changed);
        const qsizetype roomIndex = m_parts.list.indexOf(room);
        if (roomIndex >= 0) {
            const ChatRoom& entry = m_parts.list.at(roomIndex);
            for (const ChatMessage& message : std::as_const(changed)) {
                if (!message.mid || entry.lastMessageMid != message.mid) continue;
                ChatRoom::Changes roomChanges;
                roomChanges.lastMessage = messagePreviewText(message);
                // entry refers into the list, so the loop ends right after the row is replaced and
                // does not read it again.
                m_parts.list.replace(roomIndex, entry.copyWith(roomChanges));
                break;
            }
        }
        m_parts.markRoomChanged(room);
    }
    // Rows of the conversation list that named the file by its hash.
    for (auto it = m_book.listedPreviews.begin(); it != m_book.listedPreviews.end();) {
        if (it.value() != hash) {
            ++it;
            continue;
        }
        const qsizetype roomIndex = m_parts.list.indexOf(it.key());
        it = m_book.listedPreviews.erase(it);
        // The row is rewritten only while it still shows the bare placeholder. If a newer message
        // has changed the preview in the meantime, that text stays.
        if (roomIndex < 0 || m_parts.list.at(roomIndex).lastMessage != QLatin1String("[FILE]")) continue;
        ChatMessage placeholder;
        placeholder.type = MessageType::file;
        MessageMedia media;
        media.path = hash;
        media.fileHash = hash;
        placeholder.media = media;
        ChatRoom::Changes roomChanges;
        roomChanges.lastMessage = messagePreviewText(withFileDetails(placeholder, attachment).value_or(placeholder));
        m_parts.list.replace(roomIndex, m_parts.list.at(roomIndex).copyWith(roomChanges));
    }
    // Banners go last, when the cached messages already carry the details that
    // presentWaitingBanner looks up. take removes the list first, so each banner is released once.
    const QList<FileDetailsBook::WaitingBanner> waiting = m_book.waitingBanners.take(hash);
    for (const FileDetailsBook::WaitingBanner& banner : waiting)
        presentWaitingBanner(banner);
}

// Prefers the cached copy, which may have gained the file details since the banner was held. If
// the message is no longer cached, the held copy is shown.
void ChatFileDetails::presentWaitingBanner(const FileDetailsBook::WaitingBanner& banner)
{
    ChatMessage message = banner.message;
    if (const QList<ChatMessage>* list = m_parts.cache.find(banner.roomId)) {
        const qsizetype index = RoomMessageCache::indexOf(*list, message);
        if (index >= 0) message = list->at(index);
    }
    m_parts.alerts->presentMessageBanner(banner.roomId, message);
}

// True means that the banner is kept here and the caller should not show it now. No request is
// started: the banner is released when the answer for its hash arrives or fails. Hashes already
// known or unanswered are not held, as nothing more would release them.
bool ChatFileDetails::holdBannerUntilKnown(const QString& roomId, const ChatMessage& message)
{
    if (!lacksFileDetails(message)) return false;
    const QString& hash = *message.media->fileHash;
    if (m_book.known.contains(hash) || m_book.unanswered.contains(hash)) return false;
    m_book.waitingBanners[hash].append({roomId, message});
    return true;
}
