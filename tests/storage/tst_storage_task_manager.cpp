// The list of transfer tasks: updates, completion stamps, clearing and pruning.
#include "storage/task_manager.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// A fixed time in UTC keeps the results independent of the real clock and the local time zone.
const QDateTime kStart(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

FileTask makeTask(const QString& id, FileTaskStatus status = FileTaskStatus::preparing)
{
    FileTask task;
    task.id = id;
    task.status = status;
    task.fileName = id + QStringLiteral(".bin");
    task.totalBytes = 1000;
    // Every task is created at kStart, which is also where the test clock begins, so offsets from
    // kStart are ages of the task.
    task.createdAt = kStart;
    return task;
}

} // namespace

class TestTaskManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void updateKeepsFieldsThatAreNotGiven();
    void completionIsStampedOnce();
    void unknownIdChangesNothingButNotifies();
    void clearing();
    void pruneKeepsFinishedTasksForEightSeconds_data();
    void pruneKeepsFinishedTasksForEightSeconds();

private:
    QDateTime m_now;
};

void TestTaskManager::init()
{
    m_now = kStart;
    TaskManager::instance().resetForTests();
    // The manager is shared by all cases. The lambda reads m_now on each call, so a test moves the
    // time by assigning m_now, without waiting.
    TaskManager::instance().setClockForTests([this] { return m_now; });
}

void TestTaskManager::updateKeepsFieldsThatAreNotGiven()
{
    auto& manager = TaskManager::instance();
    manager.addTask(makeTask(QStringLiteral("a")));
    manager.updateTask(QStringLiteral("a"), FileTaskStatus::transferring, {.bytesTransferred = 400});
    // Each call names one field and leaves the others unset. An unset field means "keep", so the
    // 400 bytes from the call before must survive.
    manager.updateTask(QStringLiteral("a"), FileTaskStatus::transferring, {.savePath = QStringLiteral("/tmp/x")});
    const FileTask task = *manager.task(QStringLiteral("a"));
    QCOMPARE(task.bytesTransferred, qint64(400));
    QCOMPARE(task.savePath, QStringLiteral("/tmp/x"));
    QCOMPARE(task.status, FileTaskStatus::transferring);
    // Only a final status sets the completion time, and transferring is not one.
    QVERIFY(!task.completedAt);
}

void TestTaskManager::completionIsStampedOnce()
{
    auto& manager = TaskManager::instance();
    manager.addTask(makeTask(QStringLiteral("a")));
    m_now = kStart.addSecs(5);
    manager.updateTask(QStringLiteral("a"), FileTaskStatus::failed, {.errorMessage = QStringLiteral("upload_failed")});
    // The repeated failure arrives 4 seconds later with no message. It must neither move the stamp
    // from second 5 to second 9 nor erase the error text.
    m_now = kStart.addSecs(9);
    manager.updateTask(QStringLiteral("a"), FileTaskStatus::failed);
    const FileTask task = *manager.task(QStringLiteral("a"));
    QCOMPARE(*task.completedAt, kStart.addSecs(5));
    QCOMPARE(task.errorMessage, QStringLiteral("upload_failed"));
}

void TestTaskManager::unknownIdChangesNothingButNotifies()
{
    auto& manager = TaskManager::instance();
    manager.addTask(makeTask(QStringLiteral("a")));
    manager.clearAll();
    // The spy starts after adding and clearing, so it counts only the signal of the update below.
    // That update stands for a transfer that reports after its task was removed, and it must not
    // bring the task back.
    QSignalSpy changed(&manager, &TaskManager::changed);
    manager.updateTask(QStringLiteral("a"), FileTaskStatus::completed, {.bytesTransferred = 1000});
    QCOMPARE(changed.count(), 1);
    QVERIFY(manager.tasks().isEmpty());
}

void TestTaskManager::clearing()
{
    auto& manager = TaskManager::instance();
    manager.addTask(makeTask(QStringLiteral("running"), FileTaskStatus::transferring));
    manager.addTask(makeTask(QStringLiteral("done"), FileTaskStatus::completed));
    manager.addTask(makeTask(QStringLiteral("broken"), FileTaskStatus::failed));
    manager.addTask(makeTask(QStringLiteral("waiting"), FileTaskStatus::preparing));
    manager.clearCompleted();
    QStringList ids;
    for (const FileTask& task : manager.tasks())
        ids << task.id;
    // clearCompleted() also removes failed tasks. The remaining ones keep the order in which they
    // were added.
    QCOMPARE(ids, (QStringList{QStringLiteral("running"), QStringLiteral("waiting")}));
    manager.clearAll();
    QVERIFY(manager.tasks().isEmpty());
}

void TestTaskManager::pruneKeepsFinishedTasksForEightSeconds_data()
{
    QTest::addColumn<int>("statusIndex");
    QTest::addColumn<bool>("stamped");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<bool>("kept");
    // The first number is cast to FileTaskStatus, so these rows depend on the order of that enum.
    // The limit itself is exclusive: 7999 ms is kept, 8000 ms is removed.
    QTest::newRow("completed 7.999 s ago") << 2 << true << qint64(7999) << true;
    QTest::newRow("completed 8 s ago") << 2 << true << qint64(8000) << false;
    QTest::newRow("failed 20 s ago") << 3 << true << qint64(20000) << false;
    // Without a completion time the age is taken from createdAt, so a finished task cannot stay in
    // the list forever.
    QTest::newRow("finished without stamp counts from creation") << 2 << false << qint64(8000) << false;
    // Age does not matter while a task is unfinished: an hour is far beyond the 8 seconds.
    QTest::newRow("running an hour is kept") << 1 << false << qint64(3600000) << true;
    QTest::newRow("preparing an hour is kept") << 0 << false << qint64(3600000) << true;
}

void TestTaskManager::pruneKeepsFinishedTasksForEightSeconds()
{
    QFETCH(int, statusIndex);
    QFETCH(bool, stamped);
    QFETCH(qint64, elapsedMs);
    QFETCH(bool, kept);
    auto& manager = TaskManager::instance();
    FileTask task = makeTask(QStringLiteral("t"), static_cast<FileTaskStatus>(statusIndex));
    // The stamp equals the creation time, so elapsedMs is the age in both the stamped and the
    // unstamped rows.
    if (stamped) task.completedAt = kStart;
    manager.addTask(task);
    // The clock moves only after the task was added, so the pruning below is the first call to see
    // the later time.
    m_now = kStart.addMSecs(elapsedMs);
    manager.pruneCompleted();
    QCOMPARE(manager.tasks().size(), kept ? 1 : 0);
}

ORVANE_TEST_GUILESS_MAIN(TestTaskManager)
#include "tst_storage_task_manager.moc"
