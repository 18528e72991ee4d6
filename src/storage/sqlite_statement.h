#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <string>

struct sqlite3_stmt;

// One prepared statement. Values are always bound, never spliced into SQL text.
// A statement either owns its handle (finalized on destruction) or borrows a
// cached one from its database (reset and unbound on destruction, ready for reuse).
// Bind indexes start at 1, column indexes at 0.
class SqliteStatement
{
public:
    SqliteStatement(sqlite3_stmt* handle, bool owned);
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&&) = delete;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    ~SqliteStatement();

    SqliteStatement& bind(int index, const QString& value);
    SqliteStatement& bind(int index, const std::string& value);
    SqliteStatement& bind(int index, const QByteArray& utf8);
    SqliteStatement& bind(int index, qint64 value);
    SqliteStatement& bind(int index, int value) { return bind(index, static_cast<qint64>(value)); }
    SqliteStatement& bindNull(int index);

    // Advances to the next row: true when a row is ready, false when done. Throws SqliteError.
    bool step();
    // Steps until done (statements that return no rows, or whose rows are not needed),
    // then resets so that new values can be bound.
    void run();
    // Makes the statement ready to run again with the same bindings.
    void reset();

    bool isNull(int column) const;
    qint64 int64(int column) const;
    QString text(int column) const;
    // The column's UTF-8 bytes without conversion (JSON payloads).
    QByteArray bytes(int column) const;
    // The same bytes in place, valid until the next step or reset.
    QByteArrayView view(int column) const;

private:
    void check(int rc, const char* what) const;

    sqlite3_stmt* m_handle;
    bool m_owned;
};
