#pragma once

#include "storage/sqlite_statement.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <map>
#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

// One open SQLite connection, closed on destruction. Used by one thread at a time.
// Failures throw SqliteError with the library's message.
class SqliteDatabase
{
public:
    enum class Mode { readOnly, readWriteCreate };

    SqliteDatabase(const QString& path, Mode mode);
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;
    ~SqliteDatabase();

    // Runs SQL without parameters (pragmas, schema statements, BEGIN/COMMIT); several
    // statements may be separated by ";".
    void execute(const char* sql);
    void execute(const QByteArray& sql) { execute(sql.constData()); }
    // A new statement owned by the caller.
    SqliteStatement prepare(const char* sql);
    // A statement kept for the life of the connection and reused; for statements that run
    // often. The SQL must be a string literal (its address is the cache key).
    SqliteStatement cached(const char* sql);
    // The first column of the first row, or nothing when there is no row or it is null.
    std::optional<qint64> queryInt(const char* sql);

    bool tableExists(const char* name);
    qint64 totalChanges() const;
    QString path() const { return m_path; }
    sqlite3* handle() const { return m_db; }

private:
    sqlite3_stmt* compile(const char* sql);

    QString m_path;
    sqlite3* m_db = nullptr;
    std::map<const char*, sqlite3_stmt*> m_cache;
};
