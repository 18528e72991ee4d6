#pragma once

#include "storage/local_message_store_imports.h"

#include <QtGlobal>

#include <memory>

class QString;
class SqliteDatabase;
struct LocalMessageScope;

// Opening a scope's message file: pragmas, the refusal of files newer than this
// program, and the numbered schema steps (PRAGMA user_version), each in its own
// transaction, with the one-time imports between the first step and the others.
class LocalMessageStoreSchema
{
public:
    LocalMessageStoreSchema() = delete;

    // The file at path, opened and brought to the newest layout, with the scope's
    // rows of older storage forms (kept under legacyKey) imported. Throws
    // LocalMessageStoreError for a file newer than this program, SqliteError otherwise.
    static std::unique_ptr<SqliteDatabase> open(const QString& path, const LocalMessageScope& scope,
                                                const QString& legacyKey, const LocalMessageStoreImports::Rows& rows);
    // Runs, in order and each in its own transaction, the steps that lead from the
    // stored version to versions fromVersion..toVersion. searchIndexFresh: the
    // full-text index was built from the stored messages during this open, so a
    // later rebuild step would only repeat it.
    static void runSteps(SqliteDatabase& db, bool& searchIndexFresh, qint64 storedVersion, int fromVersion,
                         int toVersion);

    static void createBaseSchema(SqliteDatabase& db);
    static void createSearchTable(SqliteDatabase& db);
    // False when the full-text index is not available (the search scans instead).
    static bool createSearchIndex(SqliteDatabase& db);
    static void backfillSearch(SqliteDatabase& db);
    static void rebuildSearchIndex(SqliteDatabase& db);
    // The index of rows by server id, and one row per message where earlier versions
    // stored a message under both of its keys.
    static void mergeDoubleKeyedRows(SqliteDatabase& db);
    static void rekeyOtherSendersRows(SqliteDatabase& db);
    // The search rows' lower-cased text, which the scan for short queries reads.
    static bool hasFoldedSearchText(SqliteDatabase& db);
    static void addFoldedSearchText(SqliteDatabase& db);
};
