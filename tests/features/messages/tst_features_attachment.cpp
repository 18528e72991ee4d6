/*
 * Checks how message attachments are previewed, from single rules up to painted pixels. The
 * table-driven tests feed small input structs to the functions for previews, metadata, file names
 * and thumbnails and compare the answers. The later tests start a local server, lay out a
 * MessageBubble, repaint it until the expected colour shows, and then count the requests the
 * server received. Settings, file cache, media store and address override are shared by the whole
 * process, so the tests that depend on them set or clear them first and put back what would
 * disturb later ones.
 */
#include "api/ip_override_service.h"
#include "base/app_localizations.h"
#include "features/messages/bubble/message_bubble.h"
#include "features/messages/media/attachment_rules.h"
#include "features/messages/media/bubble_media_store.h"
#include "features/messages/media/text_attachment_preview.h"
#include "http_message.h"
#include "models/settings_service.h"
#include "storage/file_cache_service.h"
#include "support/api_test_environment.h"
#include "support/test_images.h"
#include "support/test_registry.h"
#include "test_server.h"

#include <QBuffer>
#include <QLabel>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

// Test columns travel through Qt's meta-type system, which has to know these structs. The macro
// must stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(FileAttachment)
Q_DECLARE_METATYPE(AttachmentPreviewInputs)

namespace {

// An empty MIME type becomes nullopt, not an empty string, so such rows test the decision by file
// extension. The fixed hash "h1" lets the metadata tests build a file whose name is just its hash.
FileAttachment file(const QString& name, const QString& mime, std::optional<qint64> size)
{
    FileAttachment a;
    a.fileHash = QStringLiteral("h1");
    a.fileName = name;
    a.mimeType = mime.isEmpty() ? std::nullopt : std::optional(mime);
    a.fileSize = size;
    return a;
}

// The defaults describe the ordinary case: no data saving, content still on the server, a limit of
// 10 MiB. Rows that need another field change it on a copy.
AttachmentPreviewInputs inputs(bool dataSaving = false, bool local = false, qint64 maxMiB = 10)
{
    AttachmentPreviewInputs in;
    in.dataSaving = dataSaving;
    in.hasLocalContent = local;
    in.maxMiB = maxMiB;
    return in;
}

// An image message from the server: a hash, no bytes.
MessageBubbleParams serverImage(const QString& hash, qint64 size = 1000)
{
    MessageBubbleParams params;
    params.message.id = hash;
    params.message.type = MessageType::image;
    MessageMedia media;
    // For a received file the path carries the server's hash, not a place on the disk.
    media.path = hash;
    media.fileHash = hash;
    media.fileName = hash + QStringLiteral(".png");
    media.mimeType = QStringLiteral("image/png");
    // The default of 1000 bytes is far below the automatic limit, so the bubble previews the
    // picture without being asked.
    media.fileSize = size;
    media.width = 64;
    media.height = 48;
    media.blurhash = QStringLiteral("LEHV6nWB2yk8pyo0adR*.7kCMdnj");
    media.hasThumb = true;
    params.message.media = media;
    return params;
}

// The bubble must have been laid out, since its size becomes the image size. Tests call this again
// and again while they wait, so that a picture which has arrived since the last call gets drawn.
QImage paintBubble(const MessageBubble& bubble)
{
    QImage image(bubble.width(), bubble.height(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before the bubble draws on it.
    image.fill(Qt::transparent);
    QPainter p(&image);
    bubble.paint(p);
    return image;
}

} // namespace

class TestAttachment : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Moves Qt's standard folders to test locations, so that settings and cached files do not
        // touch those of the person running the test.
        QStandardPaths::setTestModeEnabled(true);
        qputenv("QT_LOGGING_RULES", "TestServer.debug=false");
    }

    void preview_rule_data()
    {
        QTest::addColumn<FileAttachment>("attachment");
        QTest::addColumn<AttachmentPreviewInputs>("in");
        QTest::addColumn<bool>("previewed");
        // 10 * 1024 * 1024 bytes. The limit is inclusive: exactly this size is previewed, one byte
        // more is not.
        const qint64 tenMiB = 10485760;
        const FileAttachment image = file(QStringLiteral("a.jpg"), QStringLiteral("image/jpeg"), tenMiB);
        QTest::newRow("10 MiB image") << image << inputs() << true;
        QTest::newRow("one byte more") << file(QStringLiteral("a.jpg"), QStringLiteral("image/jpeg"), tenMiB + 1)
                                       << inputs() << false;
        // An unknown size counts as too large, because the download could turn out to be of any
        // length.
        QTest::newRow("no size") << file(QStringLiteral("a.jpg"), QStringLiteral("image/jpeg"), std::nullopt)
                                 << inputs() << false;
        QTest::newRow("limit 0 switches it off") << image << inputs(false, false, 0) << false;
        QTest::newRow("data saving, remote") << image << inputs(true, false) << false;
        // Data saving is about the network, so content that is already here is shown. The next row
        // goes further: 500 MiB pass as well when they are local.
        QTest::newRow("data saving, cached") << image << inputs(true, true) << true;
        QTest::newRow("data saving ignores the size when local")
            << file(QStringLiteral("a.jpg"), QStringLiteral("image/jpeg"), 50 * tenMiB) << inputs(true, true) << true;
        QTest::newRow("pdf never inline") << file(QStringLiteral("r.pdf"), {}, 100) << inputs() << false;
        // A preview the user asked for lifts the size limit, but it does not make a type
        // previewable: PDF and ZIP stay without one.
        AttachmentPreviewInputs asked = inputs();
        asked.previewRequested = true;
        // With no MIME type the extension decides, and the upper-case "PDF" must be recognised
        // too.
        QTest::newRow("pdf even when asked") << file(QStringLiteral("r.PDF"), {}, 100) << asked << false;
        QTest::newRow("asked beats the limit")
            << file(QStringLiteral("a.jpg"), QStringLiteral("image/jpeg"), 50 * tenMiB) << asked << true;
        AttachmentPreviewInputs compact = inputs();
        compact.compact = true;
        QTest::newRow("compact") << image << compact << false;
        AttachmentPreviewInputs noPreview = inputs();
        noPreview.showPreview = false;
        QTest::newRow("no previews here") << image << noPreview << false;
        QTest::newRow("not previewable") << file(QStringLiteral("a.zip"), QStringLiteral("application/zip"), 10)
                                         << asked << false;
        // No MIME type is given, so ".md" alone marks the file as text. "README" in the next row
        // has no extension to go by and gets no preview.
        QTest::newRow("text by extension") << file(QStringLiteral("notes.md"), {}, 10) << inputs() << true;
        QTest::newRow("name without dot") << file(QStringLiteral("README"), {}, 10) << inputs() << false;
    }
    void preview_rule()
    {
        QFETCH(FileAttachment, attachment);
        QFETCH(AttachmentPreviewInputs, in);
        QFETCH(bool, previewed);
        QCOMPARE(shouldPreviewAttachment(attachment, in), previewed);
    }

    void settings_drive_the_rule()
    {
        SettingsService::instance().init();
        SettingsService::instance().setValue(QStringLiteral("automaticPreviewMaxMiB"), qint64(1));
        // 2 MiB lies between the two limits used here, so the same file is refused at 1 MiB and
        // accepted at 10 MiB.
        const FileAttachment twoMiB = file(QStringLiteral("a.png"), QStringLiteral("image/png"), 2 * 1048576);
        QVERIFY(!shouldPreviewAttachmentNow(twoMiB, {}));
        SettingsService::instance().setValue(QStringLiteral("automaticPreviewMaxMiB"), qint64(10));
        QVERIFY(shouldPreviewAttachmentNow(twoMiB, {}));
        SettingsService::instance().setValue(QStringLiteral("dataSavingMode"), true);
        QVERIFY(!shouldPreviewAttachmentNow(twoMiB, {}));
        // Switched off again because later tests in this process share the setting.
        SettingsService::instance().setValue(QStringLiteral("dataSavingMode"), false);
    }

    void metadata_data()
    {
        QTest::addColumn<FileAttachment>("attachment");
        QTest::addColumn<bool>("needed");
        FileAttachment complete = file(QStringLiteral("a.zip"), QStringLiteral("application/zip"), 5);
        // A file that is not an image needs no width, height or thumbnail data to be complete.
        QTest::newRow("complete file") << complete << false;
        FileAttachment unnamed = complete;
        // A name equal to the hash means that the real name is not known yet, so it has to be
        // fetched.
        unnamed.fileName = unnamed.fileHash;
        QTest::newRow("name is the hash") << unnamed << true;
        FileAttachment noSize = complete;
        noSize.fileSize.reset();
        QTest::newRow("no size") << noSize << true;
        FileAttachment image = file(QStringLiteral("a.png"), QStringLiteral("image/png"), 5);
        image.blurhash = QStringLiteral("LEHV6nWB2yk8");
        image.hasThumb = true;
        image.width = 10;
        // A height of 0 is treated like a missing one; with 10 in its place the same image is
        // complete.
        image.height = 0;
        QTest::newRow("image with height 0") << image << true;
        image.height = 10;
        QTest::newRow("complete image") << image << false;
    }
    void metadata()
    {
        QFETCH(FileAttachment, attachment);
        QFETCH(bool, needed);
        QCOMPARE(attachmentNeedsMetadata(attachment), needed);
    }

    void fetched_metadata_fills_only_gaps()
    {
        // Name, type and size are gaps here, the name because it equals the hash. The width is
        // known, so 5 must survive although the server says 800, while the missing height becomes
        // 600.
        FileAttachment current = file(QStringLiteral("h1"), {}, std::nullopt);
        current.width = 5;
        FileAttachment fetched = file(QStringLiteral("photo.png"), QStringLiteral("image/png"), 99);
        fetched.width = 800;
        fetched.height = 600;
        fetched.hasThumb = true;
        const FileAttachment merged = mergeFetchedMetadata(current, fetched);
        QCOMPARE(merged.fileName, QStringLiteral("photo.png"));
        QCOMPARE(merged.fileSize, std::optional<qint64>(99));
        QCOMPARE(merged.width, std::optional<qint64>(5));
        QCOMPARE(merged.height, std::optional<qint64>(600));
        QVERIFY(merged.hasThumb);
    }

    void base_names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        QTest::newRow("plain") << QStringLiteral("report.pdf") << QStringLiteral("report.pdf");
        // Only the part after the last slash is kept, so a sender's name cannot lead out of the
        // target folder. The leading dot of the name itself stays.
        QTest::newRow("parent folders") << QStringLiteral("../../.bashrc") << QStringLiteral(".bashrc");
        // Backslashes separate folders too, whatever system the program runs on.
        QTest::newRow("windows path") << QStringLiteral("C:\\Users\\x\\evil.exe") << QStringLiteral("evil.exe");
        // "..", like "dir/" below with nothing after its slash, leaves no usable name, so the
        // fixed name "file" steps in.
        QTest::newRow("dot dot") << QStringLiteral("..") << QStringLiteral("file");
        QTest::newRow("trailing slash") << QStringLiteral("dir/") << QStringLiteral("file");
        QTest::newRow("control characters") << QStringLiteral("a\nb\u0007.txt") << QStringLiteral("ab.txt");
        // Names are cut to 200 characters.
        QTest::newRow("long") << QString(300, u'x') << QString(200, u'x');
    }
    void base_names()
    {
        QFETCH(QString, name);
        QFETCH(QString, safe);
        QCOMPARE(safeAttachmentBaseName(name), safe);
    }

    void text_preview_decoding()
    {
        // The bytes FF and FE never occur in valid UTF-8. They turn into replacement characters,
        // and the text after them is still decoded.
        const TextPreview small = decodeTextPreview(QByteArray("ok \xff\xfe done"));
        QVERIFY(!small.truncated);
        QVERIFY(small.text.contains(QChar::ReplacementCharacter));
        QVERIFY(small.text.endsWith(QStringLiteral("done")));

        // 1 MiB of "a" then a cut three-byte character and more text.
        QByteArray big(kTextPreviewLimit - 1, 'a');
        // The first of the three bytes is the last one inside the limit. That lone byte must be
        // dropped, not shown as a replacement character, which leaves kTextPreviewLimit - 1
        // letters.
        big.append("\xe4\xb8\xad more");
        const TextPreview cut = decodeTextPreview(big);
        QVERIFY(cut.truncated);
        QCOMPARE(cut.text.size(), kTextPreviewLimit - 1);
        QVERIFY(!cut.text.contains(QChar::ReplacementCharacter));
    }

    void text_preview_from_memory_says_it_is_truncated()
    {
        FileAttachment a = file(QStringLiteral("log.txt"), QStringLiteral("text/plain"), 3 * 1048576);
        // The bytes are passed in directly and the address is empty, so no server is needed. Of
        // the 3 MiB only the first kTextPreviewLimit bytes become text.
        TextAttachmentPreview preview(a, QString(), QByteArray(3 * 1048576, 'x'), std::nullopt, false);
        QTRY_COMPARE(preview.state(), TextAttachmentPreview::State::loaded);
        QVERIFY(preview.truncated());
        QCOMPARE(preview.text().size(), kTextPreviewLimit);
        // The preview is never shown in this test, so isVisible() would be false. isVisibleTo()
        // asks whether the label would appear together with its parent.
        QVERIFY(preview.findChild<QLabel*>(QStringLiteral("text-preview-truncated"))->isVisibleTo(&preview));
    }

    void text_preview_from_the_server_reads_at_most_a_mebibyte()
    {
        ApiTestEnvironment env;
        QVERIFY(env.start({0, 0, false}));
        env.selectServer(env.httpEntry());
        // Four times the limit, in plain ASCII, so bytes and characters can be counted alike
        // below.
        const QByteArray body(4 * 1048576, 'b');
        env.server().onPlain("GET", QStringLiteral("/big.txt"),
                             [body](const ovtest::HttpRequest&) { return ovtest::HttpResponse::text(200, body); });
        env.server().onPlain("GET", QStringLiteral("/gone.txt"),
                             [](const ovtest::HttpRequest&) { return ovtest::HttpResponse::text(404, "no"); });
        const QString base = env.server().httpBaseUrl();
        const std::optional<TextPreview> preview = QCoro::waitFor(fetchTextPreview(base + QStringLiteral("/big.txt")));
        QVERIFY(preview);
        QVERIFY(preview->truncated);
        QCOMPARE(preview->text.size(), kTextPreviewLimit);

        TextAttachmentPreview failing(file(QStringLiteral("g.txt"), QStringLiteral("text/plain"), 5),
                                      base + QStringLiteral("/gone.txt"), std::nullopt, std::nullopt, true);
        // The 404 must end in the failed state with a retry button, not in a preview of the error
        // body.
        QTRY_COMPARE_WITH_TIMEOUT(failing.state(), TextAttachmentPreview::State::failed, 10000);
        QVERIFY(failing.retryButton());
    }

    // A received message never makes the program read a local path.
    void local_media_only_for_own_new_messages_data()
    {
        QTest::addColumn<bool>("mine");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("readable");
        QTest::newRow("own, still sending") << true << false << true;
        QTest::newRow("own, sent, outside the program's folders") << true << true << false;
        QTest::newRow("received") << false << false << false;
    }
    void local_media_only_for_own_new_messages()
    {
        QFETCH(bool, mine);
        QFETCH(bool, sent);
        QFETCH(bool, readable);
        QTemporaryDir dir;
        ChatMessage m;
        m.isMe = mine;
        // A message id from the server is what marks a message as sent; without one it is still on
        // its way.
        if (sent) m.mid = 3;
        MessageMedia media;
        // The file is never created: the answer comes from the message and the path, before
        // anything is opened.
        media.path = dir.filePath(QStringLiteral("p.png"));
        m.media = media;
        QCOMPARE(MessageBubble::mayReadLocalMedia(m), readable);
    }

    void reading_local_files_refuses_special_files()
    {
        QTemporaryDir dir;
        const QString fifo = dir.filePath(QStringLiteral("pipe"));
        // Opening a pipe without a writer would block, and /dev/zero would never end, so the file
        // type has to be checked before reading. If that check were lost, this test could hang and
        // not just fail.
        QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
        QVERIFY(!BubbleMediaStore::readRegularFile(fifo, 1024));
        QVERIFY(!BubbleMediaStore::readRegularFile(QStringLiteral("/dev/zero"), 1024));
        QVERIFY(!BubbleMediaStore::readRegularFile(dir.path(), 1024));
        const QString big = dir.filePath(QStringLiteral("big"));
        QFile f(big);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(2048, 'x'));
        f.close();
        // A file above the limit is refused as a whole, not cut: 2048 bytes fail at 1024 and come
        // back complete at 4096.
        QVERIFY(!BubbleMediaStore::readRegularFile(big, 1024));
        QCOMPARE(BubbleMediaStore::readRegularFile(big, 4096)->size(), 2048);
    }

    void thumbnail_choice_data()
    {
        QTest::addColumn<bool>("remote");
        QTest::addColumn<bool>("hasThumbnailUrl");
        QTest::addColumn<bool>("thumbFailed");
        QTest::addColumn<bool>("fullImageShown");
        QTest::addColumn<bool>("thumbnailPreview");
        QTest::addColumn<bool>("thumbnail");
        // The one combination that gives a thumbnail. Each row below changes exactly one of the
        // five inputs, and that alone is enough to choose the full image.
        QTest::newRow("remote with a thumbnail") << true << true << false << false << true << true;
        QTest::newRow("in memory or cached") << false << true << false << false << true << false;
        QTest::newRow("no thumbnail address") << true << false << false << false << true << false;
        QTest::newRow("thumbnail failed") << true << true << true << false << true << false;
        QTest::newRow("full image chosen once") << true << true << false << true << true << false;
        QTest::newRow("thumbnails switched off") << true << true << false << false << false << false;
    }
    void thumbnail_choice()
    {
        AttachmentImageInputs in;
        QFETCH(bool, remote);
        QFETCH(bool, hasThumbnailUrl);
        QFETCH(bool, thumbFailed);
        QFETCH(bool, fullImageShown);
        QFETCH(bool, thumbnailPreview);
        QFETCH(bool, thumbnail);
        in.remote = remote;
        in.hasThumbnailUrl = hasThumbnailUrl;
        in.thumbFailed = thumbFailed;
        in.fullImageShown = fullImageShown;
        in.thumbnailPreview = thumbnailPreview;
        QCOMPARE(chooseAttachmentImage(in) == AttachmentImageChoice::thumbnail, thumbnail);
    }

    void thumbnail_address_data()
    {
        QTest::addColumn<bool>("hasThumb");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("thumbnail");
        // The thumbnail address is the download address with get_file replaced by get_thumbnail;
        // server and hash stay.
        QTest::newRow("download address") << true << "http://h:1/file/get_file/ab"
                                          << "http://h:1/file/get_thumbnail/ab";
        QTest::newRow("no thumbnail on the server") << false << "http://h:1/file/get_file/ab"
                                                    << "";
        QTest::newRow("not a download address") << true << "https://cdn.example/ab.png"
                                                << "";
        QTest::newRow("no address") << true << ""
                                    << "";
    }
    void thumbnail_address()
    {
        QFETCH(bool, hasThumb);
        QFETCH(QString, url);
        QFETCH(QString, thumbnail);
        FileAttachment a = file(QStringLiteral("a.png"), QStringLiteral("image/png"), 10);
        a.hasThumb = hasThumb;
        // No thumbnail address is nullopt, which the table writes as an empty string.
        QCOMPARE(attachmentThumbnailUrl(a, url).value_or(QString()), thumbnail);
    }

    // A server image in the bubble: the thumbnail first; with thumbnails
    // switched off the full picture (the thumbnail standing in while it loads);
    // a failed thumbnail gives way to the full picture.
    void bubble_thumbnail_then_full_image_data()
    {
        QTest::addColumn<QString>("hash");
        QTest::addColumn<bool>("thumbnailPreview");
        QTest::addColumn<bool>("thumbnailServed");
        QTest::addColumn<bool>("endsOnThumbnail");
        // Each row has its own hash, so nothing loaded for one picture can answer for another.
        QTest::newRow("thumbnail shown and kept") << "img-a" << true << true << true;
        QTest::newRow("thumbnails off: full image") << "img-b" << false << true << false;
        QTest::newRow("thumbnail fails: full image") << "img-c" << true << false << false;
    }
    void bubble_thumbnail_then_full_image()
    {
        QFETCH(QString, hash);
        QFETCH(bool, thumbnailPreview);
        QFETCH(bool, thumbnailServed);
        QFETCH(bool, endsOnThumbnail);
        ApiTestEnvironment env;
        QVERIFY(env.start({0, 0, false}));
        env.selectServer(env.httpEntry());
        // The disk cache and the store in memory are both emptied, because a cached picture would
        // upset the request counts below.
        ApiTestEnvironment::wait(FileCacheService::instance().clearCache());
        BubbleMediaStore::instance().clear();
        const QString filePath = QStringLiteral("/file/get_file/") + hash;
        const QString thumbPath = QStringLiteral("/file/get_thumbnail/") + hash;
        // The full picture is red and the thumbnail blue, so one painted pixel tells which of them
        // the bubble shows.
        env.server().onPlain("GET", filePath, [](const ovtest::HttpRequest&) {
            return ovtest::HttpResponse::text(200, ovtest::pngBytes(64, 48, Qt::red), "image/png");
        });
        env.server().onPlain("GET", thumbPath, [thumbnailServed](const ovtest::HttpRequest&) {
            if (!thumbnailServed) return ovtest::HttpResponse::text(404, "Not Found\n");
            return ovtest::HttpResponse::text(200, ovtest::pngBytes(16, 12, Qt::blue), "image/png");
        });
        MessageBubble bubble(serverImage(hash));
        MessageBubble::Environment environment;
        environment.l10n = &AppLocalizations::forKind(AppLocalizations::Kind::En);
        environment.thumbnailPreview = thumbnailPreview;
        bubble.layout(800, environment);
        QCOMPARE(bubble.content(), MessageBubble::Content::attachment);
        QVERIFY(bubble.attachmentPreviewed());
        // Before any answer arrives the choice follows the setting alone, even in the row whose
        // thumbnail is going to fail.
        QCOMPARE(bubble.attachmentShowsThumbnail(), thumbnailPreview);
        const QPoint middle = bubble.contentRect().center();
        const QColor expected = endsOnThumbnail ? QColor(Qt::blue) : QColor(Qt::red);
        QTRY_COMPARE_WITH_TIMEOUT(paintBubble(bubble).pixelColor(middle), expected, 10000);
        QCOMPARE(bubble.attachmentShowsThumbnail(), endsOnThumbnail);
        // The full picture must not be fetched at all while the thumbnail is enough, and otherwise
        // exactly once.
        QCOMPARE(env.server().requestCount(filePath), endsOnThumbnail ? 0 : 1);
        QCOMPARE(env.server().requestCount(thumbPath), 1);
        // One way only: the full picture never goes back to the thumbnail.
        if (!endsOnThumbnail) {
            BubbleMediaStore::instance().clear();
            QVERIFY(!bubble.attachmentShowsThumbnail());
        }
    }

    // The picture of a file attachment and a text preview go through the address
    // override like every request: the host name resolves nowhere, only the
    // override reaches the server, which sees the host in the Host header.
    void attachment_image_and_text_preview_through_the_address_override()
    {
        ApiTestEnvironment env;
        QVERIFY(env.start({0, 0, false}));
        QVERIFY(env.selectServerThroughOverride(QStringLiteral("files")));
        ApiTestEnvironment::wait(FileCacheService::instance().clearCache());
        BubbleMediaStore::instance().clear();
        const QString filePath = QStringLiteral("/file/get_file/img-override");
        env.server().onPlain("GET", filePath, [](const ovtest::HttpRequest&) {
            return ovtest::HttpResponse::text(200, ovtest::pngBytes(64, 48, Qt::red), "image/png");
        });
        env.server().onPlain("GET", QStringLiteral("/note.txt"),
                             [](const ovtest::HttpRequest&) { return ovtest::HttpResponse::text(200, "two\nlines"); });

        MessageBubble bubble(serverImage(QStringLiteral("img-override")));
        MessageBubble::Environment environment;
        environment.l10n = &AppLocalizations::forKind(AppLocalizations::Kind::En);
        // Asks for the full picture, since that is the address answered with the red image.
        environment.thumbnailPreview = false;
        bubble.layout(800, environment);
        QTRY_COMPARE_WITH_TIMEOUT(paintBubble(bubble).pixelColor(bubble.contentRect().center()), QColor(Qt::red),
                                  10000);
        const std::optional<TextPreview> preview =
            QCoro::waitFor(fetchTextPreview(QStringLiteral("http://files.orvane.test:9/note.txt")));
        QVERIFY(preview);
        QCOMPARE(preview->text, QStringLiteral("two\nlines"));

        QStringList hosts;
        // Looks at the two addresses under test and skips other requests the server may have seen.
        for (const auto& request : env.server().requests()) {
            if (request.path == filePath || request.path == u"/note.txt")
                hosts << QString::fromUtf8(request.headers.value("host"));
        }
        // One entry for the picture and one for the text. Both keep the name and port of the
        // original address, not those of the server that was actually reached.
        QCOMPARE(hosts, (QStringList{"files.orvane.test:9", "files.orvane.test:9"}));
        // The override applies to the whole process and would otherwise redirect the requests of
        // the tests that follow.
        IpOverrideService::instance().setMode(IpOverrideMode::off);
    }

    // Data saving: nothing is fetched until the tap; then the picture loads.
    void bubble_data_saving_waits_for_a_tap()
    {
        ApiTestEnvironment env;
        QVERIFY(env.start({0, 0, false}));
        env.selectServer(env.httpEntry());
        ApiTestEnvironment::wait(FileCacheService::instance().clearCache());
        BubbleMediaStore::instance().clear();
        const QString thumbPath = QStringLiteral("/file/get_thumbnail/img-saving");
        env.server().onPlain("GET", thumbPath, [](const ovtest::HttpRequest&) {
            return ovtest::HttpResponse::text(200, ovtest::pngBytes(16, 12, Qt::blue), "image/png");
        });
        MessageBubble bubble(serverImage(QStringLiteral("img-saving")));
        MessageBubble::Environment environment;
        environment.l10n = &AppLocalizations::forKind(AppLocalizations::Kind::En);
        environment.dataSaving = true;
        bubble.layout(800, environment);
        QVERIFY(!bubble.attachmentPreviewed());
        paintBubble(bubble);
        // Gives an unwanted request time to reach the server; without the pause the zero counts
        // below would prove little. The bubble is painted before and after because painting must
        // not start a download either.
        QTest::qWait(200);
        paintBubble(bubble);
        QCOMPARE(env.server().requestCount(thumbPath), 0);
        QCOMPARE(env.server().requestCount(QStringLiteral("/file/get_file/img-saving")), 0);
        const QPoint middle = bubble.contentRect().center();
        QCOMPARE(bubble.hitTest(middle).kind, MessageBubble::HitKind::attachmentTapToLoad);

        MessageBubble::AttachmentVisual visual;
        // Sets by hand the state that a tap leads to. A request by the user outweighs data saving,
        // as in the preview rule.
        visual.previewRequested = true;
        bubble.setAttachmentVisual(visual);
        QVERIFY(bubble.attachmentPreviewed());
        QTRY_COMPARE_WITH_TIMEOUT(paintBubble(bubble).pixelColor(middle), QColor(Qt::blue), 10000);
        // The same spot has changed its meaning: before it offered to load the picture, now it is
        // the picture.
        QCOMPARE(bubble.hitTest(middle).kind, MessageBubble::HitKind::image);
    }

    void placeholder_shape_for_images_without_size()
    {
        MessageBubbleParams params;
        params.message.id = QStringLiteral("i");
        params.message.type = MessageType::image;
        MessageMedia media;
        media.path = QStringLiteral("h2");
        media.fileHash = QStringLiteral("h2");
        media.mimeType = QStringLiteral("image/png");
        // 20 MiB exceed the limit for automatic previews, so the placeholder stays and offers a
        // tap.
        media.fileSize = 20 * 1048576;
        // With a width of 0 and no height there is no ratio to compute, so the box has to fall
        // back to 4:3.
        media.width = 0;
        params.message.media = media;
        MessageBubble bubble(params);
        MessageBubble::Environment env;
        env.l10n = &AppLocalizations::forKind(AppLocalizations::Kind::En);
        bubble.layout(800, env);
        QCOMPARE(bubble.content(), MessageBubble::Content::attachment);
        QVERIFY(!bubble.attachmentPreviewed());
        const QSize box = bubble.contentRect().size();
        // The tolerance allows for rounding to whole pixels: a box of 200 by 151 is off by about
        // 0.009 and still passes.
        QVERIFY(qAbs(double(box.width()) / box.height() - 4.0 / 3.0) < 0.02);
        QCOMPARE(bubble.hitTest(bubble.contentRect().center()).kind, MessageBubble::HitKind::attachmentTapToLoad);
    }
};

ORVANE_TEST_MAIN(TestAttachment)
#include "tst_features_attachment.moc"
