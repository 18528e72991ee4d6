// Files over the composed program with two accounts: alice in the real window,
// bob as a second account on the server's socket. A pasted picture and a
// dropped 12 MB file go up with their progress shown, are sent with the hashes
// the server returned, and bob gets them and can download the same bytes; a
// file over the server's limit gives the limit text and sends nothing; a
// failed upload is sent again from the failed-messages bar. The attachments
// panel and the server file sheet are reached from the input bar. With
// ORVANE_SHOT_DIR set the frames (English and Chinese) are saved there.
#include "route_families.h"
#include "support/conversation_test_fixture.h"
#include "support/scenario_app.h"
#include "support/test_registry.h"
#include "support/ws_peer.h"

#include "base/app_localizations.h"
#include "chat/chat_data_service.h"
#include "features/app_composition.h"
#include "features/conversation/attachment_panel.h"
#include "features/conversation/chat_detail_controller.h"
#include "features/conversation/chat_detail_screen.h"
#include "features/conversation/chat_input_bar.h"
#include "features/conversation/failed_messages_bar.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"
#include "features/conversation/upload_progress_strip.h"
#include "features/files/server_file_picker_sheet.h"
#include "models/settings_service.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "storage/task_manager.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/sheet_scaffold.h"

#include <QBuffer>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QLoggingCategory>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

// The seed is fixed, so every run gets the same picture. Noise hardly compresses, which keeps the
// PNG close to three bytes a pixel: 220 × 220 gives about 145,200 bytes, and the paste test checks
// that size.
QByteArray randomPng(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(11);
    for (int y = 0; y < height; ++y) {
        // Format_RGB32 holds each pixel in 32 bits, the layout of QRgb, so a scan line can be
        // written as an array of them. Another format would need another element type.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb(int(random.bounded(256)), int(random.bounded(256)), int(random.bounded(256)));
    }
    QByteArray bytes;
    // The buffer writes into bytes and has to be open before the image is saved. Being declared
    // after bytes, it is also destroyed first.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Gives 64 lower-case hex digits, the form in which the tests compare a file with the hash in
// alice's packets.
QString sha256Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Runs the event loop for up to 20 seconds until the reply is finished. It reports neither a
// timeout nor an HTTP error; the callers hash the returned bytes, so a short or wrong body shows
// up in their comparison.
QByteArray download(const QString& url)
{
    QNetworkAccessManager manager;
    // Declared after the manager, so the reply is deleted first and the manager, its parent, does
    // not delete it a second time.
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(url))));
    (void)QTest::qWaitFor([&] { return reply->isFinished(); }, 20000);
    return reply->readAll();
}

// Grabs the whole top-level window even when a child widget is passed, and does nothing when the
// directory is not set.
void saveFrame(QWidget& widget, const QString& name)
{
    const QString dir = qEnvironmentVariable("ORVANE_SHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    widget.window()->grab().toImage().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

} // namespace

// Qt Test runs the slots in the order they are declared, and they share one server, one
// conversation and, until the Chinese frames, one window. The order matters: the pasted picture
// must be the first file alice sends, because the next slot takes the first recorded hash for it.
// The later slots compare against counts taken at their own start, since files from earlier slots
// stay in the record.
class TestFileRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void pastedPictureReachesBob();
    void picturesStayPicturesBothWaysAndAfterReopening();
    void droppedLargeFileReachesBob();
    void fileOverTheLimitSendsNothing();
    void failedUploadIsSentAgain();
    void panelAndServerFiles();
    void chineseFrames();

private:
    void openApp(const QString& room);
    // Looked up on each call, because going to another page or rebuilding the window replaces the
    // screen. Null while no conversation is open, so waits test it before using it.
    ChatDetailScreen* chat() const { return m_app->findChild<ChatDetailScreen*>(); }
    // Drops the files onto the conversation as the window system would.
    void drop(const QStringList& paths);
    // Drops a 12 MB file whose chunks the server answers slowly, and saves a
    // frame while its upload is in progress; the file's bytes.
    QByteArray dropSlowLargeFile(const QString& name, const QString& frame);
    // Bob's pushed message carrying the hash.
    std::optional<OvJson> bobGets(const QString& hash, int timeoutMs = 20000);
    QList<QString> aliceFileHashes() const;
    SheetScaffold* openSheet(const QString& name) const;

    // Lives through all slots, while m_app is replaced by a second window for the Chinese frames.
    std::unique_ptr<convtest::Fixture> m_f;
    std::unique_ptr<OrvaneApp> m_app;
    wspeer::Peer m_bob;
    // The files to drop lie here until the object is destroyed, so a path is still good when a
    // failed upload is retried.
    QTemporaryDir m_dir;
};

// The server has to be up before bob connects and before his message is seeded, and the seeding
// comes before the window opens, so that the first page already holds a row.
void TestFileRoad::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    // Bob listens before alice sends anything, so no push goes out ahead of his connection.
    QVERIFY(m_bob.connect(m_f->server(), m_f->bob));
    scenario::quietFirstRunPrompts();
    // Seconds with a fraction, as in 1700000000.5 for 1700000000500 ms. Taking off 60 puts bob's
    // request before everything the slots send.
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    m_f->addFromBob(QStringLiteral("Send me the photo and the archive, please."), now - 60);
    composeApplication();
    openApp(m_f->bobRoom());
}

// The window goes before the fixture, because it is still connected to the fixture's server.
void TestFileRoad::cleanupTestCase()
{
    QApplication::clipboard()->clear();
    m_app.reset();
    m_f.reset();
}

// Returns with the room's newest page loaded, which the slots rely on when they count rows or read
// the last one. The screen exists before its messages are there, hence two separate waits.
void TestFileRoad::openApp(const QString& room)
{
    // A set size keeps the saved frames comparable between runs.
    m_app = scenario::openConnectedApp(QSize(1100, 760));
    QVERIFY(m_app);
    m_app->router()->go(QStringLiteral("/chat/") + room);
    QTRY_VERIFY_WITH_TIMEOUT(chat(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(chat()->controller()->newestPageLoaded() && chat()->isVisible(), 10000);
    QTest::qWait(400); // the page transition
}

// Plays a drag by hand: an enter event, then the drop, both carrying the same local file URLs.
// sendEvent returns only after delivery, so the mime data can live on the stack.
void TestFileRoad::drop(const QStringList& paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    QWidget* target = chat()->messageList()->viewport();
    const QPoint at = target->rect().center();
    // Delivered where the pointer is (the message list); the conversation takes it.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Qt carries the enter event from the viewport up through its parents until one accepts it,
    // and remembers that widget as the drag's target. The drop goes to that target, so it cannot
    // be sent without the enter event before it.
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    QVERIFY(dropped.isAccepted());
}

// Waits on bob's socket for a MESSAGE.NEW packet whose message has this file_hash, and returns
// that message. Packets of another type, without a message or with another hash are passed over,
// so unrelated traffic does not end the wait. Gives nullopt when the time runs out.
std::optional<OvJson> TestFileRoad::bobGets(const QString& hash, int timeoutMs)
{
    const std::optional<OvJson> packet = m_bob.waitFor(
        [&](const OvJson& p) {
            if (jsonString(p, "type") != QLatin1String("MESSAGE.NEW")) return false;
            const auto message = p.find("message");
            return message != p.end() && jsonString(*message, "file_hash") == hash;
        },
        timeoutMs);
    if (!packet) return std::nullopt;
    return packet->at("message");
}

QList<QString> TestFileRoad::aliceFileHashes() const
{
    QList<QString> hashes;
    for (const auto& received : m_f->ws().received()) {
        if (jsonString(received.packet, "type") == QStringLiteral("message.file"))
            hashes << fromStd(received.packet["content"]["file_hashes"][0].get<std::string>());
    }
    return hashes;
}

// Polls for up to five seconds and gives null if no such sheet appears. Name alone is not enough:
// a sheet that is closed or still hidden may be in the widget tree, so it must be open and visible
// too.
SheetScaffold* TestFileRoad::openSheet(const QString& name) const
{
    SheetScaffold* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (SheetScaffold* sheet : m_app->window()->findChildren<SheetScaffold*>()) {
                if (sheet->objectName() == name && sheet->isOpen() && sheet->isVisible()) found = sheet;
            }
            return found != nullptr;
        },
        5000);
    return found;
}

QByteArray TestFileRoad::dropSlowLargeFile(const QString& name, const QString& frame)
{
    // 12 × 1024 × 1024 is 12,582,912 bytes, zero except for the first byte of each kilobyte. Those
    // bytes count 0 to 250 and start again at offset 257,024 (251 × 1024), so pieces put together
    // in the wrong order would change the hash.
    QByteArray content(12 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < content.size(); i += 1024)
        content[i] = char((i / 1024) % 251);
    // The name at the end gives the English and the Chinese archive different hashes, so a push of
    // the first cannot be taken for the second.
    content.append(name.toUtf8());
    const QString path = m_dir.filePath(name);
    QFile file(path);
    // Empty bytes tell the caller that the file could not be written; the callers check for that
    // before waiting for a send.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) return {};
    file.close();
    ovtest::TestServer::Fault slow;
    // Three chunk requests are held for 1.2 seconds each and then answered normally, so the upload
    // can be caught half way and still completes. It must be set before the drop starts the
    // upload.
    slow.delayMs = 1200;
    slow.times = 3;
    m_f->server().injectFault(QStringLiteral("/file/chunked_upload"), slow);

    UploadProgressStrip* strip = chat()->inputBar()->uploadStrip();
    // The wait below looks for " 0%" with its leading space: a line ending in " 10%" or " 100%"
    // then counts as progress, where a plain "0%" would match them too.
    drop({path});
    // The frame once the strip shows real progress (the next chunk is 1.2 s away).
    (void)QTest::qWaitFor(
        [&] { return !strip->lines().isEmpty() && !strip->lines().first().endsWith(QStringLiteral(" 0%")); }, 15000);
    QTest::qWait(100);
    saveFrame(*m_app, frame);
    return content;
}

// Follows one picture the whole way: clipboard, Ctrl+V in the input field, upload, alice's
// message.file packet, bob's push, and his download by hash.
void TestFileRoad::pastedPictureReachesBob()
{
    const QByteArray png = randomPng(220, 220);
    // 145,200 bytes of pixels plus one filter byte per row and the PNG's own framing fall inside
    // this range. It makes sure the picture really is large, so that the later check for a smaller
    // stored file means something.
    QVERIFY2(png.size() > 140'000 && png.size() < 160'000, qPrintable(QString::number(png.size())));
    // On the heap because the clipboard takes ownership of it.
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/png"), png);
    QApplication::clipboard()->setMimeData(data);
    MentionTextField* field = chat()->inputBar()->field();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);

    // Expects exactly one file in the record, which holds only while no earlier slot has sent one.
    QTRY_COMPARE_WITH_TIMEOUT(aliceFileHashes().size(), 1, 15000);
    const QString hash = aliceFileHashes().first();
    const std::optional<OvJson> pushed = bobGets(hash);
    QVERIFY2(pushed, "bob did not get the picture");
    // The push describes the file as the file-info address does.
    const auto file = pushed->find("file");
    QVERIFY2(file != pushed->end() && file->is_object(), "the push carries no file details");
    QVERIFY(jsonString(*file, "mime_type").value_or(QString()).startsWith(QStringLiteral("image/")));
    QVERIFY(!jsonString(*file, "file_name").value_or(QString()).isEmpty());
    QVERIFY(file->value("size", 0) > 0);
    // Bob downloads what the hash names: the compressed picture.
    const QByteArray stored = download(m_f->server().httpBaseUrl() + QStringLiteral("/file/get_file/") + hash);
    // The hash names the bytes as stored, after compression, so it is compared with the download
    // and not with the pasted PNG.
    QCOMPARE(sha256Hex(stored), hash);
    // A JPEG begins with FF D8 and a PNG with 89 50, so this shows that the picture was converted
    // before the upload.
    QVERIFY(stored.startsWith("\xFF\xD8"));
    QVERIFY(stored.size() < png.size());
    const MessageListModel* model = chat()->messageList()->listModel();
    // The row is there before the server's confirmation, so the status is waited for. The newest
    // message is the last row.
    QTRY_COMPARE(model->messageAt(model->rowCount() - 1).status, MessageStatus::sent);
    QCOMPARE(model->messageAt(model->rowCount() - 1).type, MessageType::image);
    QTest::qWait(300);
    saveFrame(*m_app, QStringLiteral("files-picture-sent-en"));
}

void TestFileRoad::picturesStayPicturesBothWaysAndAfterReopening()
{
    const QByteArray png = randomPng(64, 48);
    // The file is put straight into the server's store as bob's, so he only has to send a message
    // with its hash. Alice must learn the name and size from what the server tells her.
    const QString bobsHash = ovtest::storeUploadedFile(m_f->server(), png, QStringLiteral("sunset.png"), m_f->bob);
    // Bob addresses the conversation by "U" and the other side's user id, here alice's.
    m_bob.sendFile(QStringLiteral("U") + QString::number(m_f->uid()), bobsHash, QStringLiteral("c1700000000000777"));
    const QString ownHash = aliceFileHashes().first(); // the picture alice pasted
    // Takes the current screen's model on each call, since the reopening below replaces the
    // screen, and returns a copy that stays valid when the model changes. Empty while no row has
    // the hash.
    const auto rowOf = [this](const QString& hash) -> std::optional<ChatMessage> {
        const MessageListModel* model = chat()->messageList()->listModel();
        for (int row = 0; row < model->rowCount(); ++row) {
            const ChatMessage& message = model->messageAt(row);
            if (message.media && message.media->fileHash == hash) return message;
        }
        return std::nullopt;
    };
    // Gives an empty text both for a room that is not listed and for one without a last message,
    // so it can be polled.
    const auto preview = [this] {
        for (const ChatRoom& room : ChatDataService::instance().list().rooms()) {
            if (room.id == m_f->bobRoom()) return room.lastMessage.value_or(QString());
        }
        return QString();
    };
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(bobsHash), 10000);
    QCOMPARE(rowOf(bobsHash)->type, MessageType::image);
    QCOMPARE(rowOf(bobsHash)->media->fileName, QStringLiteral("sunset.png"));
    QCOMPARE(rowOf(bobsHash)->media->fileSize, std::optional<qint64>(png.size()));
    QTRY_COMPARE(preview(), QStringLiteral("[IMAGE]"));

    // The room opened again (through another page) shows both pictures as pictures.
    m_app->router()->go(QStringLiteral("/settings"));
    // The old conversation has to be gone or hidden first; otherwise the wait after the return
    // could be met by the old screen.
    QTRY_VERIFY_WITH_TIMEOUT(!chat() || !chat()->isVisible(), 10000);
    m_app->router()->go(QStringLiteral("/chat/") + m_f->bobRoom());
    QTRY_VERIFY_WITH_TIMEOUT(chat() && chat()->isVisible() && chat()->controller()->newestPageLoaded(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(bobsHash) && rowOf(ownHash), 10000);
    for (const QString& hash : {ownHash, bobsHash}) {
        const ChatMessage shown = *rowOf(hash);
        QCOMPARE(shown.type, MessageType::image);
        // After reopening, the details come from the loaded history and not from the live push. A
        // file name equal to the hash would mean that the real name was lost on the way.
        QVERIFY(shown.media->fileName && *shown.media->fileName != hash);
        QVERIFY(shown.media->fileSize);
    }
    QCOMPARE(preview(), QStringLiteral("[IMAGE]"));
    QTest::qWait(300);
    saveFrame(*m_app, QStringLiteral("files-pictures-both-ways-en"));
}

void TestFileRoad::droppedLargeFileReachesBob()
{
    // The window paints the upload's progress (list, strip, transfer pill) with one painter per device.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("QPainter")));
    // Earlier slots have sent files already, so the new one is recognised by the count going up by
    // one.
    const int before = aliceFileHashes().size();
    const QByteArray content = dropSlowLargeFile(QStringLiteral("holiday-archive.zip"), QStringLiteral("upload-en"));
    QVERIFY(!content.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(aliceFileHashes().size(), before + 1, 30000);
    const QString hash = aliceFileHashes().last();
    // Unlike the picture, an archive is stored byte for byte, so its hash equals that of the local
    // content.
    QCOMPARE(hash, sha256Hex(content));
    QVERIFY2(bobGets(hash), "bob did not get the archive");
    QCOMPARE(sha256Hex(download(m_f->server().httpBaseUrl() + QStringLiteral("/file/get_file/") + hash)), hash);
    const MessageListModel* model = chat()->messageList()->listModel();
    QTRY_COMPARE(model->messageAt(model->rowCount() - 1).status, MessageStatus::sent);
    QCOMPARE(model->messageAt(model->rowCount() - 1).text, QStringLiteral("[FILE] holiday-archive.zip"));
    QTRY_VERIFY(!chat()->inputBar()->uploadStrip()->isVisible());
}

void TestFileRoad::fileOverTheLimitSendsNothing()
{
    // One byte over the server's 100 MB limit; the sparse file is never read.
    const QString path = m_dir.filePath(QStringLiteral("too-big.iso"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 100 × 1024 × 1024 is 104,857,600, so this is the smallest size that is refused. Resizing
    // extends the file without writing the data.
    QVERIFY(file.resize(104'857'601));
    file.close();
    const int rows = chat()->messageList()->listModel()->rowCount();
    // Both upload addresses are added up, so an attempt in one piece or in chunks would be
    // noticed.
    const int uploads = m_f->server().requestCount(QStringLiteral("/file/upload_file")) +
                        m_f->server().requestCount(QStringLiteral("/file/chunked_upload"));
    const int sent = aliceFileHashes().size();
    drop({path});
    QTRY_COMPARE(OrvaneSnackbarService::instance().message().value_or(QString()),
                 QStringLiteral("File too large, max 100 MB"));
    // There is no event to wait for when nothing is sent; half a second gives a wrong upload or
    // row time to show before the counts are compared.
    QTest::qWait(500);
    QCOMPARE(chat()->messageList()->listModel()->rowCount(), rows);
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/file/upload_file")) +
                 m_f->server().requestCount(QStringLiteral("/file/chunked_upload")),
             uploads);
    QCOMPARE(aliceFileHashes().size(), sent);
    // Keeps the limit text out of later slots and their frames.
    OrvaneSnackbarService::instance().clear();
}

void TestFileRoad::failedUploadIsSentAgain()
{
    // 23 bytes × 500 are 11,500, small enough to go up in one request to the address whose
    // connection is dropped below.
    const QByteArray content = QByteArray("minutes of the meeting\n").repeated(500);
    const QString path = m_dir.filePath(QStringLiteral("minutes.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    // Both drops are used up by the first upload and its automatic repeat, so the message fails
    // once and the retry by button finds the server answering.
    ovtest::TestServer::Fault fault;
    fault.dropConnection = true;
    fault.times = 2; // Qt sends a POST once more on a dropped connection
    m_f->server().injectFault(QStringLiteral("/file/upload_file"), fault);
    drop({path});
    QTRY_COMPARE_WITH_TIMEOUT(chat()->failedMessages().size(), 1, 30000);
    QCOMPARE(chat()->failedMessages().first().ackError.value_or(QString()), QStringLiteral("send.upload"));
    QTRY_VERIFY(chat()->failedBar()->isVisible());
    const QString hash = sha256Hex(content);
    // A message whose upload failed must not go out, so no packet may carry its hash yet.
    QVERIFY(!aliceFileHashes().contains(hash));

    // "Retry all" in the failed-messages bar uploads it again and sends it.
    auto* retry = chat()->failedBar()->findChild<QAbstractButton*>();
    QVERIFY(retry);
    retry->click();
    QTRY_VERIFY_WITH_TIMEOUT(aliceFileHashes().contains(hash), 15000);
    QVERIFY2(bobGets(hash), "bob did not get the file sent again");
    QTRY_COMPARE(chat()->failedMessages().size(), 0);
}

void TestFileRoad::panelAndServerFiles()
{
    ChatInputBar* bar = chat()->inputBar();
    // The same button opens the panel and, at the end of this slot, closes it.
    bar->leadingButton()->click();
    QVERIFY(bar->attachmentPanel()->isVisible());
    QCOMPARE(bar->attachmentPanel()->tabTitles(),
             (QStringList{QStringLiteral("Files"), QStringLiteral("Emoji"), QStringLiteral("Special")}));
    QTest::qWait(300);
    saveFrame(*m_app, QStringLiteral("attachments-panel-en"));

    bar->attachmentPanel()->findChild<QPushButton*>(QStringLiteral("pickFromServerButton"))->click();
    SheetScaffold* sheet = openSheet(QStringLiteral("serverFileSheet"));
    QVERIFY(sheet);
    auto* picker = sheet->findChild<ServerFilePickerSheet*>();
    // The list is filled after the sheet opens, and the click below needs an entry at index 0.
    QTRY_VERIFY(!picker->isLoading() && picker->list()->count() > 0);
    QTest::qWait(300);
    saveFrame(*m_app, QStringLiteral("server-files-en"));
    const int before = aliceFileHashes().size();
    // Emits the list's own signal, which reaches the sheet's handler without depending on where
    // the row is drawn.
    picker->list()->itemClicked(picker->list()->item(0));
    QTRY_COMPARE_WITH_TIMEOUT(aliceFileHashes().size(), before + 1, 10000);
    QVERIFY2(bobGets(aliceFileHashes().last()), "bob did not get the server file");

    // The panel's "Pick File" opens the attachment sheet; closing it sends nothing.
    bar->attachmentPanel()->findChild<QPushButton*>(QStringLiteral("pickFileButton"))->click();
    SheetScaffold* attach = openSheet(QStringLiteral("attachmentSheet"));
    QVERIFY(attach);
    QTest::qWait(300);
    saveFrame(*m_app, QStringLiteral("attachment-sheet-en"));
    attach->closeButton()->click();
    QTest::qWait(300);
    // Only the server file picked above may have been added.
    QCOMPARE(aliceFileHashes().size(), before + 1);
    bar->leadingButton()->click();
    QVERIFY(!bar->attachmentPanel()->isVisible());
}

void TestFileRoad::chineseFrames()
{
    // The old window must be gone before a new one is made: assigning in openApp alone would build
    // the second while the first still exists.
    m_app.reset();
    // The stored setting and the current texts are both switched before the window is built, so it
    // starts in Chinese.
    SettingsService::instance().setValue(QStringLiteral("language"), QStringLiteral("zh"));
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::Zh));
    openApp(m_f->bobRoom());
    ChatInputBar* bar = chat()->inputBar();
    QCOMPARE(bar->field()->placeholderText(), AppLocalizations::forKind(AppLocalizations::Kind::Zh).convInputHint());

    const int before = aliceFileHashes().size();
    const QByteArray content = dropSlowLargeFile(QStringLiteral("假期相册.zip"), QStringLiteral("upload-zh"));
    QVERIFY(!content.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(aliceFileHashes().size(), before + 1, 30000);
    // Bob's push is looked up by the local hash, which also confirms that the file with the
    // Chinese name arrived unchanged.
    QVERIFY(bobGets(sha256Hex(content)));

    bar->leadingButton()->click();
    QCOMPARE(bar->attachmentPanel()->tabTitles(),
             (QStringList{QStringLiteral("文件"), QStringLiteral("表情"), QStringLiteral("特别消息")}));
    QTest::qWait(300);
    saveFrame(*m_app, QStringLiteral("attachments-panel-zh"));
    bar->attachmentPanel()->findChild<QPushButton*>(QStringLiteral("pickFromServerButton"))->click();
    SheetScaffold* sheet = openSheet(QStringLiteral("serverFileSheet"));
    QVERIFY(sheet);
    QCOMPARE(sheet->title(), QStringLiteral("从服务器选择"));
    QTRY_VERIFY(!sheet->findChild<ServerFilePickerSheet*>()->isLoading());
    QTest::qWait(300);
    saveFrame(*m_app, QStringLiteral("server-files-zh"));
    sheet->closeButton()->click();
    QTest::qWait(200);
    bar->attachmentPanel()->findChild<QPushButton*>(QStringLiteral("pickFileButton"))->click();
    SheetScaffold* attach = openSheet(QStringLiteral("attachmentSheet"));
    QVERIFY(attach);
    QTest::qWait(300);
    saveFrame(*m_app, QStringLiteral("attachment-sheet-zh"));
    attach->closeButton()->click();
    QTest::qWait(200);
    // Puts the setting and the texts back to English, so the Chinese choice does not outlast this
    // slot.
    SettingsService::instance().setValue(QStringLiteral("language"), QStringLiteral("en"));
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
}

ORVANE_TEST_MAIN(TestFileRoad)
#include "tst_features_file_road.moc"
