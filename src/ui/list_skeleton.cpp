/*
 * Lays out the placeholder rows once, in the constructor; nothing here changes them afterwards.
 */
#include "ui/list_skeleton.h"

#include "ui/skeleton_box.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

// A negative count becomes 0, which leaves just the closing stretch.
ListSkeleton::ListSkeleton(int itemCount, QWidget* parent) : QWidget(parent), m_itemCount(std::max(0, itemCount))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* list = new QVBoxLayout(this);
    list->setContentsMargins(0, 8, 0, 8);
    list->setSpacing(0);
    for (int i = 0; i < m_itemCount; ++i) {
        auto* row = new QHBoxLayout();
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(12);
        row->addWidget(new SkeletonBox(40, 40, 999, this), 0, Qt::AlignTop);
        auto* bars = new QVBoxLayout();
        bars->setContentsMargins(0, 0, 0, 0);
        bars->setSpacing(8);
        bars->addWidget(new SkeletonBox(firstBarWidth(i), 12, 12, this), 0, Qt::AlignLeft);
        // Added without an alignment, so this bar can take the column's full width, unlike the one
        // above.
        bars->addWidget(new SkeletonBox(std::nullopt, 10, 12, this));
        bars->addStretch(1);
        row->addLayout(bars, 1);
        list->addLayout(row);
    }
    list->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
}

int ListSkeleton::firstBarWidth(int row)
{
    // Rows 0 to 3 give 96, 133, 170 and 127; from row 0 up, the width stays between 96 and 175.
    return 96 + (row * 37) % 80;
}
