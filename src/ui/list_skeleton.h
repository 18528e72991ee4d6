#pragma once

#include <QWidget>

// What a list shows while its first page loads: itemCount rows of a round
// avatar block and two bars, the first bar's width varying from row to row.
class ListSkeleton : public QWidget
{
    Q_OBJECT
public:
    explicit ListSkeleton(int itemCount, QWidget* parent = nullptr);

    int itemCount() const { return m_itemCount; }
    // The width of row i's first bar: 96 + (i × 37 mod 80).
    static int firstBarWidth(int row);

private:
    int m_itemCount;
};
