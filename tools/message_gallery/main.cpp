// message_gallery OUTPUT_DIR
//
// Paints one column of every message kind per display style and theme and
// writes gallery-<style>-<theme>.png into OUTPUT_DIR, then the live file
// card views (cards, image placeholders, a running download and the download
// options sheet) as attachments-<theme>.png and download-options-<theme>.png.
#include "base/app_localizations.h"
#include "features/messages/bubble/message_bubble.h"
#include "features/messages/media/file_attachment_view.h"
#include "features/messages/stickers/sticker_lookup_cache.h"
#include "storage/file_dialogs.h"
#include "storage/file_service.h"
#include "storage/sticker_cache.h"
#include "storage/task_manager.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include <cmath>

namespace {

// Draws sample chat messages and file cards and saves them as PNG pictures. main() fills the
// sticker caches, builds one list of messages and has renderColumn() paint it for each style and
// theme; renderAttachmentViews() then shows real widgets and grabs them. Decoding and widget
// updates need the event loop, so settle() runs it between the steps. The sticker caches, the
// installed dialogs, the TaskManager and the galleryDone() timer are shared by the whole run: the
// caches are filled before the first column, and the timer starts only after the last picture.
QByteArray pngBytes(int width, int height, const QColor& from, const QColor& to)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    p.fillRect(image.rect(), gradient);
    p.setPen(QPen(Qt::white, 6));
    // The circle sits off centre, so a mirrored or turned picture would show. At 640 x 420 its
    // centre is (448, 126) and its radius 76.8.
    p.drawEllipse(QPointF(width * 0.7, height * 0.3), width * 0.12, width * 0.12);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Makes sound data without a file: the first 1024 bytes stay at the middle value 0x80, the rest
// swing around it. The envelope is a rectified sine whose swells are about 8170 bytes long (pi
// times 2600), so the 48000 bytes hold nearly six of them and a waveform drawn from them has
// visible hills.
QByteArray voiceBytes()
{
    QByteArray bytes(48000, '\x80');
    for (int i = 1024; i < bytes.size(); ++i) {
        const double envelope = std::abs(std::sin(i / 2600.0));
        bytes[i] = static_cast<char>(128 + envelope * 110 * std::sin(i * 0.9));
    }
    return bytes;
}

// Builds one message after another from base() and changes only the fields that make up its kind.
// The order matters: ids, times and sender uids follow from the running number, and one sample
// quotes another by its mid.
QList<MessageBubbleParams> sampleMessages(const QDateTime& now)
{
    QList<MessageBubbleParams> list;
    int seq = 0;
    const auto base = [&](bool mine, const QString& text) {
        MessageBubbleParams params;
        ChatMessage& m = params.message;
        // Raises seq before the lines below use it, so the first message is "m1" with mid 1001 and
        // the second "m2" with mid 1002.
        m.id = QStringLiteral("m%1").arg(++seq);
        m.mid = 1000 + seq;
        m.isMe = mine;
        m.senderUid = mine ? 1 : 42 + seq % 3;
        // Own messages carry no name here. The explicit optional type is needed because nullopt
        // and a QString have no common type for the conditional.
        m.senderName = mine ? std::nullopt : std::optional<QString>(QStringLiteral("Alice Chen"));
        m.text = text;
        // Messages are 20 seconds apart and the first lies 580 seconds before now. The times stay
        // in the past as long as there are fewer than 30 messages.
        m.timestamp = now.addSecs(-600 + seq * 20);
        m.status = MessageStatus::sent;
        params.showSenderInfo = true;
        return params;
    };
    list << base(false, QStringLiteral("Hello! Did you see the harbour photos?"));
    list << base(
        true, QStringLiteral("Yes — **great** light. Here is the plan:\n\n- meet at `9:00`\n- bring the ==tripod=="));
    {
        auto p = base(false, QStringLiteral("Replying with a mention of you"));
        p.message.mentionsMe = true;
        QuotedMessagePreview quote;
        // The mid that base() gave to the second message, the plan. A new sample added above that
        // one shifts the numbers, and the quote would then name another message.
        quote.mid = 1002;
        quote.senderName = QStringLiteral("Me");
        quote.content = QStringLiteral("Yes — great light. Here is the plan: meet at 9:00 and bring the tripod");
        p.message.quotePreview = quote;
        list << p;
    }
    {
        auto p = base(true, QStringLiteral("Forwarding this"));
        QuotedMessagePreview quote;
        // Only the uid is set, without a senderName, unlike in the reply above.
        quote.senderUid = 77;
        quote.content = QStringLiteral("The ferry leaves at noon.");
        p.message.forwardPreview = quote;
        p.readReceiptLabel = QStringLiteral("Read");
        list << p;
    }
    list << base(false, QStringLiteral("Look :cat+wave: and :cat+nope: here"));
    {
        auto p = base(true, QString());
        p.message.type = MessageType::image;
        MessageMedia media;
        media.path = QStringLiteral("/tmp/sending.png");
        media.bytes = pngBytes(640, 420, QColor(0x3b, 0x82, 0xf6), QColor(0xf5, 0x9e, 0x0b));
        media.width = 640;
        media.height = 420;
        p.message.media = media;
        p.message.status = MessageStatus::pending;
        // renderColumn() looks for exactly this clientMid to attach a running upload; change both
        // together or the picture loses its progress.
        p.message.clientMid = QStringLiteral("c-upload");
        list << p;
    }
    {
        auto p = base(false, QString());
        p.message.type = MessageType::image;
        MessageMedia media;
        // Path and hash are the same and no bytes are given, so the message brings only its size,
        // its dimensions and the blurhash to draw from.
        media.path = QStringLiteral("d0c2f1e4");
        media.fileHash = QStringLiteral("d0c2f1e4");
        media.fileName = QStringLiteral("harbour.jpg");
        media.mimeType = QStringLiteral("image/jpeg");
        media.fileSize = 25 * 1024 * 1024;
        media.width = 1600;
        media.height = 1200;
        media.blurhash = QStringLiteral("LEHV6nWB2yk8pyo0adR*.7kCMdnj");
        p.message.media = media;
        list << p;
    }
    {
        auto p = base(true, QString());
        p.message.type = MessageType::video;
        MessageMedia media;
        media.path = QStringLiteral("/tmp/clip.mp4");
        media.bytes = QByteArray("video");
        // The five bytes above are no real clip, so the shape of the video is given here as a
        // ratio instead of a width and height.
        media.aspectRatio = 16.0 / 9.0;
        p.message.media = media;
        list << p;
    }
    {
        auto p = base(false, QString());
        p.message.type = MessageType::audio;
        MessageMedia media;
        media.path = QStringLiteral("voice.m4a");
        media.bytes = voiceBytes();
        // This duration is what lets renderColumn() tell the voice message from the song below,
        // which has none. The playback position set there is worked out from this number.
        media.durationMs = 12400;
        p.message.media = media;
        list << p;
    }
    {
        auto p = base(true, QString());
        p.message.type = MessageType::audio;
        MessageMedia media;
        media.path = QStringLiteral("/tmp/song.mp3");
        media.bytes = QByteArray("ID3");
        media.fileName = QStringLiteral("song.mp3");
        p.message.media = media;
        list << p;
    }
    {
        auto p = base(false, QString());
        p.message.type = MessageType::file;
        MessageMedia media;
        media.path = QStringLiteral("a1b2c3");
        media.fileHash = QStringLiteral("a1b2c3");
        media.fileName = QStringLiteral("Quarterly report 2026.pdf");
        media.mimeType = QStringLiteral("application/pdf");
        media.fileSize = 1572864;
        p.message.media = media;
        list << p;
    }
    {
        auto p = base(false, QString());
        p.message.type = MessageType::mergedForward;
        MergedForwardPreview preview;
        preview.version = 1;
        preview.sourceRoomName = QStringLiteral("Harbour club");
        preview.messageCount = 1;
        MergedForwardEntry entry;
        entry.senderName = QStringLiteral("Bob");
        entry.senderUid = 9;
        entry.content = QStringLiteral("Meeting moved to *Friday*.");
        preview.messages = {entry};
        p.message.mergedForward = preview;
        list << p;
    }
    {
        auto p = base(true, QString());
        p.message.type = MessageType::mergedForward;
        MergedForwardPreview preview;
        preview.version = 2;
        preview.sourceIsGroup = true;
        // Larger than the two entries in the list: the preview carries just some of the messages
        // that the count speaks of.
        preview.messageCount = 12;
        MergedForwardEntry entry;
        entry.content = QStringLiteral("one");
        preview.messages = {entry, entry};
        p.message.mergedForward = preview;
        list << p;
    }
    {
        auto p = base(false, QString());
        p.message.isDeleted = true;
        list << p;
    }
    {
        auto p = base(true, QStringLiteral("This one could not be sent"));
        p.message.status = MessageStatus::failed;
        // base() gives every message a mid, so it has to be taken away again for one that did not
        // get through.
        p.message.mid.reset();
        list << p;
    }
    {
        auto p = base(false, QStringLiteral("Pinned and essence"));
        p.isPinned = true;
        p.isEssence = true;
        p.essenceEnabled = true;
        list << p;
    }
    {
        auto p = base(false, QStringLiteral("continued run without sender line"));
        // Undoes the default of base(), which turns the sender line on.
        p.showSenderInfo = false;
        list << p;
    }
    {
        auto p = base(false, QString());
        QuotedMessagePreview quote;
        quote.mid = 10;
        quote.senderName = QStringLiteral("Carol");
        // This quote has no content text; its type, hash and file name stand in for it.
        quote.contentType = QStringLiteral("file");
        quote.fileHash = QStringLiteral("ffee");
        quote.fileName = QStringLiteral("notes.txt");
        p.message.quotePreview = quote;
        p.message.text = QStringLiteral("About this file");
        list << p;
    }
    {
        auto p = base(false, QString());
        p.message.isUploadPlaceholder = true;
        // Progress is a fraction of 1 here, so this is 42 %, unlike the byte counts of a FileTask.
        p.message.uploadProgress = 0.42;
        list << p;
    }
    return list;
}

// Works in two rounds: the first builds and lays out the bubbles and adds up their heights, the
// second paints them below each other into an image of just that height. The bubbles live only for
// one call, so whatever a first pass decodes has to be kept outside them for a second call to find
// it.
QImage renderColumn(const QList<MessageBubbleParams>& messages, MessageDisplayStyle style, bool dark,
                    const QDateTime& now)
{
    constexpr int kWidth = 720;
    MessageBubble::Environment env;
    env.l10n = &AppLocalizations::forKind(AppLocalizations::Kind::En);
    env.theme = dark ? MessageTheme::dark() : MessageTheme::light();
    env.now = now;
    env.devicePixelRatio = 1.0;
    env.ownProfileName = QStringLiteral("Me");
    QList<MessageBubble> bubbles;
    int total = 0;
    // Takes a copy, so that setting the style leaves the shared list as it was for the next
    // picture.
    for (MessageBubbleParams params : messages) {
        params.displayStyle = style;
        MessageBubble bubble(params);
        if (params.message.clientMid == u"c-upload") {
            FileTask task;
            task.id = QStringLiteral("t1");
            task.clientMid = params.message.clientMid;
            task.status = FileTaskStatus::transferring;
            task.totalBytes = 1000;
            // 640 of 1000 bytes shows the upload at 64 %.
            task.bytesTransferred = 640;
            bubble.setUploadTask(task);
        }
        // The type is tested first because messages without media would fail at the dereference.
        // The values belong together: 0.4 of the sample's 12400 ms is 4960 ms.
        if (params.message.type == MessageType::audio && params.message.media->durationMs)
            bubble.setVoiceVisual({0.4, false, 4960, 0});
        // Comes after the upload task and the voice state are set, so the height is measured with
        // them.
        total += bubble.layout(kWidth, env);
        bubbles.append(bubble);
    }
    // The height is known only now, which is why painting needs its own loop. An empty list would
    // give a height of 0 and thus a null image that cannot be saved.
    QImage image(kWidth, total, QImage::Format_ARGB32_Premultiplied);
    image.fill(env.theme.surface);
    QPainter p(&image);
    int y = 0;
    for (const MessageBubble& bubble : bubbles) {
        // Each bubble paints from its own origin. restore() takes back the shift and any painter
        // state the bubble changed, so y stays an absolute offset: after bubbles of 60 and 80
        // pixels the third starts at 140.
        p.save();
        p.translate(0, y);
        bubble.paint(p);
        p.restore();
        y += bubble.height();
    }
    return image;
}

// Keeps the event loop turning for at least this long, so that timers, queued results and repaints
// get their turn; a plain sleep would hold them all up. It can take longer, since a handler that
// is running is not cut short.
void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Carries the theme's colours over to the standard palette roles, for widgets that draw with the
// palette. Roles not named here keep the values of a default palette.
QPalette paletteFor(bool dark)
{
    const MessageTheme theme = dark ? MessageTheme::dark() : MessageTheme::light();
    QPalette palette;
    palette.setColor(QPalette::Window, theme.surface);
    palette.setColor(QPalette::WindowText, theme.onSurface);
    palette.setColor(QPalette::Base, theme.surface);
    palette.setColor(QPalette::Text, theme.onSurface);
    palette.setColor(QPalette::Button, theme.surfaceContainerHighest);
    palette.setColor(QPalette::ButtonText, theme.onSurface);
    return palette;
}

FileAttachment galleryFile(const QString& hash, const QString& name, const QString& mime, qint64 size)
{
    FileAttachment a;
    a.fileHash = hash;
    a.fileName = name;
    a.mimeType = mime;
    a.fileSize = size;
    return a;
}

// Fires when every picture is written: the waiting downloads' dialogs close then.
QTimer* galleryDone()
{
    // Created at the first call and shared from then on. The application object owns the timer, so
    // the first call must come after QApplication is constructed.
    static QTimer* done = [] {
        auto* timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        return timer;
    }();
    return done;
}

// The download dialog stays open while the pictures are drawn: a download waits
// in it. It closes without a choice once they are written, so the download ends
// before the program does.
class WaitingDownloadDialog final : public FileDialogs
{
public:
    QCoro::Task<std::optional<QString>> saveFilePath(QString) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> downloadFilePath(QString) override
    {
        // Suspends this download until the timer fires. The light and the dark pass each leave one
        // waiting here, and a single timeout releases both.
        co_await qCoro(galleryDone(), &QTimer::timeout);
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> openFilePath(QStringList) override { co_return std::nullopt; }
};

// The live file card views: cards, image placeholders, a running download
// whose task is at 42 %, and the options sheet of a long press.
int renderAttachmentViews(const QString& out, bool dark)
{
    int written = 0;
    // Set for the whole application as well as for the page, so that widgets outside the page
    // follow the theme too.
    QApplication::setPalette(paletteFor(dark));
    QWidget page;
    page.setPalette(paletteFor(dark));
    page.setAutoFillBackground(true);
    page.resize(440, 900);
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    // An address on this machine, so the views' requests do not leave it.
    const QString offline = QStringLiteral("http://127.0.0.1:9/file/get_file/");
    // Builds the view's URL from the file hash and hands the view to the page as its parent, which
    // deletes it. The returned pointer is therefore good only while the page exists.
    const auto add = [&](FileAttachment attachment, bool compact) {
        FileAttachmentView::Options options;
        options.attachment = attachment;
        options.url = offline + attachment.fileHash;
        options.compact = compact;
        auto* view = new FileAttachmentView(options, &page);
        column->addWidget(view);
        return view;
    };
    add(galleryFile(QStringLiteral("g-pdf"), QStringLiteral("Quarterly report 2026.pdf"),
                    QStringLiteral("application/pdf"), 1572864),
        false);
    add(galleryFile(QStringLiteral("g-txt"), QStringLiteral("notes.txt"), QStringLiteral("text/plain"), 2048), true);
    FileAttachmentView* running = add(
        galleryFile(QStringLiteral("g-zip"), QStringLiteral("photos.zip"), QStringLiteral("application/zip"), 9000000),
        false);
    FileAttachment photo =
        galleryFile(QStringLiteral("g-jpg"), QStringLiteral("harbour.jpg"), QStringLiteral("image/jpeg"), 25 * 1048576);
    // With dimensions and a blurhash the placeholder has something to draw; the scan below has
    // neither and covers the other case.
    photo.width = 1600;
    photo.height = 900;
    photo.blurhash = QStringLiteral("LEHV6nWB2yk8pyo0adR*.7kCMdnj");
    add(photo, false);
    FileAttachment plain =
        galleryFile(QStringLiteral("g-png"), QStringLiteral("scan.png"), QStringLiteral("image/png"), 30 * 1048576);
    add(plain, false);
    // Takes up the spare height of the page, so the cards stay together at the top instead of
    // spreading out.
    column->addStretch(1);

    // The download waits in its save dialog; its transfer task is at 42 %.
    FileDialogs::install(std::make_shared<WaitingDownloadDialog>());
    // The waiting dialog has to be installed before this call, as the download asks it for a path.
    running->download();
    // Registered by hand, because the real download is held in its dialog and makes no progress of
    // its own. The file name is that of the running card.
    FileTask task;
    task.id = QStringLiteral("gallery-download");
    task.type = FileTaskType::download;
    task.status = FileTaskStatus::transferring;
    task.fileName = QStringLiteral("photos.zip");
    task.totalBytes = 100;
    task.bytesTransferred = 42;
    TaskManager::instance().addTask(task);

    page.show();
    // Gives the layout, the placeholders and the task's progress time to reach the widgets before
    // the page is grabbed.
    settle(400);
    if (page.grab().save(QDir(out).filePath(QStringLiteral("attachments-%1.png").arg(dark ? u"dark" : u"light"))))
        ++written;

    // The options sheet of a long press on an idle card's download button.
    QWidget window;
    window.setPalette(paletteFor(dark));
    window.setAutoFillBackground(true);
    window.resize(440, 420);
    FileAttachmentView::Options options;
    options.attachment = galleryFile(QStringLiteral("g-pdf2"), QStringLiteral("Quarterly report 2026.pdf"),
                                     QStringLiteral("application/pdf"), 1572864);
    options.url = offline + options.attachment.fileHash;
    auto* card = new FileAttachmentView(options, &window);
    // This window has no layout, so the card is placed directly: 440 minus 16 on either side
    // leaves 408.
    card->setGeometry(16, 16, 408, 64);
    window.show();
    settle(200);
    // Called once the card is on screen; the wait after it lets the sheet open fully. grab()
    // paints the window and its children only.
    card->showDownloadOptions();
    settle(500);
    if (window.grab().save(
            QDir(out).filePath(QStringLiteral("download-options-%1.png").arg(dark ? u"dark" : u"light"))))
        ++written;
    // The next theme adds a task under the same id, so the shared manager is cleared once both
    // pictures are taken.
    TaskManager::instance().resetForTests();
    return written;
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before anything asks for a standard path, so that files go to Qt's test locations
    // and not among the user's own data.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("gallery");
    QDir().mkpath(out);
    // Taken once and used for the messages and for every column, so times shown relative to now
    // agree across all pictures.
    const QDateTime now = QDateTime::currentDateTime();
    const QList<MessageBubbleParams> messages = sampleMessages(now);
    // A known sticker for ":cat+wave:"; ":cat+nope:" stays text.
    StickerItem wave;
    wave.id = QStringLiteral("1");
    wave.slug = QStringLiteral("wave");
    // Links the two caches: the lookup leads from the name to this hash, and the picture is stored
    // under the same hash below. The type has to fit the PNG data that pngBytes() makes.
    wave.fileHash = QStringLiteral("gallery-wave");
    wave.fileType = QStringLiteral("png");
    // The key is the text between the colons in the sample message, without the colons.
    StickerLookupCache::instance().remember(QStringLiteral("cat+wave"), wave);
    // Its picture comes from the sticker cache, so nothing is downloaded.
    QCoro::waitFor(StickerCache::instance().put(wave.fileHash,
                                                pngBytes(96, 96, QColor(0xf9, 0x73, 0x16), QColor(0xfa, 0xcc, 0x15))));
    const struct {
        MessageDisplayStyle style;
        const char* name;
    } styles[] = {{MessageDisplayStyle::bubble, "bubble"},
                  {MessageDisplayStyle::column, "column"},
                  {MessageDisplayStyle::compact, "compact"}};
    int written = 0;
    for (const bool dark : {false, true}) {
        for (const auto& style : styles) {
            // A first pass starts the background decoding; the second draws it.
            renderColumn(messages, style.style, dark, now);
            // The image of the first pass is thrown away; the loop has to run here so that
            // finished decoding can be delivered before the second one.
            settle(600);
            const QImage image = renderColumn(messages, style.style, dark, now);
            const QString path = QDir(out).filePath(
                QStringLiteral("gallery-%1-%2.png").arg(QLatin1String(style.name), dark ? u"dark" : u"light"));
            if (image.save(path)) ++written;
        }
    }
    for (const bool dark : {false, true})
        written += renderAttachmentViews(out, dark);
    // The downloads that waited in their dialog, and the requests still out, end.
    galleryDone()->start(0);
    // A timer of 0 ms fires only when the event loop runs again, so it is this call that wakes the
    // waiting downloads. Without it main() would return while they are still suspended.
    settle(500);
    // Three styles in two themes make 6 pictures, and two attachment pictures per theme make 4
    // more. A new style or picture must change this number, or a good run reports failure.
    return written == 10 ? 0 : 1;
}
