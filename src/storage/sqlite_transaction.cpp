#include "storage/sqlite_transaction.h"

#include "storage/sqlite_database.h"
#include "storage/sqlite_error.h"

#include <sqlite3.h>

SqliteTransaction::SqliteTransaction(SqliteDatabase& db) : m_db(db)
{
    m_db.execute("BEGIN IMMEDIATE");
}

SqliteTransaction::~SqliteTransaction()
{
    if (!m_open) return;
    // A failed statement may already have ended the transaction; only roll back one that is open.
    if (!sqlite3_get_autocommit(m_db.handle())) sqlite3_exec(m_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteTransaction::commit()
{
    m_db.execute("COMMIT");
    m_open = false;
}
