// The conversation's painted message list drawing its rows as message
// bubbles: sizes and painting per display style, the per-row layout cache,
// taps, menus, transfers and the live rows, on a real model and list view.
#include "support/conversation_test_fixture.h"
#include "support/download_dialog_stub.h"
#include "support/message_list_window.h"
#include "support/signed_in_session.h"
#include "support/test_images.h"
#include "support/test_registry.h"
#include "ui/sheet_scaffold.h"

#include "base/app_localizations.h"
#include "features/conversation/bubble_row_painter.h"
#include "features/conversation/chat_detail_controller.h"
#include "features/conversation/chat_detail_screen.h"
#include "features/conversation/chat_input_bar.h"
#include "features/conversation/conversation_screens.h"
#include "features/conversation/message_list_delegate.h"
#include "features/conversation/message_list_interaction.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"
#include "features/messages/bubble/bubble_text_renderer.h"
#include "features/messages/bubble/message_bubble_view.h"
#include "features/messages/bubble/selectable_message_text.h"
#include "features/messages/markdown/code_highlighter.h"
#include "features/messages/markdown/markdown_renderer.h"
#include "features/messages/markdown/script_worker.h"
#include "features/messages/media/image_lightbox.h"
#include "features/messages/media/mpv_player.h"
#include "features/messages/rich_text_host.h"
#include "models/settings_service.h"
#include "storage/file_service.h"
#include "storage/task_manager.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using HitKind = MessageBubble::HitKind;
// Needed by the hit kind column of tapReachesAction_data; it must be at global scope.
Q_DECLARE_METATYPE(MessageBubble::HitKind)

namespace {

// The number fixes the identity: n = 1 gives mid 101 and id "101". Tests rely on that when they
// quote a message or look up its row. The sender argument counts only for messages of others; own
// ones have uid 1.
ChatMessage textMessage(int n, const QString& text, bool own, qint64 sender = 7)
{
    ChatMessage m;
    m.mid = 100 + n;
    m.id = QString::number(*m.mid);
    m.senderUid = own ? 1 : sender;
    m.senderName = own ? QStringLiteral("Me") : QStringLiteral("Alice");
    m.isMe = own;
    m.text = text;
    // Starts an hour ago and puts messages 30 seconds apart, so a higher n is a later message.
    m.timestamp = QDateTime::currentDateTime().addSecs(-3600 + n * 30);
    m.status = MessageStatus::sent;
    return m;
}

// An own image whose bytes are already in memory, so its row can be drawn without fetching
// anything. The stated size equals that of the generated picture.
ChatMessage imageMessage(int n)
{
    ChatMessage m = textMessage(n, QString(), true);
    m.type = MessageType::image;
    MessageMedia media;
    media.path = QStringLiteral("picture.png");
    media.bytes = ovtest::pngBytes(120, 80, QColor(30, 120, 200));
    media.width = 120;
    media.height = 80;
    m.media = media;
    return m;
}

// A file from somebody else that exists only as a URL, without bytes, so its card has something to
// download.
ChatMessage fileMessage(int n, const QString& url, qint64 size)
{
    ChatMessage m = textMessage(n, QString(), false);
    m.type = MessageType::file;
    MessageMedia media;
    media.path = url;
    media.fileHash = QStringLiteral("abc123");
    media.fileName = QStringLiteral("archive.zip");
    media.fileSize = size;
    media.mimeType = QStringLiteral("application/zip");
    m.media = media;
    return m;
}

// A message that never got a server number. Its client id, "c-5" for n = 5, takes over as its
// identity.
ChatMessage failedMessage(int n)
{
    ChatMessage m = textMessage(n, QStringLiteral("did not go out"), true);
    m.mid.reset();
    m.clientMid = QStringLiteral("c-%1").arg(n);
    // Comes after clientMid is set, as it reads the value out of it.
    m.id = *m.clientMid;
    m.status = MessageStatus::failed;
    m.ackError = QStringLiteral("send.network");
    return m;
}

// The quoted number goes into both the preview and the message itself; tapReachesAction expects it
// back from a tap on the quote.
ChatMessage replyMessage(int n, qint64 quotedMid)
{
    ChatMessage m = textMessage(n, QStringLiteral("a reply"), false);
    QuotedMessagePreview q;
    q.mid = quotedMid;
    q.senderName = QStringLiteral("Bob");
    q.content = QStringLiteral("the quoted words");
    m.quotePreview = q;
    m.quoteMid = quotedMid;
    return m;
}

// One message of each sort at a fixed place. Tests address them by row number (1 own text, 2
// image, 3 reply, 4 file, 5 failed, 6 recalled), so new ones belong at the end.
QList<ChatMessage> mixedMessages()
{
    QList<ChatMessage> list;
    list << textMessage(0, QStringLiteral("Hello there, this is **markdown** with `code`."), false);
    list << textMessage(1, QStringLiteral("A reply from me"), true);
    list << imageMessage(2);
    // 101 is the number of the own text in row 1, so the quote points to a message that is in the
    // list.
    list << replyMessage(3, 101);
    // A host under .invalid never resolves. The download tests replace this row with one that
    // points to a local server.
    list << fileMessage(4, QStringLiteral("https://files.invalid/archive.zip"), 2048);
    list << failedMessage(5);
    ChatMessage recalled = textMessage(6, QStringLiteral("gone"), false, 9);
    recalled.isDeleted = true;
    list << recalled;
    return list;
}

// A message list in a window of its own, filled and given a turn of the event loop, so row
// rectangles can be used as soon as it is constructed.
struct ListFixture : ovtest::MessageListWindow {
    explicit ListFixture(const QList<ChatMessage>& messages, QSize size = QSize(640, 900)) : MessageListWindow(size)
    {
        view->setMessages(messages);
        QCoreApplication::processEvents();
    }
    // Asks the painter with the row's own rectangle, context and font, so the answer matches what
    // was drawn. Points are in viewport coordinates, the same that mouse events use.
    MessageRowHit hitAt(int row, const QPoint& point) const
    {
        return view->rowPainter().hitTest(point, rowRect(row), model()->messageAt(row),
                                          view->listDelegate()->contextAt(row), view->font());
    }
    // A viewport point of the row whose hit is of the kind (null when none).
    std::optional<QPoint> pointOf(int row, HitKind kind) const
    {
        // The row should be on screen first (see showRow): a point found in a row outside the
        // viewport could not be clicked.
        const QRect rect = rowRect(row);
        // Scans from the top left in steps of 2 px and returns the first match, which lies at the
        // upper edge of the target and not in its middle.
        for (int y = rect.top(); y <= rect.bottom(); y += 2)
            for (int x = rect.left(); x <= rect.right(); x += 2)
                if (hitAt(row, QPoint(x, y)).kind == kind) return QPoint(x, y);
        return std::nullopt;
    }
    void showRow(int row) const
    {
        // Following the bottom is switched off before the scroll, so that the row stays where it
        // was put.
        view->setFollowBottom(false);
        view->scrollTo(model()->index(row), QAbstractItemView::PositionAtCenter);
        QCoreApplication::processEvents();
    }
    // Paints at once instead of scheduling it, so layout counts can be read right afterwards; the
    // event turn then handles whatever painting has posted.
    void repaint() const
    {
        view->viewport()->repaint();
        QCoreApplication::processEvents();
    }
};

// A move with the left button held.
void dragTo(QWidget* widget, const QPoint& position)
{
    // No button changed but the left one is held, which is what tells a drag from plain hovering.
    QMouseEvent move(QEvent::MouseMove, QPointF(position), QPointF(position), QPointF(widget->mapToGlobal(position)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &move);
}

// Goes through the shared settings, so it affects lists that are already open as well as those
// created later, and it lasts until it is set again.
void setStyle(const QString& style)
{
    SettingsService::instance().setValue(QStringLiteral("messageDisplayStyle"), style);
}

// Answers a GET with headers and half of the body, then keeps the connection open.
class HalfServer : public QTcpServer
{
public:
    // The total is the length announced to the client. Since only half of it follows, the download
    // stays in progress until finish() is called, and a test can look at it in that state.
    explicit HalfServer(int total) : m_total(total)
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied.
            while (QTcpSocket* socket = nextPendingConnection()) {
                // The socket is the context of the connection, so the handler goes away together
                // with it.
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // Nothing is sent before the blank line that ends the request headers.
                    if (!socket->readAll().contains("\r\n\r\n")) return;
                    // The length names the whole body although half is sent, so the client knows
                    // that more is to come and can compute a fraction.
                    QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                                       QByteArray::number(m_total) + "\r\n\r\n";
                    reply += QByteArray(m_total / 2, 'x');
                    socket->write(reply);
                    socket->flush();
                    // Remembered once the first half is written, so finish() deals only with
                    // connections that have been answered.
                    m_sockets << socket;
                });
            }
        });
    }
    // Does nothing as long as no request was answered, which lets a test call it repeatedly while
    // it waits.
    void finish()
    {
        for (QTcpSocket* socket : std::as_const(m_sockets)) {
            // The remainder is taken by subtraction so that odd totals add up: for 5 the first
            // part is 2 bytes and this one 3.
            socket->write(QByteArray(m_total - m_total / 2, 'y'));
            // Closes once the written bytes have gone out, so the second half is not cut off.
            socket->disconnectFromHost();
        }
    }

private:
    int m_total;
    // Not owned here: sockets handed out by a QTcpServer are its children.
    QList<QTcpSocket*> m_sockets;
};

} // namespace

class TestBubbleRows : public QObject
{
    Q_OBJECT

private:
    // Holds the settings file and the saved download, and is removed along with the test object.
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
        // Points the settings at a file in the temporary directory before init() reads them, so
        // the run neither depends on nor changes the settings of the user.
        SettingsService::instance().resetForTests(m_dir.filePath(QStringLiteral("settings.json")));
        SettingsService::instance().init();
        SettingsService::instance().setValue(QStringLiteral("mediaProxyEnabled"), false);
        // mpv's null output plays without a sound device, so the audio test also works on a
        // machine that has none.
        MpvPlayer::setAudioOutput(QStringLiteral("null"));
        // The long press takes 100 ms and tolerates 12 px of movement; longPressAndHover moves 13
        // px to go just beyond that.
        MessageBubbleTimings::instance() = {24, 50, 100, 12.0};
        // Installed before any list exists, because the fixtures expect their painter to be of
        // this class. The factory makes a new painter on each call.
        MessageRowPainter::install([] { return std::make_unique<BubbleRowPainter>(); });
    }

    // Runs before each test and each data row, so a style left over from the previous one does not
    // carry on.
    void init() { setStyle(QStringLiteral("bubble")); }

    // Every row is measured and drawn by the bubble: the row is as high as a
    // bubble of the same message laid out alone at the list's width.
    void rowsSizeAndPaintThroughBubble_data()
    {
        QTest::addColumn<QString>("style");
        QTest::newRow("bubble") << QStringLiteral("bubble");
        QTest::newRow("column") << QStringLiteral("column");
        QTest::newRow("compact") << QStringLiteral("compact");
    }
    void rowsSizeAndPaintThroughBubble()
    {
        QFETCH(QString, style);
        // Set before the list is built, so that its first layout already has the style.
        setStyle(style);
        ListFixture f(mixedMessages());
        QCOMPARE(f.painter().displayStyle(), messageDisplayStyleFrom(style));
        const int width = f.view->listDelegate()->rowWidth();
        for (int row = 0; row < f.model()->rowCount(); ++row) {
            // The reference bubble gets its parameters from the same conversion the painter uses,
            // from the same message and context. A difference can then come only from how the list
            // sizes or caches its rows.
            MessageBubble alone(BubbleRowPainter::paramsFor(
                f.model()->messageAt(row), f.view->listDelegate()->contextAt(row), messageDisplayStyleFrom(style)));
            // Uses the painter's environment, because a layout made with other settings could come
            // out at another height.
            const int height = alone.layout(width, f.painter().environment());
            QCOMPARE(f.rowRect(row).height(), height);
            const MessageBubble* shown =
                f.view->rowPainter().bubble(f.model()->messageAt(row), f.view->listDelegate()->contextAt(row), width);
            // Equal heights could still hide a body placed differently, so its rectangle is
            // compared too.
            QCOMPARE(shown->bodyRect(), alone.bodyRect());
        }
        // The own text row: right-aligned in the bubble style, left in the linear ones.
        const QRect body = f.view->rowPainter()
                               .bubble(f.model()->messageAt(1), f.view->listDelegate()->contextAt(1), width)
                               ->bodyRect();
        // Only the side is tested, with loose limits, since exact positions depend on fonts: the
        // right edge lies beyond the middle, or the left edge within 80 px.
        if (style == u"bubble")
            QVERIFY(body.right() > width / 2);
        else
            QVERIFY(body.left() < 80);
        // The painted frame shows the own bubble's fill in the bubble style.
        f.showRow(1);
        // Taken after the row was scrolled into view; the rectangle is asked for again below, as
        // it moves with the scroll.
        const QImage frame = f.view->viewport()->grab().toImage();
        // The body is relative to its row, so the row's corner is added. Three pixels in from the
        // left at half height is inside the bubble.
        const QPoint inside = f.rowRect(1).topLeft() + body.topLeft() + QPoint(3, body.height() / 2);
        // The grabbed image is in device pixels: at a ratio of 2 the point (10, 20) is found at
        // (20, 40).
        const QColor fill = frame.pixelColor(inside * frame.devicePixelRatio());
        // The far left of the same row, which a right-aligned bubble leaves free.
        const QColor background = frame.pixelColor(QPoint(2, f.rowRect(1).center().y()) * frame.devicePixelRatio());
        // The linear styles are not checked here, as the test makes no demand on the fill they
        // draw.
        if (style == u"bubble") QVERIFY2(fill != background, qPrintable(fill.name()));
    }

    // Scrolling repaints rows from the cache; a changed row alone is laid out
    // again; a setting that changes the look lays every row out again; the cache
    // stays bounded.
    void layoutCacheReusesUnchangedRows()
    {
        QList<ChatMessage> list;
        for (int i = 0; i < 40; ++i)
            list << textMessage(i, QStringLiteral("message number %1 with a few words").arg(i), i % 3 == 0);
        ListFixture f(list);
        QScrollBar* bar = f.view->verticalScrollBar();
        // Top, middle and bottom, each painted at once, so that layouts are counted as they happen
        // and not at some later repaint.
        const auto scrollThrough = [&] {
            for (int value : {0, bar->maximum() / 2, bar->maximum()}) {
                bar->setValue(value);
                f.repaint();
            }
        };
        // The first pass settles the width (the scroll bar took its room).
        scrollThrough();
        const int settled = f.painter().layoutCount();
        // Each of the 40 rows was laid out at least once. There may be more, as a change of the
        // width makes earlier layouts useless.
        QVERIFY(settled >= 40);
        scrollThrough();
        // Not one more layout in the second pass: what it paints comes from the cache.
        QCOMPARE(f.painter().layoutCount(), settled);

        // Row 38 of 40 is close to the bottom, where the last pass left the scroll bar, so the
        // edit is on screen and gets painted.
        list[38].text = QStringLiteral("an edited text that is new");
        // The whole list is handed over again, yet only one layout is added. The cache recognises
        // unchanged messages and does not start afresh with each new list.
        f.view->setMessages(list);
        f.repaint();
        QCOMPARE(f.painter().layoutCount(), settled + 1);

        const int beforeSetting = f.painter().layoutCount();
        SettingsService::instance().setValue(QStringLiteral("enableMarkdownRendering"), false);
        f.repaint();
        // A lower bound, because how many rows are laid out right away depends on how many fit the
        // window.
        QVERIFY(f.painter().layoutCount() >= beforeSetting + 10);
        QVERIFY(!f.painter().environment().markdownEnabled);
        // The settings are shared by the whole run, so later tests need the value back.
        SettingsService::instance().setValue(QStringLiteral("enableMarkdownRendering"), true);

        // A long conversation keeps at most the cache's bound.
        QList<ChatMessage> many;
        // A hundred messages more than the cache may hold, so that it has to drop some.
        for (int i = 0; i < BubbleRowPainter::kCacheSize + 100; ++i)
            many << textMessage(i, QStringLiteral("row %1").arg(i), i % 2 == 0);
        ListFixture big(many, QSize(500, 400));
        // The maximum is read on each turn, so the loop still reaches the bottom if the range
        // changes while rows are being laid out.
        for (int value = 0; value <= big.view->verticalScrollBar()->maximum(); value += 300) {
            big.view->verticalScrollBar()->setValue(value);
            big.repaint();
        }
        QVERIFY(big.painter().cachedCount() <= BubbleRowPainter::kCacheSize);
    }

    // A tap on content reaches what it opens.
    void tapReachesAction_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<HitKind>("kind");
        // The row numbers are places in mixedMessages(), and each kind needs its own case in the
        // switch of the test.
        QTest::newRow("image opens the viewer") << 2 << HitKind::image;
        QTest::newRow("failed icon resends") << 5 << HitKind::failedIcon;
        QTest::newRow("quote jumps") << 3 << HitKind::quote;
    }
    void tapReachesAction()
    {
        QFETCH(int, row);
        QFETCH(HitKind, kind);
        ListFixture f(mixedMessages());
        QList<qint64> jumps;
        MessageListView::RowActions actions;
        // Tapping a quote is reported through a callback, unlike resending, which is a signal of
        // the view; hence the two ways of recording.
        actions.quoteTap = [&](qint64 mid) { jumps << mid; };
        f.view->setRowActions(actions);
        QSignalSpy resend(f.view, &MessageListView::resendRequested);
        // The row must be on screen before a point in it is looked up, or the click would miss the
        // viewport.
        f.showRow(row);
        const std::optional<QPoint> at = f.pointOf(row, kind);
        QVERIFY(at);
        QTest::mouseClick(f.view->viewport(), Qt::LeftButton, {}, *at);
        QCoreApplication::processEvents();
        switch (kind) {
        case HitKind::image:
            // Polled, as the viewer need not be there as soon as the click returns.
            QTRY_VERIFY(f.window.findChild<ImageLightbox*>());
            // The image is an own message too, so this makes sure that a tap on it is not taken
            // for a resend.
            QCOMPARE(resend.count(), 0);
            break;
        case HitKind::failedIcon:
            QCOMPARE(resend.count(), 1);
            // The signal names the message by its row key, which exists even though the failed
            // message has no server number.
            QCOMPARE(resend.first().first().toString(), f.model()->keyAt(row));
            break;
        case HitKind::quote:
            // The number of the quoted message, not 103, which is that of the reply itself.
            QCOMPARE(jumps, QList<qint64>{101});
            break;
        // Reached when a row is added to the table without a case here; it fails instead of
        // passing unchecked.
        default:
            QFAIL("unexpected kind");
        }
    }

    // The download button of a file card starts a tracked download whose
    // progress turns the card's ring; only that row is laid out again.
    void downloadRingFollowsTask()
    {
        // The task manager is shared, so tasks of earlier tests are dropped before this one counts
        // on its own.
        TaskManager::instance().resetForTests();
        HalfServer server(4000);
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // The system picks a free port when the server starts to listen, so the URL can be built
        // only after that.
        const QString url = QStringLiteral("http://127.0.0.1:%1/archive.zip").arg(server.serverPort());
        const QString target = m_dir.filePath(QStringLiteral("saved.zip"));
        // Answers the request for a save path at once with a fixed one, so no dialog waits for a
        // user.
        DownloadDialogStub::install([target](QString) -> QCoro::Task<std::optional<QString>> { co_return target; });
        QList<ChatMessage> list = mixedMessages();
        // Same place in the list, now with the local URL and the size the server announces.
        list[4] = fileMessage(4, url, 4000);
        ListFixture f(list);
        f.showRow(4);
        // Row states are kept by key and not by row number, so the key is fetched once and used
        // throughout.
        const QString key = f.model()->keyAt(4);
        const std::optional<QPoint> at = f.pointOf(4, HitKind::attachmentDownloadButton);
        QVERIFY(at);
        QTest::mouseClick(f.view->viewport(), Qt::LeftButton, {}, *at);
        // Checked without waiting: the row shows the download from the click on, before any data
        // has come.
        QVERIFY(f.view->listDelegate()->rowState(key).attachment.downloading);
        // Half of the body arrived: the ring shows one half.
        QTRY_COMPARE(f.view->listDelegate()->rowState(key).attachment.downloadProgress.value_or(-1), 0.5);
        // Until here the server holds back the other 2000 of the 4000 bytes, which is why the ring
        // could be caught at exactly 0.5.
        server.finish();
        QTRY_VERIFY(!f.view->listDelegate()->rowState(key).attachment.downloading);
        // The progress is removed at the end, not left standing at 1.
        QVERIFY(!f.view->listDelegate()->rowState(key).attachment.downloadProgress);
        QTRY_VERIFY(QFile::exists(target));
        // Takes the stub away again, so later tests do not get its answer.
        FileDialogs::install(nullptr);
    }

    // A long press on the download button offers "Download" and "Save to
    // local" instead of the message actions; saving copies the file into the
    // Downloads folder. While the row downloads, a long press offers nothing.
    void longPressOnDownloadButtonOffersSaving()
    {
        TaskManager::instance().resetForTests();
        // The real values are kept so the guard can put them back; the environment belongs to the
        // whole process.
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        QTemporaryDir home;
        // The Downloads folder is looked for under the home directory, so this keeps the saved
        // file out of the real one. The configuration directory is moved as well, since it can
        // name another folder for downloads.
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
        // A failed check leaves the function early; the guard restores the environment on that way
        // out too.
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            qputenv("XDG_CONFIG_HOME", oldConfig);
        });
        HalfServer server(4000);
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QList<ChatMessage> list = mixedMessages();
        list[4] = fileMessage(4, QStringLiteral("http://127.0.0.1:%1/archive.zip").arg(server.serverPort()), 4000);
        ListFixture f(list);
        f.showRow(4);
        const QString key = f.model()->keyAt(4);
        const std::optional<QPoint> at = f.pointOf(4, HitKind::attachmentDownloadButton);
        QVERIFY(at);
        // Watches the sheet with the message's own actions, which must stay shut while the
        // download options are shown.
        QSignalSpy actionSheets(f.view->interaction(), &MessageListInteraction::actionSheetShown);
        // Searched for anew on each call, as the sheet disappears once an option is chosen and a
        // kept pointer would dangle.
        const auto options = [&f] {
            return f.window.findChild<SheetScaffold*>(QStringLiteral("attachment-download-options"));
        };

        QTest::mousePress(f.view->viewport(), Qt::LeftButton, {}, *at);
        // The button stays pressed meanwhile; the sheet comes up when the long press has run its
        // time.
        QTRY_VERIFY(options());
        QTest::mouseRelease(f.view->viewport(), Qt::LeftButton, {}, *at);
        QCOMPARE(actionSheets.count(), 0);
        auto* save = options()->findChild<QPushButton*>(QStringLiteral("option-save-to-local"));
        // Makes sure of both buttons before one of them is used, so a missing one is a failed
        // check and not a crash.
        QVERIFY(save && options()->findChild<QPushButton*>(QStringLiteral("option-download")));
        save->click();
        // The state changes with the click itself. The second long press below depends on it,
        // because it must meet a row that is downloading.
        QVERIFY(f.view->listDelegate()->rowState(key).attachment.downloading);
        QTRY_VERIFY(!options());

        // Saving runs: a long press offers nothing.
        QTest::mousePress(f.view->viewport(), Qt::LeftButton, {}, *at);
        // Twice the long press time, as the absence of a sheet can be judged only after it should
        // have opened.
        QTest::qWait(MessageBubbleTimings::instance().longPressMs * 2);
        QTest::mouseRelease(f.view->viewport(), Qt::LeftButton, {}, *at);
        QVERIFY(!options());
        QCOMPARE(actionSheets.count(), 0);

        // The rest of the body goes out once the request has arrived.
        const QString saved = QDir(home.filePath(QStringLiteral("Downloads"))).filePath(QStringLiteral("archive.zip"));
        // The comma expression calls finish() on each poll and then looks for the file. Calls made
        // before the request has come do nothing, so the test need not know when it arrives.
        QTRY_VERIFY((server.finish(), QFile::exists(saved)));
        QTRY_VERIFY(!f.view->listDelegate()->rowState(key).attachment.downloading);
        // The full length shows that both halves were written, since the file could exist with
        // less.
        QCOMPARE(QFileInfo(saved).size(), 4000);
    }

    // An own media message being uploaded shows its upload task; progress
    // changes reach the row.
    void uploadProgressReachesRow()
    {
        TaskManager::instance().resetForTests();
        QList<ChatMessage> list = mixedMessages();
        ChatMessage uploading = imageMessage(7);
        // While it is being sent the message has no server number, so the client id set next
        // identifies both the message and its row.
        uploading.mid.reset();
        uploading.clientMid = QStringLiteral("c-up");
        uploading.id = *uploading.clientMid;
        uploading.status = MessageStatus::pending;
        list << uploading;
        ListFixture f(list);
        const QString key = QStringLiteral("c-up");
        // The row is pending but no task is known yet, so there is nothing to show.
        QVERIFY(!f.view->listDelegate()->rowState(key).uploadTask);
        FileTask task;
        task.id = QStringLiteral("upload_1");
        task.type = FileTaskType::upload;
        task.status = FileTaskStatus::transferring;
        task.fileName = QStringLiteral("picture.png");
        task.totalBytes = 1000;
        // This is the link between task and row: the task carries the client id that the row has
        // as its key.
        task.clientMid = key;
        TaskManager::instance().addTask(task);
        // A new task reaches the row at once, unlike the progress further down.
        QCOMPARE(f.view->listDelegate()->rowState(key).uploadTask->bytesTransferred, 0);
        // Takes in the layout caused by the new task before counting, so the difference below is
        // due to progress alone.
        f.repaint();
        const int before = f.painter().layoutCount();
        TaskManager::instance().updateTask(task.id, FileTaskStatus::transferring, {.bytesTransferred = 400});
        // Progress alone reaches the row at the next redraw, at most once a second.
        QCOMPARE(f.view->listDelegate()->rowState(key).uploadTask->bytesTransferred, 0);
        // Two seconds leave room for a redraw that comes at most once a second.
        QTRY_COMPARE_WITH_TIMEOUT(f.view->listDelegate()->rowState(key).uploadTask->bytesTransferred, 400, 2000);
        f.repaint();
        // One layout for the one changed row; the other rows keep theirs.
        QCOMPARE(f.painter().layoutCount(), before + 1);
        TaskManager::instance().clearAll();
        // Removing the tasks clears the row immediately, without waiting for the next redraw.
        QVERIFY(!f.view->listDelegate()->rowState(key).uploadTask);
    }

    // Right click opens the menu set of the row's actions; long press the
    // sheet; the hover toolbar follows the pointer from row to row.
    void rightClickOpensMenuSet_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("labels");
        // The labels come from the localisation, so the table does not depend on the wording.
        const AppLocalizations& en = AppLocalizations::forKind(AppLocalizations::Kind::En);
        QTest::newRow("own live text") << 1
                                       << QStringList{en.bubbleActionCopy(), en.bubbleActionReply(),
                                                      en.bubbleForward()};
        // Reply and forward need a server number, which the failed message does not have.
        QTest::newRow("unsent failed") << 5 << QStringList{en.bubbleActionCopy()};
        QTest::newRow("recalled, not root") << 6 << QStringList{};
    }
    void rightClickOpensMenuSet()
    {
        QFETCH(int, row);
        QFETCH(QStringList, labels);
        ListFixture f(mixedMessages());
        f.showRow(row);
        // Guarded pointers, since a menu may delete itself on closing.
        QList<QPointer<QMenu>> menus;
        connect(f.view->interaction(), &MessageListInteraction::contextMenuShown, this,
                [&](QMenu* menu) { menus << menu; });
        // The centre of the row, wherever the bubble is within it.
        const QPoint at = f.rowRect(row).center();
        QTest::mousePress(f.view->viewport(), Qt::RightButton, {}, at);
        QTest::mouseRelease(f.view->viewport(), Qt::RightButton, {}, at);
        // An empty list means that no menu may open at all, not that an empty one appears.
        if (labels.isEmpty()) {
            QCOMPARE(menus.size(), 0);
            return;
        }
        QCOMPARE(menus.size(), 1);
        QStringList shown;
        // Separators have no label and are passed over, so the grouping of the entries may change
        // freely.
        for (QAction* action : menus.first()->actions())
            if (!action->isSeparator()) shown << action->text();
        QCOMPARE(shown, labels);
        menus.first()->close();
    }

    void longPressAndHover()
    {
        ListFixture f(mixedMessages());
        f.showRow(1);
        // The toolbar opens over the hovered row and moves to the next one.
        QTest::mouseMove(f.view->viewport(), f.rowRect(0).center());
        QTRY_COMPARE(f.view->interaction()->hoverMenuKey(), f.model()->keyAt(0));
        QTest::mouseMove(f.view->viewport(), f.rowRect(1).center());
        QTRY_COMPARE(f.view->interaction()->hoverMenuKey(), f.model()->keyAt(1));
        // Counts visible toolbars and not existing ones, as the previous one may still be waiting
        // for its deletion.
        int visible = 0;
        for (MessageHoverActionMenu* menu : f.window.findChildren<MessageHoverActionMenu*>())
            visible += menu->isVisible() ? 1 : 0;
        QCOMPARE(visible, 1);
        // Leaving the list closes it after the hide delay.
        QEvent leave(QEvent::Leave);
        // Sent by hand, as no simulated movement here takes the pointer out of the list.
        QCoreApplication::sendEvent(f.view->viewport(), &leave);
        QTRY_VERIFY(!f.view->interaction()->hoverMenu());

        QSignalSpy sheets(f.view->interaction(), &MessageListInteraction::actionSheetShown);
        const QPoint at = f.rowRect(1).center();
        // A press that moves past the slop opens nothing.
        QTest::mousePress(f.view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseMove(f.view->viewport(), at + QPoint(13, 0));
        // The move itself disarms the press; this does not wait for the time to run out.
        QVERIFY(!f.view->interaction()->longPressArmed());
        QTest::mouseRelease(f.view->viewport(), Qt::LeftButton, {}, at + QPoint(13, 0));
        // Makes sure that no timer was left running which could still open a sheet.
        QTest::qWait(MessageBubbleTimings::instance().longPressMs * 2);
        QCOMPARE(sheets.count(), 0);
        // Held still: the sheet.
        QTest::mousePress(f.view->viewport(), Qt::LeftButton, {}, at);
        QVERIFY(f.view->interaction()->longPressArmed());
        QTRY_COMPARE(sheets.count(), 1);
        QTest::mouseRelease(f.view->viewport(), Qt::LeftButton, {}, at);
        // The signal carries the sheet, which is closed here so that it does not outlast the test.
        sheets.first().first().value<QWidget*>()->close();
    }

    // Dragging over a text row makes its text selectable in a live copy laid
    // over the painted text; double click selects a word; the copy goes away
    // when the row leaves the view.
    void textSelectionLiveRow()
    {
        QList<ChatMessage> list;
        for (int i = 0; i < 30; ++i)
            list << textMessage(i, QStringLiteral("select these words please %1").arg(i), i % 2 == 0);
        ListFixture f(list, QSize(600, 500));
        const int row = 28;
        f.showRow(row);
        // Needed for the place of the painted text. Its content rectangle is relative to the row
        // and is shifted by the row's corner to become viewport coordinates.
        const MessageBubble* bubble = f.view->rowPainter().bubble(
            f.model()->messageAt(row), f.view->listDelegate()->contextAt(row), f.view->listDelegate()->rowWidth());
        const QRect content = bubble->contentRect().translated(f.rowRect(row).topLeft());
        // Just inside the first line of text, so the selection starts at the first letter.
        const QPoint start(content.left() + 2, content.top() + 12);
        QCOMPARE(f.hitAt(row, start).kind, HitKind::text);
        QTest::mousePress(f.view->viewport(), Qt::LeftButton, {}, start);
        // Two steps, as a real drag comes in several moves. The first already goes 60 px, far
        // beyond the 12 px that count as holding still.
        dragTo(f.view->viewport(), start + QPoint(60, 0));
        dragTo(f.view->viewport(), start + QPoint(120, 0));
        QTest::mouseRelease(f.view->viewport(), Qt::LeftButton, {}, start + QPoint(120, 0));
        SelectableMessageText* live = f.view->interaction()->liveText();
        QVERIFY(live);
        QCOMPARE(f.view->interaction()->liveTextKey(), f.model()->keyAt(row));
        // The live copy must cover the painted text exactly, or the words would jump when it
        // appears.
        QVERIFY(live->geometry().topLeft() == content.topLeft());
        QVERIFY2(!live->selectedText().isEmpty(), "the drag selected nothing");
        // Three letters are enough: how far 120 px reach into the sentence depends on the font.
        QVERIFY(QStringLiteral("select these words please 28").startsWith(live->selectedText().left(3)));

        // The selection menu: the area's own entries, then the message's actions.
        QTextEdit* edit = live->textViews().first();
        // The menu is built without being shown, so nothing waits for it to close. The test owns
        // it and deletes it below.
        QMenu* menu = live->buildMenu(edit, edit->viewport()->mapToGlobal(QPoint(4, 4)));
        QStringList texts;
        for (QAction* action : menu->actions())
            texts << action->text();
        const AppLocalizations& en = AppLocalizations::forKind(AppLocalizations::Kind::En);
        QVERIFY(texts.contains(en.bubbleActionReply()));
        QVERIFY(texts.size() > 3);
        delete menu;

        // Double click on another row selects one word there.
        const int other = 27;
        const MessageBubble* second = f.view->rowPainter().bubble(
            f.model()->messageAt(other), f.view->listDelegate()->contextAt(other), f.view->listDelegate()->rowWidth());
        const QRect secondContent = second->contentRect().translated(f.rowRect(other).topLeft());
        // Ten pixels in lies within the first word, "select".
        const QPoint word(secondContent.left() + 10, secondContent.top() + 12);
        // A double click follows a complete first click in real use, so that click is played
        // before it.
        QTest::mousePress(f.view->viewport(), Qt::LeftButton, {}, word);
        QTest::mouseRelease(f.view->viewport(), Qt::LeftButton, {}, word);
        QTest::mouseDClick(f.view->viewport(), Qt::LeftButton, {}, word);
        QTRY_COMPARE(f.view->interaction()->liveTextKey(), f.model()->keyAt(other));
        // Just the word, without the space behind it, and nothing left of the selection made in
        // the other row.
        QCOMPARE(f.view->interaction()->liveText()->selectedText(), QStringLiteral("select"));

        // Scrolled out of view: gone.
        f.view->verticalScrollBar()->setValue(0);
        QCoreApplication::processEvents();
        // Unlike a row with a playing medium, the text copy is discarded and not merely hidden.
        QTRY_VERIFY(!f.view->interaction()->liveText());
    }

    // Text is drawn with its line breaks, whatever ends its lines, with
    // markdown on and off.
    void lineBreaksAreDrawn_data()
    {
        QTest::addColumn<bool>("markdown");
        QTest::addColumn<QString>("text");
        // Each text is tried in both modes, which makes eight rows, because markdown and plain
        // text take different settings into the layout.
        for (const bool markdown : {true, false}) {
            const char* mode = markdown ? "markdown" : "plain";
            QTest::addRow("%s LF", mode) << markdown << QStringLiteral("first line\nsecond line");
            QTest::addRow("%s CR LF", mode) << markdown << QStringLiteral("first line\r\nsecond line");
            QTest::addRow("%s CR", mode) << markdown << QStringLiteral("first line\rsecond line");
            // Quotation marks at the start of a line, single and double, must not cost the break
            // before it.
            QTest::addRow("%s quotes", mode) << markdown << QStringLiteral("\"first\" line\n'second' line");
        }
    }
    void lineBreaksAreDrawn()
    {
        QFETCH(bool, markdown);
        QFETCH(QString, text);
        SettingsService::instance().setValue(QStringLiteral("enableMarkdownRendering"), markdown);
        // Puts markdown back on even when a check fails, as the setting outlives this test.
        const auto restore =
            qScopeGuard([] { SettingsService::instance().setValue(QStringLiteral("enableMarkdownRendering"), true); });
        // Row 0 has the same words on one line and serves as the measure; row 1 is the text under
        // test.
        ListFixture f({textMessage(0, QStringLiteral("first line second line"), false), textMessage(1, text, false)});
        const auto contentHeight = [&](int row) {
            return f.view->rowPainter()
                .bubble(f.model()->messageAt(row), f.view->listDelegate()->contextAt(row),
                        f.view->listDelegate()->rowWidth())
                ->contentRect()
                .height();
        };
        // The second line adds one line's height, no more.
        const int extra = contentHeight(1) - contentHeight(0);
        const int lineSpacing = QFontMetrics(BubbleTextRenderer::bodyFont()).lineSpacing();
        // With a line of 20 px this accepts 16 to 26. A lost break would add 0, and a blank line
        // between the two about 40, so both fail.
        QVERIFY2(extra >= lineSpacing * 8 / 10 && extra <= lineSpacing * 13 / 10,
                 qPrintable(QStringLiteral("%1 more than one line, a line is %2").arg(extra).arg(lineSpacing)));
    }

    // Emoji come out in colour even where a text family has a black outline
    // of them (the faces and the heart), beside those only the emoji font has.
    void emojiAreDrawnInColour_data()
    {
        QTest::addColumn<bool>("markdown");
        QTest::addColumn<QString>("text");
        for (const bool markdown : {true, false}) {
            const char* mode = markdown ? "markdown" : "plain";
            QTest::addRow("%s grinning face", mode) << markdown << QStringLiteral("ok \U0001F600");
            // The heart is followed by the variation selector U+FE0F, which asks for the emoji
            // form of a character that also has a text form.
            QTest::addRow("%s red heart", mode) << markdown << QStringLiteral("\u2764\uFE0F");
            QTest::addRow("%s thumbs up", mode) << markdown << QStringLiteral("\U0001F44D");
        }
    }
    void emojiAreDrawnInColour()
    {
        QFETCH(bool, markdown);
        QFETCH(QString, text);
        // Forces a fresh rendering, so the result does not come from an earlier call.
        BubbleTextRenderer::clearCache();
        // The text colour is black, which has no saturation, so coloured pixels have to come from
        // the emoji.
        const BubbleTextRenderer::Result drawn =
            BubbleTextRenderer::render(text, 400, MessageTheme::light(), Qt::black, markdown, 1.0);
        int coloured = 0;
        for (int y = 0; y < drawn.image.height(); ++y) {
            for (int x = 0; x < drawn.image.width(); ++x) {
                // fromRgba keeps the alpha of the pixel; the plain constructor from a QRgb value
                // would make it opaque and the next test pointless.
                const QColor pixel = QColor::fromRgba(drawn.image.pixel(x, y));
                // Leaves out faint edge pixels and greys, so smoothing around a black outline does
                // not count as colour.
                if (pixel.alpha() > 128 && pixel.hsvSaturation() > 100) ++coloured;
            }
        }
        // A small picture has far more than 20 such pixels, while an outline in the text colour
        // has none.
        QVERIFY2(coloured > 20, qPrintable(QStringLiteral("%1 coloured pixels").arg(coloured)));
    }

    // One click on a link, a spoiler or a code block's copy button inside a
    // painted text row does what it says.
    void oneClickReachesTextControls_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("control");
        QTest::newRow("link") << QStringLiteral("[open the site](https://example.org/page)") << QStringLiteral("link");
        QTest::newRow("spoiler") << QStringLiteral("=!hidden words!= and more") << QStringLiteral("spoiler");
        QTest::newRow("copy button") << QStringLiteral("```\nlet copied = 1;\n```") << QStringLiteral("copy");
    }
    void oneClickReachesTextControls()
    {
        QFETCH(QString, text);
        QFETCH(QString, control);
        // Stands in for the host that opens links and merely records them, so no browser is
        // started.
        struct LinkRecorder : RichTextHost {
            QList<QUrl> opened;
            void openLink(QWidget*, const QUrl& url) override { opened << url; }
        } host;
        RichTextHost::setCurrent(&host);
        // Declared after the host and so run before the host is destroyed; the global pointer
        // never refers to a dead object.
        const auto restore = qScopeGuard([] { RichTextHost::setCurrent(nullptr); });
        QList<QUrl>& opened = host.opened;
        // A known text, so that leftovers from elsewhere cannot pass for the copied code.
        QApplication::clipboard()->setText(QStringLiteral("before"));
        ListFixture f({textMessage(0, QStringLiteral("earlier"), false), textMessage(1, text, false)});
        const int row = 1;
        const MessageBubble* bubble = f.view->rowPainter().bubble(
            f.model()->messageAt(row), f.view->listDelegate()->contextAt(row), f.view->listDelegate()->rowWidth());
        const QRect content = bubble->contentRect().translated(f.rowRect(row).topLeft());
        // The link and the spoiler stand at the very start of their text, so a few pixels into the
        // content hit them.
        QPoint at = content.topLeft() + QPoint(8, 8);
        if (control == u"copy") {
            // Where the button sits in the text laid out at the row's width.
            SelectableMessageText probe(text, true, MessageTheme::light(), Qt::black, {}, &f.window);
            // Takes the wider of the two widths, as the text may have been laid out wider than the
            // content rectangle; a narrower probe could place the button elsewhere.
            probe.setGeometry(QRect(0, 0, std::max(content.width(), bubble->textLayoutWidth()), content.height()));
            probe.show();
            // Positions are read only after the text has settled and pending events were handled.
            probe.settle();
            QCoreApplication::processEvents();
            QToolButton* button = nullptr; // the one shown (a first build may wait for deletion)
            for (QToolButton* candidate : probe.findChildren<QToolButton*>(QStringLiteral("markdown-copy-code")))
                if (candidate->isVisibleTo(&probe)) button = candidate;
            QVERIFY(button);
            at = content.topLeft() + button->mapTo(&probe, button->rect().center());
        }
        // For the painter these controls are simply text. Which control was meant is found out
        // after the click.
        QCOMPARE(f.hitAt(row, at).kind, HitKind::text);
        QTest::mouseClick(f.view->viewport(), Qt::LeftButton, {}, at);
        if (control == u"link") {
            QTRY_COMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/page"))});
        } else if (control == u"spoiler") {
            // The revealed state belongs to a live copy of the text, so the click must have
            // created one.
            QVERIFY(f.view->interaction()->liveText());
            auto* renderer = f.view->interaction()->liveText()->findChild<MarkdownRenderer*>();
            QVERIFY(renderer);
            QTRY_VERIFY(renderer->spoilersRevealed());
        } else {
            // The code alone, without the fences and without a line break at the end.
            QTRY_COMPARE(QApplication::clipboard()->text(), QStringLiteral("let copied = 1;"));
        }
    }

    // Rows drawn before the script worker answered (code highlighting, TeX)
    // are laid out again by themselves once it answers, the newest row too.
    void scriptAnswersLayRowsOutAgain()
    {
        // Both caches are emptied, as a kept answer or a finished picture would leave nothing to
        // wait for.
        ScriptWorker::instance().clearCache();
        BubbleTextRenderer::clearCache();
        // The time goes into the code and the formula, so no earlier answer can fit them.
        const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch());
        const QString code = QStringLiteral("```cpp\nint answer_%1() { return 42; }\n```").arg(stamp);
        const QString formula = QStringLiteral("$$x_{%1}^2 + \\frac{1}{2}$$").arg(stamp);
        // Built by hand and not with ListFixture, because that one runs the event loop after
        // setting the messages. Here the window is exposed first, and the rows can be examined
        // before any answer has been delivered.
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* view = new MessageListView(&window);
        layout->addWidget(view);
        window.resize(640, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        view->setMessages({textMessage(0, QStringLiteral("plain words"), false), textMessage(1, code, true),
                           textMessage(2, formula, false)});
        // A cast to a reference throws when the painter is of another class, so there is no null
        // to check.
        auto& painter = dynamic_cast<BubbleRowPainter&>(view->rowPainter());
        // Asks for the bubble each time, since a new layout may replace the one returned before.
        const auto bubbleAt = [&](int row) {
            return view->rowPainter().bubble(view->listModel()->messageAt(row), view->listDelegate()->contextAt(row),
                                             view->listDelegate()->rowWidth());
        };
        // Laid out before any answer could come back (no event loop turn yet): both wait.
        QVERIFY(!bubbleAt(1)->pendingScriptKeys().isEmpty());
        QVERIFY(!bubbleAt(2)->pendingScriptKeys().isEmpty());
        // Plain words need no script, so this row must not wait, nor be laid out again on account
        // of the answers.
        QVERIFY(bubbleAt(0)->pendingScriptKeys().isEmpty());
        // Painted while the answers are still missing; this is the picture the final one has to
        // differ from.
        const QImage raw = view->viewport()->grab().toImage();
        // Read after the grab, so that layouts made for painting it are already included.
        const int layouts = painter.layoutCount();

        // Nothing but the answers lays the two rows out again.
        QTRY_VERIFY_WITH_TIMEOUT(painter.layoutCount() >= layouts + 2, 30000);
        // The count could also be reached by laying out one row twice, so both rows must have
        // nothing pending any more. The long limit leaves the worker time to start.
        QTRY_VERIFY_WITH_TIMEOUT(
            bubbleAt(1)->pendingScriptKeys().isEmpty() && bubbleAt(2)->pendingScriptKeys().isEmpty(), 30000);
        // The highlight is stored under the bare code and its language, without the fence lines.
        QVERIFY(CodeHighlighter::cachedHighlight(QStringLiteral("int answer_%1() { return 42; }").arg(stamp),
                                                 QStringLiteral("cpp"))
                    .has_value());
        QCoreApplication::processEvents();
        const QImage drawn = view->viewport()->grab().toImage();
        for (const int row : {1, 2}) {
            // Clipped to what is on screen, as the grab holds no more than that.
            const QRect rect = view->visualRect(view->listModel()->index(row)).intersected(view->viewport()->rect());
            QVERIFY(!rect.isEmpty());
            // Compared row by row, so that a change in one row cannot hide that the other one
            // stayed raw.
            QVERIFY2(raw.copy(rect) != drawn.copy(rect), qPrintable(QStringLiteral("row %1 still raw").arg(row)));
        }
    }

    // A played medium gets a live row over its painted row that follows the
    // list while scrolling.
    void liveMediaRowFollowsRow()
    {
        QList<ChatMessage> list;
        // Twenty texts take rows 0 to 19, which puts the audio message in row 20 and gives the
        // list enough height to scroll it away.
        for (int i = 0; i < 20; ++i)
            list << textMessage(i, QStringLiteral("text %1").arg(i), i % 2 == 0);
        ChatMessage audio = textMessage(20, QString(), false);
        audio.type = MessageType::audio;
        MessageMedia media;
        // mpv generates this tone itself, 30 seconds at 440 Hz, so neither a file nor a network is
        // needed and it does not end during the test.
        media.path = QStringLiteral("av://lavfi:sine=frequency=440:duration=30");
        media.fileName = QStringLiteral("tone.ogg");
        audio.media = media;
        list << audio;
        list << textMessage(21, QStringLiteral("after"), true);
        ListFixture f(list, QSize(600, 500));
        const int row = 20;
        f.showRow(row);
        const std::optional<QPoint> at = f.pointOf(row, HitKind::audioPlay);
        QVERIFY(at);
        QTest::mouseClick(f.view->viewport(), Qt::LeftButton, {}, *at);
        MessageBubbleView* live = f.view->interaction()->liveRow();
        // Present directly after the click; the live row is made in the handler and not later.
        QVERIFY(live);
        QVERIFY(live->liveView());
        // The live row has to lie exactly over the painted one, before and after scrolling.
        QCOMPARE(live->geometry().top(), f.rowRect(row).top());
        // A short scroll that moves the row but keeps it in view, so the live row must follow by
        // the same amount.
        f.view->verticalScrollBar()->setValue(f.view->verticalScrollBar()->value() - 40);
        QCoreApplication::processEvents();
        QCOMPARE(live->geometry().top(), f.rowRect(row).top());
        // Far away it is hidden but keeps its player.
        f.view->verticalScrollBar()->setValue(0);
        QCoreApplication::processEvents();
        QVERIFY(f.view->interaction()->liveRow());
        // Hidden instead of destroyed, since destroying it would end the playback.
        QVERIFY(!live->isVisible());
    }

    // The conversation screen's registration puts the bubble rows into the
    // real screen: its rows are bubbles and the hover toolbar's Reply reaches
    // the input bar. With ORVANE_SHOT_DIR set, the open conversation is
    // written in the three styles.
    void openConversationUsesBubbleRows()
    {
        convtest::Fixture f;
        QVERIFY(f.startOnline());
        // Done before the screen is created, so that its list is built with the registered bubble
        // painter.
        registerConversationScreens(testSessions());
        setStyle(QStringLiteral("bubble"));
        // Starts 3000 seconds ago; with five texts 400 seconds apart the last is 1400 seconds old,
        // so they all come before the answer sent below.
        const double start = static_cast<double>(QDateTime::currentSecsSinceEpoch()) - 3000;
        const QStringList texts{QStringLiteral("Morning! Did you read the **release notes**?"),
                                QStringLiteral("The `build` step is much faster now."),
                                QStringLiteral("- one\n- two\n- three"),
                                QStringLiteral("See https://example.org for the details."),
                                QStringLiteral("Last one, a little longer so that it wraps over more than one line of "
                                               "the bubble in a window of this size.")};
        for (int i = 0; i < texts.size(); ++i)
            f.addFromBob(texts[i], start + i * 400);
        ChatDetailScreen screen(f.bobRoom(), chatDetailServices(f.sessions));
        screen.resize(760, 820);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        // The screen loads its messages asynchronously, so both the loaded page and its rows are
        // waited for.
        QTRY_VERIFY_WITH_TIMEOUT(
            screen.controller()->newestPageLoaded() && screen.messageList()->listModel()->rowCount() > 0, 10000);
        MessageListView* list = screen.messageList();
        // The row painter really is the bubble one, and not merely something that draws rows.
        QVERIFY(dynamic_cast<BubbleRowPainter*>(&list->rowPainter()));
        screen.setComposerText(QStringLiteral("My own answer"));
        screen.sendMessage();
        // The five texts and the own answer, six rows in all. Waiting for it keeps a late
        // insertion from moving the rows under the pointer.
        QTRY_VERIFY(list->listModel()->rowCount() == texts.size() + 1);

        const int row = 0;
        QTest::mouseMove(list->viewport(), list->visualRect(list->listModel()->index(row)).center());
        QTRY_VERIFY(list->interaction()->hoverMenu());
        // The button is named after the numeric value of its action kind, so the lookup follows
        // the enum.
        auto* reply = list->interaction()->hoverMenu()->findChild<QToolButton*>(
            QStringLiteral("hover-action-%1").arg(static_cast<int>(MessageActionKind::reply)));
        QVERIFY(reply);
        reply->click();
        // The preview may be created late or stay hidden at first, so existence and visibility are
        // both polled.
        QTRY_VERIFY(screen.inputBar()->replyPreview() && screen.inputBar()->replyPreview()->isVisible());

        const QString dir = qEnvironmentVariable("ORVANE_SHOT_DIR");
        // The checks are done by now; without the directory there is nothing more to do.
        if (dir.isEmpty()) return;
        for (const QString& style : {QStringLiteral("bubble"), QStringLiteral("column"), QStringLiteral("compact")}) {
            // Switched while the screen is open, so the pictures also show that a running list
            // takes on the new style.
            setStyle(style);
            QTest::qWait(100);
            QVERIFY(screen.grab().save(dir + QStringLiteral("/conversation_%1.png").arg(style)));
        }
        setStyle(QStringLiteral("bubble"));
    }

    // Light and dark frames of a conversation in the three styles (written
    // when ORVANE_SHOT_DIR is set).
    void screenshots()
    {
        const QString dir = qEnvironmentVariable("ORVANE_SHOT_DIR");
        // Reported as skipped, not passed, as this test makes no checks and just writes pictures.
        if (dir.isEmpty()) QSKIP("ORVANE_SHOT_DIR not set");
        QList<ChatMessage> list = mixedMessages();
        ChatMessage voice = textMessage(8, QString(), false);
        voice.type = MessageType::audio;
        MessageMedia media;
        media.path = QStringLiteral("voice.ogg");
        // The audio data is in memory, so the row needs no download; the path serves as a name
        // only.
        media.bytes = QByteArray(9000, '\x40');
        media.durationMs = 7000;
        voice.media = media;
        list << voice;
        list << textMessage(9, QStringLiteral("## A heading\n\n- one\n- two\n\n> quoted"), true);
        ChatMessage pending = textMessage(10, QStringLiteral("on its way"), true);
        // A message on its way has a client id and no server number, like the failed one, but with
        // the pending status.
        pending.mid.reset();
        pending.clientMid = QStringLiteral("c-p");
        pending.status = MessageStatus::pending;
        list << pending;
        // Two brightnesses times three styles give six pictures, each from a list built anew after
        // the style was set.
        for (const bool dark : {false, true}) {
            for (const QString& style :
                 {QStringLiteral("bubble"), QStringLiteral("column"), QStringLiteral("compact")}) {
                setStyle(style);
                ListFixture f(list, QSize(720, 1300));
                if (dark) {
                    // Changes a copy of the palette and sets it on the window, so the
                    // application's own palette and the other frames stay light.
                    QPalette palette = f.window.palette();
                    palette.setColor(QPalette::Window, QColor(0x1e, 0x1f, 0x24));
                    palette.setColor(QPalette::Base, QColor(0x1e, 0x1f, 0x24));
                    palette.setColor(QPalette::WindowText, Qt::white);
                    palette.setColor(QPalette::Text, Qt::white);
                    f.window.setPalette(palette);
                }
                // Makes the window paint its background in the palette's colour, which the dark
                // frames need around the rows.
                f.window.setAutoFillBackground(true);
                QCoreApplication::processEvents();
                QTest::qWait(50);
                // The style and the brightness form the name, for example rows_column_dark.png, so
                // no picture overwrites another of the same run.
                f.window.grab().save(dir + QStringLiteral("/rows_%1_%2.png").arg(style, dark ? u"dark" : u"light"));
            }
        }
    }
};

// Starts the class above as a test. The moc output included next belongs to its Q_OBJECT and has
// to come after the class definition.
ORVANE_TEST_MAIN(TestBubbleRows)
#include "tst_features_bubble_rows.moc"
