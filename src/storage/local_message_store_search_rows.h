#pragma once

#include <QtGlobal>

class QString;
class SqliteDatabase;
struct LocalMessageScope;

// The rows of the message search table, numbered in time order:
// rowid = (milliseconds << LocalMessageStore::kSearchTieBits) + a slot that orders
// the rows of one millisecond by (message key, room).
class LocalMessageSearchRows
{
public:
    LocalMessageSearchRows() = delete;

    // The first rowid of the millisecond (times clamped to the range the rowids hold).
    static qint64 searchBand(qint64 timeMs);
    // Writes the room's message's search text under a rowid of its millisecond;
    // nothing when it is stored there with that text already.
    static void writeSearchRow(SqliteDatabase& db, const LocalMessageScope& scope, const QString& roomId,
                               const QString& key, qint64 timeMs, const QString& text);
    // A free rowid in the band of base for (key, room), between its neighbours;
    // renumbers the band when they leave no room.
    static qint64 freeSearchRowId(SqliteDatabase& db, qint64 base, const QString& roomId, const QString& key);
};
