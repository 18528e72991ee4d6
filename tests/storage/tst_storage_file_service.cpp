// Uploads and downloads against the test server: the 5 MiB boundary, the
// instant upload, chunks with their resume record, task progress, and downloads.
#include "api/ov_api_client.h"
#include "models/settings_service.h"
#include "storage/file_service.h"
#include "support/api_test_environment.h"
#include "support/download_dialog_stub.h"
#include "support/test_registry.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using ovtest::TestServer;

namespace {

// The size of one chunk is also the largest size that still goes up in a single request.
constexpr qint64 kChunk = FileService::kChunkSize;
const QString kPassword = QStringLiteral("secret");

// The same seed gives the same bytes on every run, so hashes and chunk contents are repeatable.
QByteArray randomBytes(qint64 size, quint32 seed)
{
    // The memory may start uninitialized because the two steps below overwrite every byte of it.
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    auto* words = reinterpret_cast<quint32*>(bytes.data());
    generator.fillRange(words, static_cast<qsizetype>(size / 4));
    // Fills the up to three bytes left after the whole 32-bit words. For 70,001 bytes, 17,500
    // words cover 70,000 and this loop writes the last one.
    for (qint64 i = size / 4 * 4; i < size; ++i)
        bytes[i] = static_cast<char>(generator.generate());
    return bytes;
}

// Lowercase hex, the form in which the upload calls return the hash of a file.
QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The file endpoints that were called, in order.
QStringList fileCalls(const TestServer& server)
{
    QStringList paths;
    for (const auto& request : server.requests()) {
        if (request.path.startsWith(QStringLiteral("/file/"))) paths << request.path;
    }
    return paths;
}

// Returns copies, so the list stays usable after the server's own record has been cleared.
QList<TestServer::RecordedRequest> chunkRequests(const TestServer& server)
{
    QList<TestServer::RecordedRequest> chunks;
    for (const auto& request : server.requests()) {
        if (request.path == u"/file/chunked_upload") chunks << request;
    }
    return chunks;
}

// The size of the raw data after base64 decoding. The encoded text is about a third longer and
// would not match the chunk size.
qint64 chunkLength(const TestServer::RecordedRequest& request)
{
    return QByteArray::fromBase64(QByteArray::fromStdString(request.inner["chunk_data"].get<std::string>())).size();
}

// A fault with nothing set lets the request through. Injected faults are used up one per request,
// in order, so two of these followed by fails() break the third chunk.
TestServer::Fault passes()
{
    return TestServer::Fault{};
}

// The chunk is answered 500. (A dropped connection would not do: Qt sends the
// request again on a fresh connection when a reused one closes unanswered.)
TestServer::Fault fails()
{
    TestServer::Fault fault;
    fault.status = 500;
    return fault;
}

} // namespace

// Each test starts with a new server, one user and an empty task list. Most of them send bytes
// through upload() and then compare three views of the same transfer: the requests the server
// recorded, the last task in TaskManager, and the resume record stored under the key of the file.
class TestFileService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void sizeDecidesTheRoute_data();
    void sizeDecidesTheRoute();
    void localFileGoesUpFromDisk_data();
    void localFileGoesUpFromDisk();
    void instantUploadOfKnownContent();
    void instantReplyWithoutHashFallsThroughToChunks();
    void failedChunkThenResumeSendsOnlyMissingChunks();
    void changedFileDiscardsTheRecord();
    void expiredRecordIsIgnored();
    void recordWithEveryChunkIsRemovedAfterOneFailure();
    void chunkReplyWithoutFileIdStoresNothing();
    void failedChunkFailsTheTask_data();
    void failedChunkFailsTheTask();
    void refusedSingleUploadFailsTheTask();
    void trackedDownload();
    void trackedDownloadOfMissingFile();
    void topLevelDownload();
    void sanitizeDownloadFileName_data();
    void sanitizeDownloadFileName();

private:
    // The arguments are taken by value because a coroutine may outlive the caller's temporaries.
    // Copies are kept in its frame across each suspension, while references could dangle.
    QCoro::Task<std::optional<QString>> upload(QByteArray bytes, QString name, std::optional<QString> resumeKey);
    // Every bytesTransferred of the task while transferring, in order.
    QList<qint64> m_progress;
    std::unique_ptr<ApiTestEnvironment> m_env;
    // Comes from addUser() in init() and goes into the options of each upload together with
    // kPassword.
    qint64 m_uid = 0;
    QString m_taskId;
};

void TestFileService::init()
{
    m_env = std::make_unique<ApiTestEnvironment>();
    QVERIFY(m_env->start({0, 0, false}));
    m_env->selectServer(m_env->httpEntry());
    m_uid = m_env->server().addUser(QStringLiteral("alice"), kPassword);
    // TaskManager is a singleton. Without this reset, tasks of earlier tests would still be in the
    // list.
    TaskManager::instance().resetForTests();
    m_progress.clear();
    // Records progress as a listener would see it. Only the last task is looked at, which is
    // enough as long as a test runs one transfer at a time.
    connect(&TaskManager::instance(), &TaskManager::changed, this, [this] {
        const auto& tasks = TaskManager::instance().tasks();
        // The signal can also arrive when the list is empty, and last() must not be called on an
        // empty list.
        if (tasks.isEmpty()) return;
        m_taskId = tasks.last().id;
        // Other states are left out, so the list holds the progress of the transfer itself and not
        // the final update to completed or failed.
        if (tasks.last().status == FileTaskStatus::transferring) m_progress << tasks.last().bytesTransferred;
    });
}

void TestFileService::cleanup()
{
    // The singleton and this object both outlive the test. A connection left in place would be
    // joined by a second one in the next init(), and each value would be recorded twice.
    disconnect(&TaskManager::instance(), nullptr, this, nullptr);
    m_env.reset();
}

QCoro::Task<std::optional<QString>> TestFileService::upload(QByteArray bytes, QString name,
                                                            std::optional<QString> resumeKey)
{
    FileUploadOptions options;
    options.uid = m_uid;
    options.password = kPassword;
    options.clientMid = QStringLiteral("cm-1");
    options.roomId = QStringLiteral("U10001");
    // The resume record is stored under this key, so a later upload with the same key can find it,
    // and _loadSession() reads it by the same string.
    options.resumeKey = resumeKey;
    // Awaited here rather than returned as a task, so that the local options live in this frame
    // until the upload has ended.
    co_return co_await FileService::instance().uploadFile(bytes, name, TaskManager::instance(), options);
}

void TestFileService::sizeDecidesTheRoute_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QList<qint64>>("chunkSizes");
    const QString single = QStringLiteral("/file/upload_file");
    const QString instant = QStringLiteral("/file/instant_upload");
    const QString chunked = QStringLiteral("/file/chunked_upload");
    // An empty file is still sent, in one request and with no chunks.
    QTest::newRow("empty file") << qint64(0) << QStringList{single} << QList<qint64>{};
    // The boundary belongs to the single request: a size equal to kChunk is not split.
    QTest::newRow("exactly 5 MiB") << kChunk << QStringList{single} << QList<qint64>{};
    // One byte over the limit changes the route. The server is first asked whether it knows the
    // content, then a full chunk and a chunk of one byte follow.
    QTest::newRow("one byte more") << kChunk + 1 << QStringList{instant, chunked, chunked} << QList<qint64>{kChunk, 1};
}

void TestFileService::sizeDecidesTheRoute()
{
    QFETCH(qint64, size);
    QFETCH(QStringList, calls);
    QFETCH(QList<qint64>, chunkSizes);
    const QByteArray bytes = randomBytes(size, 7);
    const auto hash =
        ApiTestEnvironment::wait(upload(bytes, QStringLiteral("data.bin"), QStringLiteral("/tmp/data.bin")));
    // A failed upload returns nullopt, which is unequal to any string, so this line also checks
    // for success.
    QCOMPARE(hash, sha256(bytes));
    QCOMPARE(fileCalls(m_env->server()), calls);
    // The raw length of each chunk in sending order, to show that only the last one is short.
    QList<qint64> sent;
    for (const auto& request : chunkRequests(m_env->server()))
        sent << chunkLength(request);
    QCOMPARE(sent, chunkSizes);
    // The single request has no chunks to measure, so its payload is compared directly. It is the
    // last request the server has seen.
    if (calls.first() == u"/file/upload_file") {
        const OvJson inner = m_env->server().requests().last().inner;
        QCOMPARE(QByteArray::fromStdString(inner["file_b64"].get<std::string>()), bytes.toBase64());
    }

    const FileTask task = TaskManager::instance().tasks().last();
    QCOMPARE(task.status, FileTaskStatus::completed);
    QCOMPARE(task.fileHash, sha256(bytes));
    QCOMPARE(task.bytesTransferred, size);
    QCOMPARE(task.totalBytes, size);
    // The message id and the room from the options must reach the task, so that it can be matched
    // to its message.
    QCOMPARE(task.clientMid, QStringLiteral("cm-1"));
    QCOMPARE(task.roomId, QStringLiteral("U10001"));
    QVERIFY(!m_progress.isEmpty());
    // A single request reports 0 at its start. For chunks only the end value and the order are
    // checked.
    if (chunkSizes.isEmpty()) QCOMPARE(m_progress.first(), qint64(0));
    QCOMPARE(m_progress.last(), size);
    // Progress may repeat a value but must not go backwards.
    QVERIFY(std::is_sorted(m_progress.cbegin(), m_progress.cend()));
    // The upload was given a resume key, but after a success no record may remain under it.
    QVERIFY(!FileService::_loadSession(QStringLiteral("/tmp/data.bin")));
}

void TestFileService::localFileGoesUpFromDisk_data()
{
    QTest::addColumn<qint64>("size");
    // Differs from the size on disk in the rows where the file changed after it was picked.
    QTest::addColumn<qint64>("expected"); // the size the caller picked
    QTest::addColumn<QStringList>("calls");
    const QString single = QStringLiteral("/file/upload_file");
    const QString instant = QStringLiteral("/file/instant_upload");
    const QString chunked = QStringLiteral("/file/chunked_upload");
    QTest::newRow("small, one request") << qint64(70'000) << qint64(70'000) << QStringList{single};
    // Two full chunks and one of 5 bytes, after the question whether the content is already known.
    QTest::newRow("large, in blocks") << 2 * kChunk + 5 << 2 * kChunk + 5
                                      << QStringList{instant, chunked, chunked, chunked};
    // One byte more on disk than picked. No call is expected, since the check comes before the
    // first request.
    QTest::newRow("small file grew") << qint64(70'001) << qint64(70'000) << QStringList{};
    // The opposite case on the chunked route: one byte fewer than picked. Not even the instant
    // upload may be tried.
    QTest::newRow("large file shrank") << kChunk + 1 << kChunk + 2 << QStringList{};
}

void TestFileService::localFileGoesUpFromDisk()
{
    QFETCH(qint64, size);
    QFETCH(qint64, expected);
    QFETCH(QStringList, calls);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("local.bin"));
    const QByteArray bytes = randomBytes(size, 5);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing flushes the buffered bytes. The upload opens the path by itself and would otherwise
    // see a shorter file.
    file.close();
    FileUploadOptions options;
    options.uid = m_uid;
    options.password = kPassword;
    options.clientMid = QStringLiteral("cm-2");
    options.roomId = QStringLiteral("U10001");
    options.resumeKey = path;
    const auto hash = ApiTestEnvironment::wait(FileService::instance().uploadLocalFile(
        path, expected, QStringLiteral("local.bin"), TaskManager::instance(), options));
    QCOMPARE(fileCalls(m_env->server()), calls);
    const FileTask task = TaskManager::instance().tasks().last();
    // The task shows the size the caller picked, also when the file on disk has another one.
    QCOMPARE(task.totalBytes, expected);
    if (calls.isEmpty()) {
        // A file that changed since it was picked is not sent at all.
        QVERIFY(!hash);
        QCOMPARE(task.status, FileTaskStatus::failed);
        QCOMPARE(task.errorMessage, QStringLiteral("file_changed"));
        // Nothing was transferred in these rows, so m_progress may be empty and the checks below
        // don't apply.
        return;
    }
    QCOMPARE(hash, sha256(bytes));
    QCOMPARE(task.status, FileTaskStatus::completed);
    QCOMPARE(m_progress.last(), size);
    QVERIFY(std::is_sorted(m_progress.cbegin(), m_progress.cend()));
}

void TestFileService::instantUploadOfKnownContent()
{
    const QByteArray bytes = randomBytes(kChunk + 10, 11);
    // Puts the content on the server through the normal chunked route, so that the second upload
    // finds it there.
    QVERIFY(ApiTestEnvironment::wait(upload(bytes, QStringLiteral("a.bin"), std::nullopt)));
    m_env->server().clearRequests();
    // Another name but the same bytes: the server recognizes the content by its hash, and the name
    // plays no part.
    const auto hash = ApiTestEnvironment::wait(upload(bytes, QStringLiteral("b.bin"), QStringLiteral("/tmp/b.bin")));
    QCOMPARE(hash, sha256(bytes));
    QCOMPARE(fileCalls(m_env->server()), QStringList{QStringLiteral("/file/instant_upload")});
    // Progress still reaches the full size although no chunk was sent, so a progress display does
    // not stop short.
    QCOMPARE(m_progress.last(), bytes.size());
}

void TestFileService::instantReplyWithoutHashFallsThroughToChunks()
{
    // The reply claims an instant success but gives no hash. The client can't name the stored file
    // from that, so it has to send the content after all.
    m_env->server().onEnvelope(QStringLiteral("/file/instant_upload"), [](const TestServer::EnvelopeRequest&) {
        return TestServer::EnvelopeReply::ok({{"success", true}, {"instant", true}});
    });
    const QByteArray bytes = randomBytes(kChunk + 1, 12);
    const auto hash = ApiTestEnvironment::wait(upload(bytes, QStringLiteral("a.bin"), std::nullopt));
    QCOMPARE(hash, sha256(bytes));
    // The size is kChunk + 1, which makes one full chunk and one of a single byte.
    QCOMPARE(chunkRequests(m_env->server()).size(), 2);
}

void TestFileService::failedChunkThenResumeSendsOnlyMissingChunks()
{
    const QString key = QStringLiteral("/home/alice/video.mp4");
    // Three full chunks and a rest of 100 bytes make four chunks, with the indexes 0 to 3.
    const QByteArray bytes = randomBytes(3 * kChunk + 100, 13);
    auto& server = m_env->server();
    // Chunks 0 and 1 go through and chunk 2 gets status 500. After that no fault is left, so the
    // second attempt runs undisturbed.
    server.injectFault(QStringLiteral("/file/chunked_upload"), passes());
    server.injectFault(QStringLiteral("/file/chunked_upload"), passes());
    server.injectFault(QStringLiteral("/file/chunked_upload"), fails());
    QVERIFY(!ApiTestEnvironment::wait(upload(bytes, QStringLiteral("video.mp4"), key)));
    FileTask task = TaskManager::instance().tasks().last();
    QCOMPARE(task.status, FileTaskStatus::failed);
    QCOMPARE(task.errorMessage, QStringLiteral("upload_failed"));

    const auto record = FileService::_loadSession(key);
    QVERIFY(record);
    // Only confirmed chunks are in the record. Chunk 2 was sent but refused, so it has to be sent
    // again.
    QCOMPARE(record->uploadedChunks, (QSet<qint64>{0, 1}));
    QCOMPARE(record->totalChunks, qint64(4));
    QCOMPARE(record->expectedHash, sha256(bytes));
    QVERIFY(!record->sessionId.isEmpty());
    // The bound leaves the record nearly an hour to live, with some slack for the time the test
    // itself takes.
    QVERIFY(record->expiresAt > QDateTime::currentDateTime().addSecs(3500));

    server.clearRequests();
    // Without this, first() below would return a value of the failed attempt.
    m_progress.clear();
    const auto hash = ApiTestEnvironment::wait(upload(bytes, QStringLiteral("video.mp4"), key));
    QCOMPARE(hash, sha256(bytes));
    const auto chunks = chunkRequests(server);
    QCOMPARE(chunks.size(), 2);
    for (int i = 0; i < 2; ++i) {
        // The two requests carry the indexes 2 and 3: the missing chunks, in ascending order.
        QCOMPARE(chunks[i].inner["chunk_index"].get<int>(), i + 2);
        // The server's id from the first attempt is sent again. Under a new id, chunks 0 and 1
        // would not belong to the same file.
        QCOMPARE(fromStd(chunks[i].inner["file_id"].get<std::string>()), record->sessionId);
    }
    // A resumed upload starts its progress at the bytes that are already there, here two chunks,
    // and not at zero.
    QVERIFY(m_progress.first() >= 2 * kChunk);
    QCOMPARE(m_progress.last(), bytes.size());
    // The record has served its purpose once the hash has been received, and is removed.
    QVERIFY(!FileService::_loadSession(key));
}

void TestFileService::changedFileDiscardsTheRecord()
{
    const QString key = QStringLiteral("/home/alice/notes.bin");
    QByteArray bytes = randomBytes(2 * kChunk + 5, 14);
    auto& server = m_env->server();
    server.injectFault(QStringLiteral("/file/chunked_upload"), passes());
    // The second chunk fails, so the record left behind lists chunk 0 alone.
    server.injectFault(QStringLiteral("/file/chunked_upload"), fails());
    QVERIFY(!ApiTestEnvironment::wait(upload(bytes, QStringLiteral("notes.bin"), key)));
    QCOMPARE(FileService::_loadSession(key)->uploadedChunks, (QSet<qint64>{0}));

    // XOR with a nonzero value is certain to change the byte. Path and size still match the
    // record, so only the hash reveals the new content.
    bytes[7] = static_cast<char>(bytes[7] ^ 0x5A); // same size, other content
    server.clearRequests();
    const auto hash = ApiTestEnvironment::wait(upload(bytes, QStringLiteral("notes.bin"), key));
    QCOMPARE(hash, sha256(bytes));
    const auto chunks = chunkRequests(server);
    // All three chunks go up again. Reusing chunk 0 would mix old and new content, since the
    // changed byte lies in it.
    QCOMPARE(chunks.size(), 3);
    QCOMPARE(chunks[0].inner["chunk_index"].get<int>(), 0);
    // A first chunk without an id opens a new session on the server instead of continuing the old
    // one.
    QVERIFY(!chunks[0].inner.contains("file_id"));
}

void TestFileService::expiredRecordIsIgnored()
{
    const QString key = QStringLiteral("/home/alice/old.bin");
    const QByteArray bytes = randomBytes(kChunk + 1, 15);
    // Key, size, chunk size and hash all fit the file, so the expiry is the one reason left to
    // ignore this record.
    UploadSession stale;
    stale.sessionId = QStringLiteral("gone");
    stale.filePath = key;
    stale.fileName = QStringLiteral("old.bin");
    stale.fileSize = bytes.size();
    stale.chunkSize = kChunk;
    stale.totalChunks = 2;
    stale.uploadedChunks = {0};
    stale.expectedHash = sha256(bytes);
    stale.createdAt = QDateTime::currentDateTime().addSecs(-7200);
    // Expired an hour ago. The record also lists chunk 0 as sent, so using it would show up as a
    // single chunk request.
    stale.expiresAt = QDateTime::currentDateTime().addSecs(-3600);
    FileService::_saveSession(stale);

    const auto hash = ApiTestEnvironment::wait(upload(bytes, QStringLiteral("old.bin"), key));
    QCOMPARE(hash, sha256(bytes));
    const auto chunks = chunkRequests(m_env->server());
    QCOMPARE(chunks.size(), 2);
    QVERIFY(!chunks[0].inner.contains("file_id"));
    // The id comes with the reply to the first chunk, so the second one is the first that can
    // carry it.
    QVERIFY(chunks[1].inner.contains("file_id"));
    QVERIFY(fromStd(chunks[1].inner["file_id"].get<std::string>()) != u"gone");
}

void TestFileService::recordWithEveryChunkIsRemovedAfterOneFailure()
{
    const QString key = QStringLiteral("/home/alice/all.bin");
    const QByteArray bytes = randomBytes(kChunk + 1, 16);
    UploadSession done;
    done.sessionId = QStringLiteral("f-done");
    done.filePath = key;
    done.fileName = QStringLiteral("all.bin");
    done.fileSize = bytes.size();
    done.chunkSize = kChunk;
    done.totalChunks = 2;
    // Both chunks are marked as sent, which leaves nothing to send and therefore no final reply
    // that could bring the hash.
    done.uploadedChunks = {0, 1};
    done.expectedHash = sha256(bytes);
    done.createdAt = QDateTime::currentDateTime();
    done.expiresAt = QDateTime::currentDateTime().addSecs(3600);
    FileService::_saveSession(done);

    QVERIFY(!ApiTestEnvironment::wait(upload(bytes, QStringLiteral("all.bin"), key)));
    QCOMPARE(TaskManager::instance().tasks().last().errorMessage, QStringLiteral("upload_failed"));
    // The attempt fails without sending a single chunk.
    QVERIFY(chunkRequests(m_env->server()).isEmpty());
    // The record must go with the failure. Otherwise each new attempt would find the same full
    // record and fail in the same way.
    QVERIFY(!FileService::_loadSession(key));

    // The next attempt starts over and succeeds.
    QCOMPARE(ApiTestEnvironment::wait(upload(bytes, QStringLiteral("all.bin"), key)), sha256(bytes));
}

void TestFileService::chunkReplyWithoutFileIdStoresNothing()
{
    const QString key = QStringLiteral("/home/alice/x.bin");
    // The reply reports success but gives no id. Chunks can't be resumed without one, so no record
    // may be written.
    m_env->server().onEnvelope(QStringLiteral("/file/chunked_upload"), [](const TestServer::EnvelopeRequest&) {
        return TestServer::EnvelopeReply::ok({{"success", true}});
    });
    const QByteArray bytes = randomBytes(kChunk + 1, 17);
    QVERIFY(!ApiTestEnvironment::wait(upload(bytes, QStringLiteral("x.bin"), key)));
    // The missing id does not stop the transfer: both chunks are sent, and the upload fails only
    // for lack of a hash.
    QCOMPARE(chunkRequests(m_env->server()).size(), 2);
    // Looks at the stored setting directly, because _loadSession() returning nothing would not
    // prove that nothing was written.
    QVERIFY(!SettingsService::instance().contains(FileService::kSessionKeyPrefix + key));
}

void TestFileService::failedChunkFailsTheTask_data()
{
    QTest::addColumn<int>("status");         // 0: the server's own
    QTest::addColumn<QByteArray>("rawBody"); // empty: the server's own
    QTest::addColumn<QByteArray>("reply");   // the answer inside the envelope; empty: the server's own
    QTest::addColumn<QString>("logged");

    // The texts are regular expressions, which is why the parentheses are escaped.
    QTest::newRow("status 500") << 500 << QByteArray() << QByteArray()
                                << "uploadChunk failed REQUEST_FAILED: uploadChunk: no answer to read \\(status=500\\)";
    // The status stays as it is and only the body is replaced, so the failure arises when the
    // client tries to decrypt it.
    QTest::newRow("a reply that does not decrypt")
        << 0 << QByteArray("not an envelope") << QByteArray()
        << "uploadChunk failed CRYPTO_ERROR: encrypted reply could not be read";
    // Decryption works here, and the text inside starts like an object but ends too early, so
    // reading it as JSON fails.
    QTest::newRow("an answer that begins as an object but is no JSON")
        << 0 << QByteArray() << QByteArray(R"({"success":)") << "uploadChunk failed BAD_REPLY";
    // A readable answer that says no. It has no separate message, so the log line shows the error
    // code twice.
    QTest::newRow("refused") << 0 << QByteArray() << QByteArray(R"({"success":false,"error":"UPLOAD_REFUSED"})")
                             << "uploadChunk failed UPLOAD_REFUSED: UPLOAD_REFUSED";
}

// Four ways for a chunk to fail, each with its own line in the log, but with one and the same
// result for the task.
void TestFileService::failedChunkFailsTheTask()
{
    QFETCH(int, status);
    QFETCH(QByteArray, rawBody);
    QFETCH(QByteArray, reply);
    QFETCH(QString, logged);
    auto& server = m_env->server();
    if (!reply.isEmpty()) {
        server.onEnvelope(QStringLiteral("/file/chunked_upload"), [reply](const TestServer::EnvelopeRequest&) {
            // Sends the bytes of the row inside a valid envelope without turning them into JSON
            // first, so broken text reaches the client unchanged.
            return TestServer::EnvelopeReply::bare(reply);
        });
    }
    TestServer::Fault fault;
    fault.status = status;
    // Left unset for the other rows, which are to get the body the server itself produces.
    if (!rawBody.isEmpty()) fault.rawBody = rawBody;
    server.injectFault(QStringLiteral("/file/chunked_upload"), fault);
    // Must be registered before the upload. The test fails if no critical message matches, and the
    // leading ^ ties the match to the start of the line.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^") + logged));
    const QByteArray bytes = randomBytes(kChunk + 1, 19);
    QVERIFY(!ApiTestEnvironment::wait(upload(bytes, QStringLiteral("f.bin"), QStringLiteral("/home/alice/f.bin"))));
    // The content has two chunks. A count of 1 shows that the failed one is not repeated and that
    // the second is not sent after it.
    QCOMPARE(chunkRequests(server).size(), 1);
    const FileTask task = TaskManager::instance().tasks().last();
    QCOMPARE(task.status, FileTaskStatus::failed);
    QCOMPARE(task.errorMessage, QStringLiteral("upload_failed"));
}

void TestFileService::refusedSingleUploadFailsTheTask()
{
    m_env->server().onEnvelope(QStringLiteral("/file/upload_file"), [](const TestServer::EnvelopeRequest&) {
        // The reply contains a hash although it reports a failure. The success flag decides, so
        // the hash must not be taken as a result.
        return TestServer::EnvelopeReply::ok({{"success", false}, {"hash", "abc"}});
    });
    QVERIFY(!ApiTestEnvironment::wait(upload(QByteArray("hello"), QStringLiteral("h.txt"), std::nullopt)));
    const FileTask task = TaskManager::instance().tasks().last();
    QCOMPARE(task.status, FileTaskStatus::failed);
    QCOMPARE(task.errorMessage, QStringLiteral("upload_failed"));
    QCOMPARE(task.bytesTransferred, qint64(5)); // the count is reported also when the call failed
}

void TestFileService::trackedDownload()
{
    const QByteArray bytes = randomBytes(300'000, 18);
    // uploadBytes() takes no TaskManager, so the download below is the one transfer that appears
    // as a task.
    const auto hash = ApiTestEnvironment::wait(
        FileService::instance().uploadBytes(bytes, QStringLiteral("report.pdf"), kPassword, m_uid));
    QVERIFY(hash);
    const QString url = ApiTestEnvironment::wait(OvApiClient::instance().files().getFileUrl(*hash));
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("report.pdf"));
    // Leaves only the values of the download for the check at the end.
    m_progress.clear();
    const auto [saved, taskId] = ApiTestEnvironment::wait(
        FileService::instance().downloadFile(QStringLiteral("report.pdf"), target, TaskManager::instance(), url));
    QCOMPARE(saved, target);
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);
    // Looked up by the id that the download returned, which also shows that the id belongs to a
    // task in the list.
    const FileTask task = *TaskManager::instance().task(taskId);
    QCOMPARE(task.type, FileTaskType::download);
    QCOMPARE(task.status, FileTaskStatus::completed);
    // The total stays at -1, for unknown, even after completion. The number of bytes received is
    // the only measure of size.
    QCOMPARE(task.totalBytes, qint64(-1));
    QCOMPARE(task.bytesTransferred, bytes.size());
    QCOMPARE(task.savePath, target);
    // No fraction can be computed without a total, so progress() is empty rather than 0 or 1.
    QVERIFY(!task.progress());
    QCOMPARE(m_progress.last(), bytes.size());
}

void TestFileService::trackedDownloadOfMissingFile()
{
    // The address is built for any hash, known or not. That the file is missing comes out with the
    // download.
    const QString url = ApiTestEnvironment::wait(OvApiClient::instance().files().getFileUrl(QStringLiteral("nothing")));
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("x.bin"));
    const auto [saved, taskId] = ApiTestEnvironment::wait(
        FileService::instance().downloadFile(QStringLiteral("x.bin"), target, TaskManager::instance(), url));
    QVERIFY(!saved);
    // The HTTP status becomes part of the error code of the task, unlike the general
    // "upload_failed" of uploads.
    QCOMPARE(TaskManager::instance().task(taskId)->errorMessage, QStringLiteral("http_404"));
    // Neither an empty file nor the text of the error page may be left at the chosen place.
    QVERIFY(!QFile::exists(target));
}

void TestFileService::topLevelDownload()
{
    const auto hash = ApiTestEnvironment::wait(
        FileService::instance().uploadBytes(QByteArray("plain text"), QStringLiteral("n.txt"), kPassword, m_uid));
    const QString url = ApiTestEnvironment::wait(OvApiClient::instance().files().getFileUrl(*hash));
    QTemporaryDir dir;
    QString suggested;
    std::optional<QString> answer;
    // The stub takes the place of the save dialog. It refers to the two locals above, so a test
    // step sets the user's next choice by assigning answer.
    DownloadDialogStub::install([&](QString name) -> QCoro::Task<std::optional<QString>> {
        suggested = name;
        // The const view forces a copy, so answer keeps its value for the comparisons that follow.
        co_return std::as_const(answer);
    });

    // answer is still empty, which stands for a user closing the dialog. That is reported as
    // cancelled, not as a failure.
    const FileDownloadResult cancelled =
        ApiTestEnvironment::wait(downloadFile(url, QStringLiteral("a<b>.txt"), &TaskManager::instance()));
    QCOMPARE(cancelled.status, FileDownloadStatus::cancelled);
    // The name is cleaned before the dialog shows it, so the user already sees the usable form.
    QCOMPARE(suggested, QStringLiteral("a_b_.txt"));

    answer = dir.filePath(QStringLiteral("plain.txt"));
    // Without a TaskManager the file is saved just the same, but there is no task and so no id.
    const FileDownloadResult plain = ApiTestEnvironment::wait(downloadFile(url, QStringLiteral("n.txt"), nullptr));
    QCOMPARE(plain.status, FileDownloadStatus::succeeded);
    QCOMPARE(plain.savedPath, answer);
    QVERIFY(!plain.taskId);
    QFile file(*answer);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("plain text"));

    answer = dir.filePath(QStringLiteral("tracked.txt"));
    const FileDownloadResult tracked =
        ApiTestEnvironment::wait(downloadFile(url, QStringLiteral("n.txt"), &TaskManager::instance()));
    QCOMPARE(tracked.status, FileDownloadStatus::succeeded);
    QVERIFY(tracked.taskId);
    // The stub holds references to locals of this function and must be taken out before they go
    // out of scope.
    FileDialogs::install(nullptr);
}

void TestFileService::sanitizeDownloadFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("forbidden characters") << "a<b>.txt"
                                          << "a_b_.txt";
    // Each forbidden character becomes one underscore and runs are not merged: the five between z
    // and the dot give five.
    QTest::newRow("separators and the rest") << "x/y\\z:|?*\".bin"
                                             << "x_y_z_____.bin";
    // Tab and line feed inside a name are replaced like forbidden characters, not trimmed.
    QTest::newRow("control characters") << QStringLiteral("a\tb\nc") << "a_b_c";
    QTest::newRow("blanks trimmed") << "  report.pdf  "
                                    << "report.pdf";
    QTest::newRow("empty") << ""
                           << "download";
    // Trimming comes before the check for an empty name, so three blanks end up like no name at
    // all.
    QTest::newRow("blank") << "   "
                           << "download";
    // A name made of dots alone is not usable as a file name and gets the default too.
    QTest::newRow("three dots") << "..."
                                << "download";
    QTest::newRow("parent folder") << ".."
                                   << "download";
}

void TestFileService::sanitizeDownloadFileName()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    // The leading :: is needed because this test method has the same name and would hide the free
    // function.
    QCOMPARE(::sanitizeDownloadFileName(name), expected);
}

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included at
// its end.
ORVANE_TEST_GUILESS_MAIN(TestFileService)
#include "tst_storage_file_service.moc"
