#pragma once

#include <QString>

// An exclusive, non-waiting lock on a whole file, shared by every process of
// the same user (flock on Linux, LockFileEx on Windows). The file is opened for
// appending (created when missing) and never written to. The lock belongs to
// the open file, so two locks of the same process on one path also exclude
// each other. Released when the object goes.
class ExclusiveFileLock
{
public:
    ExclusiveFileLock() = default;
    ~ExclusiveFileLock();
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

    // Opens the file and takes the lock without waiting. False (with a reason
    // in errorString()) when the file cannot be opened or another holder has it.
    bool tryLock(const QString& path);
    void unlock();
    bool isLocked() const { return m_fd >= 0; }
    QString errorString() const { return m_error; }

private:
    int m_fd = -1;
    QString m_error;
};
