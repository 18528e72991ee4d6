// The blocks of the search rows and their bit sets: kept as rows are written, built
// again for a range when a block has grown too large, and read by the scan of short
// queries (see LocalMessageSearch).
#include "storage/local_message_search_summary.h"

#include "storage/local_message_layout.h"
#include "storage/sqlite_database.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

namespace {

constexpr qsizetype kBitBytes = LocalMessageSearchSummary::kBits / 8;
// The row count of a block is kept as a sample: one row in kCountStep (chosen by a hash
// of its rowid) adds kCountStep, so most rows leave the block's row unwritten.
constexpr qint64 kCountStep = 16;
// A block that has grown to this many rows (rows written into the middle of the
// history) is cut again.
constexpr qint64 kSplitRows = 2 * LocalMessageSearchSummary::kBlockRows;

quint64 mixed(quint64 value)
{
    // splitmix64's finaliser.
    value += 0x9e3779b97f4a7c15ULL;
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
}

// Each piece sets two bits.
template <typename F>
void forEachBit(quint64 key, F&& f)
{
    const quint64 hash = mixed(key);
    f(quint32(hash & (LocalMessageSearchSummary::kBits - 1)));
    f(quint32((hash >> 32) & (LocalMessageSearchSummary::kBits - 1)));
}

quint64 singleKey(char32_t c)
{
    return c;
}

quint64 pairKey(char32_t first, char32_t second)
{
    return (quint64(1) << 42) | (quint64(first) << 21) | quint64(second);
}

// The characters of UTF-8 text, in order; false at a malformed sequence (whose
// character boundaries SQLite may see elsewhere than this reader does).
template <typename F>
bool forEachCharacter(const QByteArray& utf8, F&& f)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.constData());
    const qsizetype size = utf8.size();
    qsizetype i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        int length = 1;
        char32_t c = lead;
        if (lead >= 0xF0 && lead <= 0xF7) {
            length = 4;
            c = lead & 0x07;
        } else if (lead >= 0xE0) {
            length = 3;
            c = lead & 0x0F;
        } else if (lead >= 0xC0) {
            length = 2;
            c = lead & 0x1F;
        } else if (lead >= 0x80) {
            return false;
        }
        if (lead >= 0xF8 || i + length > size) return false;
        for (int k = 1; k < length; ++k) {
            const unsigned char next = bytes[i + k];
            if ((next & 0xC0) != 0x80) return false;
            c = (c << 6) | (next & 0x3F);
        }
        f(c);
        i += length;
    }
    return true;
}

void setBit(QByteArray& bits, quint32 bit)
{
    bits[qsizetype(bit >> 3)] = char(uchar(bits[qsizetype(bit >> 3)]) | uchar(1u << (bit & 7)));
}

// Adds the pieces of folded text to bits; every bit when the text is malformed.
void addPieces(QByteArray& bits, const QByteArray& folded)
{
    std::optional<char32_t> previous;
    const bool wellFormed = forEachCharacter(folded, [&](char32_t c) {
        forEachBit(singleKey(c), [&](quint32 bit) { setBit(bits, bit); });
        if (previous) forEachBit(pairKey(*previous, c), [&](quint32 bit) { setBit(bits, bit); });
        previous = c;
    });
    if (!wellFormed) bits.fill(char(0xFF));
}

QByteArray emptyBits()
{
    return QByteArray(kBitBytes, '\0');
}

// Bits of a block as stored, the right size (a stored value of another size is read
// as every bit set).
QByteArray storedBits(const QByteArray& stored)
{
    return stored.size() == kBitBytes ? stored : QByteArray(kBitBytes, char(0xFF));
}

int setBitCount(const QByteArray& bits)
{
    int count = 0;
    for (qsizetype i = 0; i + 8 <= bits.size(); i += 8) {
        quint64 word = 0;
        std::memcpy(&word, bits.constData() + i, sizeof word);
        count += std::popcount(word);
    }
    return count;
}

bool closed(qint64 rows, const QByteArray& bits)
{
    return rows >= LocalMessageSearchSummary::kBlockRows ||
           setBitCount(bits) >= LocalMessageSearchSummary::kBits / LocalMessageSearchSummary::kBitsFullDivisor;
}

qint64 sampledRows(qint64 rowid)
{
    return mixed(quint64(rowid)) % kCountStep == 0 ? kCountStep : 0;
}

qint64 bandOf(qint64 rowid)
{
    return rowid & ~(LocalMessageLayout::kSearchTieSpan - 1);
}

QByteArray foldedText(SqliteDatabase& db, const QString& text)
{
    // Folded by the same SQL function as the row's folded text.
    SqliteStatement fold = db.cached("SELECT lower(?)");
    fold.bind(1, text);
    fold.step();
    return fold.bytes(0);
}

struct Block {
    qint64 first = 0;
    qint64 rows = 0;
    QByteArray bits;
    std::optional<qint64> next; // the next block's first rowid
};

std::optional<Block> readBlock(SqliteStatement& statement)
{
    if (!statement.step()) return std::nullopt;
    Block block{statement.int64(0), statement.int64(1), storedBits(statement.bytes(2)), std::nullopt};
    if (!statement.isNull(3)) block.next = statement.int64(3);
    return block;
}

// The block that holds rowid, else (rowid before every block) the first one.
std::optional<Block> blockFor(SqliteDatabase& db, qint64 rowid)
{
    {
        SqliteStatement holding =
            db.cached("SELECT lo, rows, bits, (SELECT min(n.lo) FROM message_search_blocks n WHERE n.lo > b.lo)\n"
                      "FROM message_search_blocks b WHERE lo <= ? ORDER BY lo DESC LIMIT 1");
        holding.bind(1, rowid);
        if (std::optional<Block> block = readBlock(holding)) return block;
    }
    SqliteStatement first =
        db.cached("SELECT lo, rows, bits, (SELECT min(n.lo) FROM message_search_blocks n WHERE n.lo > b.lo)\n"
                  "FROM message_search_blocks b ORDER BY lo LIMIT 1");
    return readBlock(first);
}

void insertBlock(SqliteDatabase& db, qint64 first, qint64 rows, const QByteArray& bits)
{
    SqliteStatement insert = db.cached("INSERT INTO message_search_blocks(lo, rows, bits) VALUES (?, ?, ?)");
    insert.bind(1, first).bind(2, rows).bind(3, bits);
    insert.run();
}

} // namespace

const char* const LocalMessageSearchSummary::kBlocksNewestFirst =
    "SELECT lo, bits FROM message_search_blocks ORDER BY lo DESC";

bool LocalMessageSearchSummary::exists(SqliteDatabase& db)
{
    return db.tableExists("message_search_blocks");
}

void LocalMessageSearchSummary::createTable(SqliteDatabase& db)
{
    db.execute("CREATE TABLE IF NOT EXISTS message_search_blocks (\n"
               "lo INTEGER PRIMARY KEY,\n"
               "rows INTEGER NOT NULL,\n"
               "bits BLOB NOT NULL\n"
               ")");
}

void LocalMessageSearchSummary::rebuild(SqliteDatabase& db, qint64 from, qint64 to)
{
    {
        SqliteStatement remove = db.cached("DELETE FROM message_search_blocks WHERE lo >= ? AND lo < ?");
        remove.bind(1, from).bind(2, to);
        remove.run();
    }
    SqliteStatement rows = db.cached("SELECT rowid, folded FROM message_search\n"
                                     "WHERE rowid >= ? AND rowid < ? ORDER BY rowid");
    rows.bind(1, from).bind(2, to);
    std::optional<qint64> first;
    qint64 band = 0;
    qint64 count = 0;
    QByteArray bits = emptyBits();
    while (rows.step()) {
        const qint64 rowBand = bandOf(rows.int64(0));
        // A block ends between two milliseconds only.
        if (first && rowBand != band && closed(count, bits)) {
            insertBlock(db, *first, std::min(count, qint64(kBlockRows)), bits);
            first.reset();
        }
        if (!first) {
            first = rowBand;
            count = 0;
            bits = emptyBits();
        }
        band = rowBand;
        addPieces(bits, rows.bytes(1));
        ++count;
    }
    // Counted as full at most, so that a millisecond of more rows than a block holds is
    // not cut again at every row written into it.
    if (first) insertBlock(db, *first, std::min(count, qint64(kBlockRows)), bits);
}

void LocalMessageSearchSummary::add(SqliteDatabase& db, qint64 rowid, const QString& text)
{
    // Before this layout's step the table does not exist: the step builds it from the rows.
    if (!exists(db)) return;
    QByteArray bits = emptyBits();
    addPieces(bits, foldedText(db, text));
    const qint64 band = bandOf(rowid);

    std::optional<Block> block = blockFor(db, rowid);
    if (block && block->rows >= kSplitRows) {
        // Rows written into the history made it large: cut it again first.
        rebuild(db, block->first, block->next.value_or(kAfterAll));
        block = blockFor(db, rowid);
    }
    if (!block) {
        insertBlock(db, band, sampledRows(rowid), bits);
        return;
    }
    if (!block->next && band > block->first && closed(block->rows, block->bits)) {
        // The last block is full: a row after every stored millisecond starts a new one.
        const std::optional<qint64> newest = db.queryInt("SELECT max(rowid) FROM message_search");
        if (!newest || band > bandOf(*newest)) {
            insertBlock(db, band, sampledRows(rowid), bits);
            return;
        }
    }
    QByteArray& merged = block->bits;
    bool added = false;
    char* into = merged.data();
    const char* from = bits.constData();
    for (qsizetype i = 0; i < kBitBytes; i += 8) {
        quint64 stored = 0;
        quint64 more = 0;
        std::memcpy(&stored, into + i, sizeof stored);
        std::memcpy(&more, from + i, sizeof more);
        if ((more & ~stored) == 0) continue;
        stored |= more;
        std::memcpy(into + i, &stored, sizeof stored);
        added = true;
    }
    const qint64 rows = block->rows + sampledRows(rowid);
    // A row before every block: the first block reaches down to the row's millisecond.
    const qint64 first = std::min(block->first, band);
    if (!added && rows == block->rows && first == block->first) return;
    SqliteStatement update = db.cached("UPDATE message_search_blocks SET lo = ?, rows = ?, bits = ? WHERE lo = ?");
    update.bind(1, first).bind(2, rows).bind(3, merged).bind(4, block->first);
    update.run();
}

LocalMessageSearchSummary::Probe LocalMessageSearchSummary::probe(const QByteArray& needle)
{
    Probe probe;
    std::vector<char32_t> characters;
    if (!forEachCharacter(needle, [&](char32_t c) { characters.push_back(c); })) return probe;
    auto keep = [&](quint32 bit) { probe.bits.push_back(bit); };
    if (characters.size() == 1) forEachBit(singleKey(characters.front()), keep);
    for (size_t i = 1; i < characters.size(); ++i)
        forEachBit(pairKey(characters[i - 1], characters[i]), keep);
    return probe;
}

bool LocalMessageSearchSummary::mayHold(const QByteArray& blockBits, const Probe& probe)
{
    if (blockBits.size() != kBitBytes) return true;
    const auto* bytes = reinterpret_cast<const unsigned char*>(blockBits.constData());
    for (const quint32 bit : probe.bits) {
        if ((bytes[bit >> 3] & (1u << (bit & 7))) == 0) return false;
    }
    return true;
}
