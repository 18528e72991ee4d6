#include "features/conversation/message_list_heights.h"

#include <algorithm>

void MessageListHeights::rebuild() const
{
    const int n = count();
    m_tree.resize(n + 1);
    m_tree[0] = 0;
    int total = 0;
    for (int i = 1; i <= n; ++i) {
        m_tree[i] = m_heights.at(i - 1);
        total += m_heights.at(i - 1);
    }
    for (int i = 1; i <= n; ++i) {
        const int parent = i + (i & -i);
        if (parent <= n) m_tree[parent] += m_tree[i];
    }
    m_total = total;
    m_topBit = 1;
    while (m_topBit * 2 <= n)
        m_topBit *= 2;
    m_stale = false;
}

int MessageListHeights::total() const
{
    if (m_stale) rebuild();
    return m_total;
}

int MessageListHeights::top(int row) const
{
    if (m_stale) rebuild();
    row = std::clamp(row, 0, count());
    int sum = 0;
    for (int i = row; i > 0; i -= i & -i)
        sum += m_tree.at(i);
    return sum;
}

int MessageListHeights::rowAt(int y) const
{
    if (m_stale) rebuild();
    if (y < 0) return 0;
    if (y >= m_total) return count();
    // The longest run of rows from the first whose heights sum to at most y: its length is the row.
    int position = 0;
    int rest = y;
    const int n = count();
    for (int bit = m_topBit; bit > 0; bit /= 2) {
        const int next = position + bit;
        if (next <= n && m_tree.at(next) <= rest) {
            position = next;
            rest -= m_tree.at(next);
        }
    }
    return position;
}

void MessageListHeights::assign(QList<int> heights)
{
    m_heights = std::move(heights);
    m_stale = true;
}

void MessageListHeights::insert(int first, const QList<int>& heights)
{
    first = std::clamp(first, 0, count());
    m_heights.insert(first, heights.size(), 0);
    std::copy(heights.begin(), heights.end(), m_heights.begin() + first);
    m_stale = true;
}

void MessageListHeights::remove(int first, int count)
{
    if (first < 0 || count <= 0 || first + count > this->count()) return;
    m_heights.remove(first, count);
    m_stale = true;
}

int MessageListHeights::set(int row, int height)
{
    const int delta = height - m_heights.at(row);
    if (delta == 0) return 0;
    m_heights[row] = height;
    if (!m_stale) {
        for (int i = row + 1; i <= count(); i += i & -i)
            m_tree[i] += delta;
        m_total += delta;
    }
    return delta;
}
