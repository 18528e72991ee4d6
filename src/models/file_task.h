#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QString>

#include <optional>

// Order is part of the contract: display code treats positions as kinds of state.
enum class FileTaskType { upload, download };
enum class FileTaskStatus { preparing, transferring, completed, failed };

// One upload or download as the transfer overlay lists it. Immutable; changes go
// through copyWith.
struct FileTask {
    QString id;
    FileTaskType type = FileTaskType::upload;
    FileTaskStatus status = FileTaskStatus::preparing;
    QString fileName;
    qint64 totalBytes = -1; // -1 while the size is undetermined
    qint64 bytesTransferred = 0;
    std::optional<QString> clientMid;
    std::optional<QString> roomId;
    std::optional<QString> errorMessage;
    std::optional<QString> fileHash;
    std::optional<QString> savePath;
    QDateTime createdAt;
    std::optional<QDateTime> completedAt;

    // bytesTransferred and status are always taken; the optional ones replace the
    // field when given and keep it otherwise.
    struct Changes {
        qint64 bytesTransferred = 0;
        FileTaskStatus status = FileTaskStatus::preparing;
        std::optional<QString> errorMessage{};
        std::optional<QString> fileHash{};
        std::optional<QDateTime> completedAt{};
        std::optional<QString> savePath{};
    };
    FileTask copyWith(const Changes& changes) const;

    // bytesTransferred / totalBytes clamped to 0..1; absent while totalBytes <= 0.
    std::optional<double> progress() const;
    // "…" without progress, else the rounded percentage as "42%".
    QString progressLabel() const;
    // Average over the task's whole life up to `now`; 0 when no time has passed.
    double speedBytesPerSecond(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
    QString speedFormatted(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
    // totalBytes through formatBytes ("—" while undetermined).
    QString sizeFormatted() const;

    // All 13 fields; date-times by instant and time spec.
    bool operator==(const FileTask& other) const;
    bool operator!=(const FileTask& other) const { return !(*this == other); }
};

size_t qHash(const FileTask& task, size_t seed = 0);

// prefix + "_" + microseconds since the epoch + "_" + random 0..0xfffffe in lower-case hex.
QString generateFileTaskId(const QString& prefix);
