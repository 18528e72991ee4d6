/*
 * Uploads and downloads files and can report their progress to a TaskManager. Uploads from memory
 * or disk end in _uploadInternal() or _chunkedUploadFrom(): small ones go in one request, larger
 * ones in blocks sent one after the other, with hashing and encoding done on worker threads. With
 * a resume key, the block loop keeps a record in the settings, so a stopped upload can go on in a
 * later call. Downloads write through QSaveFile, so an existing file stays until the new body is
 * complete. The free downloadFile() asks for the path, then takes the tracked or the plain route.
 */
#include "storage/file_service.h"

#include "api/ov_api_client.h"
#include "models/settings_service.h"
#include "storage/file_dialogs.h"
#include "storage/transfer_http_client.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>

Q_LOGGING_CATEGORY(lcFileService, "FileService")

namespace {

// "file_hash", else (only when that key is missing or null) "hash", as a string.
std::optional<QString> replyHash(const OvJson& reply)
{
    const auto it = reply.find("file_hash");
    if (it != reply.end() && !it->is_null()) return jsonString(reply, "file_hash");
    return jsonString(reply, "hash");
}

std::runtime_error writeError(const QString& path, const QSaveFile& file)
{
    // The message includes the file object's own error text, so build it while that object still
    // exists.
    return std::runtime_error(
        QString(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + file.errorString()).toStdString());
}

// Only a real JSON true counts; a missing key, the number 1 or the string "true" gives false.
bool isTrue(const OvJson& reply, const char* key)
{
    const auto it = reply.find(key);
    return it != reply.end() && it->is_boolean() && it->get<bool>();
}

using DownloadOutcome = std::pair<std::optional<QString>, QString>;

// Test-only observer of the thread that reads and encodes upload data.
std::function<void()>& chunkWorkHook()
{
    static std::function<void()> hook;
    return hook;
}

} // namespace

void FileService::setChunkWorkHookForTests(std::function<void()> hook)
{
    chunkWorkHook() = std::move(hook);
}

FileService& FileService::instance()
{
    static FileService* service = new FileService();
    return *service;
}

TransferHttpClient* FileService::downloadClient()
{
    // The program's shared client: it follows a change of the address override.
    return TransferHttpClient::shared();
}

// --- uploads -----------------------------------------------------------------

QCoro::Task<QString> FileService::computeSha256(QByteArray bytes)
{
    // The worker gets its own reference to the (shared, read-only) bytes. The
    // future is made in its own statement: GCC 12 destroys a lambda temporary
    // inside a co_await expression twice.
    QFuture<QString> digest = QtConcurrent::run(
        [bytes]() { return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()); });
    co_return co_await digest;
}

QCoro::Task<std::optional<QString>> FileService::uploadFile(QByteArray bytes, QString fileName,
                                                            TaskManager& taskManager, FileUploadOptions options)
{
    FileTask task;
    task.id = generateFileTaskId(QStringLiteral("upload"));
    task.type = FileTaskType::upload;
    task.status = FileTaskStatus::preparing;
    task.fileName = fileName;
    task.totalBytes = bytes.size();
    task.bytesTransferred = 0;
    task.clientMid = options.clientMid;
    task.roomId = options.roomId;
    task.createdAt = taskManager.now();
    const QString id = taskManager.addTask(task);
    // The progress lambda holds this pointer and the coroutine uses it again after each wait, so
    // the task manager must outlive the upload.
    TaskManager* manager = &taskManager;
    // Taken now because bytes is moved into _uploadInternal() below and can no longer be asked for
    // its size when the task completes.
    const qint64 size = bytes.size();

    try {
        const Progress progress = [manager, id](qint64 sent) {
            manager->updateTask(id, FileTaskStatus::transferring, {.bytesTransferred = sent});
        };
        const std::optional<QString> hash = co_await _uploadInternal(std::move(bytes), fileName, options.resumeKey,
                                                                     progress, options.password, options.uid);
        if (hash) {
            manager->updateTask(id, FileTaskStatus::completed, {.bytesTransferred = size, .fileHash = *hash});
            co_return hash;
        }
        manager->updateTask(id, FileTaskStatus::failed, {.errorMessage = QStringLiteral("upload_failed")});
        co_return std::nullopt;
    } catch (const std::exception& e) {
        qCCritical(lcFileService) << "FileService.uploadFile failed" << e.what();
        manager->updateTask(id, FileTaskStatus::failed, {.errorMessage = QString::fromUtf8(e.what())});
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> FileService::uploadBytes(QByteArray bytes, QString fileName,
                                                             std::optional<QString> password, std::optional<qint64> uid,
                                                             Progress onProgress)
{
    try {
        co_return co_await _uploadInternal(std::move(bytes), fileName, std::nullopt, onProgress, password, uid);
    } catch (const std::exception& e) {
        qCCritical(lcFileService) << "FileService.uploadBytes failed" << e.what();
        co_return std::nullopt;
    }
}

// Hashes the file on a worker in blocks of 1 MiB (1 << 20 bytes), so memory use does not grow with
// the file. An empty string means that the file could not be read or does not have exactly
// expectedSize bytes. For 3,000,000 bytes the reads give 1,048,576, 1,048,576 and 902,848 bytes,
// then 0 at the end.
QCoro::Task<QString> FileService::computeFileSha256(QString path, qint64 expectedSize)
{
    QFuture<QString> digest = QtConcurrent::run([path, expectedSize]() {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.size() != expectedSize) return QString();
        QCryptographicHash hash(QCryptographicHash::Sha256);
        QByteArray block(1 << 20, Qt::Uninitialized);
        qint64 total = 0;
        while (true) {
            const qint64 read = file.read(block.data(), block.size());
            if (read < 0) return QString();
            if (read == 0) break;
            total += read;
            // The file can grow after the size check above; stopping here keeps the loop from
            // following a file that is still being written. The check after the loop catches a
            // file that was cut short.
            if (total > expectedSize) return QString();
            hash.addData(QByteArrayView(block.constData(), read));
        }
        if (total != expectedSize) return QString();
        return QString::fromLatin1(hash.result().toHex());
    });
    co_return co_await digest;
}

// Tracks the same kind of task as uploadFile(), but reads the file itself. Up to
// kSingleRequestLimit the whole content is held in memory; above it the file is read twice, once
// for the digest and once block by block for sending. The task gets the reason for a failure:
// "read_failed", "file_changed", "upload_failed" or the text of the exception.
QCoro::Task<std::optional<QString>> FileService::uploadLocalFile(QString path, qint64 expectedSize, QString fileName,
                                                                 TaskManager& taskManager, FileUploadOptions options)
{
    FileTask task;
    task.id = generateFileTaskId(QStringLiteral("upload"));
    task.type = FileTaskType::upload;
    task.status = FileTaskStatus::preparing;
    task.fileName = fileName;
    task.totalBytes = expectedSize;
    task.bytesTransferred = 0;
    task.clientMid = options.clientMid;
    task.roomId = options.roomId;
    task.createdAt = taskManager.now();
    const QString id = taskManager.addTask(task);
    TaskManager* manager = &taskManager;
    const auto fail = [manager, id](const QString& why) {
        manager->updateTask(id, FileTaskStatus::failed, {.errorMessage = why});
    };

    try {
        const Progress progress = [manager, id](qint64 sent) {
            manager->updateTask(id, FileTaskStatus::transferring, {.bytesTransferred = sent});
        };
        std::optional<QString> hash;
        if (expectedSize <= kSingleRequestLimit) {
            // Small files go up in one request: read at most one byte more than expected.
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                fail(QStringLiteral("read_failed"));
                co_return std::nullopt;
            }
            QByteArray bytes = file.read(expectedSize + 1);
            file.close();
            // The extra byte shows growth: with 10 expected and 12 on disk, 11 are read and the
            // upload is refused. A file that shrank gives fewer than 10.
            if (bytes.size() != expectedSize) {
                fail(QStringLiteral("file_changed"));
                co_return std::nullopt;
            }
            hash = co_await _uploadInternal(std::move(bytes), fileName, options.resumeKey, progress, options.password,
                                            options.uid);
        } else {
            // The digest has to be known before the first block, because the server is asked about
            // it and each block is sent with it.
            const QString digest = co_await computeFileSha256(path, expectedSize);
            if (digest.isEmpty()) {
                fail(QStringLiteral("file_changed"));
                co_return std::nullopt;
            }
            // The reader below shares ownership, so the file stays open for as long as some copy
            // of the reader exists, including copies held by worker tasks.
            auto file = std::make_shared<QFile>(path);
            if (!file->open(QIODevice::ReadOnly)) {
                fail(QStringLiteral("read_failed"));
                co_return std::nullopt;
            }
            // Seek and read use one file position, so two calls must not overlap;
            // _chunkedUploadFrom() waits for each before it starts the next. A short read gives
            // nullopt rather than a block of the wrong length.
            const ChunkReader read = [file](qint64 offset, qint64 length) -> std::optional<QByteArray> {
                if (!file->seek(offset)) return std::nullopt;
                QByteArray block = file->read(length);
                if (block.size() != length) return std::nullopt;
                return block;
            };
            hash = co_await _chunkedUploadFrom(read, expectedSize, digest, fileName, options.resumeKey, progress,
                                               options.password, options.uid);
        }
        if (hash) {
            manager->updateTask(id, FileTaskStatus::completed, {.bytesTransferred = expectedSize, .fileHash = *hash});
            co_return hash;
        }
        fail(QStringLiteral("upload_failed"));
        co_return std::nullopt;
    } catch (const std::exception& e) {
        qCCritical(lcFileService) << "FileService.uploadLocalFile failed" << e.what();
        fail(QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> FileService::_uploadInternal(QByteArray bytes, QString fileName,
                                                                 std::optional<QString> resumeKey, Progress progress,
                                                                 std::optional<QString> password,
                                                                 std::optional<qint64> uid)
{
    // A size of exactly kSingleRequestLimit still goes in one request. uploadLocalFile() draws the
    // line at the same place.
    if (bytes.size() > kSingleRequestLimit)
        co_return co_await _chunkedUpload(std::move(bytes), fileName, resumeKey, progress, password, uid);

    const qint64 size = bytes.size();
    if (progress) progress(0);
    QFuture<QByteArray> encoding = QtConcurrent::run([bytes = std::move(bytes)]() {
        if (const auto& hook = chunkWorkHook()) hook();
        return bytes.toBase64();
    });
    QByteArray encoded = co_await encoding;
    const std::optional<OvJson> reply =
        co_await OvApiClient::instance().uploads().uploadFile(uid, password, fileName, std::move(encoded));
    if (progress) progress(size);
    if (!reply) co_return std::nullopt;
    co_return jsonString(*reply, "hash");
}

QCoro::Task<std::optional<QString>> FileService::_chunkedUpload(QByteArray bytes, QString fileName,
                                                                std::optional<QString> resumeKey, Progress progress,
                                                                std::optional<QString> password,
                                                                std::optional<qint64> uid)
{
    const qint64 size = bytes.size();
    const QString hash = co_await computeSha256(bytes);
    // The reader shares the byte array, which keeps the data alive for the workers. It does no
    // range check of its own and relies on _chunkedUploadFrom() asking for ranges inside size.
    const ChunkReader read = [bytes](qint64 offset, qint64 length) -> std::optional<QByteArray> {
        return QByteArray(bytes.constData() + offset, length);
    };
    co_return co_await _chunkedUploadFrom(read, size, hash, fileName, resumeKey, progress, password, uid);
}

// Asks first whether the server already has the content, then restores a matching record, then
// sends the blocks that are still open. Returns the hash from the server, or nullopt when a read
// or a request fails. In that case the record is kept, so that a later call with the same resume
// key goes on from there.
QCoro::Task<std::optional<QString>> FileService::_chunkedUploadFrom(ChunkReader read, qint64 size, QString hash,
                                                                    QString fileName, std::optional<QString> resumeKey,
                                                                    Progress progress, std::optional<QString> password,
                                                                    std::optional<qint64> uid)
{
    OvApiClient& api = OvApiClient::instance();
    // Rounds up so that a remainder gets its own block: with blocks of 10 bytes, 25 bytes give (25
    // + 9) / 10 = 3 and 20 bytes give 2.
    const qint64 chunkCount = (size + kChunkSize - 1) / kChunkSize;
    const auto report = [progress, size](qint64 sent) {
        // Counting whole blocks can overshoot because the last one may be short: 3 blocks of 10
        // stand for 30 while the file has 25, and the clamp reports 25.
        if (progress) progress(std::clamp<qint64>(sent, 0, size));
    };

    const std::optional<OvJson> instant = co_await api.uploads().instantUpload(uid, password, fileName, hash);
    // Both a true "instant" and a hash are needed; if either is missing, the normal block upload
    // follows.
    if (instant && isTrue(*instant, "instant")) {
        if (const std::optional<QString> instantHash = replyHash(*instant)) {
            if (resumeKey) _clearSession(*resumeKey);
            report(size);
            co_return instantHash;
        }
    }

    // A stored record is used only for this very file: if the file changed, its
    // chunks on the server belong to other content and must not be mixed in.
    std::optional<UploadSession> loaded;
    if (resumeKey) {
        loaded = _loadSession(*resumeKey);
        if (loaded && !loaded->describes(size, kChunkSize, chunkCount, fileName, hash)) {
            qCInfo(lcFileService) << "stored upload no longer matches the file; starting over";
            _clearSession(*resumeKey);
            loaded.reset();
        }
    }
    std::optional<QString> fileId;
    QSet<qint64> done;
    if (loaded) {
        fileId = loaded->sessionId;
        for (qint64 index : std::as_const(loaded->uploadedChunks)) {
            if (index >= 0 && index < chunkCount) done.insert(index);
        }
    }
    // A resumed record keeps its first created and expiry times, so saving after each block does
    // not put off its expiry.
    const std::optional<QDateTime> loadedCreatedAt = loaded ? std::optional(loaded->createdAt) : std::nullopt;
    const std::optional<QDateTime> loadedExpiresAt = loaded ? std::optional(loaded->expiresAt) : std::nullopt;
    // Captures by reference, so it sees fileId and done as they are at each call; it must not
    // outlive this coroutine. Until the server has given a file id there is nothing to resume, and
    // nothing is saved.
    const auto store = [&]() {
        if (!resumeKey || !fileId) return;
        const QDateTime now = QDateTime::currentDateTime();
        UploadSession session;
        session.sessionId = *fileId;
        // _saveSession() builds its settings key from filePath, so the resume key must go here or
        // _loadSession() would not find the record.
        session.filePath = *resumeKey;
        session.fileName = fileName;
        session.fileSize = size;
        session.chunkSize = kChunkSize;
        session.totalChunks = chunkCount;
        session.uploadedChunks = done;
        session.expectedHash = hash;
        session.createdAt = loadedCreatedAt.value_or(now);
        session.expiresAt = loadedExpiresAt.value_or(now.addSecs(kSessionLifetime.count()));
        _saveSession(session);
    };

    // Counts finished blocks, not their positions: with blocks 0 and 2 of 10 bytes done, progress
    // starts at 20 and block 1 is sent next.
    qint64 base = done.size() * kChunkSize;
    for (qint64 index = 0; index < chunkCount; ++index) {
        if (done.contains(index)) continue;
        const qint64 offset = index * kChunkSize;
        // The last block stops at the end of the file: 25 bytes in blocks of 10 give lengths 10,
        // 10 and 5.
        const qint64 length = std::min(size, offset + kChunkSize) - offset;
        // Reading and encoding a block take long enough to stall the window: a
        // worker does them, and the blocks still go up one after the other.
        QFuture<QByteArray> encoding = QtConcurrent::run([read, offset, length]() {
            if (const auto& hook = chunkWorkHook()) hook();
            const std::optional<QByteArray> block = read(offset, length);
            if (!block || block->size() != length) return QByteArray();
            return block->toBase64();
        });
        QByteArray encoded = co_await encoding;
        // A block is at least one byte long, so empty text means that reading failed or came up
        // short. The record is saved first so that the finished blocks need not go up again.
        if (encoded.isEmpty()) {
            store();
            co_return std::nullopt;
        }
        const qint64 chunkBase = base;
        // Scales the transport's own count to the block's plain bytes, since the encoded block is
        // larger. With a base of 20, a length of 5 and 1 of 2 sent, 20 + 2 = 22 is reported. A
        // total below 1 would spoil the division, so the base alone is reported then.
        const OvUploadEndpoints::UploadProgress onSend = [report, chunkBase, length](qint64 sent, qint64 total) {
            if (total >= 1)
                report(chunkBase + static_cast<qint64>(static_cast<double>(sent) / static_cast<double>(total) *
                                                       static_cast<double>(length)));
            else
                report(chunkBase);
        };
        const ApiResult<OvJson> reply = co_await api.uploads().uploadChunk(std::move(encoded), static_cast<int>(index),
                                                                           static_cast<int>(chunkCount), hash, fileId,
                                                                           fileName, onSend, password, uid);
        if (!reply.ok()) {
            qCCritical(lcFileService).noquote() << "uploadChunk failed" << reply.error().toString();
            store();
            co_return std::nullopt;
        }
        // Must come before store(), which saves nothing without an id.
        if (const auto id = jsonString(*reply, "file_id")) fileId = id;
        done.insert(index);
        base = done.size() * kChunkSize;
        report(base);
        // Saved after each block, so that a later call repeats at most the block that was under
        // way.
        store();
        if (index == chunkCount - 1) {
            if (const std::optional<QString> finalHash = replyHash(*reply)) {
                if (resumeKey) _clearSession(*resumeKey);
                co_return finalHash;
            }
        }
    }
    // Every chunk went up and no hash came back: the record cannot lead anywhere,
    // so it goes, and the next attempt starts over instead of failing for an hour.
    if (resumeKey) _clearSession(*resumeKey);
    co_return std::nullopt;
}

std::optional<UploadSession> FileService::_loadSession(const QString& resumeKey)
{
    const QString text = SettingsService::instance().getValue<QString>(kSessionKeyPrefix + resumeKey, QString());
    return UploadSession::decode(text);
}

void FileService::_saveSession(const UploadSession& session)
{
    SettingsService::instance().setValue(kSessionKeyPrefix + session.filePath, session.encode());
}

void FileService::_clearSession(const QString& resumeKey)
{
    SettingsService::instance().remove(kSessionKeyPrefix + resumeKey);
}

// --- downloads -----------------------------------------------------------------

QCoro::Task<std::pair<std::optional<QString>, QString>> FileService::downloadFile(QString fileName, QString savePath,
                                                                                  TaskManager& taskManager, QString url)
{
    FileTask task;
    task.id = generateFileTaskId(QStringLiteral("download"));
    task.type = FileTaskType::download;
    task.status = FileTaskStatus::preparing;
    task.fileName = fileName;
    task.totalBytes = -1;
    task.bytesTransferred = 0;
    task.createdAt = taskManager.now();
    const QString id = taskManager.addTask(task);
    TaskManager* manager = &taskManager;
    manager->updateTask(id, FileTaskStatus::transferring);

    qint64 received = 0;
    try {
        std::unique_ptr<TransferReply> reply = downloadClient()->start("GET", QUrl(url));
        co_await reply->waitForHeaders(std::chrono::milliseconds(-1));
        const int status = reply->statusCode();
        // A status outside 2xx ends the task, for example with "http_404", before the chosen file
        // is touched.
        if (status < 200 || status > 299) {
            manager->updateTask(id, FileTaskStatus::failed, {.errorMessage = QStringLiteral("http_%1").arg(status)});
            co_return DownloadOutcome{std::nullopt, id};
        }
        // The chosen file is replaced only by a complete body.
        QSaveFile file(savePath);
        if (!file.open(QIODevice::WriteOnly)) throw writeError(savePath, file);
        while (true) {
            const std::optional<QByteArray> chunk = co_await reply->readChunk(std::chrono::milliseconds(-1));
            if (!chunk) break;
            // A throw here destroys the QSaveFile without a commit, which drops the partial data
            // and keeps the old file.
            if (file.write(*chunk) != chunk->size()) throw writeError(savePath, file);
            received += chunk->size();
            manager->updateTask(id, FileTaskStatus::transferring, {.bytesTransferred = received});
        }
        if (!file.commit()) throw writeError(savePath, file);
        manager->updateTask(id, FileTaskStatus::completed, {.bytesTransferred = received, .savePath = savePath});
        co_return DownloadOutcome{savePath, id};
    } catch (const std::exception& e) {
        qCCritical(lcFileService) << "FileService.downloadFile failed" << e.what();
        manager->updateTask(id, FileTaskStatus::failed, {.errorMessage = QString::fromUtf8(e.what())});
        co_return DownloadOutcome{std::nullopt, id};
    }
}

namespace {

// A plain GET within the time limit, written to path when the status is 2xx.
QCoro::Task<bool> plainDownload(QString url, QString path)
{
    using Clock = std::chrono::steady_clock;
    // One deadline covers the headers and the whole body, so each wait gets just the time that is
    // left.
    const auto deadline = Clock::now() + FileService::kPlainDownloadTimeout;
    const auto left = [deadline]() {
        return std::max(std::chrono::milliseconds(1),
                        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    };
    std::unique_ptr<TransferReply> reply = FileService::instance().downloadClient()->start("GET", QUrl(url));
    const bool answered = co_await reply->waitForHeaders(left());
    if (!answered) throw OvHttpError(OvHttpError::Kind::Timeout, QStringLiteral("Download timed out"));
    // An error status gives false, whereas timeouts and write errors are thrown.
    if (reply->statusCode() < 200 || reply->statusCode() > 299) co_return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw writeError(path, file);
    while (true) {
        const std::optional<QByteArray> chunk = co_await reply->readChunk(left());
        if (!chunk) break;
        // Since left() never goes below 1 ms, a server that keeps sending small pieces could go on
        // past the limit without this check.
        if (Clock::now() >= deadline)
            throw OvHttpError(OvHttpError::Kind::Timeout, QStringLiteral("Download timed out"));
        if (file.write(*chunk) != chunk->size()) throw writeError(path, file);
    }
    if (!file.commit()) throw writeError(path, file);
    co_return true;
}

} // namespace

QCoro::Task<FileDownloadResult> downloadFile(QString url, QString fileName, TaskManager* taskManager)
{
    // Holding the shared pointer keeps these dialogs alive across the wait, even if others are
    // installed meanwhile.
    const std::shared_ptr<FileDialogs> dialogs = FileDialogs::current();
    const std::optional<QString> chosen = co_await dialogs->downloadFilePath(sanitizeDownloadFileName(fileName));
    if (!chosen || chosen->isEmpty()) co_return FileDownloadResult{FileDownloadStatus::cancelled, {}, {}};

    if (taskManager) {
        try {
            const DownloadOutcome outcome =
                co_await FileService::instance().downloadFile(fileName, *chosen, *taskManager, url);
            // The task id is passed on even for a failure, so that the caller can find the task
            // and its error text.
            if (!outcome.first) co_return FileDownloadResult{FileDownloadStatus::failed, std::nullopt, outcome.second};
            co_return FileDownloadResult{FileDownloadStatus::succeeded, outcome.first, outcome.second};
        } catch (const std::exception&) {
            co_return FileDownloadResult{FileDownloadStatus::failed, {}, {}};
        }
    }
    // Without a task manager there is no task to hold an error: a bad status gives a failed
    // result, and a timeout or write error reaches the caller as an exception.
    const bool saved = co_await plainDownload(url, *chosen);
    if (!saved) co_return FileDownloadResult{FileDownloadStatus::failed, {}, {}};
    co_return FileDownloadResult{FileDownloadStatus::succeeded, chosen, std::nullopt};
}

// Replaces control characters and the listed signs with "_", then trims: "a/b:c?.txt" becomes
// "a_b_c_.txt". Replacing comes before trimming, so a leading tab turns into "_" and stays, while
// outer spaces go.
QString sanitizeDownloadFileName(const QString& fileName)
{
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    QString result;
    result.reserve(fileName.size());
    for (const QChar c : fileName)
        result.append(c.unicode() < 0x20 || forbidden.contains(c) ? QChar(u'_') : c);
    result = result.trimmed();
    // A name of dots alone, such as "..", would point to a folder, and an empty name would give no
    // file name at all.
    if (result.isEmpty() || std::all_of(result.cbegin(), result.cend(), [](QChar c) { return c == u'.'; }))
        return QStringLiteral("download");
    return result;
}
