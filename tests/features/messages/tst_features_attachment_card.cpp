/*
 * Tests how a file attachment in a message is shown, downloaded and saved, by driving real widgets
 * and reading their state back. The cases that fetch a file run against a local test server, while
 * those about layout, taps and progress need no answer from a server. Files land in a throwaway
 * home folder, so the saving cases can list exactly what was written. The snackbar, task and
 * settings services are singletons shared by the whole process, which is why they are reset before
 * each case. Where a download must stay in progress, a save dialog is held open until the test
 * answers it.
 */
#include "base/app_localizations.h"
#include "features/messages/bubble/message_bubble.h"
#include "features/messages/media/attachment_rules.h"
#include "features/messages/media/bubble_media_store.h"
#include "features/messages/media/file_attachment_view.h"
#include "features/messages/media/message_progress_ring.h"
#include "http_message.h"
#include "models/settings_service.h"
#include "storage/file_cache_service.h"
#include "storage/file_service.h"
#include "storage/task_manager.h"
#include "support/api_test_environment.h"
#include "support/download_dialog_stub.h"
#include "support/test_registry.h"
#include "test_server.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/sheet_scaffold.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

namespace {

// Points the downloads folder into a temporary home for the life of a test.
class TemporaryHome
{
public:
    // The old values are read before they are overwritten, and m_dir already exists here because
    // members are built before the constructor body runs.
    TemporaryHome()
    {
        m_oldHome = qgetenv("HOME");
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        m_oldDownload = qgetenv("XDG_DOWNLOAD_DIR");
        qputenv("HOME", m_dir.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toLocal8Bit());
        qputenv("XDG_DOWNLOAD_DIR", downloads().toLocal8Bit());
    }
    // The variables go back first; the folder itself is removed afterwards, when m_dir is
    // destroyed. Objects that use the folder should therefore be declared after this one, so that
    // they are gone before it is.
    ~TemporaryHome()
    {
        qputenv("HOME", m_oldHome);
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
        qputenv("XDG_DOWNLOAD_DIR", m_oldDownload);
    }
    QString path() const { return m_dir.path(); }
    QString downloads() const { return m_dir.filePath(QStringLiteral("Downloads")); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome, m_oldConfig, m_oldDownload;
};

// Only the hash, name, MIME type and size vary between cases. The size is just what the attachment
// claims; no file of that length has to exist.
FileAttachment attachmentOf(const QString& hash, const QString& name, const QString& mime, qint64 size)
{
    FileAttachment a;
    a.fileHash = hash;
    a.fileName = name;
    a.mimeType = mime;
    a.fileSize = size;
    // Complete metadata: nothing is asked of the server.
    a.width = 40;
    a.height = 30;
    a.blurhash = QStringLiteral("LEHV6nWB2yk8pyo0adR*.7kCMdnj");
    a.hasThumb = true;
    return a;
}

// Lists files only, hidden ones included, so a leftover part with a leading dot would show up
// while subfolders do not count. A folder that does not exist gives an empty list, the same as an
// empty one.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// A save dialog that holds the download until release() answers it.
struct HeldDialog {
    // The three members are shared pointers because the dialog's lambda holds its own copies: the
    // test and the waiting coroutine look at the same objects, whichever of them lives longer.
    std::shared_ptr<QObject> gate = std::make_shared<QObject>();
    // Starts as nullopt, which stands for a dialog closed without a choice.
    std::shared_ptr<std::optional<QString>> answer = std::make_shared<std::optional<QString>>();
    std::shared_ptr<bool> asked = std::make_shared<bool>(false);

    // Returns a coroutine lambda that notes it was asked, then suspends until the gate's object
    // name changes. The answer is read only after that, so it may be decided while the dialog is
    // already open.
    DownloadDialogStub::Answer dialog()
    {
        return [gate = gate, answer = answer, asked = asked](QString) -> QCoro::Task<std::optional<QString>> {
            *asked = true;
            co_await qCoro(gate.get(), &QObject::objectNameChanged);
            co_return *answer;
        };
    }
    void release(std::optional<QString> path)
    {
        *answer = std::move(path);
        // The answer has to be in place before this line, since the name change is what resumes
        // the coroutine. Qt emits objectNameChanged only for a real change, so one HeldDialog can
        // be released once: a second call sets the same name and wakes nobody.
        gate->setObjectName(QStringLiteral("released"));
    }
};

} // namespace

class TestAttachmentCard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Switched on before the settings service starts, so that paths it asks QStandardPaths for
        // are test locations and not the user's own.
        QStandardPaths::setTestModeEnabled(true);
        qputenv("QT_LOGGING_RULES", "TestServer.debug=false");
        SettingsService::instance().init();
    }

    // Qt Test runs this before each test function and each data row. Without it a message or task
    // from one case would be seen by the next, and a data saving setting left on would turn
    // expected previews into placeholders.
    void init()
    {
        OrvaneSnackbarService::instance().resetForTests();
        TaskManager::instance().resetForTests();
        SettingsService::instance().setValue(QStringLiteral("dataSavingMode"), false);
    }

    // Which face a view shows for its file and the settings.
    void faces_data()
    {
        // The columns are read back by name and type in faces(), so both places must change
        // together. The face travels as an int, which needs no extra metatype or printing support.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<bool>("dataSaving");
        QTest::addColumn<int>("face");
        const int preview = int(FileAttachmentView::Face::preview);
        const int placeholder = int(FileAttachmentView::Face::imagePlaceholder);
        const int card = int(FileAttachmentView::Face::card);
        QTest::newRow("small image previews") << "a.png"
                                              << "image/png" << qint64(1000) << false << false << preview;
        // The limit is inclusive: 10 * 1024 * 1024 = 10485760 bytes still previews, and 10485761
        // in the next row does not.
        QTest::newRow("image of exactly 10 MiB previews")
            << "a.png"
            << "image/png" << qint64(10485760) << false << false << preview;
        QTest::newRow("image one byte over shows the placeholder")
            << "a.png"
            << "image/png" << qint64(10485761) << false << false << placeholder;
        QTest::newRow("data saving: tap to load") << "a.png"
                                                  << "image/png" << qint64(1000) << false << true << placeholder;
        // Compact wins over the image rules: the same 1000 byte PNG that previews in the first row
        // becomes a card here.
        QTest::newRow("compact image is a card") << "a.png"
                                                 << "image/png" << qint64(1000) << true << false << card;
        QTest::newRow("pdf is always a card") << "a.pdf"
                                              << "application/pdf" << qint64(1000) << false << false << card;
        QTest::newRow("archive is a card") << "a.zip"
                                           << "application/zip" << qint64(1000) << false << false << card;
    }
    void faces()
    {
        QFETCH(QString, name);
        QFETCH(QString, mime);
        QFETCH(qint64, size);
        QFETCH(bool, compact);
        QFETCH(bool, dataSaving);
        QFETCH(int, face);
        // Set before the view is built, because the face is checked right after construction, with
        // no event loop turn in between.
        SettingsService::instance().setValue(QStringLiteral("dataSavingMode"), dataSaving);
        FileAttachmentView::Options options;
        options.attachment = attachmentOf(QStringLiteral("h"), name, mime, size);
        options.url = QStringLiteral("http://127.0.0.1:9/file/get_file/h");
        options.compact = compact;
        FileAttachmentView view(options);
        QCOMPARE(int(view.face()), face);
        // A placeholder and a card must both offer a download button; for a preview nothing is
        // asserted about it.
        if (view.face() != FileAttachmentView::Face::preview) QVERIFY(view.downloadButton());
    }

    // The card keeps its height in a column of other views.
    void card_has_its_height_in_a_layout()
    {
        QWidget page;
        page.resize(440, 600);
        auto* column = new QVBoxLayout(&page);
        FileAttachmentView::Options options;
        options.attachment = attachmentOf(QStringLiteral("c1"), QStringLiteral("Quarterly report.pdf"),
                                          QStringLiteral("application/pdf"), 1572864);
        options.url = QStringLiteral("http://127.0.0.1:9/file/get_file/c1");
        auto* view = new FileAttachmentView(options, &page);
        column->addWidget(view);
        // The stretch takes the spare height of the 600 pixel page, so the view gets only what it
        // asks for itself. A view with a poor size hint would collapse here instead of being
        // padded out by the layout.
        column->addStretch(1);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(view->face(), FileAttachmentView::Face::card);
        QVERIFY2(view->height() >= 52, qPrintable(QString::number(view->height())));
        auto* name = view->findChild<QWidget*>(QStringLiteral("attachment-name"));
        QVERIFY(name && name->isVisible());
    }

    // With data saving on, an image waits for a tap; the tap previews it.
    void data_saving_tap_loads_the_image()
    {
        SettingsService::instance().setValue(QStringLiteral("dataSavingMode"), true);
        FileAttachmentView::Options options;
        options.attachment =
            attachmentOf(QStringLiteral("h"), QStringLiteral("a.png"), QStringLiteral("image/png"), 10);
        options.url = QStringLiteral("http://127.0.0.1:9/file/get_file/h");
        FileAttachmentView view(options);
        view.resize(360, 300);
        view.show();
        QCOMPARE(view.face(), FileAttachmentView::Face::imagePlaceholder);
        auto* placeholder = view.findChild<QWidget*>(QStringLiteral("attachment-image-placeholder"));
        QVERIFY(placeholder);
        // The point is measured from the lower left corner, 20 pixels in from both edges, so it
        // follows the placeholder's real height.
        QTest::mouseClick(placeholder, Qt::LeftButton, {}, QPoint(20, placeholder->height() - 20));
        // The setting is still on, so by the rules alone this would be a placeholder again; the
        // view has to remember the tap.
        QCOMPARE(view.face(), FileAttachmentView::Face::preview);
        // The preview, once asked for, stays when the setting is read again.
        SettingsService::instance().setValue(QStringLiteral("dataSavingMode"), true);
        QCOMPARE(view.face(), FileAttachmentView::Face::preview);
    }

    void save_to_local_writes_a_base_name_into_downloads_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("saved");
        QTest::newRow("plain name") << "report.pdf"
                                    << "report.pdf";
        QTest::newRow("parent folders are dropped") << "../../escape.txt"
                                                    << "escape.txt";
        QTest::newRow("absolute path is dropped") << "/etc/passwd"
                                                  << "passwd";
        QTest::newRow("backslashes are dropped") << "..\\..\\win.txt"
                                                 << "win.txt";
        // Nothing usable is left of this name, so the fixed name "file" takes its place.
        QTest::newRow("dots alone") << ".."
                                    << "file";
    }
    void save_to_local_writes_a_base_name_into_downloads()
    {
        QFETCH(QString, name);
        QFETCH(QString, saved);
        TemporaryHome home;
        // Confirms that the redirection works before anything is saved; otherwise the test could
        // write into the real downloads folder.
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation), home.downloads());
        ApiTestEnvironment env;
        QVERIFY(env.start({0, 0, false}));
        env.selectServer(env.httpEntry());
        // The hash is derived from the row's tag, so each row asks for a file of its own and
        // content fetched for one row cannot stand in for another.
        const QString hash = QStringLiteral("save%1").arg(
            QTest::currentDataTag() ? qHash(QString::fromUtf8(QTest::currentDataTag())) : 0);
        env.server().onPlain("GET", QStringLiteral("/file/get_file/") + hash,
                             [](const ovtest::HttpRequest&) { return ovtest::HttpResponse::text(200, "hello"); });

        FileAttachmentView::Options options;
        // The size of 5 matches the "hello" the server sends. No url is set in the options, so the
        // file has to be found through its hash and the selected server.
        options.attachment = attachmentOf(hash, name, QStringLiteral("application/octet-stream"), 5);
        FileAttachmentView view(options);
        QSignalSpy finished(&view, &FileAttachmentView::transferFinished);
        view.saveToLocal();
        // saveToLocal() returns while the transfer is still running. That matters for the next
        // line too, as wait() only notices a signal emitted after it was called.
        QVERIFY(view.downloading());
        QVERIFY(finished.wait(10000));
        QVERIFY(!view.downloading());
        const QString target = QDir(home.downloads()).filePath(saved);
        QCOMPARE(OrvaneSnackbarService::instance().message().value_or(QString()), QStringLiteral("Saved to ") + target);
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("hello"));
        // Nothing beside it: no temporary part left, nothing written outside.
        QCOMPARE(entriesOf(home.downloads()), QStringList{saved});
        // The home folder does contain Downloads, but entriesOf() skips folders, so only a stray
        // file would fail this.
        QCOMPARE(entriesOf(home.path()), QStringList{});

        // A second save keeps the first and numbers the new copy.
        view.saveToLocal();
        QVERIFY(finished.wait(10000));
        QCOMPARE(entriesOf(home.downloads()).size(), 2);
        const qsizetype dot = saved.lastIndexOf(u'.');
        // The number goes before the extension: "report.pdf" has its dot at 6 and becomes "report
        // (1).pdf". "passwd" has no dot, giving -1, and becomes "passwd (1)". A dot at 0 would
        // count as part of the name, not as the start of an extension.
        const QString numbered = dot > 0 ? QString(saved.left(dot) + QStringLiteral(" (1)") + saved.mid(dot))
                                         : QString(saved + QStringLiteral(" (1)"));
        QVERIFY2(QFileInfo::exists(QDir(home.downloads()).filePath(numbered)), qPrintable(numbered));
    }

    void save_to_local_failure_says_so_and_writes_nothing()
    {
        TemporaryHome home;
        ApiTestEnvironment env;
        QVERIFY(env.start({0, 0, false}));
        env.selectServer(env.httpEntry());
        // No route is registered for this hash, so the fetch cannot deliver the file.
        FileAttachmentView::Options options;
        options.attachment = attachmentOf(QStringLiteral("missing"), QStringLiteral("gone.txt"),
                                          QStringLiteral("application/octet-stream"), 5);
        FileAttachmentView view(options);
        QSignalSpy finished(&view, &FileAttachmentView::transferFinished);
        view.saveToLocal();
        // transferFinished is expected after a failure as well, so it means the attempt is over
        // and not that it succeeded.
        QVERIFY(finished.wait(10000));
        QCOMPARE(OrvaneSnackbarService::instance().message().value_or(QString()), QStringLiteral("Download failed"));
        QCOMPARE(entriesOf(home.downloads()), QStringList{});
    }

    void copy_into_downloads_never_replaces_a_file()
    {
        TemporaryHome home;
        // QFile does not create parent folders, so Downloads must exist before the "old" file can
        // be written into it.
        QDir().mkpath(home.downloads());
        const QString source = QDir(home.path()).filePath(QStringLiteral("source.bin"));
        QFile in(source);
        QVERIFY(in.open(QIODevice::WriteOnly));
        in.write("new");
        // Closing flushes the bytes to disk, so the copy below reads the full content.
        in.close();
        QFile existing(QDir(home.downloads()).filePath(QStringLiteral("a.bin")));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("old");
        existing.close();
        const std::optional<QString> written = copyIntoDownloads(source, QStringLiteral("a.bin"));
        QCOMPARE(written.value_or(QString()), QDir(home.downloads()).filePath(QStringLiteral("a (1).bin")));
        QVERIFY(existing.open(QIODevice::ReadOnly));
        QCOMPARE(existing.readAll(), QByteArray("old"));
        // A missing source gives an empty result, and the listing below proves that no empty
        // "b.bin" was left behind.
        QVERIFY(!copyIntoDownloads(QDir(home.path()).filePath(QStringLiteral("nothing")), QStringLiteral("b.bin")));
        // Sorted by name, "a (1).bin" comes first because a space orders before a dot.
        QCOMPARE(entriesOf(home.downloads()), (QStringList{QStringLiteral("a (1).bin"), QStringLiteral("a.bin")}));
    }

    // The long press of the download button opens the options, except while a
    // download runs; the indicator follows the transfer task meanwhile.
    void long_press_and_download_progress()
    {
        TemporaryHome home;
        HeldDialog held;
        // The installed dialogs apply to the whole process, so the earlier ones are kept and put
        // back at the end of the test.
        const std::shared_ptr<FileDialogs> previous = FileDialogs::current();
        DownloadDialogStub::install(held.dialog());
        QWidget window;
        window.resize(480, 400);
        FileAttachmentView::Options options;
        options.attachment =
            attachmentOf(QStringLiteral("lp"), QStringLiteral("notes.zip"), QStringLiteral("application/zip"), 200);
        options.url = QStringLiteral("http://127.0.0.1:9/file/get_file/lp");
        auto* view = new FileAttachmentView(options, &window);
        view->setGeometry(10, 10, 360, 64);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(view->face(), FileAttachmentView::Face::card);

        // Waits 150 ms beyond the threshold with the event loop running, so that the press can be
        // recognised before the button is released.
        const auto longPress = [](QWidget* button) {
            QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
            QTest::qWait(FileAttachmentView::kLongPressMs + 150);
            QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
        };

        // Idle: the sheet with both rows, "Save to local" with its subtitle.
        longPress(view->downloadButton());
        auto* sheet = window.findChild<SheetScaffold*>(QStringLiteral("attachment-download-options"));
        QVERIFY(sheet);
        QVERIFY(!*held.asked); // a long press is no click
        QCOMPARE(sheet->findChild<QPushButton*>(QStringLiteral("option-download"))
                     ->findChild<QLabel*>(QStringLiteral("option-title"))
                     ->text(),
                 QStringLiteral("Download"));
        auto* save = sheet->findChild<QPushButton*>(QStringLiteral("option-save-to-local"));
        QCOMPARE(save->findChild<QLabel*>(QStringLiteral("option-title"))->text(), QStringLiteral("Save to local"));
        QCOMPARE(save->findChild<QLabel*>(QStringLiteral("option-subtitle"))->text(),
                 QStringLiteral("Save into the downloads folder; not affected by cache cleanup"));
        sheet->dismiss();
        // The sheet may go away only after some event loop turns, so this polls until it is gone.
        // The later check that no sheet opens depends on it.
        QTRY_VERIFY(!window.findChild<SheetScaffold*>(QStringLiteral("attachment-download-options")));

        // A click starts the download; the save dialog holds it.
        QTest::mouseClick(view->downloadButton(), Qt::LeftButton);
        // There is no wait after the click, so the download has to reach the dialog within the
        // click itself. From here until release() it stays suspended there, which keeps the view
        // in its downloading state.
        QVERIFY(*held.asked);
        QVERIFY(view->downloading());
        QVERIFY(!view->downloadButton()->isEnabled());
        auto* ring = view->findChild<MessageProgressRing*>(QStringLiteral("attachment-downloading-indicator"));
        QVERIFY(ring && ring->isVisibleTo(view));
        // No transfer task exists yet, so the ring has no progress to show and keeps its small
        // size of 18; it grows to 26 once a matching task gives it a number.
        QVERIFY(!ring->progress());
        QCOMPARE(ring->diameter(), 18);

        // While it runs a long press does nothing.
        longPress(view->downloadButton());
        QVERIFY(!window.findChild<SheetScaffold*>(QStringLiteral("attachment-download-options")));
        // Calling the method directly is refused too, so the block does not rest on the disabled
        // button alone.
        QVERIFY(!view->showDownloadOptions());

        // The transfer task of the download appears: the ring shows its progress.
        FileTask other;
        // A download of a different file, with another name and size. The view must not take its
        // 90 percent for its own progress.
        other.id = QStringLiteral("download_other");
        other.type = FileTaskType::download;
        other.fileName = QStringLiteral("other.zip");
        other.totalBytes = 100;
        other.bytesTransferred = 90;
        TaskManager::instance().addTask(other);
        QVERIFY(!view->downloadTaskId());
        FileTask task;
        task.id = QStringLiteral("download_ours");
        task.type = FileTaskType::download;
        task.status = FileTaskStatus::transferring;
        // The name and the total of 200 bytes agree with the view's attachment, and the view picks
        // this task as its own although the test added it by hand.
        task.fileName = QStringLiteral("notes.zip");
        task.totalBytes = 200;
        task.bytesTransferred = 50;
        TaskManager::instance().addTask(task);
        QCOMPARE(view->downloadTaskId().value_or(QString()), QStringLiteral("download_ours"));
        // 50 of 200 bytes is 0.25, shown as "25". A missing value would turn into -1 and fail the
        // comparison.
        QCOMPARE(view->downloadProgress().value_or(-1), 0.25);
        QCOMPARE(ring->diameter(), 26);
        QCOMPARE(ring->percentLabel(), QStringLiteral("25"));
        // 150 of 200 bytes moves the label to "75". The check follows at once, so the ring must
        // react to the task update without an event loop turn.
        TaskManager::instance().updateTask(QStringLiteral("download_ours"), FileTaskStatus::transferring,
                                           {.bytesTransferred = 150});
        QCOMPARE(ring->percentLabel(), QStringLiteral("75"));

        // The painted card reads the same task.
        MessageBubble::AttachmentVisual visual;
        visual.downloading = true;
        // The bubble is given only the task id, not a number, so the 0.75 has to come from the
        // task manager.
        visual.downloadTaskId = QStringLiteral("download_ours");
        MessageBubble bubble;
        bubble.setAttachmentVisual(visual);
        QCOMPARE(bubble.attachmentDownloadProgress().value_or(-1), 0.75);

        // Dismissing the dialog ends it quietly; the button works again.
        QSignalSpy finished(view, &FileAttachmentView::transferFinished);
        held.release(std::nullopt);
        // The signal may already have come during release(), and wait() would miss it then; the
        // count is therefore checked first.
        QVERIFY(finished.count() || finished.wait(5000));
        QVERIFY(!view->downloading());
        QVERIFY(view->downloadButton()->isEnabled());
        // The snackbar was cleared in init(), so an empty message here means that nothing was
        // announced during the whole test, the cancelled dialog included.
        QVERIFY(!OrvaneSnackbarService::instance().message());
        FileDialogs::install(previous);
    }
};

// The moc include below has to stay, because a Q_OBJECT class defined in a source file needs its
// generated code compiled into that same file.
ORVANE_TEST_MAIN(TestAttachmentCard)
#include "tst_features_attachment_card.moc"
