// The transfer overlay on real widgets: which task the pill shows, the sheet's
// list and buttons, the tiles' details, and the prune tick.
#include "shell/task_overlay.h"
#include "shell/task_overlay_pill.h"
#include "shell/task_tile.h"
#include "shell/tasks_sheet.h"
#include "storage/task_manager.h"
#include "support/test_registry.h"
#include "ui/animated_progress_bar.h"
#include "ui/task_progress_indicator.h"

#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// A fixed moment in UTC, so ages and speeds do not depend on the real clock or the time zone.
const QDateTime kStart(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

// The creation time is given in seconds after kStart, which sets the order of the tasks
// independently of the order they are added in. A total of -1 means the size is unknown.
FileTask makeTask(const QString& id, FileTaskType type, FileTaskStatus status, qint64 total, qint64 done,
                  int createdSecond)
{
    FileTask task;
    task.id = id;
    task.type = type;
    task.status = status;
    task.fileName = id + QStringLiteral(".bin");
    task.totalBytes = total;
    task.bytesTransferred = done;
    task.createdAt = kStart.addSecs(createdSecond);
    return task;
}

} // namespace

class TestTaskOverlay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void pillShowsTheOldestActiveTask();
    void downloadWithoutTotalIsIndeterminate();
    void onlyFinishedTasksHideThePill();
    void sheetListsNewestFirstWithItsButtons();
    void emptySheet();
    void failedUploadShowsTheFixedNote();
    void tapWhileOpenOpensNoSecondSheet();
    void pruneTickDropsTasksEightSecondsAfterTheyEnd();
    void updateOfAClearedTaskChangesNothing();

private:
    TaskManager& manager() { return TaskManager::instance(); }

    QDateTime m_now;
    // Owns the overlay as its parent widget; m_overlay is only a borrowed pointer into it.
    std::unique_ptr<QWidget> m_window;
    TaskOverlay* m_overlay = nullptr;
};

void TestTaskOverlay::init()
{
    // Ten seconds after kStart, so a task created at second 0 has been running for 10 s, the
    // figure the speed text is worked out from.
    m_now = kStart.addSecs(10);
    manager().resetForTests();
    // Reads m_now on each call, so a test moves the manager's time just by changing the member.
    manager().setClockForTests([this] { return m_now; });
    m_window = std::make_unique<QWidget>();
    m_window->resize(800, 600);
    m_overlay = new TaskOverlay(m_window.get());
    m_window->show();
    // The pill test clicks with a simulated mouse and others ask what is shown, so the window has
    // to be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestTaskOverlay::cleanup()
{
    // Cleared before the window deletes the overlay, so no dangling pointer is left. The manager
    // is emptied last, when no overlay is there to react.
    m_overlay = nullptr;
    m_window.reset();
    manager().resetForTests();
}

void TestTaskOverlay::pillShowsTheOldestActiveTask()
{
    // Added first but created five seconds later, so picking by order of arrival would show the
    // wrong task.
    manager().addTask(
        makeTask(QStringLiteral("newer"), FileTaskType::upload, FileTaskStatus::transferring, 1000, 100, 5));
    manager().addTask(
        makeTask(QStringLiteral("older"), FileTaskType::upload, FileTaskStatus::transferring, 1000, 420, 0));

    QVERIFY(m_overlay->isPillShown());
    QCOMPARE(m_overlay->stateKey(), QStringLiteral("task-overlay-visible"));
    TaskOverlayPill* pill = m_overlay->pill();
    QCOMPARE(pill->taskId(), QStringLiteral("older"));
    QCOMPARE(pill->fileNameText(), QStringLiteral("older.bin"));
    QCOMPARE(pill->progressText(), QStringLiteral("42%"));
    // 420 bytes over 10 s, then the other running task.
    QCOMPARE(pill->detailText(), QStringLiteral("42 B/s \u00B7 +1 more"));
    QVERIFY(!pill->progressBar()->isIndeterminate());

    // Progress of the shown task does not change which one is shown.
    manager().updateTask(QStringLiteral("older"), FileTaskStatus::transferring, {.bytesTransferred = 500});
    QCOMPARE(pill->taskId(), QStringLiteral("older"));
    QCOMPARE(pill->progressText(), QStringLiteral("50%"));
    QCOMPARE(m_overlay->stateKey(), QStringLiteral("task-overlay-visible"));

    // Once it ends, the next running task takes its place, alone.
    manager().updateTask(QStringLiteral("older"), FileTaskStatus::completed);
    // The same pill object is refilled with the next task, so the pointer taken earlier remains
    // usable.
    QCOMPARE(pill->taskId(), QStringLiteral("newer"));
    QVERIFY(!pill->detailText().contains(QStringLiteral("more")));
}

void TestTaskOverlay::downloadWithoutTotalIsIndeterminate()
{
    // With -1 as total no percentage can be formed: the pill shows a dash and its bar runs without
    // a value, and the tile does the same.
    manager().addTask(
        makeTask(QStringLiteral("dl"), FileTaskType::download, FileTaskStatus::transferring, -1, 2048, 0));
    TaskOverlayPill* pill = m_overlay->pill();
    QCOMPARE(pill->progressText(), QStringLiteral("\u2014"));
    QVERIFY(pill->progressBar()->isIndeterminate());

    // Opens the sheet without a click on the pill.
    m_overlay->showDetails();
    TasksSheet* sheet = m_overlay->sheet();
    QVERIFY(sheet);
    TaskTile* tile = sheet->tile(QStringLiteral("dl"));
    QVERIFY(tile);
    QVERIFY(tile->indicator()->isIndeterminate());
    QCOMPARE(tile->percentText(), QStringLiteral("\u2014"));
    QCOMPARE(tile->statusText(), QStringLiteral("Downloading"));
    // Without a total only the received bytes are shown.
    QVERIFY(!tile->sizeText().contains(QLatin1Char('/')));
}

void TestTaskOverlay::onlyFinishedTasksHideThePill()
{
    manager().addTask(makeTask(QStringLiteral("a"), FileTaskType::upload, FileTaskStatus::transferring, 10, 5, 0));
    QVERIFY(m_overlay->isPillShown());
    manager().updateTask(QStringLiteral("a"), FileTaskStatus::completed, {.bytesTransferred = 10});
    // The finished task is still in the list, as the test clock stands still and nothing is
    // pruned. It is the status that hides the pill, not an empty list.
    QVERIFY(!m_overlay->isPillShown());
    QCOMPARE(m_overlay->stateKey(), QStringLiteral("task-overlay-hidden"));
}

void TestTaskOverlay::sheetListsNewestFirstWithItsButtons()
{
    // Created at seconds 0, 2 and 4 with one completed, one failed and one preparing. The sheet
    // lists them from the newest down, whereas the pill picks the oldest active one.
    manager().addTask(makeTask(QStringLiteral("first"), FileTaskType::upload, FileTaskStatus::completed, 10, 10, 0));
    manager().addTask(makeTask(QStringLiteral("second"), FileTaskType::upload, FileTaskStatus::failed, 10, 3, 2));
    manager().addTask(makeTask(QStringLiteral("third"), FileTaskType::upload, FileTaskStatus::preparing, 10, 0, 4));

    m_overlay->showDetails();
    TasksSheet* sheet = m_overlay->sheet();
    QVERIFY(sheet);
    QCOMPARE(sheet->title(), QStringLiteral("Transfer tasks"));
    QCOMPARE(sheet->totalText(), QStringLiteral("(3 tasks in total)"));
    // Collected from the tiles rather than the manager, so it is the order in the sheet that is
    // compared.
    QStringList order;
    for (TaskTile* tile : sheet->tiles())
        order.append(tile->taskId());
    QCOMPARE(order, (QStringList{QStringLiteral("third"), QStringLiteral("second"), QStringLiteral("first")}));
    QCOMPARE(sheet->tile(QStringLiteral("third"))->statusText(), QStringLiteral("Preparing"));
    QCOMPARE(sheet->tile(QStringLiteral("first"))->statusText(), QStringLiteral("Completed"));
    QVERIFY(sheet->clearFinishedButton()->isEnabled());
    QVERIFY(sheet->clearAllButton()->isEnabled());

    // "Clear finished" keeps the running task; the sheet follows the list.
    sheet->clearFinishedButton()->click();
    // Completed and failed both count as finished, and preparing does not, so only "third" is
    // left.
    QCOMPARE(manager().tasks().size(), 1);
    QCOMPARE(sheet->tiles().size(), 1);
    // The buttons follow the list: nothing finished remains to clear, but one task can still be
    // cleared by the other button.
    QVERIFY(!sheet->clearFinishedButton()->isEnabled());
    QVERIFY(sheet->clearAllButton()->isEnabled());

    // Unlike the first button this also drops tasks that are still under way, which empties the
    // sheet and hides the pill together.
    sheet->clearAllButton()->click();
    QVERIFY(manager().tasks().isEmpty());
    QVERIFY(sheet->showsEmptyState());
    QVERIFY(!m_overlay->isPillShown());
}

void TestTaskOverlay::emptySheet()
{
    // The sheet can be opened without any task; it then shows its empty text and both buttons are
    // off.
    m_overlay->showDetails();
    TasksSheet* sheet = m_overlay->sheet();
    QVERIFY(sheet);
    QVERIFY(sheet->showsEmptyState());
    QCOMPARE(sheet->emptyStateText(), QStringLiteral("No tasks yet"));
    QVERIFY(!sheet->clearFinishedButton()->isEnabled());
    QVERIFY(!sheet->clearAllButton()->isEnabled());
}

void TestTaskOverlay::failedUploadShowsTheFixedNote()
{
    manager().addTask(makeTask(QStringLiteral("up"), FileTaskType::upload, FileTaskStatus::transferring, 1000, 0, 0));
    // Sets 250 of 1000 bytes before the failure. The failing update carries only a message and no
    // byte count, so the tile has to keep 25.0%. The tile prints one decimal, the pill none.
    manager().updateTask(QStringLiteral("up"), FileTaskStatus::transferring, {.bytesTransferred = 250});
    manager().updateTask(QStringLiteral("up"), FileTaskStatus::failed,
                         {.errorMessage = QStringLiteral("upload_failed")});

    m_overlay->showDetails();
    TaskTile* tile = m_overlay->sheet()->tile(QStringLiteral("up"));
    QVERIFY(tile);
    tile->setExpanded(true);
    QCOMPARE(tile->statusText(), QStringLiteral("Failed"));
    // The last progress stays; the stored code is never shown.
    QCOMPARE(tile->percentText(), QStringLiteral("25.0%"));
    QVERIFY(tile->showsFailureNote());
    QCOMPARE(tile->failureNoteText(), QStringLiteral("Transfer failed. Check your connection and try again."));
    // The message given with the update is an internal code; the user gets the fixed sentence
    // whatever that code says.
    QVERIFY(!tile->failureNoteText().contains(QStringLiteral("upload_failed")));
}

void TestTaskOverlay::tapWhileOpenOpensNoSecondSheet()
{
    manager().addTask(makeTask(QStringLiteral("a"), FileTaskType::upload, FileTaskStatus::transferring, 10, 1, 0));
    // A real click, to cover the path from the mouse through the pill to the sheet.
    QTest::mouseClick(m_overlay->pill(), Qt::LeftButton);
    QVERIFY(m_overlay->isSheetOpen());
    TasksSheet* first = m_overlay->sheet();
    QVERIFY(first);
    // The open sheet's backdrop covers the window, so the tap reaches the pill directly.
    Q_EMIT m_overlay->pill()->clicked();
    // The same pointer proves that the sheet was not replaced, and the search through the window's
    // children that no second one was stacked on it.
    QCOMPARE(m_overlay->sheet(), first);
    QCOMPARE(m_window->findChildren<TasksSheet*>().size(), 1);

    // Once it is closed, a tap opens it again.
    first->dismiss();
    // Holds directly after dismiss, without waiting for the event loop, so the next request is not
    // taken for a tap on an open sheet.
    QVERIFY(!m_overlay->isSheetOpen());
    m_overlay->showDetails();
    QVERIFY(m_overlay->isSheetOpen());
}

void TestTaskOverlay::pruneTickDropsTasksEightSecondsAfterTheyEnd()
{
    // The timer runs from the start, even with no tasks. The test checks only its setup and calls
    // the tick itself, so it need not wait in real time.
    QVERIFY(m_overlay->pruneTimer().isActive());
    QCOMPARE(m_overlay->pruneTimer().interval(), TaskOverlay::kPruneIntervalMs);

    manager().addTask(makeTask(QStringLiteral("done"), FileTaskType::upload, FileTaskStatus::transferring, 10, 1, 0));
    manager().addTask(
        makeTask(QStringLiteral("running"), FileTaskType::upload, FileTaskStatus::transferring, 10, 1, 0));
    // The end is stamped with the test clock, and the eight seconds count from here, not from the
    // creation ten seconds earlier.
    manager().updateTask(QStringLiteral("done"), FileTaskStatus::completed);

    // One millisecond short of the limit the task stays; the next step reaches exactly 8000 ms,
    // which is enough to drop it.
    m_now = m_now.addMSecs(7999);
    m_overlay->onPruneTick();
    QCOMPARE(manager().tasks().size(), 2);
    m_now = m_now.addMSecs(1);
    m_overlay->onPruneTick();
    QCOMPARE(manager().tasks().size(), 1);
    // As old as the dropped task, but never finished, so its age does not matter.
    QCOMPARE(manager().tasks().first().id, QStringLiteral("running"));
}

void TestTaskOverlay::updateOfAClearedTaskChangesNothing()
{
    manager().addTask(makeTask(QStringLiteral("a"), FileTaskType::upload, FileTaskStatus::transferring, 10, 1, 0));
    manager().clearAll();
    // A transfer may still report after its task was cleared. Such an update must not bring the
    // task back or show the pill.
    manager().updateTask(QStringLiteral("a"), FileTaskStatus::completed, {.bytesTransferred = 10});
    QVERIFY(manager().tasks().isEmpty());
    QVERIFY(!m_overlay->isPillShown());
}

ORVANE_TEST_MAIN(TestTaskOverlay)
#include "tst_shell_task_overlay.moc"
