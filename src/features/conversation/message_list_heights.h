#pragma once

#include <QList>

#include <memory>
#include <vector>

// The heights of the message list's rows, each measured or estimated, with
// their running sums: the top of a row and the row at a position are found in
// O(log n), and one row's new height is taken in O(log n). Every row starts at
// one common height and only the rows whose height differs from it take
// memory, so a list of a million rows costs what its measured rows cost. Rows
// put in at the end are taken in O(log n) each; rows put in or taken out
// elsewhere move the differing rows and rebuild their sums once, on the next
// question.
class MessageListHeights
{
public:
    MessageListHeights();
    ~MessageListHeights();

    int count() const { return m_count; }
    int height(int row) const { return m_common + m_deltas.get(row); }
    // The sum of every row's height.
    int total() const { return m_count * m_common + m_deltaSum; }
    // The sum of the heights of the rows above row (total() for count()).
    int top(int row) const;
    // The row whose extent holds y (0 above the first row, count() at or below the end).
    int rowAt(int y) const;

    void assign(const QList<int>& heights);
    // count rows, each of the same height.
    void assignCommon(int count, int height);
    void insert(int first, const QList<int>& heights);
    void remove(int first, int count);
    // Sets one row's height; gives the change of the total.
    int set(int row, int height);

private:
    // Integers by index, zero until written: blocks are made on the first write into them.
    class SparseInts
    {
    public:
        int get(qsizetype i) const
        {
            const qsizetype block = i >> kBlockBits;
            return block < qsizetype(m_blocks.size()) && m_blocks[block] ? m_blocks[block][i & kBlockMask] : 0;
        }
        int& at(qsizetype i);
        void clear() { m_blocks.clear(); }
        // Calls f(index, value) for every non-zero entry, in index order.
        template <typename F>
        void forEachNonZero(F f) const
        {
            for (size_t block = 0; block < m_blocks.size(); ++block) {
                if (!m_blocks[block]) continue;
                for (qsizetype i = 0; i < kBlockSize; ++i) {
                    if (const int value = m_blocks[block][i]) f(qsizetype(block) * kBlockSize + i, value);
                }
            }
        }

    private:
        static constexpr int kBlockBits = 12;
        static constexpr qsizetype kBlockSize = qsizetype(1) << kBlockBits;
        static constexpr qsizetype kBlockMask = kBlockSize - 1;
        std::vector<std::unique_ptr<int[]>> m_blocks;
    };

    void rebuild() const;
    void addToTree(int position, int delta) const;
    int prefixDelta(int rows) const;
    void setTopBit() const;

    int m_count = 0;
    int m_common = 0;
    // Each row's difference from the common height, and their sum.
    SparseInts m_deltas;
    int m_deltaSum = 0;
    // A Fenwick tree over the differences (1-based), rebuilt when rows came or went in between.
    mutable SparseInts m_tree;
    mutable bool m_stale = false;
    mutable int m_topBit = 0;
};
