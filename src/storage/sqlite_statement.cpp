/*
 * Wraps one SQLite statement handle: bind values, step through rows, read columns, then reset or
 * destroy. The destructor's behaviour depends on m_owned, which lets the same type serve one-off
 * and cached statements.
 */
#include "storage/sqlite_statement.h"

#include "storage/sqlite_error.h"

#include <sqlite3.h>

#include <utility>

SqliteStatement::SqliteStatement(sqlite3_stmt* handle, bool owned) : m_handle(handle), m_owned(owned) {}

// The source is left without a handle, so its destructor neither finalizes nor resets what has
// moved here.
SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)), m_owned(other.m_owned)
{}

SqliteStatement::~SqliteStatement()
{
    if (!m_handle) return;
    if (m_owned) {
        sqlite3_finalize(m_handle);
    } else {
        // Ends a read left half way and drops the bound values, so the next borrower starts with a
        // clean statement.
        sqlite3_reset(m_handle);
        sqlite3_clear_bindings(m_handle);
    }
}

// Bind calls fail, for example, for an index out of range or on a statement that was stepped and
// not yet reset.
void SqliteStatement::check(int rc, const char* what) const
{
    if (rc == SQLITE_OK) return;
    sqlite3* db = sqlite3_db_handle(m_handle);
    throw SqliteError(rc, std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
}

SqliteStatement& SqliteStatement::bind(int index, const QString& value)
{
    // The converted bytes are local, so SQLITE_TRANSIENT has SQLite copy them before they are
    // destroyed.
    const QByteArray utf8 = value.toUtf8();
    check(sqlite3_bind_text64(m_handle, index, utf8.constData(), static_cast<sqlite3_uint64>(utf8.size()),
                              SQLITE_TRANSIENT, SQLITE_UTF8),
          "bind");
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const std::string& value)
{
    // The bytes go in unconverted and must already be UTF-8; the explicit size means no terminator
    // is searched for.
    check(sqlite3_bind_text64(m_handle, index, value.data(), static_cast<sqlite3_uint64>(value.size()),
                              SQLITE_TRANSIENT, SQLITE_UTF8),
          "bind");
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const QByteArray& utf8)
{
    check(sqlite3_bind_text64(m_handle, index, utf8.constData(), static_cast<sqlite3_uint64>(utf8.size()),
                              SQLITE_TRANSIENT, SQLITE_UTF8),
          "bind");
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, qint64 value)
{
    check(sqlite3_bind_int64(m_handle, index, value), "bind");
    return *this;
}

SqliteStatement& SqliteStatement::bindNull(int index)
{
    check(sqlite3_bind_null(m_handle, index), "bind");
    return *this;
}

bool SqliteStatement::step()
{
    const int rc = sqlite3_step(m_handle);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // sqlite3_step leaves the precise message on the connection; reset so the
    // statement can be reused (a cached one is reset again when released).
    sqlite3* db = sqlite3_db_handle(m_handle);
    const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_reset(m_handle);
    throw SqliteError(rc, message);
}

void SqliteStatement::run()
{
    while (step()) {
    }
    // Bindings survive the reset, so a parameter that is not bound again keeps its old value in
    // the next run.
    sqlite3_reset(m_handle);
}

void SqliteStatement::reset()
{
    sqlite3_reset(m_handle);
}

bool SqliteStatement::isNull(int column) const
{
    // Ask this before reading the column as another type: SQLite leaves the reported type
    // undefined after a conversion.
    return sqlite3_column_type(m_handle, column) == SQLITE_NULL;
}

qint64 SqliteStatement::int64(int column) const
{
    // NULL reads as 0 here; isNull() tells the two apart.
    return sqlite3_column_int64(m_handle, column);
}

QString SqliteStatement::text(int column) const
{
    // Text before size, as the first call may convert the value and change its length. NULL gives
    // a null pointer with size 0, hence an empty string.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_handle, column));
    return QString::fromUtf8(data, sqlite3_column_bytes(m_handle, column));
}

QByteArrayView SqliteStatement::view(int column) const
{
    // No copy is made: the view points into memory that SQLite manages for the current row.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_handle, column));
    return QByteArrayView(data, sqlite3_column_bytes(m_handle, column));
}

QByteArray SqliteStatement::bytes(int column) const
{
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_handle, column));
    return QByteArray(data, sqlite3_column_bytes(m_handle, column));
}
