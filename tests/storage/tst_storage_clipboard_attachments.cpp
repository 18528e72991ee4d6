// Files from the clipboard: copied files by path, file data by format, the
// filter for files made up from copied text, and the size limit.
#include "api/ov_api_client.h"
#include "storage/clipboard_attachment_service.h"
#include "support/api_test_environment.h"
#include "support/test_registry.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

// Puts crafted MIME data on the application clipboard, lets the attachment service read it back,
// and compares the returned names, sizes and bytes. Each test replaces the clipboard content
// before reading, so none depends on what an earlier one left there. Files on disk share one
// temporary directory and are kept apart by name. The size limit test also starts a local test
// server, because the limit comes from the server's info.
const QByteArray kPng("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x01", 20);

// Blocks until the coroutine finishes while still running the event loop, so tests can compare
// plain values.
QList<ClipboardFileData> readClipboard()
{
    return QCoro::waitFor(ClipboardAttachmentService::instance().checkAndReadFiles());
}

// The file is closed, and its bytes flushed, when the local QFile is destroyed on return. A reused
// name is overwritten.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// The clipboard takes ownership of data, so callers allocate it with new and never delete it.
void setClipboard(QMimeData* data)
{
    QGuiApplication::clipboard()->setMimeData(data);
}

} // namespace

class TestClipboardAttachments : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void copiedFilesComeByPath();
    void screenshotComesAsData();
    void textSynthesizedFiles_data();
    void textSynthesizedFiles();
    void emptyClipboard();
    void missingFileFallsBackToData();
    void filesAboveTheServerLimitAreRefusedUnread();

private:
    QTemporaryDir m_dir;
};

void TestClipboardAttachments::copiedFilesComeByPath()
{
    // The name says .dat but the bytes start with a PNG signature, and the expected name is
    // photo.png: content decides the extension here. The size is 20 + 100 = 120.
    const QString png = writeFile(m_dir, QStringLiteral("photo.dat"), kPng + QByteArray(100, 'x'));
    const QString text = writeFile(m_dir, QStringLiteral("notes.txt"), QByteArray("some notes"));
    auto* data = new QMimeData();
    data->setUrls({QUrl::fromLocalFile(png), QUrl::fromLocalFile(text)});
    setClipboard(data);
    const auto files = readClipboard();
    QCOMPARE(files.size(), 2);
    QCOMPARE(files[0].name, QStringLiteral("photo.png"));
    QCOMPARE(files[0].size, qint64(120));
    QCOMPARE(files[0].bytes, kPng + QByteArray(100, 'x'));
    QCOMPARE(files[1].name, QStringLiteral("notes.txt"));
}

void TestClipboardAttachments::screenshotComesAsData()
{
    auto* data = new QMimeData();
    data->setData(QStringLiteral("image/png"), kPng);
    setClipboard(data);
    const auto files = readClipboard();
    QCOMPARE(files.size(), 1);
    QCOMPARE(files[0].name, QStringLiteral("clipboard_file.png"));
    QCOMPARE(files[0].size, qint64(kPng.size()));
}

void TestClipboardAttachments::textSynthesizedFiles_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("named");
    QTest::addColumn<int>("kept");
    QTest::newRow("nameless unknown file beside text is dropped") << "hello" << false << 0;
    // Whitespace alone does not count as copied text, so the unknown data is kept.
    QTest::newRow("kept when the text is blank") << "  \n" << false << 1;
    QTest::newRow("a named unknown file stays") << "hello" << true << 1;
}

void TestClipboardAttachments::textSynthesizedFiles()
{
    QFETCH(QString, text);
    QFETCH(bool, named);
    QFETCH(int, kept);
    auto* data = new QMimeData();
    data->setText(text);
    // Both branches carry the same bytes; only the file name differs, so it alone explains a
    // different count.
    if (named)
        data->setUrls({QUrl::fromLocalFile(writeFile(m_dir, QStringLiteral("readme"), "plain words"))});
    else
        data->setData(QStringLiteral("application/octet-stream"), QByteArray("plain words"));
    setClipboard(data);
    QCOMPARE(readClipboard().size(), kept);
}

void TestClipboardAttachments::emptyClipboard()
{
    QGuiApplication::clipboard()->clear();
    QVERIFY(readClipboard().isEmpty());
}

void TestClipboardAttachments::missingFileFallsBackToData()
{
    auto* data = new QMimeData();
    // This file is never created, so the path cannot be read. The expected name clipboard_file.png
    // shows the result came from the image data instead.
    data->setUrls({QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("deleted.png")))});
    data->setData(QStringLiteral("image/png"), kPng);
    setClipboard(data);
    const auto files = readClipboard();
    QCOMPARE(files.size(), 1);
    QCOMPARE(files[0].name, QStringLiteral("clipboard_file.png"));
}

void TestClipboardAttachments::filesAboveTheServerLimitAreRefusedUnread()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    // Must be set before fetchServerInfo(), which brings the limit to the client.
    env.server().info()["max_file_size"] = 1000;
    env.selectServer(env.httpEntry());
    QVERIFY(ApiTestEnvironment::wait(OvApiClient::instance().server().fetchServerInfo()));
    QCOMPARE(ClipboardAttachmentService::maxFileSize(), qint64(1000));

    // 20 + 2000 = 2020 bytes, above the limit of 1000; the other file has 20.
    const QString big = writeFile(m_dir, QStringLiteral("big.png"), kPng + QByteArray(2000, 'x'));
    const QString small = writeFile(m_dir, QStringLiteral("small.png"), kPng);
    auto* data = new QMimeData();
    data->setUrls({QUrl::fromLocalFile(big), QUrl::fromLocalFile(small)});
    setClipboard(data);
    // The spy records only signals sent after it is created, so it has to precede the read. Its
    // arguments are name, actual size and limit.
    QSignalSpy refused(&ClipboardAttachmentService::instance(), &ClipboardAttachmentService::fileRefused);
    const auto files = readClipboard();
    QCOMPARE(files.size(), 1);
    QCOMPARE(files[0].name, QStringLiteral("small.png"));
    QCOMPARE(refused.count(), 1);
    QCOMPARE(refused[0][0].toString(), QStringLiteral("big.png"));
    QCOMPARE(refused[0][1].toLongLong(), qint64(2020));
    QCOMPARE(refused[0][2].toLongLong(), qint64(1000));
}

ORVANE_TEST_MAIN(TestClipboardAttachments)
#include "tst_storage_clipboard_attachments.moc"
