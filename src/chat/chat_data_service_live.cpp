// The live path of the conversation model: real-time events, messages that
// arrive on the socket, own messages before the server has them, and the
// acknowledgements that confirm them.
#include "chat/chat_data_service.h"

#include "base/seam_default.h"
#include "chat/message_sync_service.h"
#include "chat/notification_presenter.h"
#include "models/lenient_readers.h"
#include "models/notification_records.h"
#include "models/settings_service.h"
#include "session/auth_state.h"

#include <QLoggingCategory>
#include <QRegularExpression>

Q_DECLARE_LOGGING_CATEGORY(lcChatData)

namespace {

// A numeric member truncated to an integer; nothing for a missing or non-numeric value.
std::optional<qint64> numberAt(const OvJson& data, const char* key)
{
    const OvJson* value = LenientReaders::jsonField(data, key);
    if (!value) return std::nullopt;
    return LenientReaders::integerPartOf(*value);
}

std::optional<QString> textAt(const OvJson& data, const char* key)
{
    const OvJson* value = LenientReaders::jsonField(data, key);
    if (!value || !value->is_string()) return std::nullopt;
    return fromStd(value->get<std::string>());
}

} // namespace

void ChatDataService::handleWsEvent(const ChatWsEvent& event)
{
    const OvJson& data = event.data;
    try {
        if (event.type == QLatin1String("message.ack")) {
            const auto clientMid = textAt(data, "client_mid");
            if (!clientMid || clientMid->isEmpty()) return;
            const auto status = textAt(data, "status").value_or(QStringLiteral("sent"));
            auto error = textAt(data, "error");
            if (error && error->isEmpty()) error.reset();
            onMessageAck(*clientMid, error, numberAt(data, "room_seq"), numberAt(data, "mid"),
                         status == QLatin1String("failed") ? MessageStatus::failed : MessageStatus::sent);
        } else if (event.type == QLatin1String("MESSAGE.RECALLED")) {
            auto mid = numberAt(data, "mid");
            if (!mid) mid = numberAt(data, "recalled_mid");
            if (!mid) return;
            markMessageRecalled(*mid,
                                LenientReaders::notificationDateTime(LenientReaders::jsonField(data, "deleted_at")),
                                numberAt(data, "deleted_by"));
        } else if (event.type == QLatin1String("message.read")) {
            const auto uid = numberAt(data, "uid");
            const auto roomId = textAt(data, "room_id");
            const auto lastSeq = numberAt(data, "last_seq");
            const auto signedIn = AuthState::instance().uid();
            if (!uid || !signedIn || *uid != *signedIn || !roomId || roomId->isEmpty() || !lastSeq) return;
            if (!isValidRoomId(*roomId)) {
                qCWarning(lcChatData) << "ChatDataService: ignored a read position for a malformed room id";
                return;
            }
            applyRemoteReadReceipt(*roomId, *lastSeq);
        } else if (event.type == QLatin1String("message.read_receipt")) {
            const auto roomId = textAt(data, "room_id");
            const auto lastSeq = numberAt(data, "last_seq");
            if (!roomId || roomId->isEmpty() || !lastSeq) return;
            if (!isValidRoomId(*roomId)) {
                qCWarning(lcChatData) << "ChatDataService: ignored a read receipt for a malformed room id";
                return;
            }
            applyPeerReadReceipt(*roomId, *lastSeq);
        } else if (event.type == QLatin1String("PRIVACY.UPDATED")) {
            AuthState::instance().refreshProfile();
        } else if (event.type == QLatin1String("FILE.MEDIA_READY")) {
            const OvJson* items = LenientReaders::jsonField(data, "items");
            if (items && items->is_array()) applyMediaMetadataToMessages(*items);
        } else if (event.type == QLatin1String("PREFERENCES.UPDATED")) {
            if (textAt(data, "scope") == QStringLiteral("room")) m_preferences.applyRemoteRoomPreference(data);
        } else if (event.type == QLatin1String("MESSAGE.NEW")) {
            onLiveMessage(data);
        } else if (event.type == QLatin1String("NOTIFICATION.NEW")) {
            onNotification(data);
        }
    } catch (const std::exception& e) {
        qCWarning(lcChatData).noquote() << "ChatDataService: ignored malformed" << event.type << "event:" << e.what();
    }
}

void ChatDataService::onLiveMessage(const OvJson& data)
{
    const std::optional<qint64> uid = AuthState::instance().uid();
    if (!uid) return;
    const NotificationInfo info = NotificationInfo::fromServerMessageInfo(data);
    if (info.event == QLatin1String("message.recalled") || info.event == QLatin1String("message.recall")) {
        if (info.recalledMid) markMessageRecalled(*info.recalledMid, info.deletedAt, info.deletedBy);
        return;
    }
    if (info.event != QLatin1String("message.plain") && info.event != QLatin1String("message.file")) return;
    const std::optional<qint64> sender = info.senderUid();
    if (!sender) return;
    // The echo of an own private message; its acknowledgement confirms it instead.
    if (*sender == *uid && !info.groupId && !info.roomId) return;

    QString roomId;
    if (info.roomId && !info.roomId->isEmpty()) {
        roomId = *info.roomId;
    } else if (info.groupId) {
        roomId = QStringLiteral("G") + QString::number(*info.groupId);
    } else {
        roomId = roomIdFromUid(*sender);
    }
    // The room id becomes a cache key, a stored room and a route ("/chat/<room>").
    if (!isValidRoomId(roomId)) {
        qCWarning(lcChatData) << "ChatDataService: ignored a live message for a malformed room id";
        return;
    }
    const ChatMessage message =
        ChatMessage::fromServerMessage(data, uid, senderAvatarFor(*sender), senderNameFor(*sender));
    MessageSyncService::instance().observeMessage(roomId, message);
    addToCache(roomId, message);
}

void ChatDataService::addToCache(const QString& roomId, const ChatMessage& arrived)
{
    const ChatMessage message = withKnownFileDetails(arrived);
    const QList<ChatMessage>* cached = m_cache.find(roomId);
    const qsizetype index = cached ? RoomMessageCache::indexOf(*cached, message) : -1;
    if (index >= 0) {
        const std::optional<ChatMessage> adopted = adoptedServerCopy(cached->at(index), message);
        if (!adopted) {
            resolveFileDetails({cached->at(index)});
            return;
        }
        const ChatMessage merged = *adopted;
        m_cache.replace(roomId, index, merged);
        touchCacheRoom(roomId);
        evictCacheIfNeeded();
        m_cache.index(roomId, {merged});
        saveMessage(roomId, merged);
        markRoomChanged(roomId);
        resolveFileDetails({merged});
        return;
    }

    m_cache.insertTrimmed(roomId, message);
    touchCacheRoom(roomId);
    evictCacheIfNeeded();
    m_cache.index(roomId, {message});
    saveMessage(roomId, message);

    if (!message.isMe && !message.senderAvatar && message.senderUid)
        fetchProfileForRoom(roomIdFromUid(*message.senderUid), roomId);

    const bool alerts = messageAlerts(roomId, message);
    const qsizetype roomIndex = indexOfRoom(roomId);
    if (roomIndex < 0) {
        addNewRoom(roomId, message, alerts ? 1 : 0);
    } else {
        const ChatRoom& room = m_list.at(roomIndex);
        ChatRoom::Changes changes;
        changes.lastMessage = messagePreviewText(message);
        changes.lastMessageTime = message.timestamp;
        changes.lastMessageMid = message.mid;
        if (alerts) changes.unreadCount = room.unreadCount + 1;
        ChatRoom next = room.copyWith(changes);
        // copyWith cannot clear: a message without a mid leaves no stale mid behind.
        if (!message.mid) next.lastMessageMid.reset();
        m_list.replace(roomIndex, next);
    }

    markRoomChanged(roomId);
    ensureGroupInfoForRoom(roomId);
    sortRooms();

    const bool banner = alerts && shouldSendNotification(roomId);
    // A file known only by its hash is announced once its name and kind are known.
    const bool bannerWaits = banner && lacksFileDetails(message) &&
                             !m_fileDetails.known.contains(*message.media->fileHash) &&
                             !m_fileDetails.unanswered.contains(*message.media->fileHash);
    if (bannerWaits) m_fileDetails.waitingBanners[*message.media->fileHash].append({roomId, message});
    resolveFileDetails({message});
    if (banner && !bannerWaits) presentMessageBanner(roomId, message);
}

void ChatDataService::presentMessageBanner(const QString& roomId, const ChatMessage& message)
{
    {
        const qsizetype listed = indexOfRoom(roomId);
        if (!m_presenter) reportSeamDefault("NotificationPresenter", "present");
        if (listed >= 0 && m_presenter) {
            const ChatRoom& room = m_list.at(listed);
            AppNotification notification;
            notification.id = roomId + QLatin1Char(':') + message.id;
            notification.title = room.name;
            notification.body = messagePreviewText(message);
            notification.avatarUrl = message.senderAvatar ? message.senderAvatar : room.avatar;
            notification.route = QStringLiteral("/chat/") + roomId;
            notification.event =
                isGroupRoom(roomId) ? QStringLiteral("message.group") : QStringLiteral("message.private");
            notification.groupKey = roomId;
            notification.roomId = roomId;
            m_presenter->present(notification);
        }
    }
}

bool ChatDataService::messageAlerts(const QString& roomId, const ChatMessage& message) const
{
    if (message.isMe) return false;
    if (message.shouldAlert) return *message.shouldAlert;
    const auto uid = AuthState::instance().uid();
    if (!uid) return false;
    const auto& profile = AuthState::instance().profile();
    return shouldNotifyMessage(*uid, profile ? profile->username : QString(), message.text,
                               m_preferences.roomNotifyLevel(roomId));
}

bool ChatDataService::shouldSendNotification(const QString& roomId) const
{
    const QString key = isGroupRoom(roomId) ? QStringLiteral("groupChat") : QStringLiteral("privateChat");
    return SettingsService::instance().getValue<bool>(key, true);
}

bool ChatDataService::shouldNotifyMessage(qint64 uid, const QString& username, const QString& text, int level)
{
    if (level == 2) return false;
    if (level == 0) return true;
    return containsMention(text, username) || containsMention(text, QString::number(uid));
}

bool ChatDataService::containsMention(const QString& text, const QString& name)
{
    if (name.isEmpty()) return false;
    const QRegularExpression pattern(
        QStringLiteral("(^|\\s)@") + QRegularExpression::escape(name) +
            QStringLiteral("(?=\\s|$|[.,!?\\x{FF0C}\\x{3002}\\x{FF01}\\x{FF1F}:\\x{FF1A};\\x{FF1B}])"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(text).hasMatch();
}

void ChatDataService::addSentMessage(const QString& roomId, const ChatMessage& message)
{
    if (message.clientMid && !message.clientMid->isEmpty())
        m_cache.pendingAckRooms().insert(*message.clientMid, roomId);

    const QList<ChatMessage>* cached = m_cache.find(roomId);
    if (!cached || !RoomMessageCache::contains(*cached, message)) {
        m_cache.insert(roomId, message);
        touchCacheRoom(roomId);
        evictCacheIfNeeded();
        m_cache.index(roomId, {message});
        saveMessage(roomId, message);
        markRoomChanged(roomId);
    }

    const qsizetype roomIndex = indexOfRoom(roomId);
    if (roomIndex < 0) {
        addNewRoom(roomId, message, 0);
        const bool hasContact = m_list.hasContact(roomId);
        if (!isGroupRoom(roomId) && !hasContact) {
            const auto profile = m_users.get(roomId);
            m_list.appendContact(
                Contact{roomId, m_preferences.displayNameForRoom(roomId, profile ? profile->username : QString()),
                        profile ? profile->avatar() : std::nullopt});
        }
    } else {
        ChatRoom::Changes changes;
        changes.lastMessage = message.text;
        changes.lastMessageTime = message.timestamp;
        m_list.replace(roomIndex, m_list.at(roomIndex).copyWith(changes));
    }
    ensureGroupInfoForRoom(roomId);
    sortRooms();
}

void ChatDataService::onMessageAck(const QString& clientMid, const std::optional<QString>& error,
                                   std::optional<qint64> roomSeq, std::optional<qint64> mid, MessageStatus status)
{
    QStringList searchRooms;
    const auto pending = m_cache.pendingAckRooms().constFind(clientMid);
    if (pending != m_cache.pendingAckRooms().constEnd() && m_cache.holds(pending.value())) {
        searchRooms << pending.value();
    } else {
        for (const QString& room : m_cache.order()) {
            if (m_cache.holds(room)) searchRooms << room;
        }
    }

    QString roomId;
    qsizetype index = -1;
    for (const QString& room : std::as_const(searchRooms)) {
        const QList<ChatMessage>& list = *m_cache.find(room);
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (list.at(i).isMe && list.at(i).clientMid == clientMid) {
                index = i;
                break;
            }
        }
        if (index >= 0) {
            roomId = room;
            break;
        }
    }
    if (index < 0) {
        m_cache.pendingAckRooms().remove(clientMid);
        return;
    }

    const ChatMessage old = m_cache.find(roomId)->at(index);
    ChatMessage::Changes changes;
    if (mid) {
        changes.id = QString::number(*mid);
        changes.mid = mid;
    }
    if (roomSeq) changes.roomSeq = roomSeq;
    changes.status = status;
    if (error) {
        changes.ackError = error;
    } else {
        changes.clearAckError = true;
    }
    const ChatMessage acked = old.copyWith(changes);
    if (!roomSeq || roomSeq == old.roomSeq) {
        m_cache.setAt(roomId, index, acked);
    } else {
        m_cache.replace(roomId, index, acked);
    }
    m_cache.pendingAckRooms().remove(clientMid);
    m_cache.index(roomId, {acked});
    saveMessage(roomId, acked);
    // The room's sequence now includes this message, as for a message that arrived.
    if (status == MessageStatus::sent) MessageSyncService::instance().observeMessage(roomId, acked);

    const QList<ChatMessage>& list = *m_cache.find(roomId);
    if (mid && !list.isEmpty() && list.last().isMe && list.last().clientMid == clientMid) {
        const qsizetype at = indexOfRoom(roomId);
        if (at >= 0) {
            ChatRoom::Changes roomChanges;
            roomChanges.lastMessageMid = mid;
            m_list.replace(at, m_list.at(at).copyWith(roomChanges));
        }
    }
    if (status == MessageStatus::failed && error) Q_EMIT ackError(ChatAckError{clientMid, *error});
    markRoomChanged(roomId);
}

void ChatDataService::onNotification(const OvJson& data)
{
    const NotificationInfo info = NotificationInfo::fromServerJson(data);
    const QString& event = info.event;
    if (event == QLatin1String("friend.accepted")) {
        if (const auto sender = info.senderUid()) addFriendToContacts(*sender);
        return;
    }
    static const QStringList removing{QStringLiteral("group.left"), QStringLiteral("group.member.removed"),
                                      QStringLiteral("group.deleted")};
    static const QStringList reloading{QStringLiteral("friend.request"), QStringLiteral("group.invited"),
                                       QStringLiteral("group.join.approved")};
    if (removing.contains(event) || reloading.contains(event)) {
        if (const auto gid = info.groupEventGid()) {
            if (removing.contains(event)) {
                removeRoom(QStringLiteral("G") + QString::number(*gid));
            } else {
                ensureGroupInfo(*gid);
            }
        }
        loadContactsAndRooms();
        return;
    }
    if (event == QLatin1String("messages.pinned") || event == QLatin1String("messages.unpinned")) {
        noteEntities(EntityChangeFlag::pins);
    }
}
