// The store's facts and snapshots: per-room sizes, the database file, and the
// export and import of every message of the signed-in scope.
#include "storage/local_message_store.h"

#include "storage/local_message_store_search_rows.h"
#include "storage/sqlite_database.h"
#include "storage/sqlite_error.h"
#include "storage/sqlite_transaction.h"
#include "storage/stored_payload.h"

#include <QFileInfo>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcLocalMessageStore)

// --- storage facts ---------------------------------------------------------

QCoro::Task<QList<RoomStorageStats>> LocalMessageStore::roomStats()
{
    const LocalMessageScope scope = _requireScope();
    // Writes the pending saves first, so the totals include messages saved just before this call.
    _flushPending();
    // Grouping covers existing rows only, so a room without stored messages has no entry rather
    // than a zero one. Rooms come largest payload sum first; COALESCE turns the NULL that SUM
    // gives when it has no values into 0.
    SqliteStatement statement = _db(scope).prepare("SELECT room_id, COUNT(*) AS message_count,\n"
                                                   "COALESCE(SUM(LENGTH(payload)), 0) AS payload_bytes\n"
                                                   "FROM messages\n"
                                                   "WHERE server_key = ? AND uid = ?\n"
                                                   "GROUP BY room_id\n"
                                                   "ORDER BY payload_bytes DESC");
    statement.bind(1, scope.serverKey).bind(2, scope.uid);
    QList<RoomStorageStats> stats;
    // The payload sum (column 2) is passed before the message count (column 1). Both are integers,
    // so reordering the SELECT or the struct's fields would swap them without a compile error.
    while (statement.step())
        stats.append(RoomStorageStats{statement.text(0), statement.int64(2), statement.int64(1)});
    co_return stats;
}

// Asks SQLite itself which file is open: the first row of database_list is the main database, and
// its column 2 is the file path. No row gives nullopt.
QCoro::Task<std::optional<QString>> LocalMessageStore::databasePath()
{
    const LocalMessageScope scope = _requireScope();
    _flushPending();
    SqliteStatement statement = _db(scope).prepare("PRAGMA database_list");
    std::optional<QString> path;
    if (statement.step()) path = statement.text(2);
    co_return path;
}

QCoro::Task<qint64> LocalMessageStore::databaseSize()
{
    // Going through databasePath also writes the pending saves, so they are handed to the database
    // before the file is measured. Only the main file counts, not a journal or WAL file beside it.
    const std::optional<QString> path = co_await databasePath();
    if (!path) co_return 0;
    const QFileInfo info(*path);
    co_return info.exists() ? info.size() : 0;
}

// --- snapshots -------------------------------------------------------------

QCoro::Task<OvJson> LocalMessageStore::exportSnapshot()
{
    const LocalMessageScope scope = _requireScope();
    _flushPending();
    // Rows of equal timestamp come in no fixed order, so two exports of the same messages may
    // differ there.
    SqliteStatement statement = _db(scope).prepare("SELECT room_id, message_key, timestamp, payload FROM messages "
                                                   "WHERE server_key = ? AND uid = ? ORDER BY timestamp ASC");
    statement.bind(1, scope.serverKey).bind(2, scope.uid);
    OvJson messages = OvJson::array();
    while (statement.step()) {
        // One unreadable payload costs only its own row: it is logged and left out, and the export
        // goes on.
        std::optional<OvJson> payload = parseJson(statement.bytes(3));
        if (!payload || !payload->is_object()) {
            qCCritical(lcLocalMessageStore).noquote() << "LocalMessageStore exportSnapshot: skip malformed message"
                                                      << "payload is not a JSON object";
            continue;
        }
        OvJson row = OvJson::object();
        row["roomId"] = toStd(statement.text(0));
        row["messageKey"] = toStd(statement.text(1));
        row["timestamp"] = statement.int64(2);
        // The payload is nested as a JSON object, not as text, because importSnapshot skips
        // elements whose payload is not an object.
        row["payload"] = std::move(*payload);
        messages.push_back(std::move(row));
    }
    OvJson snapshot = OvJson::object();
    snapshot["server"] = toStd(scope.serverKey);
    snapshot["uid"] = scope.uid;
    snapshot["messages"] = std::move(messages);
    co_return snapshot;
}

// The snapshot is held by reference. The body has no co_await, so it is read to the end before the
// call returns; a suspension added here would need a copy of its own.
QCoro::Task<int> LocalMessageStore::importSnapshot(const OvJson& snapshot)
{
    const LocalMessageScope scope = _requireScope();
    _flushPending();
    // For a non-object, end() is only a placeholder: the next line tests is_object() first and
    // never dereferences it.
    const auto list = snapshot.is_object() ? snapshot.find("messages") : snapshot.end();
    if (!snapshot.is_object() || list == snapshot.end() || !list->is_array()) co_return 0;

    SqliteDatabase& db = _db(scope);
    SqliteTransaction transaction(db);
    int count = 0;
    // Rows are written under the signed-in scope; the snapshot's own server and uid are not read.
    // Unusable elements are skipped and not counted: of five, with one lacking messageKey and one
    // whose payload is a string, the result is 3.
    for (const OvJson& element : *list) {
        if (!element.is_object()) continue;
        const std::optional<QString> roomId = StoredPayload::snapshotText(element, "roomId");
        const std::optional<QString> key = StoredPayload::snapshotText(element, "messageKey");
        const auto payload = element.find("payload");
        if (!roomId || !key || payload == element.end() || !payload->is_object()) continue;

        SqliteStatement insert = db.cached("INSERT OR REPLACE INTO messages\n"
                                           "(server_key, uid, room_id, message_key, timestamp, payload)\n"
                                           "VALUES (?, ?, ?, ?, ?, ?)");
        // The row and its search text are both made from this one form, so the search table never
        // gets text that the stored payload lacks.
        const OvJson stored = StoredPayload::withoutRecalledText(*payload);
        insert.bind(1, scope.serverKey)
            .bind(2, scope.uid)
            .bind(3, *roomId)
            .bind(4, *key)
            .bind(5, StoredPayload::snapshotTimestamp(element))
            .bind(6, StoredPayload::compact(stored));
        insert.run();
        // Caught per message, so a failing search row neither stops the loop nor undoes the insert
        // above. freeSearchRowId rolls back its own half-done renumbering before it rethrows.
        try {
            LocalMessageSearchRows::writeSearchRow(db, scope, *roomId, *key, StoredPayload::snapshotTimestamp(element),
                                                   StoredPayload::searchText(stored));
        } catch (const SqliteError&) {
            // The message row is what counts; the search table may be unavailable.
        }
        ++count;
    }
    // All rows become permanent together; an error from an insert leaves the function before this
    // point.
    transaction.commit();
    co_return count;
}
