/*
 * Keeps the list of file transfers in memory and tells observers when it changes. Each mutation
 * builds a new list and hands it to replace(), which stores it before emitting changed(), so a
 * slot that reads tasks() sees the finished result. Times come from now(), which a test can
 * redirect to its own clock.
 */
#include "storage/task_manager.h"

TaskManager& TaskManager::instance()
{
    // The object is never deleted, so it stays usable while other statics are destroyed at exit.
    static TaskManager* manager = new TaskManager();
    return *manager;
}

QDateTime TaskManager::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

void TaskManager::resetForTests()
{
    m_clock = nullptr;
    replace({});
}

bool TaskManager::isActive(const FileTask& task)
{
    return task.status == FileTaskStatus::preparing || task.status == FileTaskStatus::transferring;
}

bool TaskManager::isFinished(const FileTask& task)
{
    return task.status == FileTaskStatus::completed || task.status == FileTaskStatus::failed;
}

std::optional<FileTask> TaskManager::task(const QString& id) const
{
    for (const FileTask& task : m_tasks) {
        if (task.id == id) return task;
    }
    return std::nullopt;
}

void TaskManager::replace(QList<FileTask> tasks)
{
    m_tasks = std::move(tasks);
    Q_EMIT changed();
}

QString TaskManager::addTask(const FileTask& task)
{
    // Ids are not compared here; with two equal ids, task() returns the first and updateTask()
    // changes both.
    QList<FileTask> next = m_tasks;
    next.append(task);
    replace(std::move(next));
    return task.id;
}

void TaskManager::updateTask(const QString& id, FileTaskStatus status, const Update& update)
{
    const QDateTime stamp = now();
    const bool ends = status == FileTaskStatus::completed || status == FileTaskStatus::failed;
    QList<FileTask> next;
    next.reserve(m_tasks.size());
    for (const FileTask& task : std::as_const(m_tasks)) {
        if (task.id != id) {
            next.append(task);
            continue;
        }
        FileTask::Changes changes;
        changes.status = status;
        changes.bytesTransferred = update.bytesTransferred.value_or(task.bytesTransferred);
        changes.errorMessage = update.errorMessage;
        changes.fileHash = update.fileHash;
        changes.savePath = update.savePath;
        // The first end time sticks: a task completed at 12:00:00 and updated again at 12:00:05
        // keeps 12:00:00, so late updates do not prolong its stay in the list.
        if (ends && !task.completedAt) changes.completedAt = stamp;
        next.append(task.copyWith(changes));
    }
    replace(std::move(next));
}

void TaskManager::clearCompleted()
{
    QList<FileTask> next;
    for (const FileTask& task : std::as_const(m_tasks)) {
        if (!isFinished(task)) next.append(task);
    }
    replace(std::move(next));
}

void TaskManager::clearAll()
{
    replace({});
}

void TaskManager::pruneCompleted()
{
    const QDateTime stamp = now();
    QList<FileTask> next;
    for (const FileTask& task : std::as_const(m_tasks)) {
        if (isActive(task)) {
            next.append(task);
            continue;
        }
        const QDateTime ended = task.completedAt.value_or(task.createdAt);
        const qint64 elapsedMicros = ended.msecsTo(stamp) * 1000;
        // A task that ended 7,999 ms ago gives 7,999,000 and stays; at 8,000 ms the two values are
        // equal and it goes.
        if (elapsedMicros < kKeepFinishedMicros) next.append(task);
    }
    replace(std::move(next));
}
