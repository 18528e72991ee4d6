// Files from a real conversation view against the test server: pictures are
// compressed and sent by the hash the server returns, other files go up block
// by block from disk, the server's limit refuses a file before it is read,
// failed uploads are sent again (only from files of this run), files already on
// the server are sent by hash, and the attachments panel and its sheets lead
// to these sends.
#include "support/chat_screen_window.h"
#include "support/conversation_test_fixture.h"
#include "support/prepared_file_dialogs.h"
#include "support/test_images.h"
#include "support/test_registry.h"

#include "api/ov_api_client.h"
#include "api/ov_api_transport.h"
#include "chat/chat_data_service.h"
#include "features/conversation/attachment_panel.h"
#include "features/conversation/chat_detail_controller.h"
#include "features/conversation/chat_file_sender.h"
#include "features/conversation/chat_input_bar.h"
#include "features/conversation/chat_message_sender.h"
#include "features/conversation/conversation_attachments.h"
#include "features/conversation/conversation_screens.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"
#include "features/conversation/upload_progress_strip.h"
#include "features/conversation/voice_recorder.h"
#include "features/files/server_file_picker_sheet.h"
#include "session/auth_state.h"
#include "shell/feature_flags.h"
#include "shell/route_screen_registry.h"
#include "storage/file_dialogs.h"
#include "storage/file_service.h"
#include "storage/task_manager.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/sheet_scaffold.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <qcoro/qcorosignal.h>

using convtest::Fixture;

// The data tables below use MessageType as a column type, and QTest moves cells through the
// meta-type system to QFETCH. The macro specialises a template, so it has to stand at global
// scope, outside the unnamed namespace that follows.
Q_DECLARE_METATYPE(MessageType)
using namespace ConversationAttachments;

namespace {

// Claims an input device and lets every capture start without recording anything, so a test can
// enter voice mode on a machine with no microphone.
class SilentSource : public VoiceRecorderSource
{
public:
    bool hasInput() const override { return true; }

protected:
    bool startCapture() override { return true; }
    void stopCapture() override {}
};

// A picture of noise, so PNG cannot shrink it; about width * height * 3 bytes.
QByteArray noisyPng(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The fixed seed gives the same pixels on each run, so the PNG size that the paste test checks
    // does not drift from run to run.
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        // Format_RGB32 stores one 32-bit QRgb for each pixel, which is what makes this cast and
        // the indexing by x valid.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb(int(random.bounded(256)), int(random.bounded(256)), int(random.bounded(256)));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Returns an empty path if the file cannot be opened. The QFile is closed and flushed when it goes
// out of scope, so the bytes are on disk by the time the caller has the path. The file lives only
// as long as dir does.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(bytes);
    return path;
}

// A file of size bytes without writing them (the file system keeps it sparse).
QString sparseFile(const QTemporaryDir& dir, const QString& name, qint64 size)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // Growing a file with resize makes the new bytes read as zero. The size limit test relies on
    // this when it compares the sent hash with that of an equally long run of zero bytes.
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size)) return {};
    return path;
}

// Gives lower-case hex, the form in which the tests compare it with the hash in a file packet and
// in the download address.
QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QByteArray fetch(const QString& url)
{
    // The request is asynchronous, so the wait has to run the event loop. A timeout is not
    // reported: after 10 seconds whatever has arrived is returned, possibly nothing, and the
    // caller's checks on the bytes have to catch it. The reply is declared after its manager and
    // so is destroyed before it.
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(url))));
    (void)QTest::qWaitFor([&] { return reply->isFinished(); }, 10000);
    return reply->readAll();
}

std::unique_ptr<ChatDetailScreen> openBobWide(Fixture& f)
{
    return convtest::openBobScreen(f, QSize(800, 700));
}

QList<OvJson> filePackets(Fixture& f)
{
    // Collects from everything the server has received since the fixture started, so the count
    // only grows within a test. A packet here shows that the client sent the message, not that it
    // was acknowledged; tests that care wait for MessageStatus::sent as well.
    QList<OvJson> out;
    for (const auto& received : f.ws().received()) {
        if (jsonString(received.packet, "type") == QStringLiteral("message.file")) out << received.packet;
    }
    return out;
}

QString packetHash(const OvJson& packet)
{
    // Reads the first hash only. Callers wait for a packet before they take first() from the list,
    // because first() on an empty list is not allowed.
    return fromStd(packet["content"]["file_hashes"][0].get<std::string>());
}

const ChatMessage& lastMessageRow(ChatDetailScreen& screen)
{
    // Needs at least one row, since an empty model would be asked for row -1. The QTRY checks call
    // this again on every try and so look at whichever row is last at that moment.
    MessageListModel* model = screen.messageList()->listModel();
    return model->messageAt(model->rowCount() - 1);
}

void setLimit(Fixture& f, qint64 limit)
{
    // Changing the server's answer is only half of it: the client has to ask again to learn the
    // new limit. The call blocks until that refresh is done, so a send that follows is judged by
    // the new value. The server must already be running.
    f.server().info()["max_file_size"] = limit;
    QCoro::waitFor(OvApiClient::instance().server().refreshServerInfo());
}

// Open dialogs that stay up until the test lets them answer with `path`.
class HeldFileDialogs final : public FileDialogs
{
public:
    explicit HeldFileDialogs(QString path) : m_path(std::move(path))
    {
        // A single-shot timer of 0 ms lets answer() return first; the waiting coroutine resumes on
        // a later turn of the event loop, as it would after a real dialog.
        m_answer.setSingleShot(true);
        m_answer.setInterval(0);
    }
    bool isOpen() const { return m_open; }
    bool answered() const { return m_answered; }
    void answer() { m_answer.start(); }

    // An empty optional stands for a cancelled dialog. Only the open dialog below is held back.
    QCoro::Task<std::optional<QString>> saveFilePath(QString) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> downloadFilePath(QString) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> openFilePath(QStringList) override
    {
        // The task runs up to its first co_await when called, so isOpen() is already true once the
        // caller has the task. The flags change only after the timer fires, which lets a test wait
        // for answered(). The object must stay alive while the coroutine is suspended, because it
        // resumes into these members.
        m_open = true;
        co_await qCoro(&m_answer, &QTimer::timeout);
        m_open = false;
        m_answered = true;
        co_return std::as_const(m_path);
    }

private:
    QString m_path;
    QTimer m_answer;
    bool m_open = false;
    bool m_answered = false;
};

SheetScaffold* openSheet(const QString& name)
{
    SheetScaffold* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            // Looks through all widgets of the application, so the test need not know which parent
            // a sheet was given. Asking for open and visible skips a closed sheet of the same name
            // that has not been deleted yet. The result is null if none appears within 5 seconds.
            for (QWidget* widget : QApplication::allWidgets()) {
                auto* sheet = qobject_cast<SheetScaffold*>(widget);
                if (sheet && sheet->objectName() == name && sheet->isOpen() && sheet->isVisible()) found = sheet;
            }
            return found != nullptr;
        },
        5000);
    return found;
}

} // namespace

// Most tests build their own Fixture with its own server and drive the real conversation screen,
// then compare what the server received with what the message list shows. The last few work on the
// input bar or the progress strip alone. A slot ending in _data supplies the rows for the slot of
// the same name without it.
class TestFeaturesFileSend : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls init before and cleanup after each test function, and for table-driven tests
    // around every row. Cleanup also runs when a check has ended the test early, so state shared
    // by the process is put back there and not at the end of a test.
    void init();
    void cleanup();
    void pastedPictureIsCompressedAndSent();
    void droppedFileGoesUpInBlocksWithProgress();
    void blockWorkRunsOffTheWindowThread();
    void uploadingStopFollowsTheLastBlock_data();
    void uploadingStopFollowsTheLastBlock();
    void fileDroppedOnTheFieldIsSent();
    void sizeLimit_data();
    void sizeLimit();
    void failedUploadIsSentAgain();
    void resendReadsOnlyFilesOfThisRun();
    void serverFileFromThePanel();
    void serverFileAddress_data();
    void serverFileAddress();
    void localFileTypes_data();
    void localFileTypes();
    void serverFileTypes_data();
    void serverFileTypes();
    void pickFileTypesByContent();
    void cancelledPickerSendsNothing();
    void barClosedWhilePickingSendsNothing();
    void panelTabsFollowStickerFeature();
    void recordVoiceLeavesPanelForVoiceBar();
    void stripRedrawsAtMostOncePerSecond();
};

void TestFeaturesFileSend::init()
{
    // These records belong to the process and would outlive a test. The resend test needs its path
    // to be unknown at the start, the cancelled picker test expects no tasks at all, and the tab
    // test depends on the feature flags.
    forgetPickedFilesForTests();
    TaskManager::instance().resetForTests();
    FeatureFlags::instance().resetForTests();
}

void TestFeaturesFileSend::cleanup()
{
    // The hooks set in blockWorkRunsOffTheWindowThread hold references to local variables of that
    // test. They have to go before another upload can call them, since those variables no longer
    // exist once the test has returned.
    FileService::setChunkWorkHookForTests({});
    OvApiTransport::setOffThreadSealHookForTests({});
    FileDialogs::install(nullptr);
    setVoiceRecorderFactory({});
    QApplication::clipboard()->clear();
}

void TestFeaturesFileSend::pastedPictureIsCompressedAndSent()
{
    Fixture f;
    QVERIFY(f.startOnline());
    auto screen = openBobWide(f);
    QVERIFY(screen);
    const QByteArray png = noisyPng(220, 220);
    // 220 * 220 pixels at 3 bytes each make 145200 bytes, and noise leaves PNG almost nothing to
    // save, so the result should fall in this window. The check guards the later comparison with
    // the JPEG, which means little if the source is already small.
    QVERIFY2(png.size() > 140'000 && png.size() < 160'000, qPrintable(QString::number(png.size())));
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/png"), png);
    // The clipboard takes ownership of the mime data, hence the plain new. Only encoded PNG bytes
    // are offered, not a QImage, so the bytes kept in the message can be compared with the source
    // exactly.
    QApplication::clipboard()->setMimeData(data);

    MentionTextField* field = screen->inputBar()->field();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(filePackets(f).size(), 1, 10000);
    // The paste was taken as an attachment, so no text may be left in the field.
    QVERIFY(field->toPlainText().isEmpty());
    const QString hash = packetHash(filePackets(f).first());

    const ChatMessage& row = lastMessageRow(*screen);
    QCOMPARE(row.type, MessageType::image);
    QCOMPARE(row.text, QStringLiteral("[IMAGE]"));
    QVERIFY(row.media);
    // The message keeps the pasted picture; the upload carried the smaller JPEG.
    QCOMPARE(row.media->bytes.value_or(QByteArray()), png);
    QCOMPARE(row.media->fileHash.value_or(QString()), hash);
    QVERIFY(row.media->fileName.value_or(QString()).endsWith(QStringLiteral(".jpg")));
    QCOMPARE(row.media->mimeType.value_or(QString()), QStringLiteral("image/jpeg"));
    QVERIFY(row.media->path.endsWith(QStringLiteral("/file/get_file/") + hash));
    const QByteArray stored = fetch(f.server().httpBaseUrl() + QStringLiteral("/file/get_file/") + hash);
    // FF D8 is the marker that opens every JPEG stream. Together with the hash check below, it
    // shows that the compressed picture is what the server stored and what the message refers to.
    QVERIFY(stored.startsWith("\xFF\xD8"));
    QCOMPARE(sha256(stored), hash);
    // The size in the message describes the uploaded JPEG, although the bytes kept beside it are
    // those of the larger PNG.
    QCOMPARE(row.media->fileSize.value_or(0), stored.size());
    QVERIFY(stored.size() < png.size());
    // The packet reaching the server comes before its acknowledgement, so the status needs a wait
    // of its own.
    QTRY_COMPARE_WITH_TIMEOUT(lastMessageRow(*screen).status, MessageStatus::sent, 10000);
}

void TestFeaturesFileSend::droppedFileGoesUpInBlocksWithProgress()
{
    Fixture f;
    QVERIFY(f.startOnline());
    auto screen = openBobWide(f);
    QVERIFY(screen);
    QTemporaryDir dir;
    QByteArray content(12 * 1024 * 1024, '\0');
    // Puts the step number, cut to one byte, at the start of every 4096-byte step: offset 8192
    // gets 2. The hash is then not taken over a file of zeros alone.
    for (qsizetype i = 0; i < content.size(); i += 4096)
        content[i] = char(i / 4096);
    const QString path = writeFile(dir, QStringLiteral("archive.zip"), content);
    QVERIFY(!path.isEmpty());

    QStringList seen;
    UploadProgressStrip* strip = screen->inputBar()->uploadStrip();
    const int redrawsBefore = strip->redrawCount();
    // Keeps each distinct first line the strip shows while tasks change, because the strip is
    // empty again by the time the upload can be checked. The lambda writes to local variables, so
    // it is disconnected as soon as the packet has arrived.
    const QMetaObject::Connection watch = connect(&TaskManager::instance(), &TaskManager::changed, strip, [&] {
        if (!strip->lines().isEmpty() && !seen.contains(strip->lines().first())) seen << strip->lines().first();
    });
    QElapsedTimer clock;
    clock.start();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    // Qt offers a drop only to a widget that has accepted the drag entering it. Both events are
    // sent by hand in that order, straight to the screen and not to the text field, which has a
    // test of its own.
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(screen.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(screen.get(), &drop);
    QVERIFY(drop.isAccepted());

    QTRY_COMPARE_WITH_TIMEOUT(filePackets(f).size(), 1, 20000);
    disconnect(watch);
    QCOMPARE(packetHash(filePackets(f).first()), sha256(content));
    // 12 MiB takes three requests here, and so do the 11 MiB files of the next two tests. If all
    // blocks but the last are equally long, that puts a block at 4 MiB or more and below 5.5 MiB,
    // so a change of block size can break these counts.
    QCOMPARE(f.server().requestCount(QStringLiteral("/file/chunked_upload")), 3);
    const ChatMessage& row = lastMessageRow(*screen);
    QCOMPARE(row.type, MessageType::file);
    QCOMPARE(row.text, QStringLiteral("[FILE] archive.zip"));
    QCOMPARE(row.media->fileSize, std::optional<qint64>(content.size()));
    QVERIFY(!row.media->bytes); // the file stayed on disk
    QVERIFY2(!seen.isEmpty() && seen.first().startsWith(QStringLiteral("archive.zip")), qPrintable(seen.join(u'|')));
    // Progress alone redraws at most once a second (plus the start and the end).
    const int redraws = strip->redrawCount() - redrawsBefore;
    // The allowance grows with the time taken: after 2400 ms it is 2 + 3 = 5 redraws. The division
    // drops the part of a second, and the fixed 3 covers that besides the start and the end.
    QVERIFY2(redraws <= clock.elapsed() / 1000 + 3, qPrintable(QString::number(redraws)));
    QTRY_VERIFY(strip->lines().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(lastMessageRow(*screen).status, MessageStatus::sent, 10000);
    // The peer hears of the upload: "uploading" signals, at most one a second,
    // and the stop after the last block, which no limit holds back.
    QList<double> progress;
    for (const auto& received : f.ws().received()) {
        // The stop signal has this scope too, so it is counted with the others. A packet without a
        // progress value is noted as -1, which would fail the range check below if it came first.
        if (jsonString(received.packet, "scope") != QStringLiteral("uploading")) continue;
        QCOMPARE(jsonString(received.packet, "room_id"), std::optional<QString>(f.bobRoom()));
        progress << received.packet.value("progress", -1.0);
    }
    QVERIFY(!progress.isEmpty());
    // Works like the redraw allowance but is one tighter: after 2400 ms at most 2 + 2 = 4 signals
    // may have been sent, the stop included.
    QVERIFY2(progress.size() <= clock.elapsed() / 1000 + 2, qPrintable(QString::number(progress.size())));
    QVERIFY(progress.first() >= 0.0 && progress.first() < 1.0);
}

void TestFeaturesFileSend::blockWorkRunsOffTheWindowThread()
{
    Fixture f;
    QVERIFY(f.startOnline());
    auto screen = openBobWide(f);
    QVERIFY(screen);
    QTemporaryDir dir;
    QByteArray content(11 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < content.size(); i += 4096)
        content[i] = char(i / 4096 + 1);
    const QString path = writeFile(dir, QStringLiteral("backup.tar"), content);
    QVERIFY(!path.isEmpty());
    // Where each block is read and encoded, and where its request is sealed.
    QMutex mutex;
    QList<QThread*> blockThreads;
    QList<QThread*> sealThreads;
    // The hook is called on whichever thread does the work, and blocks may overlap, so the list is
    // written only under the mutex. The seal hook shares the same lock.
    FileService::setChunkWorkHookForTests([&] {
        const QMutexLocker lock(&mutex);
        blockThreads << QThread::currentThread();
    });
    OvApiTransport::setOffThreadSealHookForTests([&] {
        const QMutexLocker lock(&mutex);
        sealThreads << QThread::currentThread();
    });
    // The list and the progress strip paint the upload with one painter per device.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("QPainter")));

    screen->sendDroppedFiles({QUrl::fromLocalFile(path)});
    QTRY_COMPARE_WITH_TIMEOUT(filePackets(f).size(), 1, 20000);
    QCOMPARE(packetHash(filePackets(f).first()), sha256(content));
    QCOMPARE(f.server().requestCount(QStringLiteral("/file/chunked_upload")), 3);
    // The counts and the loop read lists that other threads have written, so the lock is held
    // until the end of the test.
    const QMutexLocker lock(&mutex);
    // Exactly one entry per block in each list: every one of the three blocks passed both hooks
    // once, so the thread check below covers the whole upload and not a part of it.
    QCOMPARE(blockThreads.size(), 3);
    QCOMPARE(sealThreads.size(), 3);
    for (QThread* thread : std::as_const(blockThreads) + sealThreads)
        QVERIFY(thread != QCoreApplication::instance()->thread());
}

void TestFeaturesFileSend::uploadingStopFollowsTheLastBlock_data()
{
    QTest::addColumn<bool>("lastBlockFails");
    QTest::newRow("sent") << false;
    QTest::newRow("last block refused") << true;
}

void TestFeaturesFileSend::uploadingStopFollowsTheLastBlock()
{
    QFETCH(bool, lastBlockFails);
    Fixture f;
    QVERIFY(f.startOnline());
    auto screen = openBobWide(f);
    QVERIFY(screen);
    QTemporaryDir dir;
    QByteArray content(11 * 1024 * 1024, 'x');
    // The first byte differs between the two rows, so they upload files with different hashes.
    content[0] = lastBlockFails ? 'F' : 'S';
    const QString path = writeFile(dir, QStringLiteral("video.mkv"), content);
    QVERIFY(!path.isEmpty());
    // What the server sees, in order: blocks, "uploading" signals, the file message.
    // The second block is answered late, so the progress signal that follows its
    // answer comes less than a second before the upload ends: the end must not
    // wait for the once-a-second limit.
    QStringList seen;
    // The server reports a request before it answers it, which is why a fault added here still
    // applies to that request. The first block gets none, the second is delayed in both rows, and
    // the third fails with status 500 only in the second row.
    connect(&f.server(), &ovtest::TestServer::requestRecorded, screen.get(), [&](const QString& requestPath) {
        if (requestPath != QStringLiteral("/file/chunked_upload")) return;
        seen << QStringLiteral("block");
        const qsizetype blocks = seen.count(QStringLiteral("block"));
        ovtest::TestServer::Fault fault; // applies to the request just recorded
        if (blocks == 2) fault.delayMs = 1200;
        if (blocks == 3 && lastBlockFails) fault.status = 500;
        if (fault.delayMs > 0 || fault.status != 0) f.server().injectFault(requestPath, fault);
    });
    connect(&f.ws(), &ovtest::WsServer::packetReceived, screen.get(), [&](std::optional<qint64>, const OvJson& packet) {
        const QString type = jsonString(packet, "type").value_or(QString());
        // The scope is tested first, so ordinary typing signals are ignored. Among those with the
        // uploading scope, typing.stop counts as the stop and any other type as a sign of
        // progress.
        if (jsonString(packet, "scope") == QStringLiteral("uploading"))
            seen << (type == QStringLiteral("typing.stop") ? QStringLiteral("stop") : QStringLiteral("start"));
        else if (type == QStringLiteral("message.file"))
            seen << QStringLiteral("file");
    });

    screen->sendDroppedFiles({QUrl::fromLocalFile(path)});
    // The rows end differently: a refused block leaves a failed message and no packet, so waiting
    // for a packet there would only run into the timeout.
    if (lastBlockFails)
        QTRY_COMPARE_WITH_TIMEOUT(lastMessageRow(*screen).status, MessageStatus::failed, 20000);
    else
        QTRY_COMPARE_WITH_TIMEOUT(filePackets(f).size(), 1, 20000);
    QTRY_VERIFY(seen.contains(QStringLiteral("stop")));
    // Leaves time for a second stop or a late progress signal to arrive. Without the pause, the
    // count of one could pass too early.
    QTest::qWait(200);
    // One stop, after the last block and before the message.
    QCOMPARE(seen.count(QStringLiteral("stop")), 1);
    QCOMPARE(seen.count(QStringLiteral("block")), 3);
    const qsizetype stop = seen.indexOf(QStringLiteral("stop"));
    QVERIFY2(stop > seen.lastIndexOf(QStringLiteral("block")), qPrintable(seen.join(u' ')));
    QVERIFY2(stop > seen.lastIndexOf(QStringLiteral("start")), qPrintable(seen.join(u' ')));
    // When the upload succeeds, the message comes directly after the stop: with the stop at index
    // 6, the file has to be at 7. In the failing row lastIndexOf finds no entry and gives -1.
    QCOMPARE(seen.lastIndexOf(QStringLiteral("file")), lastBlockFails ? -1 : stop + 1);
}

void TestFeaturesFileSend::fileDroppedOnTheFieldIsSent()
{
    Fixture f;
    QVERIFY(f.startOnline());
    auto screen = openBobWide(f);
    QVERIFY(screen);
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("song.flac"), QByteArray(5000, 's'));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    // A text edit receives drag events on its viewport, not on the outer widget. Left to itself it
    // would insert the dropped address as text, which is what the check for an empty field below
    // rules out.
    QWidget* field = screen->inputBar()->field()->viewport();
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &drop);
    QVERIFY(drop.isAccepted());
    QTRY_COMPARE_WITH_TIMEOUT(filePackets(f).size(), 1, 10000);
    QVERIFY(screen->inputBar()->field()->toPlainText().isEmpty());
    // The content is 5000 times the letter s, so only the ending .flac can have made this an audio
    // message.
    QCOMPARE(lastMessageRow(*screen).type, MessageType::audio);
    QCOMPARE(lastMessageRow(*screen).text, QStringLiteral("[AUDIO]"));
}

void TestFeaturesFileSend::sizeLimit_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("refusal");
    // The limit is inclusive: 1048576 bytes pass and 1048577 are refused. An empty refusal text
    // marks the rows in which the file must be sent.
    QTest::newRow("exactly the limit") << qint64(1'048'576) << qint64(1'048'576) << QString();
    QTest::newRow("one byte over") << qint64(1'048'576) << qint64(1'048'577)
                                   << QStringLiteral("File too large, max 1 MB");
    // The limit is 2621440 / 1048576 = 2.5 MB, which the message shows as 3. The file has to
    // exceed the limit itself and not the rounded figure: 3000000 bytes is above 2.5 MB but below
    // 3 MB, and is still refused.
    QTest::newRow("2.5 MB rounds away from zero")
        << qint64(2'621'440) << qint64(3'000'000) << QStringLiteral("File too large, max 3 MB");
    // A limit of -1 turns the check off; taken as a plain number it would refuse every file.
    QTest::newRow("no limit") << qint64(-1) << qint64(1'500'000) << QString();
    // The server's own limit: the sparse file is never read.
    QTest::newRow("over 100 MB") << qint64(104'857'600) << qint64(104'857'601)
                                 << QStringLiteral("File too large, max 100 MB");
}

void TestFeaturesFileSend::sizeLimit()
{
    QFETCH(qint64, limit);
    QFETCH(qint64, size);
    QFETCH(QString, refusal);
    Fixture f;
    QVERIFY(f.startOnline());
    setLimit(f, limit);
    auto screen = openBobWide(f);
    QVERIFY(screen);
    QTemporaryDir dir;
    const QString path = sparseFile(dir, QStringLiteral("data.bin"), size);
    QVERIFY(!path.isEmpty());
    const int rows = screen->messageList()->listModel()->rowCount();
    // Only the path is set, as for a file left on disk, so the size has to come from the file
    // system and not from bytes in memory.
    PickedFile picked;
    picked.path = path;
    // Blocks until the sender is done, so the refusal checks below can look at their counts at
    // once without a further wait.
    QCoro::waitFor(screen->controller()->fileSender()->sendMediaMessage(picked, MessageType::file));
    if (!refusal.isEmpty()) {
        QCOMPARE(OrvaneSnackbarService::instance().message().value_or(QString()), refusal);
        QCOMPARE(screen->messageList()->listModel()->rowCount(), rows);
        // Small files go up in a single request and large ones in blocks, so both addresses must
        // have stayed unused.
        QCOMPARE(f.server().requestCount(QStringLiteral("/file/upload_file")), 0);
        QCOMPARE(f.server().requestCount(QStringLiteral("/file/chunked_upload")), 0);
        QCOMPARE(filePackets(f).size(), 0);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(filePackets(f).size(), 1, 10000);
    QCOMPARE(packetHash(filePackets(f).first()), sha256(QByteArray(size, '\0')));
}

void TestFeaturesFileSend::failedUploadIsSentAgain()
{
    Fixture f;
    QVERIFY(f.startOnline());
    auto screen = openBobWide(f);
    QVERIFY(screen);
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("notes.pdf"), QByteArray(30'000, 'n'));
    // The connection drops without a reply (twice: Qt sends a POST once more).
    ovtest::TestServer::Fault fault;
    fault.dropConnection = true;
    // The first attempt uses up both faults, so the request made by the resend further down is
    // answered normally.
    fault.times = 2;
    f.server().injectFault(QStringLiteral("/file/upload_file"), fault);
    PickedFile picked;
    picked.path = path;
    QCoro::waitFor(screen->controller()->fileSender()->sendMediaMessage(picked, MessageType::file));
    QTRY_COMPARE_WITH_TIMEOUT(lastMessageRow(*screen).status, MessageStatus::failed, 30000);
    // The local path of the file never went to the server.
    for (const auto& request : f.server().requests())
        QVERIFY2(!request.path.contains(QStringLiteral("notes.pdf")), qPrintable(request.path));
    // The error names the stage that failed. The message never got as far as the chat connection,
    // which the count of file packets confirms.
    QCOMPARE(lastMessageRow(*screen).ackError.value_or(QString()), QStringLiteral("send.upload"));
    QCOMPARE(filePackets(f).size(), 0);
    QCOMPARE(screen->failedMessages().size(), 1);

    // The failed row itself is handed back to the controller. The hash compared below is that of
    // all 30000 bytes, so the whole file has gone up on the second attempt.
    QCoro::waitFor(screen->controller()->resendMessage(lastMessageRow(*screen)));
    QTRY_COMPARE_WITH_TIMEOUT(filePackets(f).size(), 1, 10000);
    QCOMPARE(packetHash(filePackets(f).first()), sha256(QByteArray(30'000, 'n')));
    QTRY_COMPARE_WITH_TIMEOUT(lastMessageRow(*screen).status, MessageStatus::sent, 10000);
}

void TestFeaturesFileSend::resendReadsOnlyFilesOfThisRun()
{
    Fixture f;
    QVERIFY(f.startOnline());
    auto screen = openBobWide(f);
    QVERIFY(screen);
    // A failed message as a backup would bring it: a path, no bytes, no hash.
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("secret.txt"), QByteArray("not for upload"));
    ChatMessage message;
    message.id = QStringLiteral("c-restored");
    message.clientMid = QStringLiteral("c-restored");
    message.senderUid = f.uid();
    message.status = MessageStatus::failed;
    message.text = QStringLiteral("[FILE] secret.txt");
    message.timestamp = QDateTime::currentDateTimeUtc();
    message.isMe = true;
    message.type = MessageType::file;
    MessageMedia media;
    media.path = path;
    media.fileName = QStringLiteral("secret.txt");
    message.media = media;
    // Puts the message straight into the chat data, past the file sender, so nothing has recorded
    // its path as picked. deliverNow passes the change on without waiting for the usual delivery,
    // and the check after it waits until the row is in the list.
    ChatDataService::instance().live().addSentMessage(f.bobRoom(), message);
    ChatDataService::instance().deliverNow();
    QTRY_COMPARE(lastMessageRow(*screen).clientMid, std::optional<QString>(QStringLiteral("c-restored")));

    // The file exists and could be read, so the refusal comes from the path not being known in
    // this run. The message stays failed, and neither an upload nor a packet leaves the client.
    QCoro::waitFor(screen->controller()->resendMessage(lastMessageRow(*screen)));
    QTRY_COMPARE(lastMessageRow(*screen).status, MessageStatus::failed);
    QCOMPARE(lastMessageRow(*screen).ackError.value_or(QString()), QStringLiteral("send.upload"));
    QCOMPARE(OrvaneSnackbarService::instance().message().value_or(QString()), QStringLiteral("Send failed"));
    QCOMPARE(f.server().requestCount(QStringLiteral("/file/upload_file")), 0);
    QCOMPARE(filePackets(f).size(), 0);

    // The same file picked in this run may be read again.
    QVERIFY(!mayReadForResend(path));
    // This is the only thing that changes between the two resends, so it alone decides whether the
    // file may be read.
    rememberPickedFile(path);
    QVERIFY(mayReadForResend(path));
    QCoro::waitFor(screen->controller()->resendMessage(lastMessageRow(*screen)));
    QTRY_COMPARE_WITH_TIMEOUT(filePackets(f).size(), 1, 10000);
    QCOMPARE(packetHash(filePackets(f).first()), sha256("not for upload"));
}

void TestFeaturesFileSend::serverFileFromThePanel()
{
    Fixture f;
    QVERIFY(f.startOnline());
    auto screen = openBobWide(f);
    QVERIFY(screen);
    ChatInputBar* bar = screen->inputBar();
    QVERIFY(bar->leadingButton()->isVisible());
    bar->leadingButton()->click();
    QVERIFY(bar->isPanelOpen());
    QVERIFY(bar->attachmentPanel()->isVisible());
    auto* server = bar->attachmentPanel()->findChild<QPushButton*>(QStringLiteral("pickFromServerButton"));
    QVERIFY(server && server->isVisible());
    server->click();
    SheetScaffold* sheet = openSheet(QStringLiteral("serverFileSheet"));
    QVERIFY(sheet);
    QCOMPARE(sheet->title(), QStringLiteral("Pick from Server"));
    auto* picker = sheet->findChild<ServerFilePickerSheet*>();
    QVERIFY(picker);
    QTRY_VERIFY(!picker->isLoading());
    const int all = picker->list()->count();
    // With at least two files listed, a search that leaves exactly one has really filtered
    // something out.
    QVERIFY(all >= 2);
    // Searching filters the answer without asking again.
    const int asked = f.server().requestCount(QStringLiteral("/file/get_user_files"));
    // Typed in capitals, while the later search uses small letters. Both must find the same single
    // file, so case does not matter.
    QTest::keyClicks(picker->searchField(), QStringLiteral("NOTES"));
    QCOMPARE(picker->list()->count(), 1);
    QCOMPARE(f.server().requestCount(QStringLiteral("/file/get_user_files")), asked);
    picker->searchField()->setText(QStringLiteral("no such file"));
    QCOMPARE(picker->findChild<QLabel*>(QStringLiteral("serverFileEmpty"))->text(),
             QStringLiteral("No matching files"));
    picker->searchField()->setText(QStringLiteral("notes"));
    QCOMPARE(picker->list()->count(), 1);
    // The test fetches the list itself to learn the expected hash. It does so after the request
    // count has been compared, because this call adds to that count.
    const QList<OvJson> files = QCoro::waitFor(
        OvApiClient::instance().admin().getUserFiles(f.uid(), AuthState::instance().password().value_or(QString())));
    const QList<OvJson> notes = ServerFilePickerSheet::filter(files, QStringLiteral("notes"));
    QCOMPARE(notes.size(), 1);
    // Emits the list's signal directly instead of aiming a mouse click. The search for notes is
    // still active, so row 0 is the file whose hash was just looked up.
    picker->list()->itemClicked(picker->list()->item(0));

    QTRY_COMPARE_WITH_TIMEOUT(filePackets(f).size(), 1, 10000);
    const QString hash = jsonString(notes.first(), "hash").value_or(QString());
    QCOMPARE(packetHash(filePackets(f).first()), hash);
    // The file is already on the server, so its hash is enough and nothing may be uploaded.
    QCOMPARE(f.server().requestCount(QStringLiteral("/file/upload_file")), 0);
    const ChatMessage& row = lastMessageRow(*screen);
    QCOMPARE(row.media->fileHash, std::optional<QString>(hash));
    QCOMPARE(row.media->fileName, jsonString(notes.first(), "file_name"));
}

void TestFeaturesFileSend::serverFileAddress_data()
{
    QTest::addColumn<QString>("downloadUrl");
    QTest::addColumn<QString>("expected");
    const QString base = QStringLiteral("https://chat.example:8443");
    const QString byHash = base + QStringLiteral("/file/get_file/abc");
    QTest::newRow("none") << QString() << byHash;
    QTest::newRow("relative") << QStringLiteral("/file/get_file/abc") << byHash;
    QTest::newRow("same origin") << base + QStringLiteral("/dl/abc?x=1") << base + QStringLiteral("/dl/abc?x=1");
    // Host names ignore case, so this is the same origin. The result carries the host in small
    // letters.
    QTest::newRow("same origin, host case")
        << QStringLiteral("https://CHAT.example:8443/dl/abc") << QStringLiteral("https://chat.example:8443/dl/abc");
    QTest::newRow("other host") << QStringLiteral("https://evil.example/abc") << byHash;
    // Without a port, https means 443, which is not the server's 8443.
    QTest::newRow("other port") << QStringLiteral("https://chat.example/abc") << byHash;
    QTest::newRow("other scheme") << QStringLiteral("http://chat.example:8443/abc") << byHash;
    // Scheme, host and port match, yet a user name in the address is enough to fall back to the
    // hash.
    QTest::newRow("user info") << QStringLiteral("https://x@chat.example:8443/abc") << byHash;
    // Shows that testing for a leading "http" would not do: the text has to parse as a full
    // address of the same origin.
    QTest::newRow("starts with http but is no URL") << QStringLiteral("httpfoo") << byHash;
    QTest::newRow("file scheme") << QStringLiteral("file:///etc/passwd") << byHash;
}

void TestFeaturesFileSend::serverFileAddress()
{
    QFETCH(QString, downloadUrl);
    QFETCH(QString, expected);
    QCOMPARE(ConversationAttachments::serverFileAddress(downloadUrl, QStringLiteral("https://chat.example:8443"),
                                                        QStringLiteral("abc")),
             expected);
}

void TestFeaturesFileSend::localFileTypes_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QString>("name");
    QTest::addColumn<MessageType>("type");
    const QByteArray png = ovtest::pngBytes(4, 4, Qt::red);
    // The content is asked before the name: a PNG signature makes this an image in spite of the
    // ending .dat.
    QTest::newRow("png named scan.dat") << png << QStringLiteral("scan.dat") << MessageType::image;
    // The reverse case: the bytes say nothing useful, so the ending decides.
    QTest::newRow("photo.png without signature")
        << QByteArray("text") << QStringLiteral("photo.png") << MessageType::image;
    QTest::newRow("movie.mkv") << QByteArray("not an image") << QStringLiteral("movie.mkv") << MessageType::video;
    // Endings are compared without regard to case, so .MOV counts as .mov.
    QTest::newRow("clip.MOV") << QByteArray("x") << QStringLiteral("clip.MOV") << MessageType::video;
    QTest::newRow("song.flac") << QByteArray("x") << QStringLiteral("song.flac") << MessageType::audio;
    QTest::newRow("notes.PDF") << QByteArray("%PDF") << QStringLiteral("notes.PDF") << MessageType::file;
    QTest::newRow("archive.zip") << QByteArray("PK") << QStringLiteral("archive.zip") << MessageType::file;
    // With neither a known signature nor an ending, the plain file type is left.
    QTest::newRow("README") << QByteArray("x") << QStringLiteral("README") << MessageType::file;
}

void TestFeaturesFileSend::localFileTypes()
{
    QFETCH(QByteArray, head);
    QFETCH(QString, name);
    QFETCH(MessageType, type);
    QCOMPARE(messageTypeOfLocalFile(head, name), type);
}

void TestFeaturesFileSend::serverFileTypes_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<MessageType>("type");
    // The mime type decides first, whatever its case.
    QTest::newRow("IMAGE/PNG") << QStringLiteral(R"({"hash":"h","mime_type":"IMAGE/PNG"})") << MessageType::image;
    // application/octet-stream names no kind of media, so the ending .m4a decides and gives audio.
    QTest::newRow("octet-stream voice.m4a")
        << QStringLiteral(R"({"hash":"h","mime_type":"application/octet-stream","file_name":"voice.m4a"})")
        << MessageType::audio;
    QTest::newRow("video/mp4") << QStringLiteral(R"({"mime_type":"video/mp4"})") << MessageType::video;
    QTest::newRow("report.pdf") << QStringLiteral(R"({"mime_type":"text/x","file_name":"report.pdf"})")
                                << MessageType::file;
    // Both keys may be absent from the server's answer. That is not an error and gives a plain
    // file.
    QTest::newRow("neither key") << QStringLiteral(R"({"hash":"h"})") << MessageType::file;
}

void TestFeaturesFileSend::serverFileTypes()
{
    QFETCH(QString, json);
    QFETCH(MessageType, type);
    // The parse result is dereferenced without a check, so every row has to hold valid JSON.
    QCOMPARE(messageTypeFromServerFile(*parseJson(json)), type);
}

void TestFeaturesFileSend::pickFileTypesByContent()
{
    Fixture f;
    QVERIFY(f.startOnline());
    auto screen = openBobWide(f);
    QVERIFY(screen);
    QTemporaryDir dir;
    const QByteArray png = ovtest::pngBytes(40, 40, Qt::blue);
    const QString path = writeFile(dir, QStringLiteral("scan.dat"), png);
    // The prepared dialogs answer at once with this path and note the extensions they were asked
    // for, which is checked below.
    auto dialogs = PreparedFileDialogs::install(path);
    // The attachment button opens the sheet; "Upload File" picks any file.
    screen->inputBar()->attachmentButton()->click();
    SheetScaffold* sheet = openSheet(QStringLiteral("attachmentSheet"));
    QVERIFY(sheet);
    QStringList entries;
    for (QPushButton* button : sheet->findChildren<QPushButton*>()) {
        // The sheet can hold other buttons as well; only those whose object name starts with
        // attach_ are its entries.
        if (button->objectName().startsWith(QStringLiteral("attach_"))) entries << button->text();
    }
    QCOMPARE(entries, (QStringList{QStringLiteral("Pick Image"), QStringLiteral("Pick Video"),
                                   QStringLiteral("Pick Audio"), QStringLiteral("Upload File")}));
    sheet->findChild<QPushButton*>(QStringLiteral("attach_file"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(filePackets(f).size(), 1, 10000);
    // One entry that is itself an empty list: a single dialog was opened, with no filter on
    // extensions.
    QCOMPARE(dialogs->openExtensions, QList<QStringList>{QStringList()}); // any file
    QCOMPARE(lastMessageRow(*screen).type, MessageType::image);
    QCOMPARE(packetHash(filePackets(f).first()), sha256(png)); // small: sent unchanged

    // An empty file says so and sends nothing.
    PreparedFileDialogs::install(writeFile(dir, QStringLiteral("empty.txt"), {}));
    // Calls the handler directly, since the way through the sheet has already been tested above.
    QCoro::waitFor(screen->inputBar()->handleAttachment(QStringLiteral("file")));
    QCOMPARE(OrvaneSnackbarService::instance().message().value_or(QString()),
             QStringLiteral("The file is empty and was not sent"));
    // Gives a wrongly sent packet time to arrive. The count then still has to be 1, the picture
    // sent earlier in this test.
    QTest::qWait(200);
    QCOMPARE(filePackets(f).size(), 1);
}

void TestFeaturesFileSend::cancelledPickerSendsNothing()
{
    Fixture f;
    QVERIFY(f.startOnline());
    auto screen = openBobWide(f);
    QVERIFY(screen);
    // Installed without a path, the dialogs answer as if the user had cancelled.
    auto dialogs = PreparedFileDialogs::install();
    const int rows = screen->messageList()->listModel()->rowCount();
    QCoro::waitFor(screen->inputBar()->handleAttachment(QStringLiteral("image")));
    // value(0) gives an empty list if no dialog was opened, so the check then fails instead of
    // reading past the end.
    QVERIFY(dialogs->openExtensions.value(0).contains(QStringLiteral("png")));
    QCOMPARE(screen->messageList()->listModel()->rowCount(), rows);
    QCOMPARE(TaskManager::instance().tasks().size(), 0);
}

void TestFeaturesFileSend::barClosedWhilePickingSendsNothing()
{
    QTemporaryDir dir;
    // The test holds its own share of the dialogs because it still needs them after the bar is
    // gone.
    auto dialogs = std::make_shared<HeldFileDialogs>(writeFile(dir, QStringLiteral("note.txt"), "hello"));
    FileDialogs::install(dialogs);
    int sent = 0;
    auto* bar = new ChatInputBar;
    bar->setOnSendMedia([&sent](PickedFile, MessageType) { ++sent; });
    // Runs until the dialog waits for its answer and then returns, so the picker is already open
    // on the next check. The task stays suspended while the bar is deleted below.
    QCoro::Task<> picking = bar->handleAttachment(QStringLiteral("file"));
    Q_UNUSED(picking)
    QVERIFY(dialogs->isOpen());
    // The conversation closes while the picker is up; the file chosen then goes nowhere.
    delete bar;
    dialogs->answer();
    QTRY_VERIFY(dialogs->answered());
    // answered() turns true before the rest of the handler has necessarily run. The short wait
    // lets it finish, so a call to the send callback would be counted.
    QTest::qWait(50);
    QCOMPARE(sent, 0);
}

void TestFeaturesFileSend::panelTabsFollowStickerFeature()
{
    ChatInputBar bar;
    bar.setOnSendMedia([](PickedFile, MessageType) {});
    bar.resize(700, 400);
    bar.show();
    OvFeatureFlags flags;
    flags.sticker = false;
    FeatureFlags::instance().apply(flags);
    bar.setPanelOpen(true);
    AttachmentPanel* panel = bar.attachmentPanel();
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->tabTitles(), (QStringList{QStringLiteral("Files"), QStringLiteral("Special")}));
    // Without stickers, index 1 is "Special". Turning the feature on puts "Emoji" in front of it,
    // so the same tab moves to index 2; keeping the old index would have switched the user to
    // "Emoji".
    panel->tabBar()->setCurrentIndex(1);
    flags.sticker = true;
    FeatureFlags::instance().apply(flags);
    QCOMPARE(panel->tabTitles(),
             (QStringList{QStringLiteral("Files"), QStringLiteral("Emoji"), QStringLiteral("Special")}));
    QCOMPARE(panel->tabBar()->currentIndex(), 2); // still on "Special"
    // Closing drops the selection: it opens on "Files" again.
    bar.leadingButton()->click();
    QVERIFY(!panel->isVisible());
    bar.leadingButton()->click();
    QCOMPARE(panel->tabBar()->currentIndex(), 0);
    QVERIFY(panel->findChild<QWidget*>(QStringLiteral("filesTab"))->isVisible());
}

void TestFeaturesFileSend::recordVoiceLeavesPanelForVoiceBar()
{
    // Without this factory the bar would depend on the audio devices of the machine. Cleanup takes
    // it out again.
    setVoiceRecorderFactory([] { return std::make_unique<SilentSource>(); });
    ChatInputBar bar;
    bar.setOnSendMedia([](PickedFile, MessageType) {});
    bar.setOnSendVoice([](QString, qint64) -> QCoro::Task<> { co_return; });
    bar.resize(700, 400);
    bar.show();
    bar.setPanelOpen(true);
    AttachmentPanel* panel = bar.attachmentPanel();
    // "Special" is the last tab with or without the sticker tab, so counting from the end finds it
    // whatever the feature flags say.
    panel->tabBar()->setCurrentIndex(panel->tabBar()->count() - 1);
    auto* record = panel->findChild<QPushButton*>(QStringLiteral("recordVoiceButton"));
    QVERIFY(record && record->isVisible());
    QCOMPARE(record->text(), QStringLiteral("Record voice"));
    record->click();
    QVERIFY(!bar.isPanelOpen());
    QVERIFY(!panel->isVisible());
    QVERIFY(bar.isVoiceMode());
    QVERIFY(bar.voiceRecordBar());
}

void TestFeaturesFileSend::stripRedrawsAtMostOncePerSecond()
{
    UploadProgressStrip strip;
    // The strip and the task need the same room id, otherwise the strip would have nothing to
    // show.
    strip.setRoomId(QStringLiteral("U5"));
    strip.show();
    TaskManager& tasks = TaskManager::instance();
    FileTask task;
    task.id = QStringLiteral("upload-1");
    task.type = FileTaskType::upload;
    task.status = FileTaskStatus::preparing;
    task.fileName = QStringLiteral("big.iso");
    task.totalBytes = 1000;
    task.roomId = QStringLiteral("U5");
    const QString id = tasks.addTask(task);
    QCOMPARE(strip.lines(), QStringList{QStringLiteral("big.iso 0%")});
    const int start = strip.redrawCount();
    // 50 updates in a tight loop, from 10 to 500 of 1000 bytes. They take far less than a second,
    // so at most one of them may lead to a redraw.
    for (int sent = 10; sent <= 500; sent += 10)
        tasks.updateTask(id, FileTaskStatus::transferring, {.bytesTransferred = sent});
    QCoreApplication::processEvents();
    QVERIFY(strip.redrawCount() - start <= 1);
    // 500 of 1000 bytes is 50 percent. An update held back by the limit must not be lost: the
    // strip has to catch up with the latest value by itself, with no further task change to prompt
    // it.
    QTRY_COMPARE_WITH_TIMEOUT(strip.lines(), QStringList{QStringLiteral("big.iso 50%")}, 2000);
    QVERIFY(strip.redrawCount() - start <= 2);
    // Another room's upload is not shown; the end shows at once.
    tasks.updateTask(id, FileTaskStatus::completed, {.bytesTransferred = 1000});
    QVERIFY(strip.lines().isEmpty());
    QVERIFY(!strip.isVisible());
}

// The class with Q_OBJECT is declared in this source file and not in a header, so its generated
// moc code has to be included here at the end; without it the program would not link.
ORVANE_TEST_MAIN(TestFeaturesFileSend)
#include "tst_features_file_send.moc"
