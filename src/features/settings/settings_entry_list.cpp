/*
 * Fills a scroll area with rows on demand. Construction, showing, resizing and scrolling lead to
 * fill, which calls the row builder until the rows reach past the visible part. m_built is both
 * the number of rows asked for and the next index, so each index is built once and in order.
 */
#include "features/settings/settings_entry_list.h"

#include <QScrollBar>
#include <QVBoxLayout>

namespace {

bool& buildAllRowsForTests()
{
    static bool all = false;
    return all;
}

} // namespace

void SettingsEntryList::setBuildAllForTests(bool all)
{
    // Read in the constructor only: lists that already exist keep their way of building.
    buildAllRowsForTests() = all;
}

SettingsEntryList::SettingsEntryList(int rowCount, RowBuilder build, QWidget* parent)
    : QScrollArea(parent), m_rowCount(rowCount), m_build(std::move(build))
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new QWidget();
    m_list->setObjectName(QStringLiteral("settingsList"));
    m_column = new QVBoxLayout(m_list);
    m_column->setContentsMargins(16, 12, 16, 16);
    m_column->setSpacing(8);
    m_column->addStretch(1);
    setWidget(m_list);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &SettingsEntryList::fill);
    // The first rows, so that a list is never empty before it is laid out.
    if (buildAllRowsForTests())
        buildAll();
    else
        fill();
}

void SettingsEntryList::buildAll()
{
    while (m_built < m_rowCount)
        buildNext();
}

void SettingsEntryList::buildNext()
{
    QWidget* row = m_build(m_built, m_list);
    ++m_built;
    // Goes in before the stretch, which must stay last. A null row is left out but its index still
    // counts, so the loops end.
    if (row) m_column->insertWidget(m_column->count() - 1, row);
}

void SettingsEntryList::fill()
{
    const int viewportHeight = viewport()->height() > 0 ? viewport()->height() : height();
    // At scroll position 0 with a viewport 600 high, rows are built up to 850 pixels.
    const int wanted = verticalScrollBar()->value() + viewportHeight + kBuildAhead;
    while (m_built < m_rowCount) {
        // The rows' natural height (the stretch at the end adds nothing).
        if (m_built > 0 && m_column->sizeHint().height() >= wanted) break;
        buildNext();
    }
}

void SettingsEntryList::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    fill();
}

void SettingsEntryList::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    fill();
}
