#pragma once

#include "shell/tasks_sheet.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class QGraphicsOpacityEffect;
class QParallelAnimationGroup;
class TaskOverlayPill;

// The transfer overlay over the application shell: a pill centred at the top
// showing the oldest running transfer (hidden while none runs), which opens the
// sheet of all tasks. It also prunes finished tasks: every 3 s, tasks that ended
// at least 8 s ago leave the list.
class TaskOverlay : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kPruneIntervalMs = 3000;
    static constexpr int kTopOffset = 48;
    static constexpr int kMaxWidth = 480;
    static constexpr int kSideMargin = 12;
    static constexpr int kAnimationMs = 220;

    // parent: the root view the overlay floats over. navigatorContext gives the
    // widget whose window carries the sheet (the overlay's own when it gives none).
    explicit TaskOverlay(QWidget* parent, std::function<QWidget*()> navigatorContext = {});
    ~TaskOverlay() override;

    // "task-overlay-visible" while a transfer runs, else "task-overlay-hidden".
    QString stateKey() const;
    bool isPillShown() const { return m_shown; }
    TaskOverlayPill* pill() const { return m_pill; }
    bool isSheetOpen() const { return m_sheetOpen; }
    TasksSheet* sheet() const { return m_sheet; }
    const QTimer& pruneTimer() const { return m_pruneTimer; }

public Q_SLOTS:
    // Opens the sheet of all tasks unless it is open already.
    void showDetails();
    // One tick of the prune timer.
    void onPruneTick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void setShown(bool shown);
    QRect pillGeometry() const;

    std::function<QWidget*()> m_navigatorContext;
    TaskOverlayPill* m_pill = nullptr;
    QGraphicsOpacityEffect* m_opacity = nullptr;
    QParallelAnimationGroup* m_animation = nullptr;
    QTimer m_pruneTimer;
    bool m_shown = false;
    bool m_sheetOpen = false;
    QPointer<TasksSheet> m_sheet;
};
