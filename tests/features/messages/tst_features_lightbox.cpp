/*
 * Drives an ImageLightbox through its public calls and through synthetic key and mouse events,
 * then reads back its page, scale, rotation, title and visibility. Most tests build their pages
 * with gallery(), whose pictures are already in memory, so they need no network; only the title
 * test starts a server. The scale is an optional that stays empty until a picture is ready, so
 * tests that zoom wait for it first. Settings, snackbar, clipboard and the controls' hide delay
 * are shared by the whole process, so tests that change them set the state they need or put it
 * back.
 */
#include "base/app_localizations.h"
#include "features/messages/media/exif_reader.h"
#include "features/messages/media/image_lightbox.h"
#include "models/settings_service.h"
#include "route_families.h"
#include "support/api_test_environment.h"
#include "support/test_registry.h"
#include "ui/orvane_snackbar_service.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QStandardPaths>

#include <QTest>
#include <cmath>

namespace {

// Encodes a plain picture as PNG in memory, so the tests need no image files on disk.
QByteArray png(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The path has the form of a web address, but the bytes come with the item, so the picture can be
// shown without fetching it.
LightboxImageItem memoryItem(const QString& name, QColor colour)
{
    LightboxImageItem item;
    item.media.path = QStringLiteral("https://example.invalid/") + name;
    item.media.fileName = name;
    item.bytes = png(40, 30, colour);
    return item;
}

// Builds pages named p0.png, p1.png and so on, with hues 60 degrees apart. The initial index is
// passed on unchecked, so a test can ask for a page that does not exist.
ImageLightbox::Options gallery(int pages, int initial)
{
    ImageLightbox::Options options;
    for (int i = 0; i < pages; ++i)
        options.items.append(memoryItem(QStringLiteral("p%1.png").arg(i), QColor::fromHsv(i * 60, 200, 200)));
    options.initialIndex = initial;
    options.heroTag = QStringLiteral("image_m1");
    return options;
}

// sendEvent delivers the key before it returns, so callers can check the result on the next line
// and the event may live on the stack.
void press(QWidget* widget, Qt::Key key, bool autoRepeat = false)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
    QApplication::sendEvent(widget, &event);
}

} // namespace

class TestLightbox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        SettingsService::instance().init();
    }

    void opening_page_and_hero_tag()
    {
        // Index 7 does not exist among three pages, so the box opens on the last one, index 2. The
        // hero tag belongs to the index that was asked for, not to the page that was reached, so
        // page 2 gets none.
        ImageLightbox box(gallery(3, 7));
        QCOMPARE(box.pageCount(), 3);
        QCOMPARE(box.currentIndex(), 2);
        QVERIFY(!box.heroTagFor(2)); // 7 is not 2
        ImageLightbox exact(gallery(3, 1));
        QVERIFY(exact.heroTagFor(1));
        QVERIFY(!exact.heroTagFor(0));
    }

    void single_page_keys_are_consumed()
    {
        ImageLightbox box(gallery(1, 0));
        box.resize(400, 300);
        // Sent by hand instead of through press(), because the event must still exist afterwards
        // to tell whether it was accepted. An ignored arrow key would travel on to a parent
        // widget.
        QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
        QApplication::sendEvent(&box, &left);
        QVERIFY(left.isAccepted());
        QCOMPARE(box.currentIndex(), 0);
        // The box is never shown, so isVisible() would be false in any case; isVisibleTo() tells
        // whether the counter itself has been hidden.
        QVERIFY(!box.findChild<QWidget*>(QStringLiteral("lightbox-counter"))->isVisibleTo(&box));
    }

    void keyboard_paging()
    {
        ImageLightbox box(gallery(3, 0));
        box.resize(400, 300);
        press(&box, Qt::Key_Right);
        QCOMPARE(box.currentIndex(), 1);
        press(&box, Qt::Key_Right, true); // repeats are ignored
        QCOMPARE(box.currentIndex(), 1);
        // From page 1 the first press reaches page 2, the last one, and the second must leave it
        // there.
        press(&box, Qt::Key_Right);
        press(&box, Qt::Key_Right); // no page beyond the last
        QCOMPARE(box.currentIndex(), 2);
        press(&box, Qt::Key_Left);
        QCOMPARE(box.currentIndex(), 1);
        QSignalSpy closed(&box, &ImageLightbox::closed);
        press(&box, Qt::Key_Escape);
        QCOMPARE(closed.size(), 1);
    }

    // Factors multiply: 1.0 * 1.25 * 1.25 = 1.5625. The limits cut the product: 0.11 * 0.8 = 0.088
    // becomes 0.1, and 9.0 * 1.25 = 11.25 becomes 10.
    void zoom_steps_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<QList<double>>("factors");
        QTest::addColumn<double>("result");
        QTest::newRow("zoom in twice") << 1.0 << QList<double>{1.25, 1.25} << 1.5625;
        QTest::newRow("zoom out clamps at 0.1") << 0.11 << QList<double>{0.8} << 0.1;
        QTest::newRow("zoom in clamps at 10") << 9.0 << QList<double>{1.25} << 10.0;
    }
    void zoom_steps()
    {
        QFETCH(double, start);
        QFETCH(QList<double>, factors);
        QFETCH(double, result);
        ImageLightbox box(gallery(1, 0));
        box.resize(400, 300);
        // The scale is empty until the picture is ready; reading it earlier would dereference an
        // empty optional, and zoomBy() would have no effect.
        QTRY_VERIFY(box.scale().has_value());
        // Bring the page to the start scale with the wheel's own clamp-free steps.
        while (qAbs(*box.scale() - start) > 1e-9) {
            // Multiplying the scale s by start / s lands on start, so one pass is normally enough.
            // A start value must lie between 0.1 and 10, or clamping would keep the loop from ever
            // ending.
            const double s = *box.scale();
            box.zoomBy(start / s);
        }
        for (const double factor : factors)
            box.zoomBy(factor);
        QVERIFY2(qAbs(*box.scale() - result) < 1e-9, qPrintable(QString::number(*box.scale())));
    }

    void zoom_without_scale_does_nothing_but_the_wheel_starts_at_one()
    {
        // An item with no bytes and a path that leads to no picture keeps the scale empty, which
        // is the state this test is about.
        LightboxImageItem pending;
        pending.media.path = QStringLiteral("unresolvable-hash");
        ImageLightbox::Options options;
        options.items = {pending};
        ImageLightbox box(options);
        QVERIFY(!box.scale());
        box.zoomBy(1.25);
        QVERIFY(!box.scale());
        // With no scale yet, the wheel counts from 1: one step up gives 1 * 1.1 = 1.1, and the
        // step down gives 1.1 * 0.9 = 0.99. A delta of 0 is neither direction and must not change
        // anything.
        box.wheelBy(-120); // up
        QCOMPARE(*box.scale(), 1.1);
        box.wheelBy(120);
        QVERIFY(qAbs(*box.scale() - 0.99) < 1e-9);
        box.wheelBy(0);
        QVERIFY(qAbs(*box.scale() - 0.99) < 1e-9);
    }

    void rotation_is_not_wrapped()
    {
        ImageLightbox box(gallery(1, 0));
        for (int i = 0; i < 5; ++i)
            box.rotateBy(M_PI / 2);
        // Five quarter turns add up to 2.5 pi; a wrapped angle would read pi / 2 here, and 0
        // instead of 2 pi after the turn back.
        QVERIFY(qAbs(box.rotation() - 5 * M_PI / 2) < 1e-9);
        box.rotateBy(-M_PI / 2);
        QVERIFY(qAbs(box.rotation() - 2 * M_PI) < 1e-9);
    }

    void controls_hide_three_seconds_after_reveal()
    {
        // Scaled: 3 s becomes 300 ms.
        ImageLightbox::setControlsHideDelayForTests(300);
        ImageLightbox box(gallery(2, 0));
        box.resize(400, 300);
        QTRY_VERIFY(box.scale().has_value());
        QVERIFY(box.controlsVisible());
        // The waits add up to 350 ms, past the 300 ms delay. Had the zoom at 200 ms restarted the
        // timer, the controls would stay until about 500 ms and the check below would fail.
        QTest::qWait(200);
        box.zoomBy(1.25); // already visible: the timer is not extended
        QTest::qWait(150);
        QVERIFY(!box.controlsVisible());
        box.toggleControls();
        QVERIFY(box.controlsVisible());
        box.toggleControls();
        QVERIFY(!box.controlsVisible());
        // The delay is static and would otherwise stay at 300 ms for boxes created later in this
        // process.
        ImageLightbox::setControlsHideDelayForTests(3000);
    }

    void thumbnail_preference()
    {
        // Set explicitly, because the answers below depend on this stored setting as well as on
        // the item.
        SettingsService::instance().setValue(QStringLiteral("thumbnailPreview"), true);
        LightboxImageItem hashed;
        hashed.media.path = QStringLiteral("abc123");
        hashed.media.fileHash = QStringLiteral("abc123");
        hashed.media.hasThumb = true;
        LightboxImageItem otherUrl;
        otherUrl.media.path = QStringLiteral("https://cdn.example/x.png");
        otherUrl.media.hasThumb = true;
        // An address on another host still has a thumbnail form when its path is /file/get_file/
        // followed by a hash; otherUrl lacks that path and so has none, although hasThumb is set.
        LightboxImageItem serverUrl;
        serverUrl.media.path = QStringLiteral("https://h/file/get_file/abc");
        serverUrl.media.hasThumb = true;
        ImageLightbox::Options options;
        options.items = {hashed, otherUrl, serverUrl, memoryItem(QStringLiteral("m.png"), Qt::red)};
        ImageLightbox box(options);
        QVERIFY(box.preferThumbnail(hashed));
        QVERIFY(!box.preferThumbnail(otherUrl)); // no thumbnail form
        QVERIFY(box.preferThumbnail(serverUrl));
        QVERIFY(!box.preferThumbnail(box.item(3))); // bytes in memory
        QVERIFY(box.thumbnailToggleShown());
        box.toggleFullImage();
        QVERIFY(!box.preferThumbnail(hashed));
        // Takes back the first toggle, so that the refusal below can only come from the setting.
        box.toggleFullImage();
        SettingsService::instance().setValue(QStringLiteral("thumbnailPreview"), false);
        QVERIFY(!box.preferThumbnail(hashed));
        QVERIFY(!box.thumbnailToggleShown());
        SettingsService::instance().setValue(QStringLiteral("thumbnailPreview"), true);
    }

    // The item's own name wins unless it is missing or equals the path; then the last segment of
    // the path is used, and image.jpg if that is empty. Folders in a name are dropped, so
    // ../../x.png is saved as x.png.
    void file_names_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("saved");
        QTest::newRow("name") << QStringLiteral("https://h/a/b.png") << QStringLiteral("holiday.png")
                              << QStringLiteral("holiday.png");
        QTest::newRow("name equals path")
            << QStringLiteral("https://h/a/b.png") << QStringLiteral("https://h/a/b.png") << QStringLiteral("b.png");
        QTest::newRow("path ends in slash")
            << QStringLiteral("https://h/a/") << QString() << QStringLiteral("image.jpg");
        QTest::newRow("name with folders")
            << QStringLiteral("h") << QStringLiteral("../../x.png") << QStringLiteral("x.png");
    }
    void file_names()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(QString, saved);
        LightboxImageItem item;
        item.media.path = path;
        // An empty column leaves fileName unset, which stands for an item without a name.
        if (!name.isEmpty()) item.media.fileName = name;
        QCOMPARE(ImageLightbox::fileNameFor(item), saved);
    }

    // A bracket at the end of the value is split off. For ExposureTime its first entry is shown,
    // so "1/100 (0.01, 1/100)" gives 0.01; for Model the text before it is shown, 1/100. A bracket
    // elsewhere, as in "a (b) c", leaves the value whole.
    void exif_values_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("exposure keeps the first entry")
            << QStringLiteral("ExposureTime") << QStringLiteral("1/100 (0.01, 1/100)") << QStringLiteral("0.01");
        QTest::newRow("model drops the bracket")
            << QStringLiteral("Model") << QStringLiteral("1/100 (0.01, 1/100)") << QStringLiteral("1/100");
        QTest::newRow("no bracket") << QStringLiteral("FNumber") << QStringLiteral("f/2.8") << QStringLiteral("f/2.8");
        QTest::newRow("not at the end") << QStringLiteral("FNumber") << QStringLiteral("a (b) c")
                                        << QStringLiteral("a (b) c");
    }
    void exif_values()
    {
        QFETCH(QString, label);
        QFETCH(QString, value);
        QFETCH(QString, shown);
        QCOMPARE(formatExifValue(label, value), shown);
    }

    void exif_of_a_picture_without_tags_is_empty()
    {
        // A valid picture without tags and bytes that are no picture at all give the same empty
        // result, so a caller cannot tell them apart by it.
        QVERIFY(readExifTags(png(4, 4, Qt::blue)).isEmpty());
        QVERIFY(readExifTags(QByteArray("garbage")).isEmpty());
    }

    void exif_toggle()
    {
        ImageLightbox::Options options = gallery(1, 0);
        options.exif = QMap<QString, QString>{{QStringLiteral("Model"), QStringLiteral("Pixel")}};
        ImageLightbox box(options);
        QVERIFY(box.exifShown());
        box.toggleExif();
        QVERIFY(!box.exifShown());
        // Without tags there is nothing to show, so the panel starts hidden; with tags it starts
        // open.
        ImageLightbox none(gallery(1, 0));
        QVERIFY(!none.exifShown());
    }

    void copy_link_of_a_hash_does_nothing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("copied");
        QTest::newRow("file hash: nothing") << QStringLiteral("abc") << false;
        QTest::newRow("local path: nothing") << QStringLiteral("/tmp/p.png") << false;
        QTest::newRow("http link: copied") << QStringLiteral("https://example.invalid/p.png") << true;
    }

    void copy_link_of_a_hash_does_nothing()
    {
        QFETCH(QString, path);
        QFETCH(bool, copied);
        const QString before = QStringLiteral("kept on the clipboard");
        QGuiApplication::clipboard()->setText(before);
        QCOMPARE(QGuiApplication::clipboard()->text(), before);
        OrvaneSnackbarService::instance().resetForTests();
        // Created after the reset, so the reset is not counted. The spy also catches a message
        // that appeared and went again, which message() alone would miss.
        QSignalSpy announced(&OrvaneSnackbarService::instance(), &OrvaneSnackbarService::changed);

        LightboxImageItem item;
        item.media.path = path;
        ImageLightbox::Options options;
        options.items = {item};
        ImageLightbox box(options);
        box.copyCurrentLink();
        QCoreApplication::processEvents();

        if (copied) {
            QTRY_COMPARE(QGuiApplication::clipboard()->text(), path);
            QTRY_VERIFY(OrvaneSnackbarService::instance().message().has_value());
            QCOMPARE(*OrvaneSnackbarService::instance().message(),
                     AppLocalizations::forKind(AppLocalizations::Kind::En).lightboxLinkCopied());
        } else {
            // Nothing is expected to happen, so there is no state to poll for; the pause gives a
            // late copy or message time to appear.
            QTest::qWait(50);
            QCOMPARE(QGuiApplication::clipboard()->text(), before);
            QCOMPARE(announced.size(), 0);
            QVERIFY(!OrvaneSnackbarService::instance().message());
        }
        OrvaneSnackbarService::instance().resetForTests();
    }

    void drag_down_closes()
    {
        ImageLightbox box(gallery(1, 0));
        box.resize(400, 400);
        box.show();
        QSignalSpy closed(&box, &ImageLightbox::closed);
        QTest::mousePress(&box, Qt::LeftButton, {}, QPoint(200, 100));
        // Built by hand so that it carries no newly changed button but the left one still held, as
        // in a real drag. It moves the pointer from y = 100 to y = 300, half the height of the
        // box.
        QMouseEvent move(QEvent::MouseMove, QPointF(200, 300), box.mapToGlobal(QPointF(200, 300)), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(&box, &move);
        QTest::mouseRelease(&box, Qt::LeftButton, {}, QPoint(200, 300));
        QCOMPARE(closed.size(), 1);
    }

    void title_is_the_pictures_name_never_its_hash()
    {
        ApiTestEnvironment env;
        QVERIFY(env.start({0, 0, false}));
        env.selectServer(env.httpEntry());
        const QByteArray bytes = png(40, 30, Qt::red);
        // The server now knows the file under this hash by the name holiday.png, the only place
        // where the box can learn it.
        const QString hash = ovtest::storeUploadedFile(env.server(), bytes, QStringLiteral("holiday.png"), 1);
        const auto titleOf = [](const ImageLightbox& box) {
            return box.findChild<QLabel*>(QStringLiteral("lightbox-title"))->text();
        };
        // Known by its hash alone: the name comes from the server.
        LightboxImageItem bare;
        bare.media.path = hash;
        bare.media.fileHash = hash;
        // The hash repeated as the file name must count as no name, or the title would show it.
        bare.media.fileName = hash;
        bare.bytes = bytes;
        ImageLightbox::Options options;
        options.items = {bare};
        ImageLightbox box(options);
        // Checked before the server's answer has been awaited: even in the meantime the title must
        // not be the hash.
        QVERIFY(titleOf(box) != hash);
        QTRY_COMPARE(titleOf(box), QStringLiteral("holiday.png"));
        // A name the message knows is shown as it is.
        ImageLightbox named(gallery(1, 0));
        QCOMPARE(titleOf(named), QStringLiteral("p0.png"));
    }
};

ORVANE_TEST_MAIN(TestLightbox)
#include "tst_features_lightbox.moc"
