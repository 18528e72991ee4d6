/*
 * Fills the conversation list from the server and keeps it, the profiles, the preferences and the
 * stored messages in step when a room is added or removed. A load waits for the preferences, asks
 * for the chat list, builds new rooms beside the old ones and swaps them in at once. Because
 * nearly every step can suspend, the generation, the uid and a load number are captured early and
 * compared after waits before shared state is touched. After a reconnect the list is loaded first,
 * and then each room gets a starting point for message synchronisation.
 */
#include "chat/chat_room_loader.h"

#include "chat/chat_file_details.h"
#include "chat/chat_model_parts.h"
#include "chat/chat_profiles.h"
#include "chat/chat_room_ids.h"
#include "chat/message_sync_service.h"

#include "api/ov_api_client.h"
#include "models/settings_service.h"
#include "session/auth_state.h"
#include "session/shared_pending.h"
#include "storage/local_message_store.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>

#include <cstdlib>
#include <limits>

Q_DECLARE_LOGGING_CATEGORY(lcChatData)

ChatRoomLoader::ChatRoomLoader(ChatModelParts& parts) : m_parts(parts) {}

ChatRoomLoader::~ChatRoomLoader() = default;

void ChatRoomLoader::clear()
{
    m_loadSeq = 0;
    // The coroutine that runs the load holds its own reference to this object, so callers already
    // waiting on it are still released.
    m_loadFuture.reset();
}

QCoro::Task<> ChatRoomLoader::loadContactsAndRooms()
{
    // A second caller joins the running load instead of sending another request. The local copy
    // keeps the shared object alive if the member is reset during the wait.
    if (m_loadFuture) {
        const auto inFlight = m_loadFuture;
        co_await *inFlight;
        co_return;
    }
    const auto pending = std::make_shared<SharedPending<bool>>();
    m_loadFuture = pending;
    co_await loadContactsAndRoomsOnce();
    // After clear() a newer load may own the member, so only the load's own entry is removed. This
    // happens before the waiters are released, so one that calls again can start a fresh load.
    if (m_loadFuture == pending) m_loadFuture.reset();
    pending->complete(true);
}

QCoro::Task<> ChatRoomLoader::loadContactsAndRoomsOnce()
{
    const std::optional<qint64> uid = AuthState::instance().uid();
    const std::optional<QString> password = AuthState::instance().password();
    if (!uid || !password) {
        qCWarning(lcChatData).noquote() << QStringLiteral(
                                               "ChatDataService.loadContactsAndRooms: skipped (uid=%1, hasPassword=%2)")
                                               .arg(uid ? QString::number(*uid) : QStringLiteral("null"),
                                                    password ? QStringLiteral("true") : QStringLiteral("false"));
        co_return;
    }
    const int generation = m_parts.generation;
    const int loadSeq = ++m_loadSeq;
    m_parts.list.setLoading(true);
    // A reply counts only for the same model, user and load number. removeRoom raises that number,
    // because a list requested before the removal could bring the room back.
    const auto current = [this, generation, loadSeq, uid] {
        return m_parts.generation == generation && m_loadSeq == loadSeq && AuthState::instance().uid() == uid;
    };

    // Standard exceptions end inside this function, so loadContactsAndRooms still gets to release
    // its waiters and the loading mark is still cleared.
    try {
        m_parts.profiles->cacheSelfProfile();
        // Display names and pins below are read from the preferences, so they must be loaded
        // before any row is handled.
        co_await m_parts.preferences.ensureLoaded();
        if (current()) {
            qCInfo(lcChatData).noquote()
                << QStringLiteral("ChatDataService.loadContactsAndRooms: calling /chat/list for uid=%1").arg(*uid);
            // Unread counts as they stood before the request; messages that arrive during the wait
            // are recognised later as growth over these.
            QHash<QString, qint64> unreadBefore;
            for (const ChatRoom& room : m_parts.list.rooms())
                unreadBefore.insert(room.id, room.unreadCount);

            const std::optional<QList<OvChatListItem>> items =
                co_await OvApiClient::instance().messages().queryChatList(*uid, *password);
            // A failed request leaves the listed rooms alone, whereas a successful but empty reply
            // goes on and empties the list.
            if (current() && !items) {
                qCWarning(lcChatData).noquote()
                    << QStringLiteral(
                           "ChatDataService.loadContactsAndRooms: /chat/list failed, keeping %1 cached rooms")
                           .arg(m_parts.list.rooms().size());
            } else if (current()) {
                qCInfo(lcChatData).noquote()
                    << QStringLiteral("ChatDataService.loadContactsAndRooms: got %1 items from server")
                           .arg(items->size());
                const QString baseUrl = co_await OvApiClient::instance().transport().getBaseUrl();
                // Fetching the base URL was another wait, so the check is repeated before anything
                // is written.
                if (current()) {
                    QList<ChatRoom> rooms;
                    QList<Contact> contacts;
                    for (const OvChatListItem& item : *items) {
                        // The id becomes a cache key, a stored room and a route.
                        if (!ChatRoomIds::isValidRoomId(item.roomId)) {
                            qCWarning(lcChatData)
                                << "ChatDataService: ignored a chat-list row with a malformed room id";
                            continue;
                        }
                        const bool isGroup = item.roomType == QLatin1String("group");
                        // Rows whose partner is the signed-in user are left out, and a negative
                        // partner uid is accepted only for a group.
                        if (item.partnerUid == *uid) continue;
                        if (item.partnerUid < 0 && !isGroup) continue;
                        // Merged before displayNameForRoom and getRoomPreference are asked, so
                        // this row's alias and pin already take effect in the room built below.
                        m_parts.preferences.mergeListedPreference(
                            item.roomId,
                            OvChatPreferenceUpdate{item.isPinned, item.notifyLevel, item.alias, item.description});
                        const std::optional<QString> avatarUrl = resolveServerAddress(baseUrl, item.avatar);
                        // The profile keeps the server's name; the alias goes only into the name
                        // shown in the list, so it can change without losing the original.
                        m_parts.profiles->storeUser(
                            item.roomId, ChatProfiles::placeholderProfile(item.roomId, item.username,
                                                                          QStringLiteral("user"), avatarUrl));
                        const QString name = m_parts.preferences.displayNameForRoom(item.roomId, item.username);
                        if (!isGroup && item.isFriend) contacts.append(Contact{item.roomId, name, avatarUrl});

                        const qsizetype existingIndex = m_parts.list.indexOf(item.roomId);
                        // Points into the old list, which stays in place until replaceAll runs
                        // after the loop.
                        const ChatRoom* existing = existingIndex >= 0 ? &m_parts.list.at(existingIndex) : nullptr;
                        // Counts what was added locally since the request went out: 2 unread
                        // before and 5 now gives 3. A room missing on either side counts as 0.
                        const qint64 growth =
                            (existing ? existing->unreadCount : 0) - unreadBefore.value(item.roomId, 0);
                        // The server's unread count covers messages up to its last sequence, so
                        // that becomes the new mark, replacing even a higher one.
                        m_parts.unreadRebaseSeq.insert(item.roomId, item.lastSeq.value_or(0));

                        ChatRoom room;
                        room.id = item.roomId;
                        room.name = name;
                        room.avatar = avatarUrl;
                        room.type = isGroup ? ChatType::group : ChatType::direct;
                        // Deletion wins over any content sent along with it, and a file is told
                        // apart before plain text. When the row brings no content, the preview
                        // already listed is kept.
                        if (item.lastDeleted) {
                            room.lastMessage = QString();
                            room.lastMessageRecalled = true;
                        } else if (item.lastContent && item.lastContentType == QLatin1String("file")) {
                            // The server names the newest message by its file's hash.
                            room.lastMessage = m_parts.fileDetails->listedFilePreview(item.roomId, *item.lastContent);
                        } else if (item.lastContent) {
                            room.lastMessage = item.lastContent;
                        } else if (existing) {
                            room.lastMessage = existing->lastMessage;
                        }
                        if (item.lastTime) {
                            // The server's time is in seconds with a fraction, so 1.5 becomes 1500
                            // ms.
                            room.lastMessageTime =
                                QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(*item.lastTime * 1000.0), Qt::UTC);
                        } else if (existing) {
                            room.lastMessageTime = existing->lastMessageTime;
                        }
                        // Unlike the text and time, these two have no fallback to the listed room:
                        // a missing value clears them.
                        room.lastMessageMid = item.lastMid;
                        room.lastSeq = item.lastSeq;
                        // With 2 from the server and a growth of 3 the room shows 5. If the user
                        // read the room during the wait, the growth is negative and counts as 0.
                        room.unreadCount = item.unreadCount + std::max<qint64>(growth, 0);
                        room.isPinned = m_parts.preferences.getRoomPreference(item.roomId).isPinned;
                        rooms.append(room);
                    }
                    // Rooms absent from the reply leave the list here, and the change flags come
                    // from comparing with the old list.
                    m_parts.list.replaceAll(rooms, contacts);
                    co_await m_parts.preferences.saveRoomPreferences();
                    m_parts.list.sort();
                    qCInfo(lcChatData).noquote()
                        << QStringLiteral("ChatDataService.loadContactsAndRooms: loaded %1 rooms, %2 contacts")
                               .arg(m_parts.list.rooms().size())
                               .arg(m_parts.list.contacts().size());
                }
            }
        }
    } catch (const std::exception& e) {
        qCWarning(lcChatData).noquote() << "ChatDataService loadContactsAndRooms error" << e.what();
    }
    // Loads run one at a time, so a load overtaken only by removeRoom is still
    // the last one: it clears the flag rather than leaving it set.
    if (m_parts.generation == generation && AuthState::instance().uid() == uid) {
        m_parts.list.setLoading(false);
    }
}

void ChatRoomLoader::addNewRoom(const QString& roomId, const ChatMessage& message, qint64 unread)
{
    const bool group = ChatRoomIds::isGroupRoom(roomId);
    const std::optional<UserProfile> profile = m_parts.users.get(roomId);
    if (!group && !profile && ChatRoomIds::parseUid(roomId)) m_parts.profiles->fetchProfileForRoom(roomId);
    // The id's digits are appended only to the fallback, since + binds tighter than the
    // conditional: "G7" becomes "Group 7", but a known username stays as it is.
    const QString name =
        profile ? profile->username : (group ? QStringLiteral("Group ") : QStringLiteral("User ")) + roomId.mid(1);
    ChatRoom room;
    room.id = roomId;
    room.name = m_parts.preferences.displayNameForRoom(roomId, name);
    room.avatar = profile ? profile->avatar() : std::nullopt;
    room.type = group ? ChatType::group : ChatType::direct;
    // lastSeq stays unset because only the message is at hand; restoreSyncBaselines can then fall
    // back on the message id.
    room.lastMessage = messagePreviewText(message);
    room.lastMessageTime = message.timestamp;
    room.lastMessageMid = message.mid;
    room.unreadCount = unread;
    room.isPinned = m_parts.preferences.getRoomPreference(roomId).isPinned;
    // The caller must make sure the room is not listed yet, as no duplicate check is made, and has
    // to sort afterwards.
    m_parts.list.prepend(room);
}

QCoro::Task<> ChatRoomLoader::addFriendToContacts(qint64 uid)
{
    const std::optional<qint64> signedIn = AuthState::instance().uid();
    if (!signedIn || uid == *signedIn) co_return;
    const QString roomId = ChatRoomIds::roomIdFromUid(uid);
    const auto inContacts = [this, &roomId] { return m_parts.list.hasContact(roomId); };
    // Both entries must exist to stop here; if only one is present, the other is still added
    // below.
    if (inContacts() && m_parts.list.indexOf(roomId) >= 0) co_return;
    const int generation = m_parts.generation;
    const std::optional<UserProfile> profile = co_await OvApiClient::instance().users().getUserByUid(uid);
    if (!m_parts.isCurrent(generation, signedIn)) co_return;

    const QString name = m_parts.preferences.displayNameForRoom(roomId, profile ? profile->username
                                                                                : QStringLiteral("User %1").arg(uid));
    const std::optional<QString> avatar = profile ? profile->avatar() : std::nullopt;
    if (profile) {
        // Stored under the plain uid and under the room id, so a lookup by either key finds it.
        m_parts.profiles->storeUser(profile->uid, *profile);
        m_parts.profiles->storeUser(roomId, *profile);
    }
    // Both lists are checked again, since a load finishing during the request may have added the
    // friend, and a second entry would be a duplicate.
    if (!inContacts()) m_parts.list.appendContact(Contact{roomId, name, avatar});
    if (m_parts.list.indexOf(roomId) < 0) {
        ChatRoom room;
        room.id = roomId;
        room.name = name;
        room.avatar = avatar;
        room.type = ChatType::direct;
        room.isPinned = m_parts.preferences.getRoomPreference(roomId).isPinned;
        // Without a message time the room drops below the dated ones of its pin group at the next
        // sort.
        m_parts.list.prepend(room);
    }
}

QCoro::Task<> ChatRoomLoader::removeRoom(QString roomId)
{
    // Raised before the first wait, so a load still awaiting its reply discards it.
    ++m_loadSeq;
    // Everything in memory goes before the first suspension, so no other coroutine sees the room
    // half removed.
    m_parts.list.remove(roomId);
    m_parts.cache.drop(roomId);
    m_parts.users.remove(roomId);
    m_parts.delivery.noteEntities(EntityChangeFlag::users);
    co_await m_parts.preferences.removeRoomPreference(roomId);
    try {
        co_await LocalMessageStore::instance().deleteRoom(roomId);
    } catch (const std::exception& e) {
        // A failed deletion is only logged: the room is already gone from the list, but its
        // messages may remain in storage.
        qCWarning(lcChatData).noquote() << "ChatDataService: deleting stored messages of" << roomId
                                        << "failed:" << e.what();
    }
}

std::optional<QString> ChatRoomLoader::resolveServerAddress(const QString& baseUrl,
                                                            const std::optional<QString>& address)
{
    if (!address || address->isEmpty()) return std::nullopt;
    const QUrl base(baseUrl);
    const QUrl given(*address);
    QString resolved;
    // An address starting with two slashes names its own host, so it is not joined to the base but
    // compared with it below.
    if (given.isRelative() && given.host().isEmpty() && !address->startsWith(QLatin1String("//"))) {
        QString path = *address;
        if (!path.startsWith(QLatin1Char('/'))) path.prepend(QLatin1Char('/'));
        QString prefix = baseUrl;
        // Trailing slashes are cut so that exactly one separates the parts: "a.png" becomes the
        // base followed by "/a.png".
        while (prefix.endsWith(QLatin1Char('/')))
            prefix.chop(1);
        resolved = prefix + path;
    } else {
        resolved = *address;
    }
    // Whatever the server sent, the address stays on the server itself.
    const QUrl url(resolved);
    // Fills in the implied port, so an https address with an explicit 443 matches a base that
    // names none.
    const auto defaultPort = [](const QUrl& u) { return u.port(u.scheme() == QLatin1String("https") ? 443 : 80); };
    // Scheme, host and port must all equal those of the base, and an address carrying a user name
    // or password is refused even on the same host.
    if (!url.isValid() || !base.isValid() || url.scheme().compare(base.scheme(), Qt::CaseInsensitive) != 0 ||
        url.host().compare(base.host(), Qt::CaseInsensitive) != 0 || defaultPort(url) != defaultPort(base) ||
        !url.userInfo().isEmpty()) {
        qCWarning(lcChatData).noquote() << "ChatDataService: ignored an address that leaves the server";
        return std::nullopt;
    }
    return resolved;
}

void ChatRoomLoader::applyRoomPreferenceToLists(const QString& roomId, const ChatRoomPreference& preference,
                                                bool clearUnread)
{
    const std::optional<UserProfile> profile = m_parts.users.get(roomId);
    const qsizetype index = m_parts.list.indexOf(roomId);
    if (index >= 0) {
        ChatRoom room = m_parts.list.at(index);
        // The username is preferred to the listed name, because the latter may already be an
        // earlier alias.
        room.name = m_parts.preferences.displayNameForRoom(roomId, profile ? profile->username : room.name);
        room.isPinned = preference.isPinned;
        if (clearUnread) room.unreadCount = 0;
        m_parts.list.replace(index, room);
    }
    // Iterates over a copy because updateContact writes to the list's own entries; the references
    // passed to it stay valid.
    const QList<Contact> contacts = m_parts.list.contacts();
    for (const Contact& contact : contacts) {
        if (contact.roomId == roomId)
            m_parts.list.updateContact(
                roomId, m_parts.preferences.displayNameForRoom(roomId, profile ? profile->username : contact.name),
                contact.avatar);
    }
    // Noted even when name, pin and unread count stay the same, as replace reports only
    // differences in the room itself.
    m_parts.delivery.noteRoom(roomId, RoomChangeFlag::preference);
    m_parts.list.sort();
    m_parts.markRoomChanged(roomId);
}

QCoro::Task<> ChatRoomLoader::restoreMessagesAfterReconnect()
{
    const std::optional<qint64> uid = AuthState::instance().uid();
    const int generation = m_parts.generation;
    // The baselines are derived from the listed rooms and their last sequences, so the fresh list
    // has to be in place first.
    co_await loadContactsAndRooms();
    if (!m_parts.isCurrent(generation, uid)) co_return;
    co_await restoreSyncBaselines();
}

QCoro::Task<> ChatRoomLoader::restoreSyncBaselines()
{
    const std::optional<qint64> uid = AuthState::instance().uid();
    if (!uid || !AuthState::instance().password()) co_return;
    const int generation = m_parts.generation;
    // The session's synchronisation; the walk stops when the session ends.
    const QPointer<MessageSyncService> sync(m_parts.sync);
    if (!sync) co_return;
    try {
        co_await sync->loadFullSyncRooms();
        if (!sync) co_return;
        const bool browsing = SettingsService::instance().getValue<QString>(
                                  QStringLiteral("syncMode"), QStringLiteral("full")) == QLatin1String("browsing");
        // The list may change while the loop is suspended; the copy keeps the iteration valid and
        // supplies the same ids for the final resync.
        const QList<ChatRoom> snapshot = m_parts.list.rooms();
        for (const ChatRoom& room : snapshot) {
            if (!m_parts.isCurrent(generation, uid) || !sync) co_return;
            // Outside browsing mode every room qualifies; in browsing mode only those marked for
            // full sync and the one currently open.
            const bool full = !browsing || sync->isFullSyncRoom(room.id) || sync->currentRoom() == room.id;
            const qint64 lastSeq = room.lastSeq.value_or(0);
            // The remaining rooms only hand over the server's last sequence, if there is one,
            // without consulting the local store.
            if (!full) {
                if (lastSeq > 0) co_await sync->adoptServerBaseline(room.id, lastSeq);
                continue;
            }
            const std::optional<qint64> storedSeq = co_await LocalMessageStore::instance().getRoomSyncSeq(room.id);
            if (!sync) co_return;
            // The choice goes from stored sequence to stored message id, then to the server's last
            // sequence, the newest listed message and finally a new baseline; 0 counts as absent.
            // With stored sequence 0 and stored id 40, the room syncs from message 40. Local
            // positions come first because the server's last sequence already lies past whatever
            // this device missed.
            if (storedSeq.value_or(0) > 0) {
                sync->restoreSyncPoint(room.id, *storedSeq);
                continue;
            }
            const std::optional<qint64> storedMid = co_await LocalMessageStore::instance().getRoomSyncMid(room.id);
            if (!sync) co_return;
            if (storedMid.value_or(0) > 0) {
                co_await sync->syncRoomFromMid(room.id, *storedMid);
            } else if (lastSeq > 0) {
                co_await sync->adoptServerBaseline(room.id, lastSeq);
            } else if (room.lastMessageMid.value_or(0) > 0) {
                co_await sync->syncRoomFromMid(room.id, *room.lastMessageMid);
            } else {
                co_await sync->establishBaseline(room.id);
            }
        }
        if (!m_parts.isCurrent(generation, uid) || !sync) co_return;
        QStringList ids;
        for (const ChatRoom& room : snapshot)
            ids << room.id;
        // Runs once every room in the snapshot has had its turn above, so it can build on the
        // restored starting points.
        co_await sync->resyncAfterReconnect(ids);
    } catch (const std::exception& e) {
        qCWarning(lcChatData).noquote() << "ChatDataService restore sync baselines failed:" << e.what();
    }
}
