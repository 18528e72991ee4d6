/*
 * Turns each real-time event into changes of the shared model state. handleWsEvent picks a path by
 * event type: a new message goes through onLiveMessage, which works out its room, to addToCache,
 * and a notification goes to onNotification. A message of the user's own enters earlier through
 * addSentMessage, which records its clientMid so that onMessageAck can later find the row and
 * confirm it or mark it failed. These paths write the same cache, store and conversation list, and
 * mark the room changed for the next delivery.
 */
#include "chat/chat_live_intake.h"

#include "chat/chat_alerts.h"
#include "chat/chat_file_details.h"
#include "chat/chat_model_parts.h"
#include "chat/chat_profiles.h"
#include "chat/chat_read_state.h"
#include "chat/chat_room_ids.h"
#include "chat/chat_room_loader.h"
#include "chat/chat_synced_pages.h"

#include "chat/message_sync_service.h"
#include "models/lenient_readers.h"
#include "models/notification_records.h"
#include "models/settings_service.h"
#include "session/auth_state.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcChatData)

namespace {

// A numeric member truncated to an integer; nothing for a missing or non-numeric value.
std::optional<qint64> numberAt(const OvJson& data, const char* key)
{
    const OvJson* value = LenientReaders::jsonField(data, key);
    if (!value) return std::nullopt;
    return LenientReaders::integerPartOf(*value);
}

// A member of another type gives nothing, so a number sent where text is expected takes the same
// path as an absent key. An empty string is still returned; callers that need text test for it
// themselves.
std::optional<QString> textAt(const OvJson& data, const char* key)
{
    const OvJson* value = LenientReaders::jsonField(data, key);
    if (!value || !value->is_string()) return std::nullopt;
    return fromStd(value->get<std::string>());
}

} // namespace

void ChatLiveIntake::handleWsEvent(const ChatWsEvent& event)
{
    const OvJson& data = event.data;
    // One try covers both the reading and the handlers, so a member of an unexpected shape costs
    // only this event. What a handler changed before the throw stays changed.
    try {
        if (event.type == QLatin1String("message.ack")) {
            const auto clientMid = textAt(data, "client_mid");
            if (!clientMid || clientMid->isEmpty()) return;
            // A missing status counts as sent, and below only the exact text failed makes the
            // message a failed one.
            const auto status = textAt(data, "status").value_or(QStringLiteral("sent"));
            auto error = textAt(data, "error");
            // Empty error text is folded into no error, so that onMessageAck clears an earlier
            // ackError instead of storing a blank one.
            if (error && error->isEmpty()) error.reset();
            onMessageAck(*clientMid, error, numberAt(data, "room_seq"), numberAt(data, "mid"),
                         status == QLatin1String("failed") ? MessageStatus::failed : MessageStatus::sent);
        } else if (event.type == QLatin1String("MESSAGE.RECALLED")) {
            // recalled_mid is read only when mid is missing or not a number. With neither there is
            // no message to mark.
            auto mid = numberAt(data, "mid");
            if (!mid) mid = numberAt(data, "recalled_mid");
            if (!mid) return;
            m_parts.synced->markMessageRecalled(
                *mid, LenientReaders::notificationDateTime(LenientReaders::jsonField(data, "deleted_at")),
                numberAt(data, "deleted_by"));
        } else if (event.type == QLatin1String("message.read")) {
            const auto uid = numberAt(data, "uid");
            const auto roomId = textAt(data, "room_id");
            const auto lastSeq = numberAt(data, "last_seq");
            // This event moves the user's own read position, so it counts only when its uid is the
            // signed-in one. An event for another uid, or one that comes while nobody is signed
            // in, is dropped.
            const auto signedIn = AuthState::instance().uid();
            if (!uid || !signedIn || *uid != *signedIn || !roomId || roomId->isEmpty() || !lastSeq) return;
            if (!ChatRoomIds::isValidRoomId(*roomId)) {
                qCWarning(lcChatData) << "ChatDataService: ignored a read position for a malformed room id";
                return;
            }
            m_parts.readState->applyRemoteReadReceipt(*roomId, *lastSeq);
        } else if (event.type == QLatin1String("message.read_receipt")) {
            const auto roomId = textAt(data, "room_id");
            const auto lastSeq = numberAt(data, "last_seq");
            if (!roomId || roomId->isEmpty() || !lastSeq) return;
            if (!ChatRoomIds::isValidRoomId(*roomId)) {
                qCWarning(lcChatData) << "ChatDataService: ignored a read receipt for a malformed room id";
                return;
            }
            m_parts.readState->applyPeerReadReceipt(*roomId, *lastSeq);
        } else if (event.type == QLatin1String("PRIVACY.UPDATED")) {
            AuthState::instance().refreshProfile();
        } else if (event.type == QLatin1String("FILE.MEDIA_READY")) {
            const OvJson* items = LenientReaders::jsonField(data, "items");
            if (items && items->is_array()) m_parts.synced->applyMediaMetadataToMessages(*items);
        } else if (event.type == QLatin1String("PREFERENCES.UPDATED")) {
            // A missing scope compares unequal to the text and is skipped like a different scope.
            if (textAt(data, "scope") == QStringLiteral("room")) m_parts.preferences.applyRemoteRoomPreference(data);
        } else if (event.type == QLatin1String("MESSAGE.NEW")) {
            onLiveMessage(data);
        } else if (event.type == QLatin1String("NOTIFICATION.NEW")) {
            onNotification(data);
        }
    } catch (const std::exception& e) {
        qCWarning(lcChatData).noquote() << "ChatDataService: ignored malformed" << event.type << "event:" << e.what();
    }
}

// The checks run from cheap to specific: a signed-in user, then recalls, then the two accepted
// event kinds, then the sender and the room. Recalls come before the sender check because they
// need only the number of the recalled message.
void ChatLiveIntake::onLiveMessage(const OvJson& data)
{
    const std::optional<qint64> uid = AuthState::instance().uid();
    if (!uid) return;
    const NotificationInfo info = NotificationInfo::fromServerMessageInfo(data);
    // A recall can also arrive as a message. It marks the earlier message named by recalledMid and
    // adds no row of its own.
    if (info.event == QLatin1String("message.recalled") || info.event == QLatin1String("message.recall")) {
        if (info.recalledMid) m_parts.synced->markMessageRecalled(*info.recalledMid, info.deletedAt, info.deletedBy);
        return;
    }
    if (info.event != QLatin1String("message.plain") && info.event != QLatin1String("message.file")) return;
    const std::optional<qint64> sender = info.senderUid();
    if (!sender) return;
    // The echo of an own private message; its acknowledgement confirms it instead.
    if (*sender == *uid && !info.groupId && !info.roomId) return;

    QString roomId;
    // An explicit room id wins, then the group, then the sender. A message with groupId 7 and no
    // room id lands in G7; with neither, it belongs to the private conversation with its sender.
    if (info.roomId && !info.roomId->isEmpty()) {
        roomId = *info.roomId;
    } else if (info.groupId) {
        roomId = QStringLiteral("G") + QString::number(*info.groupId);
    } else {
        roomId = ChatRoomIds::roomIdFromUid(*sender);
    }
    // The room id becomes a cache key, a stored room and a route ("/chat/<room>").
    if (!ChatRoomIds::isValidRoomId(roomId)) {
        qCWarning(lcChatData) << "ChatDataService: ignored a live message for a malformed room id";
        return;
    }
    const ChatMessage message = ChatMessage::fromServerMessage(data, uid, m_parts.profiles->senderAvatarFor(*sender),
                                                               m_parts.profiles->senderNameFor(*sender));
    // The synchronisation is told even of a message that turns out to be cached already, since
    // addToCache finds that out only afterwards.
    if (m_parts.sync) m_parts.sync->observeMessage(roomId, message);
    addToCache(roomId, message);
}

// A message the cache already holds is merged into its row and returns early, so a second delivery
// raises neither the unread count nor a banner. Only a message new to the cache goes on to the
// conversation list and the alerts.
void ChatLiveIntake::addToCache(const QString& roomId, const ChatMessage& arrived)
{
    const ChatMessage message = m_parts.fileDetails->withKnownFileDetails(arrived);
    const QList<ChatMessage>* cached = m_parts.cache.find(roomId);
    // The index is -1 both when the room is not cached and when the message is not in it; either
    // way the message is treated as new.
    const qsizetype index = cached ? RoomMessageCache::indexOf(*cached, message) : -1;
    if (index >= 0) {
        const std::optional<ChatMessage> adopted = ChatModelParts::adoptedServerCopy(cached->at(index), message);
        // Nothing adopted means the arriving copy brought no new number, so the cache, the store
        // and the change mark are left alone. The row may still lack its file's details.
        if (!adopted) {
            m_parts.fileDetails->resolveFileDetails({cached->at(index)});
            return;
        }
        const ChatMessage merged = *adopted;
        m_parts.cache.replace(roomId, index, merged);
        m_parts.cache.touch(roomId);
        m_parts.evictCacheIfNeeded();
        m_parts.cache.index(roomId, {merged});
        m_parts.saveMessage(roomId, merged);
        m_parts.markRoomChanged(roomId);
        m_parts.fileDetails->resolveFileDetails({merged});
        return;
    }

    m_parts.cache.insertTrimmed(roomId, message);
    // The room is touched before the bound is applied, so it counts as recently used when rooms
    // are chosen for eviction.
    m_parts.cache.touch(roomId);
    m_parts.evictCacheIfNeeded();
    m_parts.cache.index(roomId, {message});
    m_parts.saveMessage(roomId, message);

    // The room goes along with the request so that the row just inserted gets its name and picture
    // when the profile arrives. The row has to be in the cache by then.
    if (!message.isMe && !message.senderAvatar && message.senderUid)
        m_parts.profiles->fetchProfileForRoom(ChatRoomIds::roomIdFromUid(*message.senderUid), roomId);

    // Decided once for both uses: a message that does not alert adds nothing to the unread count
    // and shows no banner. A room that is not listed yet starts at 1 or 0 accordingly.
    const bool alerts = m_parts.alerts->messageAlerts(roomId, message);
    const qsizetype roomIndex = m_parts.list.indexOf(roomId);
    if (roomIndex < 0) {
        m_parts.roomLoader->addNewRoom(roomId, message, alerts ? 1 : 0);
    } else {
        const ChatRoom& room = m_parts.list.at(roomIndex);
        ChatRoom::Changes changes;
        changes.lastMessage = messagePreviewText(message);
        changes.lastMessageTime = message.timestamp;
        changes.lastMessageMid = message.mid;
        // With 3 unread, an alerting message makes it 4; otherwise the field stays unset and the
        // count is kept.
        if (alerts) changes.unreadCount = room.unreadCount + 1;
        ChatRoom next = room.copyWith(changes);
        // copyWith cannot clear: a message without a mid leaves no stale mid behind.
        if (!message.mid) next.lastMessageMid.reset();
        m_parts.list.replace(roomIndex, next);
    }

    m_parts.markRoomChanged(roomId);
    m_parts.profiles->ensureGroupInfoForRoom(roomId);
    // The last message time decides nothing until the row is written, so sorting follows the
    // replacement.
    m_parts.list.sort();

    // shouldSendNotification is asked only for a message that alerts, and holdBannerUntilKnown
    // only when a banner is due, because it puts the banner aside while answering.
    const bool banner = alerts && m_parts.alerts->shouldSendNotification(roomId);
    // A file known only by its hash is announced once its name and kind are known.
    const bool bannerWaits = banner && m_parts.fileDetails->holdBannerUntilKnown(roomId, message);
    // Asked after the banner was put aside, so that the answer finds it waiting.
    m_parts.fileDetails->resolveFileDetails({message});
    if (banner && !bannerWaits) m_parts.alerts->presentMessageBanner(roomId, message);
}

// Shows a message before the server has numbered it. Calling it again for a cached message adds no
// second row, though the pending entry and the conversation's preview are written again. The
// unread count is not touched.
void ChatLiveIntake::addSentMessage(const QString& roomId, const ChatMessage& message)
{
    // Lets the acknowledgement go straight to this room. An empty clientMid is left out, as
    // handleWsEvent drops acknowledgements without one.
    if (message.clientMid && !message.clientMid->isEmpty())
        m_parts.cache.pendingAckRooms().insert(*message.clientMid, roomId);

    const QList<ChatMessage>* cached = m_parts.cache.find(roomId);
    if (!cached || !RoomMessageCache::contains(*cached, message)) {
        m_parts.cache.insert(roomId, message);
        m_parts.cache.touch(roomId);
        m_parts.evictCacheIfNeeded();
        m_parts.cache.index(roomId, {message});
        m_parts.saveMessage(roomId, message);
        m_parts.markRoomChanged(roomId);
    }

    const qsizetype roomIndex = m_parts.list.indexOf(roomId);
    if (roomIndex < 0) {
        m_parts.roomLoader->addNewRoom(roomId, message, 0);
        const bool hasContact = m_parts.list.hasContact(roomId);
        // A private room without a contact gets one here; group rooms do not. With no profile at
        // hand, the display name is worked out from an empty user name and the picture stays
        // unset.
        if (!ChatRoomIds::isGroupRoom(roomId) && !hasContact) {
            const auto profile = m_parts.users.get(roomId);
            m_parts.list.appendContact(
                Contact{roomId, m_parts.preferences.displayNameForRoom(roomId, profile ? profile->username : QString()),
                        profile ? profile->avatar() : std::nullopt});
        }
    } else {
        // The server's number for this message is not known yet; onMessageAck writes it to the row
        // when it comes.
        ChatRoom::Changes changes;
        changes.lastMessage = message.text;
        changes.lastMessageTime = message.timestamp;
        m_parts.list.replace(roomIndex, m_parts.list.at(roomIndex).copyWith(changes));
    }
    m_parts.profiles->ensureGroupInfoForRoom(roomId);
    m_parts.list.sort();
}

// Works on cached rows only: the message is found by clientMid, a changed copy replaces it, and
// then the index, the store and the conversation row follow.
void ChatLiveIntake::onMessageAck(const QString& clientMid, const std::optional<QString>& error,
                                  std::optional<qint64> roomSeq, std::optional<qint64> mid, MessageStatus status)
{
    QStringList searchRooms;
    const auto pending = m_parts.cache.pendingAckRooms().constFind(clientMid);
    // The recorded room is searched alone while it is cached. Without a record, or once that room
    // has left the cache, the cached rooms are searched in cache order.
    if (pending != m_parts.cache.pendingAckRooms().constEnd() && m_parts.cache.holds(pending.value())) {
        searchRooms << pending.value();
    } else {
        for (const QString& room : m_parts.cache.order()) {
            if (m_parts.cache.holds(room)) searchRooms << room;
        }
    }

    QString roomId;
    qsizetype index = -1;
    for (const QString& room : std::as_const(searchRooms)) {
        const QList<ChatMessage>& list = *m_parts.cache.find(room);
        for (qsizetype i = 0; i < list.size(); ++i) {
            // A row from someone else is passed over even when its clientMid is the same.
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
    // No cached row is left to confirm, and the pending entry goes too, or it would stay behind
    // with nothing to remove it.
    if (index < 0) {
        m_parts.cache.pendingAckRooms().remove(clientMid);
        return;
    }

    const ChatMessage old = m_parts.cache.find(roomId)->at(index);
    ChatMessage::Changes changes;
    // The local id gives way to the server's, so mid 981 makes the id 981. Without a mid the local
    // id stays.
    if (mid) {
        changes.id = QString::number(*mid);
        changes.mid = mid;
    }
    if (roomSeq) changes.roomSeq = roomSeq;
    changes.status = status;
    // An unset field in the changes keeps the old value, so removing an earlier error needs its
    // own flag.
    if (error) {
        changes.ackError = error;
    } else {
        changes.clearAckError = true;
    }
    const ChatMessage acked = old.copyWith(changes);
    // The row is set in place when its sequence number stays the same or none was sent. A new one,
    // such as 41 on a row that had none, goes through replace.
    if (!roomSeq || roomSeq == old.roomSeq) {
        m_parts.cache.setAt(roomId, index, acked);
    } else {
        m_parts.cache.replace(roomId, index, acked);
    }
    m_parts.cache.pendingAckRooms().remove(clientMid);
    m_parts.cache.index(roomId, {acked});
    m_parts.saveMessage(roomId, acked);
    // The room's sequence now includes this message, as for a message that arrived.
    if (status == MessageStatus::sent && m_parts.sync) m_parts.sync->observeMessage(roomId, acked);

    // Looked up again because the row was just rewritten and may stand elsewhere; the old index is
    // not reused.
    const QList<ChatMessage>& list = *m_parts.cache.find(roomId);
    // The conversation takes this mid only while the message is still the last one cached. If
    // another came in meanwhile, the preview belongs to that one.
    if (mid && !list.isEmpty() && list.last().isMe && list.last().clientMid == clientMid) {
        const qsizetype at = m_parts.list.indexOf(roomId);
        if (at >= 0) {
            ChatRoom::Changes roomChanges;
            roomChanges.lastMessageMid = mid;
            m_parts.list.replace(at, m_parts.list.at(at).copyWith(roomChanges));
        }
    }
    // A failure without error text still marks the row as failed but is not announced.
    if (status == MessageStatus::failed && error) m_parts.ackError(ChatAckError{clientMid, *error});
    m_parts.markRoomChanged(roomId);
}

// Handles notices about friends, groups and pins; an event that matches no branch changes nothing.
void ChatLiveIntake::onNotification(const OvJson& data)
{
    const NotificationInfo info = NotificationInfo::fromServerJson(data);
    const QString& event = info.event;
    if (event == QLatin1String("friend.accepted")) {
        if (const auto sender = info.senderUid()) m_parts.roomLoader->addFriendToContacts(*sender);
        return;
    }
    static const QStringList removing{QStringLiteral("group.left"), QStringLiteral("group.member.removed"),
                                      QStringLiteral("group.deleted")};
    static const QStringList reloading{QStringLiteral("friend.request"), QStringLiteral("group.invited"),
                                       QStringLiteral("group.join.approved")};
    if (removing.contains(event) || reloading.contains(event)) {
        // The group number serves only the immediate step: with 7, group.left removes G7, while
        // group.invited asks for its name. Without a number, the reload below still runs.
        if (const auto gid = info.groupEventGid()) {
            if (removing.contains(event)) {
                m_parts.roomLoader->removeRoom(QStringLiteral("G") + QString::number(*gid));
            } else {
                m_parts.profiles->ensureGroupInfo(*gid);
            }
        }
        m_parts.roomLoader->loadContactsAndRooms();
        return;
    }
    // Only the fact that pins changed is noted for the next delivery; the notice's content is not
    // read.
    if (event == QLatin1String("messages.pinned") || event == QLatin1String("messages.unpinned")) {
        m_parts.delivery.noteEntities(EntityChangeFlag::pins);
    }
}
