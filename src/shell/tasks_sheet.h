#pragma once

#include "ui/sheet_scaffold.h"

#include <QHash>

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class TaskTile;

// The sheet of every transfer task, newest first, with "Clear finished" and
// "Clear all" in its header; it follows the task list while it is open.
class TasksSheet : public SheetScaffold
{
    Q_OBJECT
public:
    static constexpr double kMaxHeightFraction = 0.8;

    explicit TasksSheet(QWidget* parent = nullptr);

    QToolButton* clearFinishedButton() const { return m_clearFinished; }
    QToolButton* clearAllButton() const { return m_clearAll; }
    QString totalText() const;
    bool showsEmptyState() const;
    QString emptyStateText() const;
    // The tiles in display order (newest first).
    QList<TaskTile*> tiles() const;
    TaskTile* tile(const QString& taskId) const { return m_tiles.value(taskId); }

private:
    void refresh();

    QToolButton* m_clearFinished = nullptr;
    QToolButton* m_clearAll = nullptr;
    QLabel* m_total = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyText = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_list = nullptr;
    QHash<QString, TaskTile*> m_tiles;
    QList<TaskTile*> m_order;
};
