/*
 * Stores chat messages in SQLite, one database file per server and user, and gathers saves in
 * memory so that many share a transaction. Each save joins the pending list with the scope it was
 * made in; a timer, a full list, a read, a delete, a scope change or quitting then sends the list
 * through _flushPending and _writePending to _upsert, which writes the message row and then its
 * search row. Reads and deletes write the gathered saves first, so they work on current rows. Sync
 * points travel in the same list and so are handled after the messages saved before them. No lock
 * guards the shared state, so calls belong on one thread.
 */
#include "storage/local_message_store.h"

#include "models/message_dedup.h"
#include "storage/local_message_store_schema.h"
#include "storage/local_message_store_search_rows.h"

#include "storage/local_message_store_error.h"
#include "storage/sqlite_database.h"
#include "storage/sqlite_error.h"
#include "storage/sqlite_transaction.h"
#include "storage/stored_payload.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcLocalMessageStore, "LocalMessageStore")

namespace {

// IS NOT compares NULL as a value, unlike <>. A conflicting row with the same timestamp and
// payload fails the WHERE, so saving an unchanged message again leaves its row unwritten.
constexpr const char* kUpsertMessage =
    "INSERT INTO messages(server_key, uid, room_id, message_key, timestamp, payload)\n"
    "VALUES (?, ?, ?, ?, ?, ?)\n"
    "ON CONFLICT(server_key, uid, room_id, message_key) DO UPDATE SET\n"
    "timestamp = excluded.timestamp, payload = excluded.payload\n"
    "WHERE messages.timestamp IS NOT excluded.timestamp\n"
    "OR messages.payload IS NOT excluded.payload";

// Keyset pages, newest first. The extra "timestamp <= ?" bounds the index range so a
// deep page does not walk every newer row of the room before reaching its start.
constexpr const char* kPageNewest = "SELECT payload FROM messages\n"
                                    "WHERE server_key = ? AND uid = ? AND room_id = ?\n"
                                    "ORDER BY timestamp DESC, message_key DESC\n"
                                    " LIMIT ?";
// The message key breaks ties between equal timestamps, so a page boundary inside one millisecond
// loses and repeats no row. With a start at time 1000 and key "id:7", the page holds rows older
// than 1000 and those at 1000 whose key sorts below "id:7".
constexpr const char* kPageBefore = "SELECT payload FROM messages\n"
                                    "WHERE server_key = ? AND uid = ? AND room_id = ?\n"
                                    " AND timestamp <= ? AND (timestamp < ? OR (timestamp = ? AND message_key < ?))\n"
                                    "ORDER BY timestamp DESC, message_key DESC\n"
                                    " LIMIT ?";

// The four columns are the same ones the upsert names as its conflict target, so at most one row
// matches.
constexpr const char* kFindByKey =
    "SELECT payload FROM messages WHERE server_key = ? AND uid = ? AND room_id = ? AND message_key = ?";

constexpr const char* kRewriteMessage = "UPDATE messages SET timestamp = ?, payload = ?\n"
                                        "WHERE server_key = ? AND uid = ? AND room_id = ? AND message_key = ?";

// The table has no server or user column: every file belongs to one scope, and the key is a prefix
// such as "sync_seq:" followed by the room id.
constexpr const char* kWriteMetadata = "INSERT OR REPLACE INTO metadata(key, value) VALUES (?, ?)";
constexpr const char* kReadMetadata = "SELECT value FROM metadata WHERE key = ?";

// Gives nothing for a missing value, for text that is not a whole decimal number and for one
// beyond 64 bits, so callers see a damaged entry as an absent one.
std::optional<qint64> parseDecimal(const std::optional<QString>& text)
{
    if (!text) return std::nullopt;
    bool ok = false;
    const qint64 value = text->toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

// Logs a failure without the message body: only our own texts and SQLite's messages.
void logError(const char* what, const std::exception& error)
{
    qCCritical(lcLocalMessageStore).noquote() << what << error.what();
}

} // namespace

LocalMessageStore& LocalMessageStore::instance()
{
    static LocalMessageStore store;
    return store;
}

// --- scope -----------------------------------------------------------------

QString LocalMessageStore::normalizeServerKey(const QString& baseAddress)
{
    // Different spellings of one server must end in one key, since the key names the file and is
    // stored in each row. "HTTPS" with port 443 and path "/api/" becomes "https", no port and
    // "/api". The path keeps its case, and just one trailing slash is cut.
    QUrl url(baseAddress.trimmed());
    url.setScheme(url.scheme().toLower());
    url.setHost(url.host().toLower());
    QString path = url.path();
    if (path.endsWith(QLatin1Char('/'))) path.chop(1);
    url.setPath(path);
    const QString scheme = url.scheme();
    if ((scheme == QLatin1String("http") && url.port() == 80) ||
        (scheme == QLatin1String("https") && url.port() == 443))
        url.setPort(-1);
    // Port -1 means "none given" to QUrl, so a default port written out gives the same key as one
    // left out.
    return url.toString();
}

QString LocalMessageStore::legacyServerKey(const QString& serverKey)
{
    // Builds the host_port form of a normalised key. Normalising dropped a default port, so it is
    // put back here: an https key without a port ends in "_443", one with port 8443 in "_8443".
    // The path is not part of this form, and a scheme other than http or https without a port
    // gives 0.
    const QUrl url(serverKey);
    int defaultPort = 0;
    if (url.scheme() == QLatin1String("http")) defaultPort = 80;
    if (url.scheme() == QLatin1String("https")) defaultPort = 443;
    return url.host() + QLatin1Char('_') + QString::number(url.port(defaultPort));
}

QString LocalMessageStore::messageKey(const ChatMessage& message)
{
    return messageDedupKey(message);
}

// Setting the scope already in force does nothing: the gathered saves stay gathered and the
// generation stays the same. The generation goes up just on a real change.
void LocalMessageStore::configureScope(const QString& baseAddress, qint64 uid)
{
    const LocalMessageScope next{normalizeServerKey(baseAddress), uid};
    if (m_scope && *m_scope == next) return;
    _flushPending(); // the gathered saves go to the files of the scopes they were made in
    m_scope = next;
    ++m_scopeGeneration;
}

void LocalMessageStore::clearScope()
{
    if (!m_scope) return;
    _flushPending();
    m_scope.reset();
    ++m_scopeGeneration;
}

// Returns a copy, so an operation keeps the scope it began with even if the current one changes
// before its data is written.
LocalMessageScope LocalMessageStore::_requireScope() const
{
    if (!m_scope) throw LocalMessageStoreError("LocalMessageStore scope is not configured");
    return *m_scope;
}

QString LocalMessageStore::_dbKey(const QString& serverKey, qint64 uid)
{
    // The user id is all digits (with perhaps a sign), so the NUL before it marks where the server
    // key ends, and no two scopes share a key.
    return serverKey + QChar(u'\0') + QString::number(uid);
}

QString LocalMessageStore::_databaseFolder()
{
    const QString folder =
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("orvane"));
    if (!QDir().mkpath(folder)) throw LocalMessageStoreError("LocalMessageStore cannot create the database folder");
    return folder;
}

QString LocalMessageStore::_databasePath(const QString& serverKey, qint64 uid)
{
    // A server key holds characters such as "/" and ":" that cannot stand in a file name. The
    // URL-safe Base64 alphabet has neither, and the "=" padding is left out.
    const QByteArray encoded =
        serverKey.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QDir(_databaseFolder())
        .filePath(QStringLiteral("messages_") + QString::fromLatin1(encoded) + QLatin1Char('_') + QString::number(uid) +
                  QStringLiteral(".sqlite3"));
}

SqliteDatabase& LocalMessageStore::_db(const LocalMessageScope& scope)
{
    // Opening runs to completion on this thread, so callers asking for the same scope
    // meanwhile cannot start a second open; a failed open registers nothing.
    const QString key = _dbKey(scope.serverKey, scope.uid);
    // The map holds the database through a pointer, so the returned reference outlives later
    // additions to the map; it ends when resetForTests clears the map.
    auto it = m_connections.find(key);
    if (it == m_connections.end()) {
        // Opening gets the store's own row functions, so whatever it writes through them follows
        // the same key and duplicate rules as a normal save.
        const LocalMessageStoreImports::Rows rows{&_upsert, &_readMetadata, &_writeMetadata};
        std::unique_ptr<SqliteDatabase> opened = LocalMessageStoreSchema::open(
            _databasePath(scope.serverKey, scope.uid), scope, legacyServerKey(scope.serverKey), rows);
        ++m_openCount;
        it = m_connections.emplace(key, std::move(opened)).first;
    }
    return *it->second;
}

// --- writes ----------------------------------------------------------------

QString LocalMessageStore::_storageKey(SqliteDatabase& db, const LocalMessageScope& scope, const QString& roomId,
                                       ChatMessage& message)
{
    // Picks the key the message is stored under and removes its other rows. The message is changed
    // in place: when a stored row knows the client id and this copy does not, the id is filled in,
    // so the payload written afterwards agrees with the key.
    QString key = messageKey(message);
    if (!message.mid) return key;
    // The same server message may arrive with its client id (the sender's own copy,
    // an acknowledgement, a synchronised record) and without it (a live push, a
    // record of a server that leaves it out). It stays one row, under its "client:"
    // key as soon as any copy had one; the other rows of that server id go.
    static const QByteArray findSql = QByteArray("SELECT message_key FROM messages\n"
                                                 "WHERE server_key = ? AND uid = ? AND room_id = ? AND ") +
                                      kPayloadMid + " = ? AND message_key <> ?";
    static const QByteArray removeSql =
        "DELETE FROM messages WHERE server_key = ? AND uid = ? AND room_id = ? AND message_key = ?";
    static const QByteArray removeSearchSql =
        "DELETE FROM message_search WHERE server_key = ? AND uid = ? AND room_id = ? AND message_key = ?";
    // The keys are collected before anything is deleted, so the table does not change under the
    // running select.
    QStringList others;
    {
        SqliteStatement find = db.cached(findSql.constData());
        find.bind(1, scope.serverKey).bind(2, scope.uid).bind(3, roomId).bind(4, *message.mid).bind(5, key);
        while (find.step())
            others.append(find.text(0));
    }
    if (others.isEmpty()) return key;
    // Example: a copy with server id 42 arrives under "id:42" while a row "client:abc" exists. The
    // key becomes "client:abc", clientMid becomes "abc" (the 7 characters of "client:" are cut),
    // and "id:42" takes its place in the list of rows to remove. A copy that brings its own client
    // id keeps its key, and all other rows of that server id go.
    if (!key.startsWith(QLatin1String("client:"))) {
        const auto client = std::find_if(others.cbegin(), others.cend(), [](const QString& other) {
            return other.startsWith(QLatin1String("client:"));
        });
        if (client != others.cend()) {
            const QString clientKey = *client;
            message.clientMid = clientKey.mid(7);
            others.removeOne(clientKey);
            others.append(key); // a row under the message's own key goes too
            key = clientKey;
        }
    }
    for (const QString& other : std::as_const(others)) {
        SqliteStatement remove = db.cached(removeSql.constData());
        remove.bind(1, scope.serverKey).bind(2, scope.uid).bind(3, roomId).bind(4, other);
        remove.run();
        _deleteSearchRows(db, removeSearchSql.constData(), scope, QStringList{roomId, other});
    }
    return key;
}

void LocalMessageStore::_upsert(SqliteDatabase& db, const LocalMessageScope& scope, const QString& roomId,
                                const ChatMessage& original)
{
    // A copy, because _storageKey may fill in the client id. It has to run before the payload is
    // built, or the stored JSON would lack that id.
    ChatMessage message = original;
    const QString key = _storageKey(db, scope, roomId, message);
    const qint64 time = epochMs(message.timestamp);
    {
        SqliteStatement statement = db.cached(kUpsertMessage);
        statement.bind(1, scope.serverKey)
            .bind(2, scope.uid)
            .bind(3, roomId)
            .bind(4, key)
            .bind(5, time)
            .bind(6, StoredPayload::compact(message.toJson()));
        statement.run();
    }
    // Uses the same key and time as the message row, so that the two can be matched. Just SQLite
    // errors are swallowed; anything else reaches the caller and fails the save.
    try {
        LocalMessageSearchRows::writeSearchRow(db, scope, roomId, key, time, message.storedText());
    } catch (const SqliteError&) {
        // The search table may be missing (an import before the search schema exists).
    }
}

// Awaits the write of a gathered batch.
struct LocalMessageStore::BatchWritten {
    LocalMessageStore& store;
    quint64 batch;

    // Batches are numbered in the order they are written, so a higher written number covers all
    // earlier ones. Without an application object _gather has already written the batch, and the
    // save goes on without suspending.
    bool await_ready() const noexcept { return store.m_writtenBatch >= batch; }
    // The handle is resumed by _flushPending, once, after the batch has been tried.
    void await_suspend(std::coroutine_handle<> waiting) { store.m_waitingSaves.push_back(waiting); }
    void await_resume() const noexcept {}
};

QCoro::Task<> LocalMessageStore::_queueSave(const QString& roomId, const QList<ChatMessage>& messages,
                                            const char* errorText, WriteBy writeBy)
{
    // Outside the try: without a scope the exception goes to whoever awaits the task, while
    // database errors are logged and the task ends normally.
    const LocalMessageScope scope = _requireScope();
    try {
        _db(scope); // opened (and migrated) now; a file that cannot be opened fails this save alone
    } catch (const std::exception& error) {
        logError(errorText, error);
        co_return;
    }
    if (messages.isEmpty()) co_return;
    // A QCoro task starts running at once, and the arguments taken by reference are copied into
    // the pending save before the first suspension. Callers may therefore pass temporaries; using
    // roomId or messages after the co_await would read dead objects.
    const quint64 batch = _gather(PendingSave{scope, roomId, messages, errorText, std::nullopt}, writeBy);
    co_await BatchWritten{*this, batch};
}

// Adds a save to the current batch and returns the batch's number. A sync point carries no
// messages, so it does not count towards kGatherLimit.
quint64 LocalMessageStore::_gather(PendingSave save, WriteBy writeBy)
{
    m_pendingMessages += save.messages.size();
    m_pending.push_back(std::move(save));
    const quint64 batch = m_pendingBatch;
    QCoreApplication* application = QCoreApplication::instance();
    // Without an application there is no event loop to fire a timer, so the batch is written
    // immediately.
    if (!application) {
        _flushPending();
        return batch;
    }
    if (!m_flushTimer) {
        m_flushTimer = new QTimer(application);
        m_flushTimer->setSingleShot(true);
        QObject::connect(m_flushTimer, &QTimer::timeout, m_flushTimer, [] { instance()._flushPending(); });
        // Quitting writes what is gathered.
        QObject::connect(application, &QCoreApplication::aboutToQuit, m_flushTimer, [] { instance()._flushPending(); });
    }
    // Restarting with 0 cuts short a longer wait already running. Writing still waits for the
    // event loop, so further saves made in this turn join the same transaction.
    if (writeBy == WriteBy::endOfTurn || m_pendingMessages >= kGatherLimit) {
        m_flushTimer->start(0);
    } else if (!m_flushTimer->isActive()) {
        // Started just when idle: restarting it on each save would let a steady stream of messages
        // put off the write again and again, and would lengthen a wait already cut to 0.
        m_flushTimer->start(m_gatherWindow);
    }
    return batch;
}

void LocalMessageStore::_flushPending()
{
    if (m_flushTimer) m_flushTimer->stop();
    if (m_pending.empty()) return;
    // The list is taken out before writing, and the batch number moves on with it: if three saves
    // were given number 5, this call writes batch 5 and the next save gets 6. An empty list
    // returns above without using up a number.
    std::vector<PendingSave> pending;
    pending.swap(m_pending);
    m_pendingMessages = 0;
    const quint64 batch = m_pendingBatch++;

    // One transaction per file, the saves in the order they were made.
    std::vector<bool> written(pending.size(), false);
    // With pending saves of scopes A, B, A, the first pass takes both saves of A in their order
    // and the second takes B. The flags mean "handed over", not "stored".
    for (size_t first = 0; first < pending.size(); ++first) {
        if (written[first]) continue;
        std::vector<const PendingSave*> saves;
        for (size_t i = first; i < pending.size(); ++i) {
            if (written[i] || !(pending[i].scope == pending[first].scope)) continue;
            saves.push_back(&pending[i]);
            written[i] = true;
        }
        _writePending(pending[first].scope, saves);
    }
    // Set even when saves failed, since failures are logged and not retried here. Waiting tasks
    // would otherwise never finish, so a finished save task is no proof that its messages were
    // stored.
    m_writtenBatch = batch;

    // The waiting save tasks go on in one later turn, not inside the caller that
    // made this write happen (a read, a scope change).
    std::vector<std::coroutine_handle<>> waiting;
    waiting.swap(m_waitingSaves);
    if (waiting.empty()) return;
    const auto resume = [waiting] {
        for (const std::coroutine_handle<>& handle : waiting)
            handle.resume();
    };
    if (QCoreApplication::instance()) {
        QTimer::singleShot(0, QCoreApplication::instance(), resume);
    } else {
        resume();
    }
}

// Writes the saves of one scope in one transaction. A failing save is undone by itself where
// possible, so the others still commit; its room is marked unsaved, which holds back the room's
// sync point.
void LocalMessageStore::_writePending(const LocalMessageScope& scope, const std::vector<const PendingSave*>& saves)
{
    const QString dbKey = _dbKey(scope.serverKey, scope.uid);
    const auto markUnsaved = [&](const PendingSave& save) {
        m_unsavedRooms.insert(dbKey + QChar(u'\0') + save.roomId);
    };
    try {
        SqliteDatabase& db = _db(scope);
        SqliteTransaction transaction(db);
        // A savepoint costs the full-text index a flush of what it holds in memory:
        // a save alone in its transaction is all or nothing through the transaction.
        const bool alone = saves.size() == 1;
        for (const PendingSave* save : saves) {
            if (save->syncSeq) {
                _writeSyncPoint(db, dbKey, *save);
                continue;
            }
            // No catch around this loop: an error leaves the transaction uncommitted and reaches
            // the outer handler, which logs it and marks the room.
            if (alone) {
                for (const ChatMessage& message : save->messages)
                    _upsert(db, scope, save->roomId, message);
                continue;
            }
            if (save->messages.size() == 1) {
                // One statement writes the message row: it fails as a whole.
                try {
                    _upsert(db, scope, save->roomId, save->messages.first());
                } catch (const std::exception& error) {
                    logError(save->errorText, error);
                    markUnsaved(*save);
                }
                continue;
            }
            db.cached("SAVEPOINT gathered_save").run();
            try {
                for (const ChatMessage& message : save->messages)
                    _upsert(db, scope, save->roomId, message);
                db.cached("RELEASE gathered_save").run();
            } catch (const std::exception& error) {
                // ROLLBACK TO undoes the changes but leaves the savepoint open, so it still has to
                // be released before the next save opens one of the same name.
                db.cached("ROLLBACK TO gathered_save").run();
                db.cached("RELEASE gathered_save").run();
                logError(save->errorText, error);
                markUnsaved(*save);
            }
        }
        transaction.commit();
        ++m_gatheredWrites;
    } catch (const std::exception& error) {
        // Reached when opening, the lone save or the commit fails. Nothing of this transaction is
        // kept, so rooms whose saves had gone well inside it are marked too.
        for (const PendingSave* save : saves) {
            logError(save->errorText, error);
            // A sync point that was not written leaves the stored one, which is safe.
            if (!save->syncSeq) markUnsaved(*save);
        }
    }
}

void LocalMessageStore::_writeSyncPoint(SqliteDatabase& db, const QString& dbKey, const PendingSave& save)
{
    // A save of the room's messages failed: the sync point stays where it was, so that
    // the next sync fetches them again instead of skipping them.
    if (m_unsavedRooms.remove(dbKey + QChar(u'\0') + save.roomId)) {
        qCWarning(lcLocalMessageStore).noquote()
            << "LocalMessageStore: sync point not advanced, messages of the room were not stored:" << save.roomId;
        return;
    }
    // Caught here so that a failed sync point does not undo the messages stored in the same
    // transaction.
    try {
        // One statement: it fails as a whole and leaves the messages before it in place.
        _writeMetadata(db, QStringLiteral("sync_seq:") + save.roomId, QString::number(*save.syncSeq));
    } catch (const std::exception& error) {
        logError(save.errorText, error);
    }
}

namespace {

constexpr const char* kSaveMessageError = "LocalMessageStore saveMessage error";

} // namespace

QCoro::Task<> LocalMessageStore::saveMessage(const QString& roomId, const ChatMessage& message)
{
    // A message the server has not acknowledged yet is not repaired by a sync: it
    // waits for no window.
    const WriteBy writeBy = message.status == MessageStatus::pending ? WriteBy::endOfTurn : WriteBy::window;
    return _queueSave(roomId, {message}, kSaveMessageError, writeBy);
}

// The form of saveMessage without a task to wait for. False means that no scope is set and nothing
// was done; true means the message was gathered, or its file could not be opened and the error was
// logged.
bool LocalMessageStore::gatherMessage(const QString& roomId, const ChatMessage& message)
{
    if (!m_scope) return false;
    try {
        _db(*m_scope); // as in _queueSave: a file that cannot be opened fails this save alone
    } catch (const std::exception& error) {
        logError(kSaveMessageError, error);
        return true;
    }
    const WriteBy writeBy = message.status == MessageStatus::pending ? WriteBy::endOfTurn : WriteBy::window;
    _gather(PendingSave{*m_scope, roomId, {message}, kSaveMessageError, std::nullopt}, writeBy);
    return true;
}

QCoro::Task<> LocalMessageStore::saveMessages(const QString& roomId, const QList<ChatMessage>& messages)
{
    // The list travels as one pending save, so when one of several messages fails, none of the
    // list is kept.
    return _queueSave(roomId, messages, "LocalMessageStore saveMessages error", WriteBy::endOfTurn);
}

QCoro::Task<> LocalMessageStore::appendMessages(const QString& roomId, const QList<ChatMessage>& messages)
{
    // An empty list gives a finished task before the scope is looked at, so this call works even
    // with no scope set.
    if (messages.isEmpty()) return []() -> QCoro::Task<> { co_return; }();
    return _queueSave(roomId, messages, "LocalMessageStore appendMessages error", WriteBy::endOfTurn);
}

// Applies the change to each stored copy of a message and to the replies quoting it, and returns
// how many rows were rewritten. All rewrites share one transaction: a database error leaves by
// exception before the commit, and no row is counted as changed.
QCoro::Task<int> LocalMessageStore::rewriteMessagesOfMid(const QString& roomId, qint64 mid, MessageChange change)
{
    const LocalMessageScope scope = _requireScope();
    // A gathered save written after the rewrite would put the old content back over it.
    _flushPending();
    SqliteDatabase& db = _db(scope);
    // The message's rows (found by its server id) and the replies quoting it, each
    // through an index of its own.
    static const QByteArray ownSql = QByteArray("SELECT message_key, payload FROM messages\n"
                                                "WHERE server_key = ? AND uid = ? AND room_id = ? AND ") +
                                     kPayloadMid + " = ?";
    static const QByteArray quotingSql = QByteArray("SELECT message_key, payload FROM messages\n"
                                                    "WHERE server_key = ? AND uid = ? AND room_id = ? AND ") +
                                         kPayloadHasQuote + " AND " + kPayloadQuoteMid + " = ?";
    SqliteTransaction transaction(db);
    QList<std::pair<QString, QByteArray>> rows;
    for (const QByteArray* sql : {&ownSql, &quotingSql}) {
        SqliteStatement find = db.cached(sql->constData());
        find.bind(1, scope.serverKey).bind(2, scope.uid).bind(3, roomId).bind(4, mid);
        while (find.step()) {
            QString key = find.text(0);
            // A row found by both queries is taken once; otherwise the change would be applied to
            // it and counted twice.
            const bool seen =
                std::any_of(rows.cbegin(), rows.cend(), [&key](const auto& row) { return row.first == key; });
            if (!seen) rows.append({std::move(key), find.bytes(1)});
        }
    }
    int changed = 0;
    for (const auto& [key, payload] : std::as_const(rows)) {
        QString error;
        const std::optional<ChatMessage> stored = StoredPayload::decode(payload, scope.uid, &error);
        if (!stored) {
            qCCritical(lcLocalMessageStore).noquote()
                << "LocalMessageStore rewriteMessagesOfMid: skip malformed message" << error;
            continue;
        }
        // Returning nothing from the change leaves the row as it is and out of the count. A
        // rewritten row stays under its old key, whatever ids the changed message has.
        const std::optional<ChatMessage> next = change(*stored);
        if (!next) continue;
        const qint64 time = epochMs(next->timestamp);
        {
            SqliteStatement update = db.cached(kRewriteMessage);
            update.bind(1, time)
                .bind(2, StoredPayload::compact(next->toJson()))
                .bind(3, scope.serverKey)
                .bind(4, scope.uid)
                .bind(5, roomId)
                .bind(6, key);
            update.run();
        }
        try {
            LocalMessageSearchRows::writeSearchRow(db, scope, roomId, key, time, next->storedText());
        } catch (const SqliteError&) {
            // The search table may be unavailable; the message row is what counts.
        }
        ++changed;
    }
    transaction.commit();
    co_return changed;
}

// --- reads -----------------------------------------------------------------

QCoro::Task<QList<ChatMessage>>
LocalMessageStore::loadMessages(const QString& roomId, std::optional<ChatMessage> before, std::optional<int> limit)
{
    const LocalMessageScope scope = _requireScope();
    _flushPending();
    QList<ChatMessage> messages;
    // Opening is inside the try, so a file that cannot be opened gives an empty list just as a
    // failed query does. A missing scope still throws.
    try {
        SqliteDatabase& db = _db(scope);
        SqliteStatement statement = db.cached(before ? kPageBefore : kPageNewest);
        statement.bind(1, scope.serverKey).bind(2, scope.uid).bind(3, roomId);
        int next = 4;
        if (before) {
            const qint64 time = epochMs(before->timestamp);
            // The start's time fills three placeholders, 4 to 6, and its key the seventh, which
            // moves the limit from placeholder 4 to 8.
            statement.bind(next, time).bind(next + 1, time).bind(next + 2, time).bind(next + 3, messageKey(*before));
            next += 4;
        }
        // SQLite takes a negative LIMIT as no limit.
        statement.bind(next, limit ? static_cast<qint64>(*limit) : qint64(-1));
        QList<QByteArray> payloads;
        while (statement.step())
            payloads.append(statement.bytes(0));
        // The query runs newest first so that LIMIT keeps the newest rows; callers get them oldest
        // first.
        std::reverse(payloads.begin(), payloads.end());
        messages.reserve(payloads.size());
        for (const QByteArray& payload : payloads) {
            QString error;
            // A payload that cannot be decoded is logged and left out, so a page can hold fewer
            // messages than the limit while older rows remain.
            if (auto message = StoredPayload::decode(payload, scope.uid, &error)) {
                messages.append(std::move(*message));
            } else {
                qCCritical(lcLocalMessageStore).noquote()
                    << "LocalMessageStore loadMessages: skip malformed message" << error;
            }
        }
    } catch (const std::exception& error) {
        logError("LocalMessageStore loadMessages error", error);
        messages.clear();
    }
    co_return messages;
}

QCoro::Task<QList<ChatMessage>> LocalMessageStore::loadAllMessages(const QString& roomId)
{
    return loadMessages(roomId);
}

QCoro::Task<std::optional<ChatMessage>> LocalMessageStore::findMessageByMid(const QString& roomId, qint64 mid)
{
    const LocalMessageScope scope = _requireScope();
    _flushPending();
    // Outside the try, unlike in loadMessages: failing to open the file throws, while a failing
    // query or a malformed payload gives an empty result.
    SqliteDatabase& db = _db(scope);
    std::optional<ChatMessage> found;
    try {
        SqliteStatement statement = db.cached(kFindByKey);
        statement.bind(1, scope.serverKey)
            .bind(2, scope.uid)
            .bind(3, roomId)
            .bind(4, QStringLiteral("id:") + QString::number(mid));
        if (statement.step()) {
            QString error;
            found = StoredPayload::decode(statement.bytes(0), scope.uid, &error);
            if (!found)
                qCCritical(lcLocalMessageStore).noquote() << "LocalMessageStore findMessageByMid error" << error;
        }
    } catch (const std::exception& error) {
        logError("LocalMessageStore findMessageByMid error", error);
        found.reset();
    }
    co_return found;
}

// --- deletes ---------------------------------------------------------------

void LocalMessageStore::_deleteSearchRows(SqliteDatabase& db, const char* sql, const LocalMessageScope& scope,
                                          const QStringList& keys)
{
    try {
        SqliteStatement statement = db.prepare(sql);
        statement.bind(1, scope.serverKey).bind(2, scope.uid);
        // The first two placeholders are the scope, and the keys follow from 3 on in the order of
        // the SQL. The list must match the statement: room and message key for one row, the room
        // alone for a room, an empty list for the whole scope.
        for (int i = 0; i < keys.size(); ++i)
            statement.bind(3 + i, keys.at(i));
        statement.run();
    } catch (const SqliteError&) {
        // The search table is an index of the messages; a stale row there is harmless.
    }
}

QCoro::Task<> LocalMessageStore::deleteMessage(const QString& roomId, const ChatMessage& message)
{
    const LocalMessageScope scope = _requireScope();
    // Without this, a gathered save of the same message would be written after the delete and
    // bring the row back. The two wider deletes below flush for the same reason.
    _flushPending();
    SqliteDatabase& db = _db(scope);
    const QStringList keys{roomId, messageKey(message)};
    SqliteStatement statement =
        db.prepare("DELETE FROM messages WHERE server_key = ? AND uid = ? AND room_id = ? AND message_key = ?");
    statement.bind(1, scope.serverKey).bind(2, scope.uid).bind(3, keys.at(0)).bind(4, keys.at(1));
    statement.run();
    _deleteSearchRows(db,
                      "DELETE FROM message_search WHERE server_key = ? AND uid = ? AND room_id = ? AND message_key = ?",
                      scope, keys);
    co_return;
}

QCoro::Task<> LocalMessageStore::deleteRoom(const QString& roomId)
{
    const LocalMessageScope scope = _requireScope();
    _flushPending();
    SqliteDatabase& db = _db(scope);
    SqliteStatement statement = db.prepare("DELETE FROM messages WHERE server_key = ? AND uid = ? AND room_id = ?");
    statement.bind(1, scope.serverKey).bind(2, scope.uid).bind(3, roomId);
    statement.run();
    _deleteSearchRows(db, "DELETE FROM message_search WHERE server_key = ? AND uid = ? AND room_id = ?", scope,
                      QStringList{roomId});
    co_return;
}

QCoro::Task<> LocalMessageStore::clearDatabase()
{
    const LocalMessageScope scope = _requireScope();
    _flushPending();
    SqliteDatabase& db = _db(scope);
    SqliteStatement statement = db.prepare("DELETE FROM messages WHERE server_key = ? AND uid = ?");
    statement.bind(1, scope.serverKey).bind(2, scope.uid);
    statement.run();
    _deleteSearchRows(db, "DELETE FROM message_search WHERE server_key = ? AND uid = ?", scope, QStringList{});
    co_return;
}

// --- metadata and synchronisation bookkeeping ------------------------------

void LocalMessageStore::_writeMetadata(SqliteDatabase& db, const QString& key, const QString& value)
{
    SqliteStatement statement = db.cached(kWriteMetadata);
    statement.bind(1, key).bind(2, value);
    statement.run();
}

std::optional<QString> LocalMessageStore::_readMetadata(SqliteDatabase& db, const QString& key)
{
    SqliteStatement statement = db.cached(kReadMetadata);
    statement.bind(1, key);
    if (!statement.step()) return std::nullopt;
    return statement.text(0);
}

QCoro::Task<> LocalMessageStore::saveRoomSyncPoint(const QString& roomId, qint64 seq)
{
    const LocalMessageScope scope = _requireScope();
    // Opens the file now, so that a failure reaches this caller instead of turning up later when
    // the batch is written.
    _db(scope);
    // Not awaited: callers go on with the next room while the point waits for its batch.
    _gather(PendingSave{scope, roomId, {}, "LocalMessageStore saveRoomSyncPoint error", seq}, WriteBy::window);
    co_return;
}

QCoro::Task<std::optional<qint64>> LocalMessageStore::getRoomSyncSeq(const QString& roomId)
{
    const LocalMessageScope scope = _requireScope();
    // Brings a point still waiting in the list into the table before it is read. If it was held
    // back or failed, the older stored value is returned.
    _flushPending();
    co_return parseDecimal(_readMetadata(_db(scope), QStringLiteral("sync_seq:") + roomId));
}

QCoro::Task<std::optional<qint64>> LocalMessageStore::getRoomSyncMid(const QString& roomId)
{
    const LocalMessageScope scope = _requireScope();
    _flushPending();
    co_return parseDecimal(_readMetadata(_db(scope), QStringLiteral("sync_mid:") + roomId));
}

QCoro::Task<> LocalMessageStore::setRoomSyncEnabled(const QString& roomId)
{
    const LocalMessageScope scope = _requireScope();
    _flushPending();
    // The key's presence is what counts: loadSyncEnabledRooms reads the keys and never looks at
    // the "1".
    _writeMetadata(_db(scope), QStringLiteral("sync_enabled:") + roomId, QStringLiteral("1"));
    co_return;
}

QCoro::Task<QSet<QString>> LocalMessageStore::loadSyncEnabledRooms()
{
    const LocalMessageScope scope = _requireScope();
    _flushPending();
    SqliteStatement statement = _db(scope).prepare("SELECT key FROM metadata WHERE key LIKE 'sync_enabled:%'");
    QSet<QString> rooms;
    // "sync_enabled:" is 13 characters long, so what remains of the key is the room id.
    while (statement.step())
        rooms.insert(statement.text(0).mid(13));
    co_return rooms;
}

// --- tests -----------------------------------------------------------------

void LocalMessageStore::resetForTests()
{
    // Comes first, because writing needs the connections and may add unsaved marks, which the next
    // line then clears. The scope generation goes up instead of back to its start, so no earlier
    // value comes round again.
    _flushPending();
    m_unsavedRooms.clear();
    m_connections.clear();
    m_scope.reset();
    ++m_scopeGeneration;
    m_openCount = 0;
    m_gatheredWrites = 0;
    m_gatherWindow = kGatherWindow;
}

qint64 LocalMessageStore::totalChangesForTests()
{
    // Gathered saves are written first so that their changes are in the count.
    _flushPending();
    return _db(_requireScope()).totalChanges();
}
