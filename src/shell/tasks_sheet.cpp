/*
 * Shows the task manager's list as a column of tiles and rebuilds that column whenever the manager
 * reports a change. The header buttons act on the manager only; the sheet itself follows through
 * the changed signal, which leads to refresh. Two members describe the tiles: a hash by task id
 * for reuse and a list for display order, and refresh must leave both holding the same set. The
 * empty notice and the scroll area take turns, depending on whether there are tasks.
 */
#include "shell/tasks_sheet.h"

#include "base/app_localizations.h"
#include "shell/task_tile.h"
#include "shell/task_visuals.h"
#include "storage/task_manager.h"
#include "ui/glyph_icon.h"

#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// The title is needed before the base class is constructed, so the catalogue is looked up from the
// parent and not from the sheet.
TasksSheet::TasksSheet(QWidget* parent)
    : SheetScaffold(TaskVisuals::localizationsFor(parent).transferTasksTitle(), kMaxHeightFraction, parent)
{
    const AppLocalizations& l10n = TaskVisuals::localizationsFor(parent);
    const QColor ink = palette().color(QPalette::WindowText);
    m_clearFinished = new QToolButton(this);
    m_clearFinished->setAutoRaise(true);
    m_clearFinished->setIcon(transferGlyphIcon(TransferGlyph::doneAll, ink));
    m_clearFinished->setToolTip(l10n.transferClearFinished());
    m_clearFinished->setAccessibleName(l10n.transferClearFinished());
    // Passing the sheet as context ends the connection with it. The handler touches no tile, since
    // the list is updated by refresh.
    connect(m_clearFinished, &QToolButton::clicked, this, [] { TaskManager::instance().clearCompleted(); });
    addHeaderAction(m_clearFinished);
    m_clearAll = new QToolButton(this);
    m_clearAll->setAutoRaise(true);
    m_clearAll->setIcon(transferGlyphIcon(TransferGlyph::sweep, ink));
    m_clearAll->setToolTip(l10n.transferClearAll());
    m_clearAll->setAccessibleName(l10n.transferClearAll());
    connect(m_clearAll, &QToolButton::clicked, this, [] { TaskManager::instance().clearAll(); });
    addHeaderAction(m_clearAll);

    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_total = new QLabel(body);
    column->addWidget(m_total);

    m_empty = new QWidget(body);
    auto* emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setAlignment(Qt::AlignCenter);
    auto* inbox = new GlyphIcon(TransferGlyph::inbox, 48, m_empty);
    QColor faint = ink;
    faint.setAlphaF(0.5);
    inbox->setGlyph(TransferGlyph::inbox, faint);
    emptyColumn->addWidget(inbox, 0, Qt::AlignHCenter);
    m_emptyText = new QLabel(l10n.transferNoTasks(), m_empty);
    m_emptyText->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(m_emptyText);
    column->addWidget(m_empty, 1);

    m_scroll = new QScrollArea(body);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto* listWidget = new QWidget(m_scroll);
    m_list = new QVBoxLayout(listWidget);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(8);
    // The stretch stays last and pushes the tiles to the top when they do not fill the area;
    // refresh inserts in front of it.
    m_list->addStretch(1);
    m_scroll->setWidget(listWidget);
    column->addWidget(m_scroll, 1);
    setBody(body);

    connect(&TaskManager::instance(), &TaskManager::changed, this, &TasksSheet::refresh);
    // The signal reports later changes only, so the first fill has to be done by hand, after all
    // widgets exist.
    refresh();
}

void TasksSheet::refresh()
{
    const AppLocalizations& l10n = TaskVisuals::localizationsFor(parentWidget());
    TaskManager& manager = TaskManager::instance();
    QList<FileTask> tasks = manager.tasks();
    // Sorts the local list, not the manager's. Tasks with the same creation time keep the
    // manager's order, so they do not swap places between refreshes.
    std::stable_sort(tasks.begin(), tasks.end(),
                     [](const FileTask& a, const FileTask& b) { return a.createdAt > b.createdAt; });

    const bool anyFinished = std::any_of(tasks.cbegin(), tasks.cend(), TaskManager::isFinished);
    m_clearFinished->setEnabled(anyFinished);
    m_clearAll->setEnabled(!tasks.isEmpty());
    m_total->setText(l10n.transferTasksTotal(QString::number(tasks.size())));
    m_total->setVisible(!tasks.isEmpty());
    m_empty->setVisible(tasks.isEmpty());
    m_scroll->setVisible(!tasks.isEmpty());

    // Tiles are kept by task id, so a tile keeps its unfolded state while its task changes.
    QHash<QString, TaskTile*> kept;
    QList<TaskTile*> order;
    const QDateTime now = manager.now();
    for (const FileTask& task : std::as_const(tasks)) {
        // Taking a tile out of the old hash marks it as still in use; whatever remains there after
        // the loop belongs to tasks that have left the list.
        TaskTile* tile = m_tiles.take(task.id);
        if (!tile) tile = new TaskTile(m_scroll->widget());
        tile->setTask(task, now);
        kept.insert(task.id, tile);
        order.append(tile);
    }
    // Deletion must be deferred: m_order still points to these tiles, and the loop below reads
    // their ids.
    for (TaskTile* gone : std::as_const(m_tiles))
        gone->deleteLater();
    m_tiles = kept;
    // Kept tiles leave the layout first so that the inserts below set the order afresh. With B, A
    // displayed and C new, both come out and C, B, A go in at 0, 1, 2. Tiles awaiting deletion are
    // pushed behind them until they go.
    for (TaskTile* tile : std::as_const(m_order)) {
        if (kept.contains(tile->taskId())) m_list->removeWidget(tile);
    }
    for (int i = 0; i < order.size(); ++i)
        m_list->insertWidget(i, order[i]);
    m_order = order;
}

QString TasksSheet::totalText() const
{
    return m_total->text();
}

bool TasksSheet::showsEmptyState() const
{
    // Reads the notice's own flag, so the answer is right even before the sheet is shown.
    return !m_empty->isHidden();
}

QString TasksSheet::emptyStateText() const
{
    return m_emptyText->text();
}

QList<TaskTile*> TasksSheet::tiles() const
{
    return m_order;
}
