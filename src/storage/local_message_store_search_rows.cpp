// The rows of the search table, numbered in time order. The full-text index keeps
// its entries in rowid order, so a query that walks it from the highest rowid meets
// the newest hits first and stops after the page it needs, instead of joining and
// sorting every match. Rows of one millisecond take slots in (message key, room)
// order with room between them, so a message stored later between two others
// usually needs no renumbering.
#include "storage/local_message_store_search_rows.h"

#include "storage/local_message_layout.h"
#include "storage/local_message_search_summary.h"
#include "storage/sqlite_database.h"
#include "storage/sqlite_error.h"

#include <algorithm>
#include <vector>

namespace {

// Distance between neighbouring slots when a row is added after or before all others
// of its millisecond, and between rows filled in bulk.
constexpr qint64 kSlotStep = 1024;

struct BandRow {
    qint64 rowid = 0;
    QByteArray key;  // the message key as SQLite orders it (UTF-8 bytes)
    QByteArray room; // the room id, the same way
};

bool orderedBefore(const QByteArray& keyA, const QByteArray& roomA, const QByteArray& keyB, const QByteArray& roomB)
{
    const int byKey = keyA.compare(keyB);
    if (byKey != 0) return byKey < 0;
    return roomA.compare(roomB) < 0;
}

void moveSearchRow(SqliteDatabase& db, qint64 from, qint64 to)
{
    SqliteStatement move = db.cached("UPDATE message_search SET rowid = ? WHERE rowid = ?");
    move.bind(1, to).bind(2, from);
    move.run();
}

} // namespace

qint64 LocalMessageSearchRows::searchBand(qint64 timeMs)
{
    return std::clamp<qint64>(timeMs, 0, LocalMessageLayout::kSearchMaxTime) << LocalMessageLayout::kSearchTieBits;
}

qint64 LocalMessageSearchRows::freeSearchRowId(SqliteDatabase& db, qint64 base, const QString& roomId,
                                               const QString& key)
{
    std::vector<BandRow> rows;
    {
        // The band's last rowid, not the first after it: the last band ends at the largest rowid.
        SqliteStatement band = db.cached("SELECT rowid, message_key, room_id FROM message_search\n"
                                         "WHERE rowid >= ? AND rowid <= ? ORDER BY rowid");
        band.bind(1, base).bind(2, base + (LocalMessageLayout::kSearchTieSpan - 1));
        while (band.step())
            rows.push_back(BandRow{band.int64(0), band.bytes(1), band.bytes(2)});
    }
    const QByteArray newKey = key.toUtf8();
    const QByteArray newRoom = roomId.toUtf8();
    // The first row that sorts after the new one.
    const auto next = std::find_if(rows.cbegin(), rows.cend(), [&](const BandRow& row) {
        return orderedBefore(newKey, newRoom, row.key, row.room);
    });
    const qsizetype position = next - rows.cbegin();
    const qint64 low = position > 0 ? rows[size_t(position - 1)].rowid - base : -1;
    const qint64 high = next != rows.cend() ? next->rowid - base : LocalMessageLayout::kSearchTieSpan;
    if (high - low >= 2) {
        qint64 slot = low + (high - low) / 2;
        if (rows.empty())
            slot = kSlotStep;
        else if (next == rows.cend())
            slot = low + std::min(kSlotStep, (high - low) / 2);
        else if (position == 0)
            slot = high - std::min(kSlotStep, (high - low) / 2);
        return base + slot;
    }

    // No room between the neighbours: spread the millisecond's rows out again, the
    // new one's slot left free. Moving through negative rowids keeps the moves from
    // meeting rows that have not moved yet.
    const qint64 count = qint64(rows.size()) + 1;
    const qint64 step = std::min(kSlotStep, LocalMessageLayout::kSearchTieSpan / (count + 1));
    if (step < 1) throw SqliteError(0, "LocalMessageStore: too many messages in one millisecond for the search index");
    // All moves or none: a half-renumbered millisecond would break the order.
    db.execute("SAVEPOINT search_renumber");
    qint64 freeSlot = 0;
    try {
        for (const BandRow& row : rows)
            moveSearchRow(db, row.rowid, -row.rowid);
        qint64 slot = step;
        for (qsizetype i = 0; i <= qsizetype(rows.size()); ++i, slot += step) {
            if (i == position) {
                freeSlot = slot;
                slot += step;
            }
            if (i < qsizetype(rows.size())) moveSearchRow(db, -rows[size_t(i)].rowid, base + slot);
        }
    } catch (const SqliteError&) {
        db.execute("ROLLBACK TO search_renumber");
        db.execute("RELEASE search_renumber");
        throw;
    }
    db.execute("RELEASE search_renumber");
    return base + freeSlot;
}

void LocalMessageSearchRows::writeSearchRow(SqliteDatabase& db, const LocalMessageScope& scope, const QString& roomId,
                                            const QString& key, qint64 timeMs, const QString& text)
{
    const qint64 base = searchBand(timeMs);
    std::optional<qint64> stored;
    {
        SqliteStatement find = db.cached("SELECT rowid, text FROM message_search\n"
                                         "WHERE server_key = ? AND uid = ? AND room_id = ? AND message_key = ?");
        find.bind(1, scope.serverKey).bind(2, scope.uid).bind(3, roomId).bind(4, key);
        if (find.step()) {
            const qint64 rowid = find.int64(0);
            if (rowid >= base && rowid - base < LocalMessageLayout::kSearchTieSpan) {
                if (find.text(1) == text) return;
                stored = rowid;
            } else {
                // Its time changed: it moves to the new millisecond.
                SqliteStatement remove = db.cached("DELETE FROM message_search WHERE rowid = ?");
                remove.bind(1, rowid);
                find.reset();
                remove.run();
            }
        }
    }
    if (stored) {
        LocalMessageSearchSummary::add(db, *stored, text);
        SqliteStatement update = db.cached("UPDATE message_search SET text = ?1, folded = lower(?1) WHERE rowid = ?2");
        update.bind(1, text).bind(2, *stored);
        update.run();
        return;
    }
    const qint64 rowid = freeSearchRowId(db, base, roomId, key);
    LocalMessageSearchSummary::add(db, rowid, text);
    SqliteStatement insert =
        db.cached("INSERT INTO message_search(rowid, server_key, uid, room_id, message_key, text, folded)\n"
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, lower(?6))");
    insert.bind(1, rowid).bind(2, scope.serverKey).bind(3, scope.uid).bind(4, roomId).bind(5, key).bind(6, text);
    insert.run();
}
