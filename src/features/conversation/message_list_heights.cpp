/*
 * Keeps row heights as one common height plus the differences from it, and answers position
 * questions from a Fenwick tree over those differences. Edits in the middle only move the
 * differences and mark the tree stale; top and rowAt rebuild it when next asked. Appended rows and
 * single changes update a tree that is current in place. The total is kept apart, so it never
 * needs the tree.
 */
#include "features/conversation/message_list_heights.h"

#include <algorithm>

MessageListHeights::MessageListHeights() = default;
MessageListHeights::~MessageListHeights() = default;

// Makes the block on demand, even if the caller then writes zero; get makes none. With 12 block
// bits, index 5000 is slot 904 of block 1.
int& MessageListHeights::SparseInts::at(qsizetype i)
{
    const qsizetype block = i >> kBlockBits;
    if (block >= qsizetype(m_blocks.size())) m_blocks.resize(block + 1);
    std::unique_ptr<int[]>& ints = m_blocks[block];
    if (!ints) ints = std::make_unique<int[]>(kBlockSize); // zeroed
    return ints[i & kBlockMask];
}

void MessageListHeights::setTopBit() const
{
    // The largest power of two not above the count, where rowAt starts its descent: 8 for 10 rows,
    // 0 for none.
    m_topBit = m_count > 0 ? 1 : 0;
    while (m_topBit > 0 && m_topBit * 2 <= m_count)
        m_topBit *= 2;
}

void MessageListHeights::addToTree(int position, int delta) const
{
    // Adding the lowest set bit leads to the next node that covers this row: with 10 rows,
    // position 5 updates 5, 6 and 8.
    for (int i = position; i <= m_count; i += i & -i)
        m_tree.at(i) += delta;
}

void MessageListHeights::rebuild() const
{
    // Only the rows that differ from the common height are in the tree.
    m_tree.clear();
    m_deltas.forEachNonZero([this](qsizetype row, int delta) { addToTree(int(row) + 1, delta); });
    setTopBit();
    m_stale = false;
}

int MessageListHeights::prefixDelta(int rows) const
{
    if (m_stale) rebuild();
    int sum = 0;
    // Removing the lowest set bit walks disjoint spans: 7 rows are nodes 7, 6 and 4.
    for (int i = rows; i > 0; i -= i & -i)
        sum += m_tree.get(i);
    return sum;
}

int MessageListHeights::top(int row) const
{
    row = std::clamp(row, 0, m_count);
    return row * m_common + prefixDelta(row);
}

int MessageListHeights::rowAt(int y) const
{
    if (m_stale) rebuild();
    if (y < 0) return 0;
    if (y >= total()) return m_count;
    // The longest run of rows from the first whose heights sum to at most y: its length is the row.
    int position = 0;
    int rest = y;
    for (int bit = m_topBit; bit > 0; bit /= 2) {
        const int next = position + bit;
        if (next > m_count) continue;
        // The node at next covers exactly bit rows. With five rows of 20 and y 50, the span of 4
        // (80) is too tall, the span of 2 (40) fits and leaves 10, and one more row does not fit:
        // row 2.
        const int span = bit * m_common + m_tree.get(next);
        if (span <= rest) {
            position = next;
            rest -= span;
        }
    }
    return position;
}

void MessageListHeights::assignCommon(int count, int height)
{
    m_count = std::max(0, count);
    m_common = height;
    m_deltas.clear();
    m_deltaSum = 0;
    m_tree.clear();
    setTopBit();
    m_stale = false;
}

void MessageListHeights::assign(const QList<int>& heights)
{
    // The first height becomes the common one, so row 0 has no difference and the loop starts at
    // 1. Heights 20, 20, 35 store only 15 for row 2.
    assignCommon(static_cast<int>(heights.size()), heights.value(0));
    for (int row = 1; row < m_count; ++row) {
        if (const int delta = heights.at(row) - m_common) {
            m_deltas.at(row) = delta;
            m_deltaSum += delta;
        }
    }
    m_stale = true;
}

void MessageListHeights::insert(int first, const QList<int>& heights)
{
    first = std::clamp(first, 0, m_count);
    const int added = static_cast<int>(heights.size());
    if (added == 0) return;
    if (first == m_count) {
        // At the end: each new row's tree node sums the rows it covers.
        for (int i = 0; i < added; ++i) {
            const int row = m_count;
            const int delta = heights.at(i) - m_common;
            ++m_count;
            if (delta != 0) {
                m_deltas.at(row) = delta;
                m_deltaSum += delta;
            }
            if (!m_stale) {
                const int position = m_count;
                // Position 6 covers rows 5 and 6 (1-based): its own difference plus the prefix of
                // 5 less the prefix of 4.
                const int node = delta + prefixDelta(position - 1) - prefixDelta(position - (position & -position));
                if (node != 0) m_tree.at(position) = node;
            }
        }
        setTopBit();
        return;
    }
    SparseInts moved;
    m_deltas.forEachNonZero([&](qsizetype row, int delta) { moved.at(row < first ? row : row + added) = delta; });
    for (int i = 0; i < added; ++i) {
        if (const int delta = heights.at(i) - m_common) {
            moved.at(first + i) = delta;
            m_deltaSum += delta;
        }
    }
    m_deltas = std::move(moved);
    m_count += added;
    m_stale = true;
}

void MessageListHeights::remove(int first, int count)
{
    // A range that does not fit is ignored whole, not cut to size.
    if (first < 0 || count <= 0 || first + count > m_count) return;
    SparseInts moved;
    m_deltas.forEachNonZero([&](qsizetype row, int delta) {
        if (row < first)
            moved.at(row) = delta;
        else if (row >= first + count)
            moved.at(row - count) = delta;
        else
            m_deltaSum -= delta;
    });
    m_deltas = std::move(moved);
    m_count -= count;
    m_stale = true;
}

int MessageListHeights::set(int row, int height)
{
    const int delta = height - m_common;
    const int change = delta - m_deltas.get(row);
    if (change == 0) return 0;
    m_deltas.at(row) = delta;
    m_deltaSum += change;
    // A stale tree is left alone: its rebuild reads the new difference anyway.
    if (!m_stale) addToTree(row + 1, change);
    return change;
}
