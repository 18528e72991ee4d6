// The conversation list, the friends list and the profile cache of the
// conversation model: the "/chat/list" load and its merge, rooms that appear
// through messages or friend acceptances, rooms that go, and the on-demand
// fetch of user and group profiles.
#include "chat/chat_data_service.h"

#include "api/ov_api_client.h"
#include "session/auth_state.h"
#include "session/shared_pending.h"
#include "storage/local_message_store.h"

#include <QLoggingCategory>
#include <QUrl>
#include <QUrlQuery>

#include <cstdlib>
#include <limits>

Q_DECLARE_LOGGING_CATEGORY(lcChatData)

namespace {

UserProfile placeholderProfile(const QString& roomId, const QString& name, const QString& stat,
                               std::optional<QString> avatarUrl)
{
    UserProfile profile;
    profile.uid = roomId;
    profile.username = name;
    profile.email = QString();
    profile.stat = stat;
    profile.createTime = QStringLiteral("0");
    profile.avatarUrl = std::move(avatarUrl);
    profile.avatarVersion = 0;
    return profile;
}

} // namespace

// --- conversation list -------------------------------------------------------------

QCoro::Task<> ChatDataService::loadContactsAndRooms()
{
    if (m_loadFuture) {
        const auto inFlight = m_loadFuture;
        co_await *inFlight;
        co_return;
    }
    const auto pending = std::make_shared<SharedPending<bool>>();
    m_loadFuture = pending;
    co_await loadContactsAndRoomsOnce();
    if (m_loadFuture == pending) m_loadFuture.reset();
    pending->complete(true);
}

QCoro::Task<> ChatDataService::loadContactsAndRoomsOnce()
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
    const int generation = m_generation;
    const int loadSeq = ++m_loadSeq;
    m_list.setLoading(true);
    const auto current = [this, generation, loadSeq, uid] {
        return m_generation == generation && m_loadSeq == loadSeq && AuthState::instance().uid() == uid;
    };

    try {
        cacheSelfProfile();
        co_await m_preferences.ensureLoaded();
        if (current()) {
            qCInfo(lcChatData).noquote()
                << QStringLiteral("ChatDataService.loadContactsAndRooms: calling /chat/list for uid=%1").arg(*uid);
            QHash<QString, qint64> unreadBefore;
            for (const ChatRoom& room : m_list.rooms())
                unreadBefore.insert(room.id, room.unreadCount);

            const std::optional<QList<OvChatListItem>> items =
                co_await OvApiClient::instance().messages().queryChatList(*uid, *password);
            if (current() && !items) {
                qCWarning(lcChatData).noquote()
                    << QStringLiteral(
                           "ChatDataService.loadContactsAndRooms: /chat/list failed, keeping %1 cached rooms")
                           .arg(m_list.rooms().size());
            } else if (current()) {
                qCInfo(lcChatData).noquote()
                    << QStringLiteral("ChatDataService.loadContactsAndRooms: got %1 items from server")
                           .arg(items->size());
                const QString baseUrl = co_await OvApiClient::instance().transport().getBaseUrl();
                if (current()) {
                    QList<ChatRoom> rooms;
                    QList<Contact> contacts;
                    for (const OvChatListItem& item : *items) {
                        // The id becomes a cache key, a stored room and a route.
                        if (!isValidRoomId(item.roomId)) {
                            qCWarning(lcChatData)
                                << "ChatDataService: ignored a chat-list row with a malformed room id";
                            continue;
                        }
                        const bool isGroup = item.roomType == QLatin1String("group");
                        if (item.partnerUid == *uid) continue;
                        if (item.partnerUid < 0 && !isGroup) continue;
                        m_preferences.mergeListedPreference(
                            item.roomId,
                            OvChatPreferenceUpdate{item.isPinned, item.notifyLevel, item.alias, item.description});
                        const std::optional<QString> avatarUrl = resolveServerAddress(baseUrl, item.avatar);
                        storeUser(item.roomId,
                                  placeholderProfile(item.roomId, item.username, QStringLiteral("user"), avatarUrl));
                        const QString name = m_preferences.displayNameForRoom(item.roomId, item.username);
                        if (!isGroup && item.isFriend) contacts.append(Contact{item.roomId, name, avatarUrl});

                        const qsizetype existingIndex = indexOfRoom(item.roomId);
                        const ChatRoom* existing = existingIndex >= 0 ? &m_list.at(existingIndex) : nullptr;
                        const qint64 growth =
                            (existing ? existing->unreadCount : 0) - unreadBefore.value(item.roomId, 0);
                        m_unreadRebaseSeq.insert(item.roomId, item.lastSeq.value_or(0));

                        ChatRoom room;
                        room.id = item.roomId;
                        room.name = name;
                        room.avatar = avatarUrl;
                        room.type = isGroup ? ChatType::group : ChatType::direct;
                        if (item.lastDeleted) {
                            room.lastMessage = QString();
                            room.lastMessageRecalled = true;
                        } else if (item.lastContent && item.lastContentType == QLatin1String("file")) {
                            // The server names the newest message by its file's hash.
                            room.lastMessage = listedFilePreview(item.roomId, *item.lastContent);
                        } else if (item.lastContent) {
                            room.lastMessage = item.lastContent;
                        } else if (existing) {
                            room.lastMessage = existing->lastMessage;
                        }
                        if (item.lastTime) {
                            room.lastMessageTime =
                                QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(*item.lastTime * 1000.0), Qt::UTC);
                        } else if (existing) {
                            room.lastMessageTime = existing->lastMessageTime;
                        }
                        room.lastMessageMid = item.lastMid;
                        room.lastSeq = item.lastSeq;
                        room.unreadCount = item.unreadCount + std::max<qint64>(growth, 0);
                        room.isPinned = m_preferences.getRoomPreference(item.roomId).isPinned;
                        rooms.append(room);
                    }
                    m_list.replaceAll(rooms, contacts);
                    co_await m_preferences.saveRoomPreferences();
                    sortRooms();
                    qCInfo(lcChatData).noquote()
                        << QStringLiteral("ChatDataService.loadContactsAndRooms: loaded %1 rooms, %2 contacts")
                               .arg(m_list.rooms().size())
                               .arg(m_list.contacts().size());
                }
            }
        }
    } catch (const std::exception& e) {
        qCWarning(lcChatData).noquote() << "ChatDataService loadContactsAndRooms error" << e.what();
    }
    // Loads run one at a time, so a load overtaken only by removeRoom is still
    // the last one: it clears the flag rather than leaving it set.
    if (m_generation == generation && AuthState::instance().uid() == uid) {
        m_list.setLoading(false);
    }
}

void ChatDataService::addNewRoom(const QString& roomId, const ChatMessage& message, qint64 unread)
{
    const bool group = isGroupRoom(roomId);
    const std::optional<UserProfile> profile = m_users.get(roomId);
    if (!group && !profile && parseUid(roomId)) fetchProfileForRoom(roomId);
    const QString name =
        profile ? profile->username : (group ? QStringLiteral("Group ") : QStringLiteral("User ")) + roomId.mid(1);
    ChatRoom room;
    room.id = roomId;
    room.name = m_preferences.displayNameForRoom(roomId, name);
    room.avatar = profile ? profile->avatar() : std::nullopt;
    room.type = group ? ChatType::group : ChatType::direct;
    room.lastMessage = messagePreviewText(message);
    room.lastMessageTime = message.timestamp;
    room.lastMessageMid = message.mid;
    room.unreadCount = unread;
    room.isPinned = m_preferences.getRoomPreference(roomId).isPinned;
    m_list.prepend(room);
}

void ChatDataService::updateRoomAndContacts(const QString& roomId, const QString& name,
                                            const std::optional<QString>& avatar)
{
    const QString displayName = m_preferences.displayNameForRoom(roomId, name);
    const qsizetype index = indexOfRoom(roomId);
    if (index >= 0) {
        ChatRoom room = m_list.at(index);
        room.name = displayName;
        room.avatar = avatar;
        m_list.replace(index, room);
    }
    m_list.updateContact(roomId, displayName, avatar);
}

QCoro::Task<> ChatDataService::addFriendToContacts(qint64 uid)
{
    const std::optional<qint64> signedIn = AuthState::instance().uid();
    if (!signedIn || uid == *signedIn) co_return;
    const QString roomId = roomIdFromUid(uid);
    const auto inContacts = [this, &roomId] { return m_list.hasContact(roomId); };
    if (inContacts() && indexOfRoom(roomId) >= 0) co_return;
    const int generation = m_generation;
    const std::optional<UserProfile> profile = co_await OvApiClient::instance().users().getUserByUid(uid);
    if (!isCurrent(generation, signedIn)) co_return;

    const QString name =
        m_preferences.displayNameForRoom(roomId, profile ? profile->username : QStringLiteral("User %1").arg(uid));
    const std::optional<QString> avatar = profile ? profile->avatar() : std::nullopt;
    if (profile) {
        storeUser(profile->uid, *profile);
        storeUser(roomId, *profile);
    }
    if (!inContacts()) m_list.appendContact(Contact{roomId, name, avatar});
    if (indexOfRoom(roomId) < 0) {
        ChatRoom room;
        room.id = roomId;
        room.name = name;
        room.avatar = avatar;
        room.type = ChatType::direct;
        room.isPinned = m_preferences.getRoomPreference(roomId).isPinned;
        m_list.prepend(room);
    }
}

QCoro::Task<> ChatDataService::removeRoom(QString roomId)
{
    ++m_loadSeq;
    m_list.remove(roomId);
    m_cache.drop(roomId);
    m_users.remove(roomId);
    noteEntities(EntityChangeFlag::users);
    co_await m_preferences.removeRoomPreference(roomId);
    try {
        co_await LocalMessageStore::instance().deleteRoom(roomId);
    } catch (const std::exception& e) {
        qCWarning(lcChatData).noquote() << "ChatDataService: deleting stored messages of" << roomId
                                        << "failed:" << e.what();
    }
}

// --- group and user profiles -------------------------------------------------------------

QCoro::Task<> ChatDataService::ensureGroupInfo(qint64 gid)
{
    co_await ensureGroupInfoForRoom(QStringLiteral("G") + QString::number(gid));
}

QCoro::Task<> ChatDataService::ensureGroupInfoForRoom(QString roomId)
{
    if (!isGroupRoom(roomId)) co_return;
    if (const auto cached = m_users.get(roomId); cached && !cached->username.isEmpty()) co_return;
    const std::optional<qint64> gid = parseUid(roomId);
    if (!gid || m_groupInfoInFlight.contains(roomId)) co_return;
    m_groupInfoInFlight.insert(roomId);
    const int generation = m_generation;
    const std::optional<qint64> uid = AuthState::instance().uid();
    try {
        const QList<OvJson> info = co_await OvApiClient::instance().groups().infoGroup(*gid);
        if (!info.isEmpty() && isCurrent(generation, uid)) {
            const OvJson& first = info.first();
            QString name;
            if (first.is_object()) {
                const auto it = first.find("groupname");
                if (it != first.end() && it->is_string()) name = fromStd(it->get<std::string>());
            }
            if (!name.isEmpty()) {
                const QString baseUrl = co_await OvApiClient::instance().transport().getBaseUrl();
                if (isCurrent(generation, uid)) {
                    const QString avatar =
                        baseUrl + QStringLiteral("/avatar/get_avatar/group/") + QString::number(*gid);
                    storeUser(roomId, placeholderProfile(roomId, name, QStringLiteral("group"), avatar));
                    updateRoomAndContacts(roomId, name, avatar);
                }
            }
        }
    } catch (const std::exception& e) {
        qCWarning(lcChatData).noquote() << QStringLiteral("ChatDataService fetch group info failed for %1").arg(roomId)
                                        << e.what();
    }
    m_groupInfoInFlight.remove(roomId);
}

void ChatDataService::fetchProfileForRoom(const QString& roomKey, const std::optional<QString>& messageRoomId)
{
    if (m_users.profiles().contains(roomKey) || m_profileFetchInFlight.contains(roomKey)) return;
    m_profileFetchInFlight.insert(roomKey);
    const std::optional<qint64> uid = parseUid(roomKey);
    if (!uid) {
        m_profileFetchInFlight.remove(roomKey);
        return;
    }
    fetchProfile(roomKey, *uid, messageRoomId);
}

QCoro::Task<> ChatDataService::fetchProfile(QString roomKey, qint64 uid, std::optional<QString> messageRoomId)
{
    const int generation = m_generation;
    const std::optional<qint64> signedIn = AuthState::instance().uid();
    try {
        const std::optional<UserProfile> profile = co_await OvApiClient::instance().users().getUserByUid(uid);
        m_profileFetchInFlight.remove(roomKey);
        if (!profile || !isCurrent(generation, signedIn)) co_return;
        storeUser(profile->uid, *profile);
        storeUser(roomIdFromUid(uid), *profile);
        updateRoomAndContacts(roomKey, profile->username, profile->avatar());
        // Every cached room with the sender's messages is redrawn, not only the one that asked.
        QStringList rooms{messageRoomId.value_or(roomKey)};
        for (auto it = m_cache.lists().cbegin(); it != m_cache.lists().cend(); ++it) {
            if (!rooms.contains(it.key())) rooms << it.key();
        }
        for (const QString& room : std::as_const(rooms))
            fillMsgAvatars(room, uid, profile->username, profile->avatar());
    } catch (const std::exception& e) {
        m_profileFetchInFlight.remove(roomKey);
        qCWarning(lcChatData).noquote() << QStringLiteral("Failed to fetch profile for %1").arg(roomKey) << e.what();
    }
}

void ChatDataService::fillMsgAvatars(const QString& roomId, qint64 uid, const QString& name,
                                     const std::optional<QString>& avatar)
{
    const QList<ChatMessage>* cached = m_cache.find(roomId);
    if (!cached) return;
    QList<ChatMessage> list = *cached;
    bool changed = false;
    for (ChatMessage& message : list) {
        if (message.senderUid == uid && !message.isMe && !message.senderAvatar) {
            message.senderName = name;
            message.senderAvatar = avatar;
            changed = true;
        }
        if (message.quotePreview && message.quotePreview->senderUid == uid && !message.quotePreview->senderName) {
            message.quotePreview = message.quotePreview->copyWith(name);
            changed = true;
        }
        if (message.forwardPreview && message.forwardPreview->senderUid == uid && !message.forwardPreview->senderName) {
            message.forwardPreview = message.forwardPreview->copyWith(name);
            changed = true;
        }
    }
    if (!changed) return;
    m_cache.updateRows(roomId, list);
    saveMessages(roomId, list);
    markRoomChanged(roomId);
}

void ChatDataService::ensureSenderProfiles(const QList<ChatMessage>& messages, const QString& roomId)
{
    const std::optional<qint64> uid = AuthState::instance().uid();
    if (!uid) return;
    const QStringList missing = collectMissingSenderRooms(m_users.keys(), m_profileFetchInFlight, messages, *uid);
    for (const QString& key : missing)
        fetchProfileForRoom(key, roomId);
}

QStringList ChatDataService::collectMissingSenderRooms(const QSet<QString>& cachedKeys, const QSet<QString>& inFlight,
                                                       const QList<ChatMessage>& messages, qint64 uid)
{
    QStringList keys;
    for (const ChatMessage& message : messages) {
        if (!message.senderUid || *message.senderUid == 0 || *message.senderUid == uid || message.isMe) continue;
        const QString key = roomIdFromUid(*message.senderUid);
        if (cachedKeys.contains(key) || inFlight.contains(key) || keys.contains(key)) continue;
        keys << key;
    }
    return keys;
}

QList<ChatMessage> ChatDataService::fillSenderInfo(const QList<ChatMessage>& messages) const
{
    QList<ChatMessage> filled = messages;
    for (ChatMessage& message : filled) {
        if (message.senderUid) {
            if (!message.senderName) message.senderName = senderNameFor(*message.senderUid);
            if (!message.senderAvatar) message.senderAvatar = senderAvatarFor(*message.senderUid);
        }
        for (SharedOptional<QuotedMessagePreview>* preview : {&message.quotePreview, &message.forwardPreview}) {
            const SharedOptional<QuotedMessagePreview>& current = *preview; // read without a copy
            if (current && !current->senderName && current->senderUid) {
                if (const auto name = senderNameFor(*current->senderUid)) *preview = current->copyWith(name);
            }
        }
    }
    return filled;
}

std::optional<QString> ChatDataService::senderNameFor(qint64 uid) const
{
    if (AuthState::instance().uid() == uid) {
        if (const auto& own = AuthState::instance().profile()) return own->username;
    }
    const auto it = m_users.profiles().constFind(roomIdFromUid(uid));
    if (it == m_users.profiles().constEnd()) return std::nullopt;
    return it->username;
}

std::optional<QString> ChatDataService::senderAvatarFor(qint64 uid) const
{
    if (AuthState::instance().uid() == uid) {
        if (const auto& own = AuthState::instance().profile()) return own->avatar();
    }
    const auto it = m_users.profiles().constFind(roomIdFromUid(uid));
    if (it == m_users.profiles().constEnd()) return std::nullopt;
    return it->avatar();
}

void ChatDataService::cacheUserProfile(const UserProfile& profile)
{
    storeUser(profile.uid, profile);
    bool ok = false;
    const qint64 uid = profile.uid.toLongLong(&ok);
    if (ok) storeUser(roomIdFromUid(uid), profile);
}

bool ChatDataService::cacheFabricatedUser(const QString& key, const UserProfile& profile)
{
    const bool stored = m_users.storeFabricated(key, profile);
    if (stored) noteEntities(EntityChangeFlag::users);
    return stored;
}

void ChatDataService::cacheSelfProfile()
{
    if (const auto& profile = AuthState::instance().profile()) cacheUserProfile(*profile);
}

QCoro::Task<> ChatDataService::ensureUserProfile(qint64 uid)
{
    const QString key = roomIdFromUid(uid);
    if (uid < 0 || m_users.profiles().contains(key)) co_return;
    const std::optional<qint64> signedIn = AuthState::instance().uid();
    if (signedIn == uid) {
        cacheSelfProfile();
        co_return;
    }
    if (m_userProfileInFlight.contains(key)) co_return;
    m_userProfileInFlight.insert(key);
    const int generation = m_generation;
    try {
        const std::optional<UserProfile> profile = co_await OvApiClient::instance().users().getUserByUid(uid);
        if (profile && isCurrent(generation, signedIn)) {
            cacheUserProfile(*profile);
        }
    } catch (const std::exception& e) {
        qCWarning(lcChatData).noquote() << QStringLiteral("ensureUserProfile failed uid=%1").arg(uid) << e.what();
    }
    m_userProfileInFlight.remove(key);
}

// --- server addresses and avatar versions ---------------------------------------------

std::optional<QString> ChatDataService::resolveServerAddress(const QString& baseUrl,
                                                             const std::optional<QString>& address)
{
    if (!address || address->isEmpty()) return std::nullopt;
    const QUrl base(baseUrl);
    const QUrl given(*address);
    QString resolved;
    if (given.isRelative() && given.host().isEmpty() && !address->startsWith(QLatin1String("//"))) {
        QString path = *address;
        if (!path.startsWith(QLatin1Char('/'))) path.prepend(QLatin1Char('/'));
        QString prefix = baseUrl;
        while (prefix.endsWith(QLatin1Char('/')))
            prefix.chop(1);
        resolved = prefix + path;
    } else {
        resolved = *address;
    }
    // Whatever the server sent, the address stays on the server itself.
    const QUrl url(resolved);
    const auto defaultPort = [](const QUrl& u) { return u.port(u.scheme() == QLatin1String("https") ? 443 : 80); };
    if (!url.isValid() || !base.isValid() || url.scheme().compare(base.scheme(), Qt::CaseInsensitive) != 0 ||
        url.host().compare(base.host(), Qt::CaseInsensitive) != 0 || defaultPort(url) != defaultPort(base) ||
        !url.userInfo().isEmpty()) {
        qCWarning(lcChatData).noquote() << "ChatDataService: ignored an address that leaves the server";
        return std::nullopt;
    }
    return resolved;
}

std::optional<QString> ChatDataService::versionedUrl(const std::optional<QString>& url, qint64 version)
{
    if (!url || url->isEmpty()) return std::nullopt;
    QUrl parsed(*url);
    QUrlQuery query(parsed);
    query.removeAllQueryItems(QStringLiteral("v"));
    query.addQueryItem(QStringLiteral("v"), QString::number(version));
    parsed.setQuery(query);
    return parsed.toString();
}

QCoro::Task<> ChatDataService::invalidateAvatarCache(qint64 gid, QList<qint64> uids, qint64 version)
{
    const QSet<qint64> users(uids.cbegin(), uids.cend());
    const QString groupRoom = QStringLiteral("G") + QString::number(gid);
    const auto listedUser = [&users](QString id) {
        if (id.startsWith(QLatin1Char('U'))) id.remove(0, 1);
        bool ok = false;
        const qint64 uid = id.toLongLong(&ok);
        return ok && users.contains(uid);
    };
    // The profile's version is a 32-bit number: a millisecond time is folded
    // into it, which still changes it and so still defeats image caches.
    const int profileVersion = int(std::abs(version) % std::numeric_limits<int>::max());

    noteEntities(EntityChangeFlag::users);
    m_users.updateEach([&](const QString& key, UserProfile& profile) {
        if (key != groupRoom && !listedUser(profile.uid)) return;
        if (profile.avatarUrl) {
            QUrl raw(*profile.avatarUrl);
            raw.setQuery(QString());
            profile.avatarUrl = raw.toString();
        }
        profile.avatarVersion = profileVersion;
    });

    if (const qsizetype index = indexOfRoom(groupRoom); index >= 0) {
        ChatRoom room = m_list.at(index);
        room.avatar = versionedUrl(room.avatar, version);
        m_list.replace(index, room);
    }

    const QList<Contact> contacts = m_list.contacts();
    for (const Contact& contact : contacts) {
        QString id = contact.roomId;
        if (id.startsWith(QLatin1Char('U')) || id.startsWith(QLatin1Char('G'))) id.remove(0, 1);
        bool ok = false;
        const qint64 uid = id.toLongLong(&ok);
        if (ok && users.contains(uid))
            m_list.updateContact(contact.roomId, contact.name, versionedUrl(contact.avatar, version));
    }

    const QStringList cachedRooms = m_cache.lists().keys();
    for (const QString& room : cachedRooms) {
        QList<ChatMessage> list = m_cache.lists().value(room);
        bool changed = false;
        for (ChatMessage& message : list) {
            if (!message.senderUid || !users.contains(*message.senderUid) || !message.senderAvatar) continue;
            message.senderAvatar = versionedUrl(message.senderAvatar, version);
            changed = true;
        }
        if (!changed) continue;
        m_cache.updateRows(room, list);
        saveMessages(room, list);
        markRoomChanged(room);
    }
    co_return;
}
