#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <limits>
#include <vector>

class QString;
class SqliteDatabase;

// What lets the scan of short queries skip the parts of the search rows that cannot
// hold a hit. The rows are cut into blocks of consecutive rowids, each of whole
// milliseconds (so a renumbering inside a millisecond never moves a row out of its
// block); a block covers the rowids from its first one up to the next block's, and
// keeps a bit set of the hashes of the one- and two-character pieces of its rows'
// lower-cased text. Bits are only ever added: a row edited or deleted leaves bits
// that no row needs any more (a block read for nothing), never a hit skipped. The
// scan reads, newest first, only the blocks whose bits hold every piece of the query,
// and still checks each of their rows, so its hits are exactly those of a walk over
// every row.
class LocalMessageSearchSummary
{
public:
    LocalMessageSearchSummary() = delete;

    // A block is closed to new rows at about this many rows, or earlier when this
    // share of its bits is set (text with many different pieces, such as Chinese).
    static constexpr int kBlockRows = 2048;
    static constexpr int kBits = 16384;
    static constexpr int kBitsFullDivisor = 4;
    static constexpr qint64 kBeforeAll = std::numeric_limits<qint64>::min();
    static constexpr qint64 kAfterAll = std::numeric_limits<qint64>::max();

    static bool exists(SqliteDatabase& db);
    static void createTable(SqliteDatabase& db);
    // The blocks built again from the search rows with rowids in [from, to).
    static void rebuild(SqliteDatabase& db, qint64 from = kBeforeAll, qint64 to = kAfterAll);
    // Records the text of the search row about to be written under rowid (folded as
    // the row's folded text is); called before the row is written, in the same
    // transaction, so a row is never stored without its bits. Nothing before the
    // table exists (the schema step that makes it builds it from the rows).
    static void add(SqliteDatabase& db, qint64 rowid, const QString& text);

    // The bits a block must hold to contain the needle (UTF-8): those of its single
    // character, or of each of its character pairs.
    struct Probe {
        std::vector<quint32> bits;
    };
    static Probe probe(const QByteArray& needle);
    static bool mayHold(const QByteArray& blockBits, const Probe& probe);
    // The blocks, newest first (columns: first rowid, bits).
    static const char* const kBlocksNewestFirst;
};
