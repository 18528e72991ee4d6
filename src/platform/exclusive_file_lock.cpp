/*
 * Takes a non-blocking flock on a file and keeps the descriptor in m_fd, where -1 means nothing is
 * held.
 */
#include "platform/exclusive_file_lock.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

ExclusiveFileLock::~ExclusiveFileLock()
{
    unlock();
}

bool ExclusiveFileLock::tryLock(const QString& path)
{
    // A lock already held is given up first, even if the new attempt then fails.
    unlock();
    m_error.clear();
    const QByteArray native = QFile::encodeName(path);
    // Without O_CLOEXEC a started program would inherit the descriptor and could keep the lock
    // alive after this process ends.
    const int fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_error = QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved because close() may overwrite errno.
        const int code = errno;
        ::close(fd);
        m_error = code == EWOULDBLOCK
                      ? QStringLiteral("%1 is locked by another instance").arg(path)
                      : QStringLiteral("cannot lock %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(code)));
        return false;
    }
    m_fd = fd;
    return true;
}

void ExclusiveFileLock::unlock()
{
    if (m_fd < 0) return;
    ::flock(m_fd, LOCK_UN); // errors ignored: closing drops the lock anyway
    ::close(m_fd);
    m_fd = -1;
}
