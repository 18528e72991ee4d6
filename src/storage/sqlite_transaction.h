#pragma once

class SqliteDatabase;

// A write transaction begun with "BEGIN IMMEDIATE" (the write lock is taken at once).
// Rolled back on destruction unless commit() succeeded, so an exception between the
// two leaves the database as it was.
class SqliteTransaction
{
public:
    explicit SqliteTransaction(SqliteDatabase& db);
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;
    ~SqliteTransaction();

    // Throws SqliteError when the commit fails; the transaction is then rolled back.
    void commit();

private:
    SqliteDatabase& m_db;
    bool m_open = true;
};
