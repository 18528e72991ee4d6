#pragma once

#include <QList>

// The heights of the message list's rows, each measured or estimated, with
// their running sums: the top of a row and the row at a position are found in
// O(log n), and one row's new height is taken in O(log n). Rows put in or taken
// out rebuild the sums once, on the next question (a pass over plain ints).
class MessageListHeights
{
public:
    int count() const { return static_cast<int>(m_heights.size()); }
    int height(int row) const { return m_heights.at(row); }
    // The sum of every row's height.
    int total() const;
    // The sum of the heights of the rows above row (total() for count()).
    int top(int row) const;
    // The row whose extent holds y (0 above the first row, count() at or below the end).
    int rowAt(int y) const;

    void assign(QList<int> heights);
    void insert(int first, const QList<int>& heights);
    void remove(int first, int count);
    // Sets one row's height; gives the change of the total.
    int set(int row, int height);

private:
    void rebuild() const;

    QList<int> m_heights;
    // A Fenwick tree over m_heights (1-based), rebuilt when rows came or went.
    mutable QList<int> m_tree;
    mutable bool m_stale = true;
    mutable int m_total = 0;
    mutable int m_topBit = 0;
};
