#pragma once

#include "models/chat_message.h"
#include "models/user_profile.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

struct ChatModelParts;

// The profiles of the conversation model: users and groups fetched on demand
// (one request per profile at a time), the names and pictures of the senders
// on cached messages, the signed-in user's own profile, and the avatar
// versions after an upload.
class ChatProfiles
{
public:
    explicit ChatProfiles(ChatModelParts& parts) : m_parts(parts) {}

    QCoro::Task<> ensureGroupInfo(qint64 gid);
    QCoro::Task<> ensureGroupInfoForRoom(QString roomId);
    QCoro::Task<> ensureUserProfile(qint64 uid);
    void cacheUserProfile(const UserProfile& profile);
    // A profile built from partial data (a group's member list) under key:
    // fills a missing entry or replaces another such entry, never a real
    // profile. True when it was stored.
    bool cacheFabricatedUser(const QString& key, const UserProfile& profile);
    void cacheSelfProfile();
    // Stores the profile under key; only a new or different one is reported.
    void storeUser(const QString& key, const UserProfile& profile);
    // The listed room and its contact entry take the name (after the user's alias) and avatar.
    void updateRoomAndContacts(const QString& roomId, const QString& name, const std::optional<QString>& avatar);
    // Asks for the profile of roomKey once; the rooms holding the sender's messages are redrawn with it.
    void fetchProfileForRoom(const QString& roomKey, const std::optional<QString>& messageRoomId = std::nullopt);
    void ensureSenderProfiles(const QList<ChatMessage>& messages, const QString& roomId);
    static QStringList collectMissingSenderRooms(const QSet<QString>& cachedKeys, const QSet<QString>& inFlight,
                                                 const QList<ChatMessage>& messages, qint64 uid);
    // The messages with the names and pictures known of their senders.
    QList<ChatMessage> fillSenderInfo(const QList<ChatMessage>& messages) const;
    std::optional<QString> senderNameFor(qint64 uid) const;
    std::optional<QString> senderAvatarFor(qint64 uid) const;
    // After a group avatar upload: the group's and the given users' cached
    // avatars take the version (query "v"), so views load them afresh.
    QCoro::Task<> invalidateAvatarCache(qint64 gid, QList<qint64> uids, qint64 version);
    // url with its query parameter "v" set to version (other parameters kept); nothing for an empty url.
    static std::optional<QString> versionedUrl(const std::optional<QString>& url, qint64 version);
    // The profile a conversation-list row or a group's info gives: a name and a picture.
    static UserProfile placeholderProfile(const QString& roomId, const QString& name, const QString& stat,
                                          std::optional<QString> avatarUrl);
    // Forgets the requests in flight (a fresh model).
    void clear();

private:
    QCoro::Task<> fetchProfile(QString roomKey, qint64 uid, std::optional<QString> messageRoomId);
    void fillMsgAvatars(const QString& roomId, qint64 uid, const QString& name, const std::optional<QString>& avatar);

    ChatModelParts& m_parts;
    QSet<QString> m_groupInfoInFlight;
    QSet<QString> m_profileFetchInFlight;
    QSet<QString> m_userProfileInFlight;
};
