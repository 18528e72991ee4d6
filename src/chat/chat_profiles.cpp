/*
 * Fetches the names and pictures of people and groups and spreads them to the places that show
 * them. The ensure and fetch methods skip what is known or already being asked, wait for the
 * server, and store the answer only if the session is still the one that asked. storeUser then
 * reports real changes, updateRoomAndContacts renews the conversation row and the contact, and
 * fillMsgAvatars completes cached messages. The in-flight sets keep one key from being asked twice
 * at a time within the same method's set.
 */
#include "chat/chat_profiles.h"

#include "chat/chat_model_parts.h"
#include "chat/chat_room_ids.h"

#include "api/ov_api_client.h"
#include "session/auth_state.h"

#include <QLoggingCategory>
#include <QUrl>
#include <QUrlQuery>

#include <cstdlib>
#include <limits>

Q_DECLARE_LOGGING_CATEGORY(lcChatData)

namespace {

// storeUser relies on this to decide whether to report a change, so a profile field missing from
// the comparison would change without a redraw.
bool sameUserProfile(const UserProfile& a, const UserProfile& b)
{
    return a.uid == b.uid && a.username == b.username && a.email == b.email && a.stat == b.stat &&
           a.createTime == b.createTime && a.personalSign == b.personalSign && a.introduction == b.introduction &&
           a.publicEmail == b.publicEmail && a.showReadStatus == b.showReadStatus &&
           a.showOnlineStatus == b.showOnlineStatus && a.avatarUrl == b.avatarUrl && a.avatarVersion == b.avatarVersion;
}

} // namespace

void ChatProfiles::storeUser(const QString& key, const UserProfile& profile)
{
    // A list reload stores every listed profile again: only a new or different one is reported.
    const std::optional<UserProfile> before = m_parts.users.isFabricated(key) ? std::nullopt : m_parts.users.get(key);
    // The earlier profile has to be read before this line overwrites it. A fabricated entry counts
    // as none, so the first real profile is reported even if its fields are the same.
    m_parts.users.store(key, profile);
    if (!before || !sameUserProfile(*before, profile)) m_parts.delivery.noteEntities(EntityChangeFlag::users);
}

// Goes through the room id, 7 becoming G7, so that both entry points share one cache key and one
// in-flight mark.
QCoro::Task<> ChatProfiles::ensureGroupInfo(qint64 gid)
{
    co_await ensureGroupInfoForRoom(QStringLiteral("G") + QString::number(gid));
}

// A cached entry with an empty name does not count as known and is asked for again. The room id is
// taken by value because the coroutine still needs it after waiting.
QCoro::Task<> ChatProfiles::ensureGroupInfoForRoom(QString roomId)
{
    if (!ChatRoomIds::isGroupRoom(roomId)) co_return;
    if (const auto cached = m_parts.users.get(roomId); cached && !cached->username.isEmpty()) co_return;
    const std::optional<qint64> gid = ChatRoomIds::parseUid(roomId);
    if (!gid || m_groupInfoInFlight.contains(roomId)) co_return;
    m_groupInfoInFlight.insert(roomId);
    // Read before the first wait, since the user may sign out or change while the request runs;
    // isCurrent compares them afterwards.
    const int generation = m_parts.generation;
    const std::optional<qint64> uid = AuthState::instance().uid();
    const ApiResult<QList<OvJson>> found = co_await OvApiClient::instance().groups().infoGroup(*gid);
    if (!found.ok()) {
        qCWarning(lcChatData).noquote() << QStringLiteral("ChatDataService fetch group info failed for %1").arg(roomId)
                                        << found.error().message;
    } else if (const QList<OvJson>& info = *found; !info.isEmpty() && m_parts.isCurrent(generation, uid)) {
        const OvJson& first = info.first();
        QString name;
        if (first.is_object()) {
            const auto it = first.find("groupname");
            if (it != first.end() && it->is_string()) name = fromStd(it->get<std::string>());
        }
        if (!name.isEmpty()) {
            // Getting the base address can suspend once more, so the session is checked again
            // before anything is written.
            const QString baseUrl = co_await OvApiClient::instance().transport().getBaseUrl();
            if (m_parts.isCurrent(generation, uid)) {
                const QString avatar = baseUrl + QStringLiteral("/avatar/get_avatar/group/") + QString::number(*gid);
                // The group is kept in the form of a user profile under its room id, so one
                // directory answers for groups and people.
                storeUser(roomId, placeholderProfile(roomId, name, QStringLiteral("group"), avatar));
                updateRoomAndContacts(roomId, name, avatar);
            }
        }
    }
    // Reached after success, failure and a dropped answer alike, so that a later call can ask
    // again.
    m_groupInfoInFlight.remove(roomId);
}

// The mark is set before the request starts, so several messages from one unknown sender lead to
// one request. messageRoomId only names a room to complete when the profile arrives.
void ChatProfiles::fetchProfileForRoom(const QString& roomKey, const std::optional<QString>& messageRoomId)
{
    if (m_parts.users.profiles().contains(roomKey) || m_profileFetchInFlight.contains(roomKey)) return;
    m_profileFetchInFlight.insert(roomKey);
    const std::optional<qint64> uid = ChatRoomIds::parseUid(roomKey);
    if (!uid) {
        // fetchProfile normally takes the mark away, but it does not run for a key without a
        // number.
        m_profileFetchInFlight.remove(roomKey);
        return;
    }
    fetchProfile(roomKey, *uid, messageRoomId);
}

// The caller does not wait for this task, so the parameters are values that live on in the
// coroutine.
QCoro::Task<> ChatProfiles::fetchProfile(QString roomKey, qint64 uid, std::optional<QString> messageRoomId)
{
    const int generation = m_parts.generation;
    const std::optional<qint64> signedIn = AuthState::instance().uid();
    // A failure is logged by the request and gives no profile.
    const std::optional<UserProfile> profile = co_await OvApiClient::instance().users().getUserByUid(uid);
    // Removed before the checks, so that a failed or outdated answer does not block the next
    // attempt.
    m_profileFetchInFlight.remove(roomKey);
    if (!profile || !m_parts.isCurrent(generation, signedIn)) co_return;
    // Stored under the profile's own uid and under the private room id, because senderNameFor and
    // senderAvatarFor look up by the room id.
    storeUser(profile->uid, *profile);
    storeUser(ChatRoomIds::roomIdFromUid(uid), *profile);
    updateRoomAndContacts(roomKey, profile->username, profile->avatar());
    // Every cached room with the sender's messages is redrawn, not only the one that asked.
    QStringList rooms{messageRoomId.value_or(roomKey)};
    // The room ids are gathered first because fillMsgAvatars writes to the cache that this loop
    // walks through.
    for (auto it = m_parts.cache.lists().cbegin(); it != m_parts.cache.lists().cend(); ++it) {
        if (!rooms.contains(it.key())) rooms << it.key();
    }
    for (const QString& room : std::as_const(rooms))
        fillMsgAvatars(room, uid, profile->username, profile->avatar());
}

// Completes one room's cached messages from one sender. A missing picture is the sign that a row
// needs filling, and its name is then replaced as well; quote and forward previews go by a missing
// name. The work is done on a copy, so a room without such rows is neither saved nor redrawn.
void ChatProfiles::fillMsgAvatars(const QString& roomId, qint64 uid, const QString& name,
                                  const std::optional<QString>& avatar)
{
    const QList<ChatMessage>* cached = m_parts.cache.find(roomId);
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
    m_parts.cache.updateRows(roomId, list);
    m_parts.saveMessages(roomId, list);
    m_parts.markRoomChanged(roomId);
}

void ChatProfiles::ensureSenderProfiles(const QList<ChatMessage>& messages, const QString& roomId)
{
    const std::optional<qint64> uid = AuthState::instance().uid();
    if (!uid) return;
    const QStringList missing = collectMissingSenderRooms(m_parts.users.keys(), m_profileFetchInFlight, messages, *uid);
    for (const QString& key : missing)
        fetchProfileForRoom(key, roomId);
}

// Works only on what it is given. With both sets empty and uid 9, senders 5, 5, 9 and 0 give a
// single key, the one for 5: the repeat, the user and the zero are skipped.
QStringList ChatProfiles::collectMissingSenderRooms(const QSet<QString>& cachedKeys, const QSet<QString>& inFlight,
                                                    const QList<ChatMessage>& messages, qint64 uid)
{
    QStringList keys;
    for (const ChatMessage& message : messages) {
        if (!message.senderUid || *message.senderUid == 0 || *message.senderUid == uid || message.isMe) continue;
        const QString key = ChatRoomIds::roomIdFromUid(*message.senderUid);
        if (cachedKeys.contains(key) || inFlight.contains(key) || keys.contains(key)) continue;
        keys << key;
    }
    return keys;
}

// Fills gaps from profiles already held and starts no request; names and pictures that are present
// stay as they are.
QList<ChatMessage> ChatProfiles::fillSenderInfo(const QList<ChatMessage>& messages) const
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
                // The preview is assigned only when a name was found, so one that stays unknown is
                // not copied.
                if (const auto name = senderNameFor(*current->senderUid)) *preview = current->copyWith(name);
            }
        }
    }
    return filled;
}

// The user's own name comes from the session's profile while it is loaded, otherwise from the
// directory like anyone else's. No value means the sender is not known yet, which leaves a gap to
// fill later.
std::optional<QString> ChatProfiles::senderNameFor(qint64 uid) const
{
    if (AuthState::instance().uid() == uid) {
        if (const auto& own = AuthState::instance().profile()) return own->username;
    }
    const auto it = m_parts.users.profiles().constFind(ChatRoomIds::roomIdFromUid(uid));
    if (it == m_parts.users.profiles().constEnd()) return std::nullopt;
    return it->username;
}

// No value can mean an unknown sender or a known one without a picture.
std::optional<QString> ChatProfiles::senderAvatarFor(qint64 uid) const
{
    if (AuthState::instance().uid() == uid) {
        if (const auto& own = AuthState::instance().profile()) return own->avatar();
    }
    const auto it = m_parts.users.profiles().constFind(ChatRoomIds::roomIdFromUid(uid));
    if (it == m_parts.users.profiles().constEnd()) return std::nullopt;
    return it->avatar();
}

// The second key is written only when the whole uid reads as a number; an id such as G7 is stored
// under itself alone.
void ChatProfiles::cacheUserProfile(const UserProfile& profile)
{
    storeUser(profile.uid, profile);
    bool ok = false;
    const qint64 uid = profile.uid.toLongLong(&ok);
    if (ok) storeUser(ChatRoomIds::roomIdFromUid(uid), profile);
}

// The change is noted only when the directory took the entry. storeUser later treats it as absent,
// so a real profile still replaces it visibly.
bool ChatProfiles::cacheFabricatedUser(const QString& key, const UserProfile& profile)
{
    const bool stored = m_parts.users.storeFabricated(key, profile);
    if (stored) m_parts.delivery.noteEntities(EntityChangeFlag::users);
    return stored;
}

void ChatProfiles::cacheSelfProfile()
{
    if (const auto& profile = AuthState::instance().profile()) cacheUserProfile(*profile);
}

// Only fills the directory; rows and messages are not touched, unlike in fetchProfile, and the
// in-flight set is a separate one. The user's own profile is taken from the session without a
// request.
QCoro::Task<> ChatProfiles::ensureUserProfile(qint64 uid)
{
    const QString key = ChatRoomIds::roomIdFromUid(uid);
    if (uid < 0 || m_parts.users.profiles().contains(key)) co_return;
    const std::optional<qint64> signedIn = AuthState::instance().uid();
    if (signedIn == uid) {
        cacheSelfProfile();
        co_return;
    }
    if (m_userProfileInFlight.contains(key)) co_return;
    m_userProfileInFlight.insert(key);
    const int generation = m_parts.generation;
    // A failure is logged by the request and gives no profile.
    const std::optional<UserProfile> profile = co_await OvApiClient::instance().users().getUserByUid(uid);
    if (profile && m_parts.isCurrent(generation, signedIn)) cacheUserProfile(*profile);
    m_userProfileInFlight.remove(key);
}

// The old v is removed first so that only one remains: a?s=2&v=3 with version 8 becomes a?s=2&v=8.
// A missing or empty address gives nothing, so no address is made out of a version alone.
std::optional<QString> ChatProfiles::versionedUrl(const std::optional<QString>& url, qint64 version)
{
    if (!url || url->isEmpty()) return std::nullopt;
    QUrl parsed(*url);
    QUrlQuery query(parsed);
    query.removeAllQueryItems(QStringLiteral("v"));
    query.addQueryItem(QStringLiteral("v"), QString::number(version));
    parsed.setQuery(query);
    return parsed.toString();
}

// Renews the picture version in the directory, the group's row, the contacts and the cached
// messages, one after the other. Nothing here waits, so the session cannot change between the
// steps.
QCoro::Task<> ChatProfiles::invalidateAvatarCache(qint64 gid, QList<qint64> uids, qint64 version)
{
    const QSet<qint64> users(uids.cbegin(), uids.cend());
    const QString groupRoom = QStringLiteral("G") + QString::number(gid);
    // Both U12 and 12 match user 12. The ok test matters because text that is not a number
    // converts to 0, which could otherwise match a listed 0.
    const auto listedUser = [&users](QString id) {
        if (id.startsWith(QLatin1Char('U'))) id.remove(0, 1);
        bool ok = false;
        const qint64 uid = id.toLongLong(&ok);
        return ok && users.contains(uid);
    };
    // The profile's version is a 32-bit number: a millisecond time is folded
    // into it, which still changes it and so still defeats image caches.
    const int profileVersion = int(std::abs(version) % std::numeric_limits<int>::max());

    m_parts.delivery.noteEntities(EntityChangeFlag::users);
    m_parts.users.updateEach([&](const QString& key, UserProfile& profile) {
        if (key != groupRoom && !listedUser(profile.uid)) return;
        if (profile.avatarUrl) {
            QUrl raw(*profile.avatarUrl);
            raw.setQuery(QString());
            profile.avatarUrl = raw.toString();
        }
        // Profiles hold the version apart from the address, whose query was dropped above.
        // 1700000000000 is kept here as 1340435223, while versionedUrl puts the full number into
        // the addresses below.
        profile.avatarVersion = profileVersion;
    });

    if (const qsizetype index = m_parts.list.indexOf(groupRoom); index >= 0) {
        ChatRoom room = m_parts.list.at(index);
        room.avatar = versionedUrl(room.avatar, version);
        m_parts.list.replace(index, room);
    }

    // The loop runs over its own copy because updateContact changes the list's contacts.
    const QList<Contact> contacts = m_parts.list.contacts();
    for (const Contact& contact : contacts) {
        QString id = contact.roomId;
        if (id.startsWith(QLatin1Char('U')) || id.startsWith(QLatin1Char('G'))) id.remove(0, 1);
        bool ok = false;
        const qint64 uid = id.toLongLong(&ok);
        if (ok && users.contains(uid))
            m_parts.list.updateContact(contact.roomId, contact.name, versionedUrl(contact.avatar, version));
    }

    // The keys are copied for the same reason: updateRows writes to the cache during the loop.
    const QStringList cachedRooms = m_parts.cache.lists().keys();
    for (const QString& room : cachedRooms) {
        QList<ChatMessage> list = m_parts.cache.lists().value(room);
        bool changed = false;
        for (ChatMessage& message : list) {
            // A message without a picture has no address to renew and stays a gap for
            // fillMsgAvatars.
            if (!message.senderUid || !users.contains(*message.senderUid) || !message.senderAvatar) continue;
            message.senderAvatar = versionedUrl(message.senderAvatar, version);
            changed = true;
        }
        if (!changed) continue;
        m_parts.cache.updateRows(room, list);
        m_parts.saveMessages(room, list);
        m_parts.markRoomChanged(room);
    }
    co_return;
}

UserProfile ChatProfiles::placeholderProfile(const QString& roomId, const QString& name, const QString& stat,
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

// Drops the marks, not the running requests, so that a new session can ask for the same keys at
// once. An answer still under way is stopped by isCurrent when the session has moved on.
void ChatProfiles::clear()
{
    m_groupInfoInFlight.clear();
    m_profileFetchInFlight.clear();
    m_userProfileInFlight.clear();
}

// The fetched name passes through the room preferences first, and the row and the contact get the
// same result, so the two agree. A room that is not listed has only its contact updated.
void ChatProfiles::updateRoomAndContacts(const QString& roomId, const QString& name,
                                         const std::optional<QString>& avatar)
{
    const QString displayName = m_parts.preferences.displayNameForRoom(roomId, name);
    const qsizetype index = m_parts.list.indexOf(roomId);
    if (index >= 0) {
        ChatRoom room = m_parts.list.at(index);
        room.name = displayName;
        room.avatar = avatar;
        m_parts.list.replace(index, room);
    }
    m_parts.list.updateContact(roomId, displayName, avatar);
}
