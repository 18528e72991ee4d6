#pragma once

#include "api/ov_message_records.h"
#include "chat/chat_ack_error.h"
#include "chat/chat_change_delivery.h"
#include "chat/chat_changes.h"
#include "chat/chat_room_list.h"
#include "chat/chat_room_preference.h"
#include "chat/chat_ws_event.h"
#include "chat/file_details_book.h"
#include "chat/message_history_page.h"
#include "chat/read_receipts.h"
#include "chat/room_change.h"
#include "chat/room_change_log.h"
#include "chat/room_message_cache.h"
#include "chat/room_preference_store.h"
#include "chat/user_directory.h"
#include "models/chat_message.h"
#include "models/chat_room.h"
#include "models/file_message_details.h"
#include "models/user_profile.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class NotificationPresenter;
template <typename T>
class SharedPending;

// The one in-memory model of the signed-in user's conversations: the
// conversation list, the friends, a bounded cache of per-room message lists
// (each kept oldest first), cached profiles, room preferences, read receipts
// and unread counts. Fed by the real-time event stream, the sequence
// synchronisation, the history endpoints and the local message store. Runs on
// the user-interface thread only; overlapping operations are kept apart by the
// generation counter and the signed-in uid, never by locks. Works with
// MessageSyncService (live messages, recalls and baselines go to it; its pages
// come back through processSyncedMessages).
//
// Watched through one delivery per turn of the event loop: roomsChanged()
// with what happened to each room's message list (as steps a list model
// applies), then delivered() with the flags of what changed per room and of
// the other parts; views refresh only what their flags name.
//
// Its parts: the message cache with its indexes and eviction
// (RoomMessageCache), the change stream (RoomChangeLog), the profiles
// (UserDirectory), read receipts (ReadReceipts) and room preferences
// (RoomPreferenceStore). The operations are split by concern: caches,
// notifications and lifecycle (chat_data_service.cpp), the live path
// (_live.cpp), the conversation list and profiles (_rooms.cpp), preferences
// (_prefs.cpp), read state (_receipts.cpp), synchronised pages, recalls and
// media (_sync.cpp) and history (_history.cpp).
class ChatDataService : public QObject
{
    Q_OBJECT
public:
    static ChatDataService& instance();

    static constexpr int kMaxCachedUsers = UserDirectory::kMaxCachedUsers;
    static constexpr int kRoomTrimThreshold = RoomMessageCache::kRoomTrimThreshold;
    static constexpr int kRoomTrimTarget = RoomMessageCache::kRoomTrimTarget;
    static constexpr int kMaxGroupReadCounts = ReadReceipts::kMaxGroupReadCounts;
    static constexpr int kHistoryPageSize = 50;

    // --- read access ------------------------------------------------------
    const QList<ChatRoom>& rooms() const { return m_list.rooms(); }
    const QList<Contact>& contacts() const { return m_list.contacts(); }
    bool isLoading() const { return m_list.isLoading(); }
    const QHash<QString, QList<ChatMessage>>& messagesByRoom() const { return m_cache.lists(); }
    // The room's cached list, or nothing; does not count as a use of the room.
    const QList<ChatMessage>* cachedMessages(const QString& roomId) const { return m_cache.find(roomId); }
    // Least recently used first.
    const QStringList& cachedRoomOrder() const { return m_cache.order(); }
    const QHash<qint64, QString>& roomByMid() const { return m_cache.roomByMid(); }
    const QHash<QString, QSet<QString>>& roomsByFileHash() const { return m_cache.roomsByFileHash(); }
    const QHash<QString, QString>& pendingAckRooms() const { return m_cache.pendingAckRooms(); }
    const QHash<QString, qint64>& unreadRebaseSeq() const { return m_unreadRebaseSeq; }
    int generation() const { return m_generation; }
    std::optional<qint64> initializedUid() const { return m_initializedUid; }

    // --- room identifiers -------------------------------------------------
    static QString roomIdFromUid(qint64 uid);
    static bool isGroupRoom(const QString& roomId);
    // "U12" and "G12" give 12, "12" gives 12; nothing when it does not parse.
    static std::optional<qint64> parseUid(const QString& roomId);
    // The signed number of history requests: "G<n>" gives -n, "U<n>" gives n, 0 when it does not parse.
    static qint64 roomKey(const QString& roomId);
    // "U" or "G" followed by decimal digits only: the form a room id from the server must have.
    static bool isValidRoomId(const QString& roomId);

    // The cached copy merged with the server's copy of the same message (the cached one when nothing is new).
    static ChatMessage adoptServerFields(const ChatMessage& cached, const ChatMessage& incoming);

    // --- lifecycle ---------------------------------------------------------
    QCoro::Task<> init();
    QCoro::Task<> reset();
    void dispose();
    // Who shows an alerting live message (the in-app banner and the system
    // toast); nobody when null.
    void setNotificationPresenter(NotificationPresenter* presenter) { m_presenter = presenter; }
    NotificationPresenter* notificationPresenter() const { return m_presenter; }

    // --- notifications -----------------------------------------------------
    // Delivers what changed so far now rather than at the end of the turn:
    // for a view that shows the outcome of its own action before it returns.
    void deliverNow();

    // --- caches ------------------------------------------------------------
    // The cached list, or an empty one (not stored); marks a cached room most recently used.
    QList<ChatMessage> getMessages(const QString& roomId);

    // --- live events, own messages and acknowledgements ---------------------
    // One event of the real-time stream.
    void handleWsEvent(const ChatWsEvent& event);
    void addSentMessage(const QString& roomId, const ChatMessage& message);
    static bool shouldNotifyMessage(qint64 uid, const QString& username, const QString& text, int level);
    // "@name" as a word of its own (case ignored).
    static bool containsMention(const QString& text, const QString& name);

    // The cached user and group profiles, keyed "U<uid>", "<uid>" and "G<gid>".
    const UserDirectory& users() const { return m_users; }
    // The peers' read positions and the group read counts of the rooms.
    const ReadReceipts& receipts() const { return m_receipts; }

    // --- room preferences ----------------------------------------------------
    // Aliases, pins, notification levels and descriptions of the rooms; a
    // changed preference renames, pins and resorts the conversation list.
    RoomPreferenceStore& preferences() { return m_preferences; }
    const RoomPreferenceStore& preferences() const { return m_preferences; }

    // --- conversation list, profiles and avatars ----------------------------
    // Concurrent calls share one load.
    QCoro::Task<> loadContactsAndRooms();
    QCoro::Task<> addFriendToContacts(qint64 uid);
    QCoro::Task<> removeRoom(QString roomId);
    QCoro::Task<> ensureGroupInfo(qint64 gid);
    QCoro::Task<> ensureUserProfile(qint64 uid);
    void cacheUserProfile(const UserProfile& profile);
    // A profile built from partial data (a group's member list) under key:
    // fills a missing entry or replaces another such entry, never a real
    // profile. True when it was stored.
    bool cacheFabricatedUser(const QString& key, const UserProfile& profile);
    // A room listed for a message of a room that is not listed yet.
    void addNewRoom(const QString& roomId, const ChatMessage& message, qint64 unread);
    static QStringList collectMissingSenderRooms(const QSet<QString>& cachedKeys, const QSet<QString>& inFlight,
                                                 const QList<ChatMessage>& messages, qint64 uid);
    // After a group avatar upload: the group's and the given users' cached
    // avatars take the version (query "v"), so views load them afresh.
    QCoro::Task<> invalidateAvatarCache(qint64 gid, QList<qint64> uids, qint64 version);
    // url with its query parameter "v" set to version (other parameters kept); nothing for an empty url.
    static std::optional<QString> versionedUrl(const std::optional<QString>& url, qint64 version);
    // A server-given address (normally a path) on the server: baseUrl followed by
    // the path. Nothing when it is empty or would lead to another scheme, host or port.
    static std::optional<QString> resolveServerAddress(const QString& baseUrl, const std::optional<QString>& address);

    // --- history ------------------------------------------------------------
    // The newest page when a room opens; the merged result becomes the cached list.
    QCoro::Task<MessageHistoryPage> refreshMessagesForContact(QString roomId);
    // The next older page; messages is the room's whole cached list afterwards.
    QCoro::Task<MessageHistoryPage> loadOlderMessages(QString roomId);
    // The cached, else the stored, else (at most three pages back) the server's message.
    QCoro::Task<std::optional<ChatMessage>> findMessageByMid(QString roomId, qint64 mid);
    // Replaces the cached list as given (callers pass it in cache order).
    void setMessages(const QString& roomId, const QList<ChatMessage>& messages);
    static QList<ChatMessage> attachOlderMessages(const QList<ChatMessage>& current,
                                                  const QList<ChatMessage>& serverOlder,
                                                  const QList<ChatMessage>& storedOlder);
    // primary then secondary without duplicates, in input order; in-memory file
    // contents of the newest 100 of secondary and keepBytesFrom survive.
    static QList<ChatMessage> mergeMessages(const QList<ChatMessage>& primary, const QList<ChatMessage>& secondary,
                                            const std::optional<QList<ChatMessage>>& keepBytesFrom = std::nullopt);
    // Deletes the message on this device only (cache and store); the room's
    // preview follows when the room has no server-side last message.
    void deleteLocalMessage(const QString& roomId, const ChatMessage& message);
    // Forgets the room's cached and stored messages; the room stays listed.
    // Storage failures are passed on.
    QCoro::Task<> clearRoomLocalData(QString roomId);
    // Empties the whole message database and the cache. Storage failures are
    // passed on (the cache is then left as it was).
    QCoro::Task<> clearLocalMessageDatabase();
    // Every stored and cached message of the room, sorted; the newest page
    // from the server when there is none.
    QCoro::Task<QList<ChatMessage>> getSearchableMessages(QString roomId);
    QCoro::Task<QList<LocalMessageSearchResult>> searchAllRoomsMessages(QString query);

    // --- read receipts and unread counts -------------------------------------
    QCoro::Task<> refreshReadReceipt(QString roomId, qint64 mid);
    void applyReadReceiptResult(const QString& roomId, qint64 mid, const OvReadReceipt& receipt);
    void applyPeerReadReceipt(const QString& roomId, qint64 seq);
    void clearPeerReadReceipt(const QString& roomId);
    void setGroupReadCount(qint64 mid, qint64 count);
    // Clears the room's unread count. With the room sequence the user has read
    // up to, messages at or below it learned later (a repaired gap, a catch-up
    // sync) do not count as unread again.
    void clearUnread(const QString& roomId, std::optional<qint64> readUpToSeq = std::nullopt);
    qint64 totalUnreadCount() const;
    void applyRemoteReadReceipt(const QString& roomId, qint64 lastSeq);

    // --- synchronised pages, recalls and media -------------------------------
    void processSyncedMessages(const QString& roomId, const QList<ChatMessage>& messages);
    void markMessageRecalled(qint64 mid, std::optional<QDateTime> deletedAt, std::optional<qint64> deletedBy,
                             std::optional<QString> roomId = std::nullopt);
    // The list with the recall applied; the very list passed in when nothing changed.
    static QList<ChatMessage> applyRecallToMessages(const QList<ChatMessage>& messages, qint64 mid,
                                                    std::optional<QDateTime> deletedAt,
                                                    std::optional<qint64> deletedBy);
    static QList<ChatMessage> applyRecallsToMessages(const QList<ChatMessage>& messages, const QSet<qint64>& mids,
                                                     std::optional<QDateTime> deletedAt = std::nullopt,
                                                     std::optional<qint64> deletedBy = std::nullopt);
    // The items of a "FILE.MEDIA_READY" packet.
    void applyMediaMetadataToMessages(const OvJson& items);
    // Each listed room's synchronisation baseline: the stored sequence, else a
    // sync from the stored or newest server id, else the server's baseline.
    QCoro::Task<> restoreSyncBaselines();

    // Test-only: back to a freshly constructed model (no subscription, no
    // presenter, counters at 0).
    void resetForTests();

Q_SIGNALS:
    // Once per turn of the event loop in which rooms changed: what happened to
    // each of them, in the order they were first touched. Comes before delivered().
    void roomsChanged(const QList<RoomChange>& changes);
    // Once per turn of the event loop in which anything changed: the flags of
    // each room touched and of the other parts. Comes after roomsChanged().
    void delivered(const ChatChanges& changes);
    // One record per acknowledgement that failed with an error text.
    void ackError(const ChatAckError& error);
    void readReceiptRevisionChanged(int revision);

private:
    ChatDataService();
    ~ChatDataService() override;

    // The merged copy, or nothing when the server's copy adds nothing.
    static std::optional<ChatMessage> adoptedServerCopy(const ChatMessage& cached, const ChatMessage& incoming);
    // Reports the room with the next delivery (its list changed, or something shown with it).
    void markRoomChanged(const QString& roomId);
    // Notes flags for the next delivery without the list-wide notification.
    void noteRoom(const QString& roomId, RoomChangeFlags flags) { m_delivery.noteRoom(roomId, flags); }
    void noteEntities(EntityChangeFlags flags) { m_delivery.noteEntities(flags); }
    void scheduleDelivery();
    void deliverChanges();
    void touchCacheRoom(const QString& roomId);
    void evictCacheIfNeeded();
    bool isCurrent(int generation, std::optional<qint64> uid) const;
    void bumpReadReceiptRevision();
    void onWsStateChanged();
    void connectSync();
    void disconnectWs();
    void sortRooms() { m_list.sort(); }
    qsizetype indexOfRoom(const QString& roomId) const { return m_list.indexOf(roomId); }
    void persistEntry(const QString& roomId, const ChatMessage& message);
    void beginIngest();
    void endIngest();
    void forgetRecalledSeqFromSync(qint64 mid);
    void onMessageAck(const QString& clientMid, const std::optional<QString>& error, std::optional<qint64> roomSeq,
                      std::optional<qint64> mid, MessageStatus status);
    void onLiveMessage(const OvJson& data);
    void onNotification(const OvJson& data);
    void addToCache(const QString& roomId, const ChatMessage& message);
    void addToCacheSilent(const QString& roomId, const ChatMessage& message);
    bool aboveUnreadRebase(const QString& roomId, std::optional<qint64> roomSeq) const;
    bool messageAlerts(const QString& roomId, const ChatMessage& message) const;
    bool shouldSendNotification(const QString& roomId) const;
    void saveMessage(const QString& roomId, const ChatMessage& message);
    void saveMessages(const QString& roomId, const QList<ChatMessage>& messages);
    void appendMessages(const QString& roomId, const QList<ChatMessage>& messages);
    // What a changed preference does to the lists: name, pin, unread count, order.
    void applyRoomPreferenceToLists(const QString& roomId, const ChatRoomPreference& preference, bool clearUnread);
    QCoro::Task<> loadContactsAndRoomsOnce();
    QCoro::Task<> ensureGroupInfoForRoom(QString roomId);
    void storeUser(const QString& key, const UserProfile& profile);
    void updateRoomAndContacts(const QString& roomId, const QString& name, const std::optional<QString>& avatar);
    void fetchProfileForRoom(const QString& roomKey, const std::optional<QString>& messageRoomId = std::nullopt);
    QCoro::Task<> fetchProfile(QString roomKey, qint64 uid, std::optional<QString> messageRoomId);
    void fillMsgAvatars(const QString& roomId, qint64 uid, const QString& name, const std::optional<QString>& avatar);
    void ensureSenderProfiles(const QList<ChatMessage>& messages, const QString& roomId);
    QList<ChatMessage> fillSenderInfo(const QList<ChatMessage>& messages) const;
    std::optional<QString> senderNameFor(qint64 uid) const;
    std::optional<QString> senderAvatarFor(qint64 uid) const;
    void cacheSelfProfile();
    QCoro::Task<> persistRecallToLocalStore(QString roomId, qint64 mid, std::optional<QDateTime> deletedAt,
                                            std::optional<qint64> deletedBy);
    QCoro::Task<> restoreMessagesAfterReconnect();
    // File details (chat_data_service_files.cpp): the message with what is known of its file.
    ChatMessage withKnownFileDetails(const ChatMessage& message) const;
    // Asks once per file for what the messages' copies lack, and redraws them with the answer.
    void resolveFileDetails(const QList<ChatMessage>& messages);
    // A conversation-list row's preview of a file named by its hash.
    QString listedFilePreview(const QString& roomId, const QString& hash);
    QCoro::Task<> fetchFileDetails(QString hash);
    void applyFileDetails(const QString& hash, const FileAttachment& attachment);
    void presentWaitingBanner(const FileDetailsBook::WaitingBanner& banner);
    // The in-app banner (and toast) of an alerting live message.
    void presentMessageBanner(const QString& roomId, const ChatMessage& message);

    ChatChangeDelivery m_delivery{[this] { scheduleDelivery(); }};
    ChatRoomList m_list{m_delivery};
    RoomChangeLog m_changes;
    RoomMessageCache m_cache{&m_changes};
    UserDirectory m_users;
    ReadReceipts m_receipts;
    RoomPreferenceStore m_preferences;
    QHash<QString, qint64> m_unreadRebaseSeq;
    bool m_deliveryScheduled = false;
    bool m_ingesting = false;
    // room -> (dedup key -> message), in first-collected order
    QHash<QString, QList<ChatMessage>> m_pendingPersist;
    int m_generation = 0;
    int m_loadSeq = 0;
    std::optional<qint64> m_initializedUid;
    std::optional<QMetaObject::Connection> m_wsSubscription;
    QMetaObject::Connection m_wsStateConnection;
    std::shared_ptr<SharedPending<bool>> m_loadFuture;
    // The session's first load waits for the socket's first connection; the
    // socket's catch-up leaves it to that load meanwhile.
    bool m_firstLoadWaiting = false;
    bool m_socketWasAuthenticated = false;
    QSet<QString> m_groupInfoInFlight;
    QSet<QString> m_profileFetchInFlight;
    QSet<QString> m_userProfileInFlight;
    NotificationPresenter* m_presenter = nullptr;
    FileDetailsBook m_fileDetails;
};
