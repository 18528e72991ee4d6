/*
 * Holds the calculations around one transfer record: updated copies, progress, average speed,
 * equality, hashing and new ids. Labels build on the numeric methods, progressLabel on progress
 * and speedFormatted on speedBytesPerSecond, so their special cases for unknown sizes and times
 * are settled in one place. Equality and qHash cover the same fields and must be changed together.
 */
#include "models/file_task.h"

#include "base/format_bytes.h"

#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// Two invalid times are equal. The same instant held once as UTC and once as local time is not.
bool sameDateTime(const QDateTime& a, const QDateTime& b)
{
    if (a.isValid() != b.isValid()) return false;
    if (!a.isValid()) return true;
    return a.toMSecsSinceEpoch() == b.toMSecsSinceEpoch() && a.timeSpec() == b.timeSpec();
}

bool sameDateTime(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b)
{
    if (a.has_value() != b.has_value()) return false;
    return !a || sameDateTime(*a, *b);
}

// Uses just the instant and time spec that sameDateTime compares, so times it calls equal hash
// alike.
size_t hashDateTime(const QDateTime& value, size_t seed)
{
    if (!value.isValid()) return qHash(0, seed);
    return qHashMulti(seed, value.toMSecsSinceEpoch(), static_cast<int>(value.timeSpec()));
}

template <typename T>
size_t hashOptional(const std::optional<T>& value, size_t seed)
{
    return value ? qHash(*value, seed) : qHash(-1, seed);
}

} // namespace

FileTask FileTask::copyWith(const Changes& changes) const
{
    FileTask next = *this;
    // Taken without a presence test: a caller changing only the status must pass the current byte
    // count too, or it drops to the default 0.
    next.bytesTransferred = changes.bytesTransferred;
    next.status = changes.status;
    if (changes.errorMessage) next.errorMessage = changes.errorMessage;
    if (changes.fileHash) next.fileHash = changes.fileHash;
    if (changes.completedAt) next.completedAt = changes.completedAt;
    if (changes.savePath) next.savePath = changes.savePath;
    return next;
}

std::optional<double> FileTask::progress() const
{
    // An empty file has no progress either, which also avoids dividing by zero.
    if (totalBytes <= 0) return std::nullopt;
    const double ratio = static_cast<double>(bytesTransferred) / static_cast<double>(totalBytes);
    // The byte count may exceed the announced size: 1100 of 1000 still gives 1.0.
    return std::clamp(ratio, 0.0, 1.0);
}

QString FileTask::progressLabel() const
{
    const auto value = progress();
    if (!value) return QStringLiteral("\u2026");
    // Rounds to nearest, so 999 of 1000 bytes already reads "100%"; completion must be read from
    // status.
    return QString::number(std::lround(*value * 100.0)) + QLatin1Char('%');
}

double FileTask::speedBytesPerSecond(const QDateTime& now) const
{
    if (!createdAt.isValid() || !now.isValid()) return 0.0;
    const double seconds = static_cast<double>(createdAt.msecsTo(now)) / 1000.0;
    // Also covers a `now` earlier than createdAt, for example after the clock was set back.
    if (seconds <= 0.0) return 0.0;
    return static_cast<double>(bytesTransferred) / seconds;
}

QString FileTask::speedFormatted(const QDateTime& now) const
{
    const double s = speedBytesPerSecond(now);
    // Units step by 1024: 5,000,000 bytes in 2.5 seconds are 2,000,000 per second, shown as "1.9
    // MB/s".
    if (s < 1024.0) return QString::number(s, 'f', 0) + QStringLiteral(" B/s");
    if (s < 1048576.0) return QString::number(s / 1024.0, 'f', 1) + QStringLiteral(" KB/s");
    if (s < 1073741824.0) return QString::number(s / 1048576.0, 'f', 1) + QStringLiteral(" MB/s");
    return QString::number(s / 1073741824.0, 'f', 1) + QStringLiteral(" GB/s");
}

QString FileTask::sizeFormatted() const
{
    return formatBytes(totalBytes);
}

bool FileTask::operator==(const FileTask& other) const
{
    return id == other.id && type == other.type && status == other.status && fileName == other.fileName &&
           totalBytes == other.totalBytes && bytesTransferred == other.bytesTransferred &&
           clientMid == other.clientMid && roomId == other.roomId && errorMessage == other.errorMessage &&
           fileHash == other.fileHash && savePath == other.savePath && sameDateTime(createdAt, other.createdAt) &&
           sameDateTime(completedAt, other.completedAt);
}

size_t qHash(const FileTask& task, size_t seed)
{
    // Each step takes the previous hash as its seed, so every field, absent ones included, affects
    // the result.
    size_t h = qHashMulti(seed, task.id, static_cast<int>(task.type), static_cast<int>(task.status), task.fileName,
                          task.totalBytes, task.bytesTransferred);
    h = hashOptional(task.clientMid, h);
    h = hashOptional(task.roomId, h);
    h = hashOptional(task.errorMessage, h);
    h = hashOptional(task.fileHash, h);
    h = hashOptional(task.savePath, h);
    h = hashDateTime(task.createdAt, h);
    // An absent time and a present but invalid one hash from different values, as operator== tells
    // them apart.
    h = task.completedAt ? hashDateTime(*task.completedAt, h) : qHash(-1, h);
    return h;
}

QString generateFileTaskId(const QString& prefix)
{
    using namespace std::chrono;
    const qint64 micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    // The upper bound is exclusive. The random part separates ids made within the same
    // microsecond, which is very likely but not guaranteed.
    const quint32 random = QRandomGenerator::global()->bounded(quint32(16777215));
    return prefix + QLatin1Char('_') + QString::number(micros) + QLatin1Char('_') + QString::number(random, 16);
}
