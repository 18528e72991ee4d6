#pragma once

#include "base/ov_json.h"
#include "storage/task_manager.h"
#include "storage/upload_session.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

class TransferHttpClient;

// Who uploads, for which message, and under which resume key. The resume key is
// normally the local path of the file; without one nothing is stored or resumed.
struct FileUploadOptions {
    std::optional<qint64> uid{};
    std::optional<QString> password{};
    std::optional<QString> clientMid{};
    std::optional<QString> roomId{};
    std::optional<QString> resumeKey{};
};

enum class FileDownloadStatus { succeeded, failed, cancelled };

struct FileDownloadResult {
    FileDownloadStatus status = FileDownloadStatus::failed;
    std::optional<QString> savedPath;
    std::optional<QString> taskId;
};

// Moves files between the client and the server's file store. Files up to 5 MiB
// go up in one request; larger ones are first offered by their SHA-256 (the
// server may hold the content already) and otherwise sent in 5 MiB chunks whose
// progress is kept as an UploadSession, so a failed upload resumes within an hour.
class FileService : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kChunkSize = 5'242'880;
    static constexpr qint64 kSingleRequestLimit = kChunkSize; // inclusive
    static constexpr std::chrono::seconds kSessionLifetime{3600};
    static constexpr std::chrono::seconds kPlainDownloadTimeout{120};
    static inline const QString kSessionKeyPrefix = QStringLiteral("upload_session_");

    using Progress = std::function<void(qint64 bytesSent)>;
    // length bytes from offset of the content being uploaded; null when they cannot be read.
    using ChunkReader = std::function<std::optional<QByteArray>(qint64 offset, qint64 length)>;

    static FileService& instance();

    // A tracked upload: the server's file hash, or null (the task says why).
    QCoro::Task<std::optional<QString>> uploadFile(QByteArray bytes, QString fileName, TaskManager& taskManager,
                                                   FileUploadOptions options);
    // A tracked upload of a file on disk. The file is never held whole: it is
    // hashed and sent in blocks of at most 5 MiB. When it no longer has
    // expectedSize bytes (it changed since it was picked) nothing is sent.
    QCoro::Task<std::optional<QString>> uploadLocalFile(QString path, qint64 expectedSize, QString fileName,
                                                        TaskManager& taskManager, FileUploadOptions options);
    // The same upload without a task and without a resume key.
    QCoro::Task<std::optional<QString>> uploadBytes(QByteArray bytes, QString fileName, std::optional<QString> password,
                                                    std::optional<qint64> uid, Progress onProgress = {});
    // SHA-256 as lower-case hexadecimal, computed on a worker thread.
    static QCoro::Task<QString> computeSha256(QByteArray bytes);
    // SHA-256 of a file read in 1 MiB blocks on a worker thread; empty when the
    // file cannot be read or does not have exactly expectedSize bytes.
    static QCoro::Task<QString> computeFileSha256(QString path, qint64 expectedSize);
    // A tracked download into savePath: (the saved path or null, the task id).
    QCoro::Task<std::pair<std::optional<QString>, QString>> downloadFile(QString fileName, QString savePath,
                                                                         TaskManager& taskManager, QString url);

    QCoro::Task<std::optional<QString>> _uploadInternal(QByteArray bytes, QString fileName,
                                                        std::optional<QString> resumeKey, Progress progress,
                                                        std::optional<QString> password, std::optional<qint64> uid);
    QCoro::Task<std::optional<QString>> _chunkedUpload(QByteArray bytes, QString fileName,
                                                       std::optional<QString> resumeKey, Progress progress,
                                                       std::optional<QString> password, std::optional<qint64> uid);
    QCoro::Task<std::optional<QString>> _chunkedUploadFrom(ChunkReader read, qint64 size, QString hash,
                                                           QString fileName, std::optional<QString> resumeKey,
                                                           Progress progress, std::optional<QString> password,
                                                           std::optional<qint64> uid);
    static std::optional<UploadSession> _loadSession(const QString& resumeKey);
    static void _saveSession(const UploadSession& session);
    static void _clearSession(const QString& resumeKey);

    TransferHttpClient* downloadClient();

    // Test-only: called on the thread that reads and encodes the data of an upload.
    static void setChunkWorkHookForTests(std::function<void()> hook);

private:
    FileService() = default;
};

// Asks where to save (the sanitised name suggested) and downloads there: tracked
// when a task manager is given, else a plain GET limited to 120 s whose errors
// reach the caller.
QCoro::Task<FileDownloadResult> downloadFile(QString url, QString fileName, TaskManager* taskManager);

// Control characters and < > : " / \ | ? * become "_", blanks at both ends go;
// an empty or all-dots result becomes "download".
QString sanitizeDownloadFileName(const QString& fileName);
