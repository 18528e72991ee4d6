// Opening a scope's file: pragmas, the refusal of files newer than this program,
// and the numbered schema steps (PRAGMA user_version), each in its own transaction.
#include "storage/local_message_store_schema.h"

#include "storage/local_message_layout.h"
#include "storage/local_message_search_summary.h"
#include "storage/local_message_store_error.h"
#include "storage/sqlite_database.h"
#include "storage/sqlite_error.h"
#include "storage/sqlite_transaction.h"
#include "storage/stored_payload.h"

#include <QFileInfo>
#include <QLoggingCategory>

#include <iterator>
#include <string>

Q_DECLARE_LOGGING_CATEGORY(lcLocalMessageStore)

namespace {

constexpr const char* kSearchTriggers[] = {
    "CREATE TRIGGER IF NOT EXISTS message_search_ai\n"
    "AFTER INSERT ON message_search BEGIN\n"
    "INSERT INTO message_search_fts(rowid, text) VALUES (new.rowid, new.text);\n"
    "END",
    "CREATE TRIGGER IF NOT EXISTS message_search_ad\n"
    "AFTER DELETE ON message_search BEGIN\n"
    "INSERT INTO message_search_fts(message_search_fts, rowid, text)\n"
    "VALUES ('delete', old.rowid, old.text);\n"
    "END",
    "CREATE TRIGGER IF NOT EXISTS message_search_au\n"
    "AFTER UPDATE ON message_search BEGIN\n"
    "INSERT INTO message_search_fts(message_search_fts, rowid, text)\n"
    "VALUES ('delete', old.rowid, old.text);\n"
    "INSERT INTO message_search_fts(rowid, text) VALUES (new.rowid, new.text);\n"
    "END",
};

void warnFullTextUnavailable(const std::exception& error)
{
    qCWarning(lcLocalMessageStore).noquote() << "LocalMessageStore: FTS5 unavailable, falling back:" << error.what();
}

} // namespace

std::unique_ptr<SqliteDatabase> LocalMessageStoreSchema::open(const QString& path, const LocalMessageScope& scope,
                                                              const QString& legacyKey,
                                                              const LocalMessageStoreImports::Rows& rows)
{
    auto db = std::make_unique<SqliteDatabase>(path, SqliteDatabase::Mode::readWriteCreate);
    db->execute("PRAGMA busy_timeout = 10000");

    // A file written by a newer program is left exactly as it is: checked before the
    // journal mode is set, which would rewrite its header.
    const qint64 storedVersion = db->queryInt("PRAGMA user_version").value_or(0);
    if (storedVersion > LocalMessageLayout::kSchemaVersion) {
        throw LocalMessageStoreError("LocalMessageStore: the message database has version " +
                                     std::to_string(storedVersion) + ", newer than this program supports (" +
                                     std::to_string(LocalMessageLayout::kSchemaVersion) + "); it is not opened");
    }

    db->execute("PRAGMA journal_mode = WAL");
    db->execute("PRAGMA synchronous = NORMAL");

    // Steps after the first come after the one-time imports, so that the search table is
    // filled from every imported row at once.
    bool searchIndexFresh = false;
    runSteps(*db, searchIndexFresh, storedVersion, 1, 1);

    LocalMessageStoreImports::importSharedDatabase(*db, rows, QFileInfo(path).absolutePath(), scope, legacyKey);
    LocalMessageStoreImports::importLegacyFiles(*db, rows, scope, legacyKey);
    LocalMessageStoreImports::migrateSyncPoints(*db, rows, scope);

    runSteps(*db, searchIndexFresh, storedVersion, 2, LocalMessageLayout::kSchemaVersion);
    return db;
}

void LocalMessageStoreSchema::runSteps(SqliteDatabase& db, bool& searchIndexFresh, qint64 storedVersion,
                                       int fromVersion, int toVersion)
{
    // searchIndexFresh: the full-text index was built from the stored messages during
    // this open, so a later rebuild step would only repeat it.
    using Apply = void (*)(SqliteDatabase & db, bool& searchIndexFresh);
    struct Step {
        int version; // the version the step leads to
        Apply apply;
    };
    static constexpr Apply rebuildOnce = [](SqliteDatabase& db, bool& fresh) {
        if (fresh) return;
        rebuildSearchIndex(db);
        fresh = true;
    };
    static constexpr Step steps[] = {
        // 1: messages, their index, metadata
        {1, [](SqliteDatabase& db, bool&) { createBaseSchema(db); }},
        // 2: search table and full-text index, filled from the stored payloads
        {2,
         [](SqliteDatabase& db, bool& fresh) {
             createSearchTable(db);
             if (createSearchIndex(db)) backfillSearch(db);
             fresh = true;
         }},
        // 3 and 4: the full-text index rebuilt (once per open)
        {3, rebuildOnce},
        {4, rebuildOnce},
        // 5: search rows renumbered in time order, the index rebuilt on them
        {5, rebuildOnce},
        // 6: rows found by server id; a message stored under both keys kept once
        {6, [](SqliteDatabase& db, bool&) { mergeDoubleKeyedRows(db); }},
        // 7: other senders' messages keyed by their own id instead of their client id
        {7, [](SqliteDatabase& db, bool&) { rekeyOtherSendersRows(db); }},
        // 8: replies found by the server id of the message they quote
        {8,
         [](SqliteDatabase& db, bool&) {
             db.execute(QByteArray("CREATE INDEX IF NOT EXISTS messages_room_quote ON messages(server_key, uid, "
                                   "room_id, ") +
                        LocalMessageLayout::kPayloadQuoteMid + ") WHERE " + LocalMessageLayout::kPayloadHasQuote);
         }},
        // 9: search rows carry their lower-cased text for the scan of short queries
        {9, [](SqliteDatabase& db, bool&) { addFoldedSearchText(db); }},
        // 10: the blocks of search rows that let the scan of short queries skip most of them
        {10,
         [](SqliteDatabase& db, bool&) {
             LocalMessageSearchSummary::createTable(db);
             LocalMessageSearchSummary::rebuild(db);
         }},
    };
    static_assert(std::size(steps) == LocalMessageLayout::kSchemaVersion);

    for (const Step& step : steps) {
        if (step.version <= storedVersion || step.version < fromVersion || step.version > toVersion) continue;
        SqliteTransaction transaction(db);
        step.apply(db, searchIndexFresh);
        db.execute(QByteArray("PRAGMA user_version = ") + QByteArray::number(step.version));
        transaction.commit();
    }
}

void LocalMessageStoreSchema::createBaseSchema(SqliteDatabase& db)
{
    db.execute("CREATE TABLE IF NOT EXISTS messages (\n"
               "server_key TEXT NOT NULL,\n"
               "uid INTEGER NOT NULL,\n"
               "room_id TEXT NOT NULL,\n"
               "message_key TEXT NOT NULL,\n"
               "timestamp INTEGER NOT NULL,\n"
               "payload TEXT NOT NULL,\n"
               "PRIMARY KEY (server_key, uid, room_id, message_key)\n"
               ")");
    db.execute("CREATE INDEX IF NOT EXISTS messages_room_time ON messages(server_key, uid, room_id, timestamp)");
    db.execute("CREATE TABLE IF NOT EXISTS metadata (\n"
               "key TEXT PRIMARY KEY,\n"
               "value TEXT NOT NULL\n"
               ")");
}

void LocalMessageStoreSchema::createSearchTable(SqliteDatabase& db)
{
    db.execute("CREATE TABLE IF NOT EXISTS message_search (\n"
               "server_key TEXT NOT NULL,\n"
               "uid INTEGER NOT NULL,\n"
               "room_id TEXT NOT NULL,\n"
               "message_key TEXT NOT NULL,\n"
               "text TEXT NOT NULL,\n"
               "PRIMARY KEY (server_key, uid, room_id, message_key)\n"
               ")");
}

bool LocalMessageStoreSchema::createSearchIndex(SqliteDatabase& db)
{
    try {
        db.execute("CREATE VIRTUAL TABLE IF NOT EXISTS message_search_fts USING fts5(\n"
                   "text,\n"
                   "content='message_search',\n"
                   "content_rowid='rowid',\n"
                   "tokenize='trigram'\n"
                   ")");
        return true;
    } catch (const SqliteError& error) {
        warnFullTextUnavailable(error);
        return false;
    }
}

void LocalMessageStoreSchema::backfillSearch(SqliteDatabase& db)
{
    if (!db.tableExists("message_search_fts")) return;
    // The rows are copied without triggers and the index is built once from the whole
    // table: much faster than indexing row by row through the insert trigger.
    // Rowids in time order (see _writeSearchRow): the rows of one millisecond take
    // slots in (message key, room) order, 1024 apart while there are fewer than
    // 1024 of them, else next to each other.
    static const QByteArray copy = QByteArray("INSERT INTO message_search\n"
                                              "(rowid, server_key, uid, room_id, message_key, text)\n"
                                              "SELECT (t << ") +
                                   QByteArray::number(LocalMessageLayout::kSearchTieBits) +
                                   ") + CASE WHEN n < 1024 THEN r * 1024 ELSE r END,\n"
                                   "server_key, uid, room_id, message_key, text FROM (\n"
                                   "SELECT server_key, uid, room_id, message_key, t, " +
                                   StoredPayload::kSearchTextSql +
                                   " AS text,\n"
                                   "row_number() OVER (PARTITION BY t ORDER BY message_key, room_id) AS r,\n"
                                   "count(*) OVER (PARTITION BY t) AS n\n"
                                   "FROM (SELECT *, min(max(timestamp, 0), " +
                                   QByteArray::number(LocalMessageLayout::kSearchMaxTime) + ") AS t FROM messages))";
    try {
        for (const char* name : {"message_search_ai", "message_search_ad", "message_search_au"})
            db.execute(QByteArray("DROP TRIGGER IF EXISTS ") + name);
        // Everything in the table is derived from the messages: filled again whole.
        db.execute("DELETE FROM message_search");
        db.execute(copy);
        if (hasFoldedSearchText(db)) db.execute("UPDATE message_search SET folded = lower(text)");
        if (LocalMessageSearchSummary::exists(db)) LocalMessageSearchSummary::rebuild(db);
        db.execute("INSERT INTO message_search_fts(message_search_fts) VALUES('rebuild')");
    } catch (const SqliteError& error) {
        qCWarning(lcLocalMessageStore).noquote() << "LocalMessageStore: search backfill failed:" << error.what();
    }
    try {
        for (const char* trigger : kSearchTriggers)
            db.execute(trigger);
    } catch (const SqliteError& error) {
        warnFullTextUnavailable(error);
    }
}

void LocalMessageStoreSchema::rebuildSearchIndex(SqliteDatabase& db)
{
    try {
        db.execute("DROP TRIGGER IF EXISTS message_search_ai");
        db.execute("DROP TRIGGER IF EXISTS message_search_ad");
        db.execute("DROP TRIGGER IF EXISTS message_search_au");
        db.execute("DROP TABLE IF EXISTS message_search_fts");
    } catch (const SqliteError& error) {
        qCWarning(lcLocalMessageStore).noquote() << "LocalMessageStore: drop old search index failed:" << error.what();
    }
    createSearchTable(db);
    if (createSearchIndex(db)) backfillSearch(db);
}

bool LocalMessageStoreSchema::hasFoldedSearchText(SqliteDatabase& db)
{
    return db.queryInt("SELECT COUNT(*) FROM pragma_table_info('message_search') WHERE name = 'folded'").value_or(0) >
           0;
}

void LocalMessageStoreSchema::addFoldedSearchText(SqliteDatabase& db)
{
    // lower() as the scan has always folded the stored text (ASCII letters only); the
    // query is folded by the program (see _substringNeedle).
    if (!hasFoldedSearchText(db)) db.execute("ALTER TABLE message_search ADD COLUMN folded TEXT NOT NULL DEFAULT ''");
    // The full-text index does not change: the update trigger stays out of the fill
    // (it would delete and add every row's index entries again).
    const bool hadUpdateTrigger =
        db.queryInt("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name = 'message_search_au'")
            .value_or(0) > 0;
    db.execute("DROP TRIGGER IF EXISTS message_search_au");
    db.execute("UPDATE message_search SET folded = lower(text)");
    if (hadUpdateTrigger) db.execute(kSearchTriggers[2]);
}

void LocalMessageStoreSchema::mergeDoubleKeyedRows(SqliteDatabase& db)
{
    const QByteArray mid = LocalMessageLayout::kPayloadMid;
    db.execute("CREATE INDEX IF NOT EXISTS messages_room_mid ON messages(server_key, uid, room_id, " + mid + ")");
    // The "client:" row stays (the key of a message with a client id); an "id:" row of
    // the same server message in the same room goes, and so does its search row.
    QByteArray kept = mid;
    kept.replace("payload", "kept.payload");
    db.execute("DELETE FROM messages WHERE substr(message_key, 1, 7) <> 'client:' AND " + mid +
               " IS NOT NULL AND EXISTS (SELECT 1 FROM messages AS kept"
               " WHERE kept.server_key = messages.server_key AND kept.uid = messages.uid"
               " AND kept.room_id = messages.room_id AND substr(kept.message_key, 1, 7) = 'client:' AND " +
               kept + " = " + mid + ")");
    db.execute("DELETE FROM message_search WHERE NOT EXISTS (SELECT 1 FROM messages AS m"
               " WHERE m.server_key = message_search.server_key AND m.uid = message_search.uid"
               " AND m.room_id = message_search.room_id AND m.message_key = message_search.message_key)");
}

void LocalMessageStoreSchema::rekeyOtherSendersRows(SqliteDatabase& db)
{
    // A client id is unique for its sender only: another sender's message that was
    // stored under "client:" + its client id moves to "id:" + its id, the key it is
    // now written and found under (messageDedupKey), and its search row with it. A
    // row whose new key is taken stays where it is.
    db.execute("CREATE TEMP TABLE rekeyed AS SELECT server_key, uid, room_id, message_key AS old_key,"
               " 'id:' || json_extract(payload, '$.id') AS new_key FROM messages"
               " WHERE substr(message_key, 1, 7) = 'client:' AND json_valid(payload)"
               " AND json_extract(payload, '$.isMe') = 0 AND coalesce(json_extract(payload, '$.id'), '') <> ''");
    db.execute("DELETE FROM rekeyed WHERE rowid NOT IN"
               " (SELECT min(rowid) FROM rekeyed GROUP BY server_key, uid, room_id, new_key)"
               " OR EXISTS (SELECT 1 FROM messages AS taken WHERE taken.server_key = rekeyed.server_key"
               " AND taken.uid = rekeyed.uid AND taken.room_id = rekeyed.room_id"
               " AND taken.message_key = rekeyed.new_key)");
    for (const char* table : {"messages", "message_search"}) {
        const QByteArray sameRow = QByteArray("r.server_key = ") + table + ".server_key AND r.uid = " + table +
                                   ".uid AND r.room_id = " + table + ".room_id AND r.old_key = " + table +
                                   ".message_key";
        db.execute(QByteArray("UPDATE ") + table + " SET message_key = (SELECT r.new_key FROM rekeyed AS r WHERE " +
                   sameRow + ") WHERE EXISTS (SELECT 1 FROM rekeyed AS r WHERE " + sameRow + ")");
    }
    db.execute("DROP TABLE rekeyed");
}
