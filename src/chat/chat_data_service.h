#pragma once

#include "api/ov_message_records.h"
#include "chat/chat_ack_error.h"
#include "chat/chat_alerts.h"
#include "chat/chat_changes.h"
#include "chat/chat_file_details.h"
#include "chat/chat_history.h"
#include "chat/chat_live_intake.h"
#include "chat/chat_model_parts.h"
#include "chat/chat_profiles.h"
#include "chat/chat_read_state.h"
#include "chat/chat_room_ids.h"
#include "chat/chat_room_loader.h"
#include "chat/chat_synced_pages.h"
#include "chat/chat_ws_event.h"
#include "chat/message_history_page.h"
#include "chat/room_change.h"
#include "models/chat_message.h"
#include "models/chat_room.h"
#include "models/user_profile.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class ChatWsService;
class MessageSyncService;

// The one in-memory model of the signed-in user's conversations: the
// conversation list, the friends, a bounded cache of per-room message lists
// (each kept oldest first), cached profiles, room preferences, read receipts
// and unread counts. Fed by the real-time event stream, the sequence
// synchronisation, the history endpoints and the local message store. Runs on
// the user-interface thread only; overlapping operations are kept apart by the
// generation counter and the signed-in uid, never by locks. Works with the
// signed-in session's MessageSyncService, handed over by useSync() (live
// messages, recalls and baselines go to it; its pages come back through
// synced().processSyncedMessages).
//
// Watched through one delivery per turn of the event loop: roomsChanged()
// with what happened to each room's message list (as steps a list model
// applies), then delivered() with the flags of what changed per room and of
// the other parts; views refresh only what their flags name.
//
// It owns the session's lifecycle and the delivery, and hands out its parts:
// the state they share (list(), cache(), users(), receipts(), preferences())
// and one part per job: history() (pages, merges, local deletes), live() (the
// real-time stream and own messages), synced() (synchronised pages, recalls,
// media metadata), roomLoader() (the conversation list and the sync
// baselines), profiles() (users, groups, senders, avatars), readState()
// (receipts and unread counts), fileDetails() (files known by their hash) and
// alerts() (which messages alert, and the banner). Room ids: ChatRoomIds.
class ChatDataService : public QObject
{
    Q_OBJECT
public:
    static ChatDataService& instance();

    static constexpr int kMaxCachedUsers = UserDirectory::kMaxCachedUsers;
    static constexpr int kRoomTrimThreshold = RoomMessageCache::kRoomTrimThreshold;
    static constexpr int kRoomTrimTarget = RoomMessageCache::kRoomTrimTarget;
    static constexpr int kMaxGroupReadCounts = ReadReceipts::kMaxGroupReadCounts;
    static constexpr int kHistoryPageSize = ChatHistory::kHistoryPageSize;

    // --- the shared state, read-only ------------------------------------------
    // The conversation list, the friends and the loading mark.
    const ChatRoomList& list() const { return m_parts.list; }
    // The cached message lists with their indexes and least-recently-used order.
    const RoomMessageCache& cache() const { return m_parts.cache; }
    // The cached user and group profiles, keyed "U<uid>", "<uid>" and "G<gid>".
    const UserDirectory& users() const { return m_parts.users; }
    // The peers' read positions and the group read counts of the rooms.
    const ReadReceipts& receipts() const { return m_parts.receipts; }
    // Aliases, pins, notification levels and descriptions of the rooms; a
    // changed preference renames, pins and resorts the conversation list.
    RoomPreferenceStore& preferences() { return m_parts.preferences; }
    const RoomPreferenceStore& preferences() const { return m_parts.preferences; }
    int generation() const { return m_parts.generation; }
    std::optional<qint64> initializedUid() const { return m_initializedUid; }

    // --- the parts, one per job -------------------------------------------------
    ChatHistory& history() { return m_history; }
    ChatLiveIntake& live() { return m_live; }
    ChatSyncedPages& synced() { return m_synced; }
    ChatRoomLoader& roomLoader() { return m_roomLoader; }
    ChatProfiles& profiles() { return m_profiles; }
    ChatReadState& readState() { return m_readState; }
    const ChatReadState& readState() const { return m_readState; }
    ChatFileDetails& fileDetails() { return m_fileDetails; }
    ChatAlerts& alerts() { return m_alerts; }

    // --- lifecycle ---------------------------------------------------------
    // The signed-in session's sequence synchronisation (null when it ends):
    // live messages go to it and its pages come back here.
    void useSync(MessageSyncService* sync);
    // The same as useSync(nullptr) while sync is the one in use.
    void stopUsingSync(const MessageSyncService* sync);
    // The signed-in session's connection (null when it ends): once init() ran,
    // its packets come in and its reconnects catch the model up.
    void useSocket(ChatWsService* ws);
    // The same as useSocket(nullptr) while ws is the one in use.
    void stopUsingSocket(const ChatWsService* ws);
    QCoro::Task<> init();
    QCoro::Task<> reset();
    void dispose();

    // Delivers what changed so far now rather than at the end of the turn:
    // for a view that shows the outcome of its own action before it returns.
    void deliverNow();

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
    void clearUserState();
    ChatDataService();
    ~ChatDataService() override;

    void scheduleDelivery();
    void deliverChanges();
    void onWsStateChanged();
    void listenToSocket();
    // Drops the packet subscription (the state subscription stays).
    void disconnectWs();
    // Drops both subscriptions to the connection.
    void stopListeningToSocket();

    ChatModelParts m_parts{[this] { scheduleDelivery(); }};
    ChatAlerts m_alerts{m_parts};
    ChatFileDetails m_fileDetails{m_parts};
    ChatProfiles m_profiles{m_parts};
    ChatRoomLoader m_roomLoader{m_parts};
    ChatReadState m_readState{m_parts};
    ChatHistory m_history{m_parts};
    ChatSyncedPages m_synced{m_parts};
    ChatLiveIntake m_live{m_parts};
    bool m_deliveryScheduled = false;
    std::optional<qint64> m_initializedUid;
    QPointer<ChatWsService> m_ws;
    std::optional<QMetaObject::Connection> m_wsSubscription;
    QMetaObject::Connection m_wsStateConnection;
    // The session's first load waits for the socket's first connection; the
    // socket's catch-up leaves it to that load meanwhile.
    bool m_firstLoadWaiting = false;
    bool m_socketWasAuthenticated = false;
};
