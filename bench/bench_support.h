#pragma once
// What several benchmark programs share: a home folder of their own, the check of
// a raw SQLite call and raw SQLite writing stored messages the way the store does.
#include "storage/local_message_store.h"

#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace benchsupport {

// Points HOME and the data and configuration folders into `home`, so a benchmark
// writes nothing anywhere else.
inline void useHome(const QTemporaryDir& home)
{
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
}

// Stops the benchmark with SQLite's message when a raw call failed.
inline void check(int rc, sqlite3* db, const char* what)
{
    if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return;
    std::fprintf(stderr, "raw SQLite: %s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
}

// One stored message for raw SQLite: its row and its search text.
struct RawRow {
    std::string room;
    std::string key;
    qint64 time = 0; // milliseconds
    std::string payload;
    std::string text;
};

// Raw SQLite writing rows into a store's file with the store's own statements:
// the limit the store's writes are set beside.
class RawRowWriter
{
public:
    RawRowWriter(sqlite3* db, std::string server, qint64 uid) : m_db(db), m_server(std::move(server)), m_uid(uid)
    {
        check(sqlite3_prepare_v2(m_db,
                                 "INSERT INTO messages(server_key, uid, room_id, message_key, timestamp, payload)\n"
                                 "VALUES (?, ?, ?, ?, ?, ?)\n"
                                 "ON CONFLICT(server_key, uid, room_id, message_key) DO UPDATE SET\n"
                                 "timestamp = excluded.timestamp, payload = excluded.payload\n"
                                 "WHERE messages.timestamp IS NOT excluded.timestamp\n"
                                 "OR messages.payload IS NOT excluded.payload",
                                 -1, &m_message, nullptr),
              m_db, "prepare");
        check(sqlite3_prepare_v2(
                  m_db,
                  "INSERT INTO message_search(rowid, server_key, uid, room_id, message_key, text, folded)\n"
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, lower(?6))\n"
                  "ON CONFLICT(server_key, uid, room_id, message_key)\n"
                  "DO UPDATE SET text = excluded.text, folded = excluded.folded\n"
                  "WHERE message_search.text IS NOT excluded.text",
                  -1, &m_search, nullptr),
              m_db, "prepare");
    }
    ~RawRowWriter()
    {
        sqlite3_finalize(m_message);
        sqlite3_finalize(m_search);
    }
    RawRowWriter(const RawRowWriter&) = delete;
    RawRowWriter& operator=(const RawRowWriter&) = delete;

    void begin() { check(sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), m_db, "begin"); }
    void commit() { check(sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr), m_db, "commit"); }

    // The row and its search text; the second of a millisecond takes the second
    // slot of its band, as the store numbers them.
    void insert(const RawRow& row, bool secondOfItsMillisecond = false)
    {
        sqlite3_bind_text(m_message, 1, m_server.data(), int(m_server.size()), SQLITE_STATIC);
        sqlite3_bind_int64(m_message, 2, m_uid);
        sqlite3_bind_text(m_message, 3, row.room.data(), int(row.room.size()), SQLITE_STATIC);
        sqlite3_bind_text(m_message, 4, row.key.data(), int(row.key.size()), SQLITE_STATIC);
        sqlite3_bind_int64(m_message, 5, row.time);
        sqlite3_bind_text(m_message, 6, row.payload.data(), int(row.payload.size()), SQLITE_STATIC);
        check(sqlite3_step(m_message), m_db, "insert message");
        sqlite3_reset(m_message);
        const qint64 slot = secondOfItsMillisecond ? 2048 : 1024;
        sqlite3_bind_int64(m_search, 1, (row.time << LocalMessageStore::kSearchTieBits) + slot);
        sqlite3_bind_text(m_search, 2, m_server.data(), int(m_server.size()), SQLITE_STATIC);
        sqlite3_bind_int64(m_search, 3, m_uid);
        sqlite3_bind_text(m_search, 4, row.room.data(), int(row.room.size()), SQLITE_STATIC);
        sqlite3_bind_text(m_search, 5, row.key.data(), int(row.key.size()), SQLITE_STATIC);
        sqlite3_bind_text(m_search, 6, row.text.data(), int(row.text.size()), SQLITE_STATIC);
        check(sqlite3_step(m_search), m_db, "insert search text");
        sqlite3_reset(m_search);
    }

private:
    sqlite3* m_db;
    std::string m_server;
    qint64 m_uid;
    sqlite3_stmt* m_message = nullptr;
    sqlite3_stmt* m_search = nullptr;
};

} // namespace benchsupport
