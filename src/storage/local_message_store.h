#pragma once

#include "base/ov_json.h"
#include "models/chat_message.h"
#include "models/chat_room.h"
#include "storage/local_message_layout.h"
#include "storage/local_message_search.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTimer;
class SqliteDatabase;

// Storage facts of one room (storage settings).
struct RoomStorageStats {
    QString roomId;
    qint64 bytes = 0; // payload characters
    qint64 messages = 0;
};

// Every message the client has seen, in one SQLite file per (server, user) under
// "<app data>/orvane/". Operations work on the current scope; without one they fail
// with "LocalMessageStore scope is not configured". Statements run on the calling
// (UI) thread, except the full-text search, which runs on a worker with its own
// connection. Failures are SqliteError or LocalMessageStoreError.
//
// Saves are gathered and written together in one transaction per file (each save call
// all or nothing within it, under the scope it was made in); a save's task finishes
// once it is written. Saves of one message (live messages, acknowledgements) are
// written at most kGatherWindow after the first of them (the user's own message not
// yet acknowledged at the end of its turn), or at the end of the turn in
// which kGatherLimit messages are waiting; a save of a list (a page, a sync) at the
// end of its turn, with everything gathered before it. What is gathered is also
// written at once before quitting, before the scope changes (sign-out) and before
// every other operation, so reads see earlier saves. A room's sync point joins the
// gathered saves and is written after them in the same transaction: the stored point
// is never ahead of the stored messages (a crash loses both or neither).
//
// Reads and writes are here (local_message_store.cpp) and the search in
// local_message_store_search.cpp; opening a file and its schema steps are
// LocalMessageStoreSchema, the one-time imports LocalMessageStoreImports, the
// numbering of the search rows LocalMessageSearchRows and the search statements
// with the thread they run on LocalMessageSearch.
class LocalMessageStore
{
public:
    // The newest file layout this program knows; a newer file is not opened.
    static constexpr int kSchemaVersion = LocalMessageLayout::kSchemaVersion;
    static constexpr int kSearchLimit = LocalMessageSearch::kLimit;
    // How long saves of one message are gathered before they are written, and how
    // many waiting messages have them written at the end of the turn.
    static constexpr std::chrono::milliseconds kGatherWindow{100};
    static constexpr int kGatherLimit = 1000;
    // Search rows are numbered in time order, so that the full-text index, which keeps
    // its rows in rowid order, can give the newest hits first without sorting them all:
    // rowid = (milliseconds << kSearchTieBits) + a slot that orders the rows of one
    // millisecond by (message key, room). Times are clamped to 0..kSearchMaxTime.
    static constexpr int kSearchTieBits = LocalMessageLayout::kSearchTieBits;
    static constexpr qint64 kSearchTieSpan = LocalMessageLayout::kSearchTieSpan;
    static constexpr qint64 kSearchMaxTime = LocalMessageLayout::kSearchMaxTime;

    static LocalMessageStore& instance();

    // --- scope -------------------------------------------------------------
    // Makes (normalised base address, uid) the current scope; opens nothing.
    void configureScope(const QString& baseAddress, qint64 uid);
    // The session's name for configureScope (the key is normalised the same way).
    void setScope(const QString& serverKey, qint64 uid) { configureScope(serverKey, uid); }
    // Sign-out: no scope. Open connections stay open for a later sign-in.
    void clearScope();
    std::optional<LocalMessageScope> currentScope() const { return m_scope; }

    // Scheme and host lower-cased, one trailing "/" of the path removed, default port left out.
    static QString normalizeServerKey(const QString& baseAddress);
    // "host_port" as older versions keyed their data.
    static QString legacyServerKey(const QString& serverKey);
    // The row key: the conversation model's key of the message (messageDedupKey).
    static QString messageKey(const ChatMessage& message);
    // The server id inside a stored payload as SQL (null for a payload that does not
    // decode); the expression of the index that finds a room's rows by server id.
    static constexpr const char* kPayloadMid = LocalMessageLayout::kPayloadMid;
    // The server id of the message a stored reply quotes, and the condition that keeps
    // the index on it to replies: a text test, so that other rows cost no JSON parse.
    static constexpr const char* kPayloadQuoteMid = LocalMessageLayout::kPayloadQuoteMid;
    static constexpr const char* kPayloadHasQuote = LocalMessageLayout::kPayloadHasQuote;

    // --- writes ------------------------------------------------------------
    // Failures are logged, not passed on (except a missing scope).
    QCoro::Task<> saveMessage(const QString& roomId, const ChatMessage& message);
    QCoro::Task<> saveMessages(const QString& roomId, const QList<ChatMessage>& messages);
    // As saveMessages; an empty list does nothing, not even the scope check.
    QCoro::Task<> appendMessages(const QString& roomId, const QList<ChatMessage>& messages);
    // As saveMessage for a caller that does not wait for the write (the live path, a
    // message at a time): gathered the same, with no task to finish. False, and
    // nothing saved, without a scope; a file that cannot be opened is logged.
    bool gatherMessage(const QString& roomId, const ChatMessage& message);

    // What a change makes of a stored message: its new copy, or nothing to leave it.
    using MessageChange = std::function<std::optional<ChatMessage>(const ChatMessage&)>;
    // Rewrites the room's stored rows of the server message `mid` and of the replies
    // quoting it, each with what `change` makes of it and its search text, in one
    // transaction; no other row is read or written. Returns how many rows changed.
    // Failures are passed on, and then nothing is changed.
    QCoro::Task<int> rewriteMessagesOfMid(const QString& roomId, qint64 mid, MessageChange change);

    // --- reads -------------------------------------------------------------
    // The `limit` messages strictly before `before` in (time, key) order, oldest first;
    // without `before` the newest ones, without `limit` all of them. Empty on failure.
    QCoro::Task<QList<ChatMessage>> loadMessages(const QString& roomId,
                                                 std::optional<ChatMessage> before = std::nullopt,
                                                 std::optional<int> limit = std::nullopt);
    QCoro::Task<QList<ChatMessage>> loadAllMessages(const QString& roomId);
    // The message stored under "id:" + mid; nullopt when absent or unreadable.
    QCoro::Task<std::optional<ChatMessage>> findMessageByMid(const QString& roomId, qint64 mid);

    // --- deletes (failures are passed on; metadata is kept) -----------------
    QCoro::Task<> deleteMessage(const QString& roomId, const ChatMessage& message);
    QCoro::Task<> deleteRoom(const QString& roomId);
    QCoro::Task<> clearDatabase();

    // --- synchronisation bookkeeping (failures are passed on) ---------------
    // Gathered with the saves (see above) and written after them; its own failure is
    // logged. Not stored when a save of the room's messages failed since its last
    // sync point, so the next sync fetches those messages again.
    QCoro::Task<> saveRoomSyncPoint(const QString& roomId, qint64 seq);
    QCoro::Task<std::optional<qint64>> getRoomSyncSeq(const QString& roomId);
    QCoro::Task<std::optional<qint64>> getRoomSyncMid(const QString& roomId);
    QCoro::Task<> setRoomSyncEnabled(const QString& roomId);
    QCoro::Task<QSet<QString>> loadSyncEnabledRooms();

    // --- storage facts -----------------------------------------------------
    // Per room, largest payload total first.
    QCoro::Task<QList<RoomStorageStats>> roomStats();
    QCoro::Task<std::optional<QString>> databasePath();
    // The main file only (not the write-ahead log); 0 when it does not exist.
    QCoro::Task<qint64> databaseSize();

    // --- snapshots (backup) ------------------------------------------------
    // {"server", "uid", "messages": [{"roomId", "messageKey", "timestamp", "payload"}]}, oldest first.
    QCoro::Task<OvJson> exportSnapshot();
    // Writes the snapshot's messages into the current scope in one transaction; returns
    // the number written, 0 when "messages" is not a list. All or nothing.
    QCoro::Task<int> importSnapshot(const OvJson& snapshot);

    // --- search ------------------------------------------------------------
    // Newest first, at most kSearchLimit hits of every room of the scope. Queries of
    // three or more code points use the trigram index, shorter ones a substring scan.
    // Nothing when the scope changes while the search runs.
    QCoro::Task<QList<LocalMessageSearchResult>> searchAllRooms(QString query);

    // --- tests only --------------------------------------------------------
    // Closes every connection and forgets the scope.
    void resetForTests();
    // How many files have been opened (and migrated) since the last reset.
    int openCountForTests() const { return m_openCount; }
    // Rows changed through the current scope's connection since it was opened.
    qint64 totalChangesForTests();
    // Transactions that wrote gathered saves since the last reset.
    int gatheredWritesForTests() const { return m_gatheredWrites; }
    // How long saves of one message are gathered (kGatherWindow again after a reset).
    void setGatherWindowForTests(std::chrono::milliseconds window) { m_gatherWindow = window; }

private:
    LocalMessageStore() = default;

    LocalMessageScope _requireScope() const;
    static QString _dbKey(const QString& serverKey, qint64 uid);
    static QString _databaseFolder();
    static QString _databasePath(const QString& serverKey, qint64 uid);
    SqliteDatabase& _db(const LocalMessageScope& scope);

    // Reads and writes.
    // The key a message is stored under: its own, or the "client:" key of a row that
    // holds the same server message (the message then takes that client id).
    static QString _storageKey(SqliteDatabase& db, const LocalMessageScope& scope, const QString& roomId,
                               ChatMessage& message);
    static void _upsert(SqliteDatabase& db, const LocalMessageScope& scope, const QString& roomId,
                        const ChatMessage& message);
    static void _deleteSearchRows(SqliteDatabase& db, const char* sql, const LocalMessageScope& scope,
                                  const QStringList& keys);
    static void _writeMetadata(SqliteDatabase& db, const QString& key, const QString& value);
    static std::optional<QString> _readMetadata(SqliteDatabase& db, const QString& key);

    // Saves waiting to be written: messages, or a room's sync point.
    struct PendingSave {
        LocalMessageScope scope;
        QString roomId;
        QList<ChatMessage> messages;
        const char* errorText;
        std::optional<qint64> syncSeq;
    };
    enum class WriteBy { window, endOfTurn };
    QCoro::Task<> _queueSave(const QString& roomId, const QList<ChatMessage>& messages, const char* errorText,
                             WriteBy writeBy);
    // Adds the save to the gathered ones and sees that they are written in time; the
    // number of the batch it joined.
    quint64 _gather(PendingSave save, WriteBy writeBy);
    // Writes the gathered saves now (one transaction per file).
    void _flushPending();
    void _writePending(const LocalMessageScope& scope, const std::vector<const PendingSave*>& saves);
    void _writeSyncPoint(SqliteDatabase& db, const QString& dbKey, const PendingSave& save);

    std::map<QString, std::unique_ptr<SqliteDatabase>> m_connections;
    std::vector<PendingSave> m_pending;
    qsizetype m_pendingMessages = 0;
    // Writes the gathered saves when due; made with the application object, gone with it.
    QPointer<QTimer> m_flushTimer;
    std::chrono::milliseconds m_gatherWindow = kGatherWindow;
    // Gathered batches numbered from 1: the one m_pending fills, the last one written.
    quint64 m_pendingBatch = 1;
    quint64 m_writtenBatch = 0;
    // Save tasks waiting for their batch; resumed together after it is written.
    std::vector<std::coroutine_handle<>> m_waitingSaves;
    struct BatchWritten;
    // Rooms (database key + room id) a save of which failed since their last sync point:
    // their next sync point is not stored, so the sync fetches those messages again.
    QSet<QString> m_unsavedRooms;
    std::optional<LocalMessageScope> m_scope;
    quint64 m_scopeGeneration = 0;
    int m_openCount = 0;
    int m_gatheredWrites = 0;
};
