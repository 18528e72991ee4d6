/*
 * Opens a connection, hands out statements on it and turns SQLite failures into SqliteError.
 * prepare() gives the caller a handle of its own, while cached() lends one that stays in m_cache
 * until the destructor.
 */
#include "storage/sqlite_database.h"

#include "storage/sqlite_error.h"

#include <sqlite3.h>

SqliteDatabase::SqliteDatabase(const QString& path, Mode mode) : m_path(path)
{
    const int flags = mode == Mode::readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // The message is copied out first, because it lives in the handle that is closed next; a
        // failed open can still leave a handle to release.
        const std::string message = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw SqliteError(rc, "cannot open database: " + message);
    }
    sqlite3_extended_result_codes(m_db, 1);
}

SqliteDatabase::~SqliteDatabase()
{
    // Frees the handles lent by cached(), so statements borrowed from it must be gone before the
    // database is.
    for (auto& [sql, statement] : m_cache)
        sqlite3_finalize(statement);
    sqlite3_close_v2(m_db);
}

void SqliteDatabase::execute(const char* sql)
{
    // sqlite3_exec stops at the first failing statement; earlier ones keep their effect unless a
    // transaction encloses them.
    char* error = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        throw SqliteError(rc, message);
    }
}

sqlite3_stmt* SqliteDatabase::compile(const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        throw SqliteError(rc, sqlite3_errmsg(m_db));
    }
    return statement;
}

SqliteStatement SqliteDatabase::prepare(const char* sql)
{
    return SqliteStatement(compile(sql), true);
}

SqliteStatement SqliteDatabase::cached(const char* sql)
{
    auto it = m_cache.find(sql);
    // compile() throws before anything is inserted, so a failed statement is not remembered.
    // Callers using the same literal share one handle and must not overlap.
    if (it == m_cache.end()) it = m_cache.emplace(sql, compile(sql)).first;
    return SqliteStatement(it->second, false);
}

std::optional<qint64> SqliteDatabase::queryInt(const char* sql)
{
    SqliteStatement statement = prepare(sql);
    if (!statement.step() || statement.isNull(0)) return std::nullopt;
    return statement.int64(0);
}

bool SqliteDatabase::tableExists(const char* name)
{
    SqliteStatement statement = cached("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?");
    statement.bind(1, QString::fromLatin1(name));
    return statement.step();
}

qint64 SqliteDatabase::totalChanges() const
{
    // Counts rows changed since the connection was opened, so compare two readings.
    return sqlite3_total_changes64(m_db);
}
