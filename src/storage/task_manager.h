#pragma once

#include "models/file_task.h"

#include <QList>
#include <QObject>

#include <functional>
#include <optional>

// What TaskManager::updateTask changes besides the status; absent fields keep their value.
struct FileTaskUpdate {
    std::optional<qint64> bytesTransferred{};
    std::optional<QString> errorMessage{};
    std::optional<QString> fileHash{};
    std::optional<QString> savePath{};
};

// The program-wide list of tracked uploads and downloads. Every change replaces
// the whole list at once and then emits changed(), so observers never see a
// half-changed list.
class TaskManager : public QObject
{
    Q_OBJECT
public:
    // A finished task stays listed this long after it ended.
    static constexpr qint64 kKeepFinishedMicros = 8'000'000;

    using Update = FileTaskUpdate;

    static TaskManager& instance();

    const QList<FileTask>& tasks() const { return m_tasks; }
    std::optional<FileTask> task(const QString& id) const;

    // Appends the task; returns its id.
    QString addTask(const FileTask& task);
    // The task with that id gets the status and the given fields; completedAt is
    // stamped when it first ends. An unknown id changes nothing (the list is still
    // replaced and observers notified).
    void updateTask(const QString& id, FileTaskStatus status, const Update& update = {});
    // Removes every completed or failed task.
    void clearCompleted();
    // Removes every task, running ones included; their transfers go on and their
    // later updates change nothing.
    void clearAll();
    // Removes finished tasks that ended at least 8 s ago.
    void pruneCompleted();

    static bool isActive(const FileTask& task);
    static bool isFinished(const FileTask& task);

    QDateTime now() const;
    // Test-only: the clock, and an empty list.
    void setClockForTests(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    void resetForTests();

Q_SIGNALS:
    void changed();

private:
    TaskManager() = default;
    void replace(QList<FileTask> tasks);

    QList<FileTask> m_tasks;
    std::function<QDateTime()> m_clock;
};
