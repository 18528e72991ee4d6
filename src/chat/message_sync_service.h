#pragma once

#include "api/ov_message_records.h"
#include "models/chat_message.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class AuthState;
class OvApiClient;
class SessionClock;
class SessionTimer;
struct SessionFoundation;

// Keeps every room's messages free of gaps. The server numbers the messages of
// a room 1, 2, 3 ... ("room_seq"); this service remembers the highest sequence
// the client knows per room, queues the sequences a live message skipped and
// fetches them through "/message/sync", pages through everything newer than
// the known sequence after a reconnect or on entry to a conversation, retries
// failed gap repairs with a growing delay, and counts progress for the
// conversation view. It inserts nothing itself: whatever it fetches goes to the
// synced-messages handler (the conversation model's synchronised ingestion).
//
// Part of the signed-in session, on the user-interface thread: every session
// starts knowing no sequence, and a sync still running when the session ends
// stops at its next wait. One gap repair or incremental sync per room at a
// time (the syncing set), nested syncs counted by depth.
// changed() fires when a sync starts or ends, a page arrives, or the
// just-completed flag of a room lapses.
class MessageSyncService : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPageLimit = 100;
    static constexpr int kBaselineLimit = 1;
    static constexpr int kGapBatchSize = 100;
    static constexpr std::chrono::milliseconds kPagePause{300};
    static constexpr std::chrono::milliseconds kRetryBaseDelay{3000};
    static constexpr std::chrono::milliseconds kRetryMaxDelay{300000};
    static constexpr int kMaxRetries = 8;
    static constexpr std::chrono::milliseconds kCompletedHold{1500};
    static constexpr int kMaxSilentFailures = 3;
    // A live message that skips more sequences than this is not expanded into
    // single queued sequences; the gap is paged in by an incremental sync.
    static constexpr qint64 kMaxEnumeratedGap = 1000;
    // Over all rooms together, at most this many sequences wait in the queues
    // (a batch in flight counts until it is done); a gap that does not fit is
    // paged in by an incremental sync instead.
    static constexpr qsizetype kMaxQueuedSeqs = 10000;
    // Over all rooms together, at most this many sequences are remembered as
    // permanently missing; beyond it a sequence is not remembered (and may be
    // asked for once more, when a later gap covers it).
    static constexpr qsizetype kMaxForgottenSeqs = 10000;

    using SyncedMessagesHandler = std::function<void(const QString& roomId, const QList<ChatMessage>& messages)>;

    struct CompressedSequences {
        QList<OvSequenceRange> ranges;
        QList<qint64> singles;
    };

    explicit MessageSyncService(const SessionFoundation& foundation);
    ~MessageSyncService() override;

    // Runs of two or more consecutive sequences of an ascending list become
    // inclusive ranges, the others stay single.
    static CompressedSequences compressMissingRanges(const QList<qint64>& sortedSeqs);

    // Where fetched messages go (set by the conversation model).
    void setSyncedMessagesHandler(SyncedMessagesHandler handler) { m_syncedHandler = std::move(handler); }

    // The room the conversation view shows, if any.
    std::optional<QString> currentRoom() const { return m_currentRoom; }
    void setCurrentRoom(std::optional<QString> roomId) { m_currentRoom = std::move(roomId); }

    // Every live message passes here.
    void observeMessage(const QString& roomId, const ChatMessage& message);
    void registerRoomSeq(const QString& roomId, qint64 seq);
    // The sync point stored for a room, read back after sign-in. When a live
    // message came first and became the room's baseline, what lies between the
    // two arrived while the program was away: the next sync starts at the point.
    void restoreSyncPoint(const QString& roomId, qint64 seq);
    std::optional<qint64> lastSeqOf(const QString& roomId) const;

    // Learns the room's current sequence without fetching history.
    QCoro::Task<> establishBaseline(QString roomId);
    // A sequence the conversation list reported becomes the baseline of a room
    // without one; below a live baseline, the next sync starts there.
    QCoro::Task<> adoptServerBaseline(QString roomId, qint64 seq);
    // Incremental sync starting after a message id, for a room without a sequence yet.
    QCoro::Task<bool> syncRoomFromMid(QString roomId, qint64 lastMid);
    // Background incremental sync; skipped after repeated failures.
    QCoro::Task<> silentSyncRoom(QString roomId);
    QCoro::Task<> resyncAfterReconnect(QStringList roomIds = {});
    // A recalled message's sequence is never requested again.
    void forgetMissingSeq(const QString& roomId, qint64 seq);

    bool isFullSyncRoom(const QString& roomId) const;
    QSet<QString> fullSyncRooms() const { return m_fullSyncRooms; }
    QCoro::Task<> markRoomFullySynced(QString roomId);
    QCoro::Task<> loadFullSyncRooms();

    void recordEntrySync(const QString& roomId);
    bool isWithinSyncCooldown(const QString& roomId, std::chrono::milliseconds duration) const;
    bool hasPendingGapsFor(const QString& roomId) const;

    // Progress for the conversation view.
    bool isSyncingFor(const QString& roomId) const;
    int syncedCountFor(const QString& roomId) const;
    int batchRoundFor(const QString& roomId) const;
    bool syncJustCompletedFor(const QString& roomId) const;

    // --- test hooks ----------------------------------------------------------
    QList<qint64> queuedMissingFor(const QString& roomId) const;
    QList<qint64> forgottenFor(const QString& roomId) const;
    // Over all rooms: queued (with batches in flight) and remembered as missing.
    qsizetype queuedTotal() const;
    qsizetype forgottenTotal() const;
    int retryCountFor(const QString& roomId) const { return m_retryCounts.value(roomId); }
    bool hasRetryTimerFor(const QString& roomId) const { return m_retryTimers.count(roomId) > 0; }
    // The delay the room's pending retry was scheduled with.
    std::optional<std::chrono::milliseconds> retryDelayFor(const QString& roomId) const;
    int silentFailuresFor(const QString& roomId) const { return m_silentFailures.value(roomId); }

Q_SIGNALS:
    void changed();

private:
    struct Credentials {
        qint64 uid = 0;
        QString password;
    };

    std::optional<Credentials> credentials() const;

    QCoro::Task<> _syncMissing(QString roomId);
    QCoro::Task<bool> _syncRoomIncremental(QString roomId, std::optional<qint64> lastMid = std::nullopt,
                                           bool silent = false);
    QCoro::Task<> _pause(std::chrono::milliseconds delay);
    void _scheduleRetry(const QString& roomId);
    void _pruneForgotten(const QString& roomId);
    // Remembers a permanently missing sequence while the overall cap allows.
    void _forget(const QString& roomId, qint64 seq);
    // Pages a gap in from the room's known sequence (too wide to queue).
    void _pageInGap(const QString& roomId, qint64 width);
    // The lowest sequence of the room that is neither stored nor answered as
    // missing by the server: queued, in a batch being fetched, or above a gap
    // still to be paged in.
    std::optional<qint64> _lowestUnresolved(const QString& roomId) const;
    void _processMessages(const QString& roomId, const QList<ChatMessage>& messages);
    void _handOver(const QString& roomId, const QList<ChatMessage>& messages);
    void _beginSync(const QString& roomId, bool visible = true);
    void _endSync(const QString& roomId, bool visible = true);
    void _recordSyncBatch(const QString& roomId, int count);
    QCoro::Task<> _saveSyncPoint(QString roomId, qint64 seq);
    // Keeps a sync point of a running sync until the room's held pages are handed over.
    // Neither it nor any stored point passes a sequence still unresolved, so that
    // a restart fetches that sequence again.
    void _holdSyncPoint(const QString& roomId, qint64 seq);
    // When the room's baseline is a live message's sequence more than one above
    // seq, the next sync pages in from seq. Whether it does.
    bool _syncFromPointBelowLiveBaseline(const QString& roomId, qint64 seq, const char* point);
    // A sequence that arrived is no longer queued as missing.
    void _unqueue(const QString& roomId, qint64 seq);

    std::optional<QString> m_currentRoom;
    QHash<QString, qint64> m_lastSeq;
    QSet<QString> m_syncing;
    QHash<QString, QSet<qint64>> m_queued;
    QHash<QString, QSet<qint64>> m_forgotten;
    QHash<QString, QList<qint64>> m_inFlight; // the gap batch a room is fetching, what is still unanswered
    // A gap too wide to queue lies above this sequence until an incremental sync
    // has paged through it: the next one starts here, not at the known sequence.
    QHash<QString, qint64> m_unpagedFrom;
    // Rooms whose baseline is a live message's sequence, no stored point read yet.
    QSet<QString> m_liveBaselines;
    bool m_forgottenFull = false; // the cap was reached (logged once)
    std::map<QString, std::unique_ptr<SessionTimer>> m_retryTimers;
    QHash<QString, int> m_retryCounts;
    QHash<QString, qint64> m_retryDelays; // ms, while the room's retry timer is pending
    QHash<QString, int> m_activeDepth;
    QHash<QString, int> m_visibleDepth;
    QHash<QString, int> m_syncedCount;
    QHash<QString, int> m_pageCount;
    QHash<QString, QDateTime> m_completedAt;
    std::map<QString, std::unique_ptr<SessionTimer>> m_completionTimers;
    QHash<QString, QList<ChatMessage>> m_pending;
    // Sync points learnt while the room's pages are held (stored by the outermost _endSync).
    QHash<QString, qint64> m_heldSyncPoints;
    QHash<QString, QDateTime> m_entrySync;
    QHash<QString, int> m_silentFailures;
    QSet<QString> m_fullSyncRooms;
    bool m_fullSyncRoomsLoaded = false;

    SyncedMessagesHandler m_syncedHandler;
    const AuthState& m_auth;
    OvApiClient& m_api;
    SessionClock& m_clock;
};
