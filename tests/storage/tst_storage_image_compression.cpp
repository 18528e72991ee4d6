// Image compression before upload: sizes, EXIF orientation, transparency,
// animations, quality and the rule that only a smaller result is used.
#include "models/settings_service.h"
#include "storage/image_compression_service.h"
#include "support/test_registry.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

namespace {

// A photograph stand-in: 16 × 16 blocks of blue-green colours (no red) with
// grain on every pixel, and an optional pure red square in the top-left corner
// to see where that corner ends up.
QImage blockImage(int width, int height, bool redCorner = false, quint32 seed = 1)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator generator(seed);
    // Rounds up so that a last, partial block has a colour too: 200 pixels give 13 columns, and x
    // = 199 reads index 12.
    const int columns = (width + 15) / 16;
    QList<QRgb> row(columns);
    for (int y = 0; y < height; ++y) {
        // New colours are drawn on every sixteenth line and kept in the row for the fifteen lines
        // after it, which makes the blocks 16 pixels high.
        if (y % 16 == 0) {
            for (QRgb& colour : row)
                colour = qRgb(0, 40 + generator.bounded(176), 40 + generator.bounded(176));
        }
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const QRgb base = row[x / 16];
            const quint32 grain = generator.generate();
            // One random number feeds all three channels from separate bits. Green and blue start
            // at 40 to 215 and move by -20 to +19, so they stay within 20 to 234 and cannot wrap.
            // Red stays at or below 23, which the orientation test relies on.
            line[x] = qRgb(grain % 24, qGreen(base) + int((grain >> 8) % 40) - 20,
                           qBlue(base) + int((grain >> 16) % 40) - 20);
        }
    }
    // The square covers a fifth of each side, 800 × 600 pixels of a 4000 × 3000 picture, so it is
    // still large after scaling.
    if (redCorner) {
        for (int y = 0; y < height / 5; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < width / 5; ++x)
                line[x] = qRgb(255, 0, 0);
        }
    }
    return image;
}

// Random pixels compress badly, so even a small picture gives a large file. Alpha is 255
// everywhere, so the picture is opaque even in a format that has an alpha channel.
QImage noiseImage(int width, int height, QImage::Format format, quint32 seed)
{
    QImage image(width, height, format);
    QRandomGenerator generator(seed);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgba(generator.bounded(256), generator.bounded(256), generator.bounded(256), 255);
    }
    return image;
}

// A quality of -1 leaves the choice to the format's writer. The result of the write is not looked
// at here; callers check the size or content of the bytes.
QByteArray encode(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

// An APP1 "Exif" segment whose IFD0 holds only the Orientation tag (274).
QByteArray withExifOrientation(const QByteArray& jpeg, quint16 orientation)
{
    // The lengths are passed explicitly because the data contains zero bytes, at which the
    // constructor without a length would stop.
    QByteArray tiff("MM\x00\x2A\x00\x00\x00\x08", 8);          // big-endian header, IFD0 at offset 8
    tiff += QByteArray("\x00\x01", 2);                         // one entry
    tiff += QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01", 8); // tag 274, SHORT, count 1
    tiff += static_cast<char>(orientation >> 8);
    tiff += static_cast<char>(orientation & 0xFF);
    // The value field of an entry is four bytes wide and a SHORT fills the first two, so two zero
    // bytes follow.
    tiff += QByteArray("\x00\x00", 2);
    tiff += QByteArray("\x00\x00\x00\x00", 4); // no next IFD
    const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
    // The segment length counts its own two bytes but not the marker: 26 bytes of TIFF data and 6
    // of "Exif" header make 32, so 34 is written, high byte first.
    const quint16 length = static_cast<quint16>(payload.size() + 2);
    QByteArray segment("\xFF\xE1", 2);
    segment += static_cast<char>(length >> 8);
    segment += static_cast<char>(length & 0xFF);
    segment += payload;
    return jpeg.left(2) + segment + jpeg.mid(2); // right after the start-of-image marker
}

// A GIF89a of 1 × 1 frames, padded with a comment extension to the given size.
QByteArray animatedGif(int frames, qsizetype paddedSize)
{
    QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13);
    gif += QByteArray("\xFF\xFF\xFF\x00\x00\x00", 6);
    gif += QByteArray("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    QByteArray comment("\x21\xFE", 2);
    qsizetype left = paddedSize - gif.size() - frames * 18 - 3;
    // The length of a GIF sub-block is a single byte, so the padding is cut into blocks of at most
    // 255 bytes, each behind its length byte. The zero byte after the loop ends the chain; without
    // it a reader would take the frames for more comment data.
    while (left > 0) {
        const int block = static_cast<int>(std::min<qsizetype>(255, left));
        comment += static_cast<char>(block);
        comment += QByteArray(block, 'x');
        left -= block + 1;
    }
    comment += '\0';
    gif += comment;
    for (int i = 0; i < frames; ++i) {
        gif += QByteArray("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8);          // graphic control, 100 ms
        gif += QByteArray("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10); // image descriptor
        gif += QByteArray("\x02\x02\x44\x01\x00", 5);                      // one pixel of colour 0
    }
    gif += ';';
    return gif;
}

// Runs the service's coroutine to its end, so the tests can stay synchronous. An empty result
// means that there is no replacement for the given bytes.
std::optional<PreparedImageUpload> prepare(const QByteArray& bytes, const QString& name)
{
    return QCoro::waitFor(ImageCompressionService::instance().prepareForUpload(bytes, name));
}

} // namespace

class TestImageCompression : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void photographsAreScaled_data();
    void photographsAreScaled();
    void exifOrientationIsApplied();
    void sizeLimits_data();
    void sizeLimits();
    void transparencyAndAnimation_data();
    void transparencyAndAnimation();
    void opaquePngBecomesJpeg();
    void qualityFromSetting_data();
    void qualityFromSetting();
    void resultNotSmallerIsDropped();
    void switchedOff();

private:
    // Holds the preferences file that init names; the folder is removed together with the test
    // object.
    QTemporaryDir m_dir;
};

// A failure here makes QTest skip the tests, which is clearer than each of them failing on the
// empty bytes that encode returns without a JPEG writer.
void TestImageCompression::initTestCase()
{
    QVERIFY(QImageWriter::supportedImageFormats().contains("jpeg"));
}

// QTest calls this before every test and data row. The settings are reset each time because two
// tests below change the quality and the on/off switch.
void TestImageCompression::init()
{
    SettingsService::instance().resetForTests(m_dir.filePath(QStringLiteral("preferences.json")));
    SettingsService::instance().init();
}

// The longer side is brought to 1920 and the other follows: 4000 × 3000 times 0.48 is 1920 × 1440,
// and the portrait row is the same with the sides swapped.
void TestImageCompression::photographsAreScaled_data()
{
    QTest::addColumn<QSize>("input");
    QTest::addColumn<QSize>("output");
    QTest::newRow("landscape") << QSize(4000, 3000) << QSize(1920, 1440);
    QTest::newRow("portrait") << QSize(3000, 4000) << QSize(1440, 1920);
    QTest::newRow("already 1920 wide: re-encoded only") << QSize(1920, 1080) << QSize(1920, 1080);
}

void TestImageCompression::photographsAreScaled()
{
    QFETCH(QSize, input);
    QFETCH(QSize, output);
    const QByteArray jpeg = encode(blockImage(input.width(), input.height()), "jpeg", 95);
    // Below this size the service leaves a file alone, and the test would fail for a reason that
    // has nothing to do with scaling.
    QVERIFY(jpeg.size() >= ImageCompressionService::kMinBytes);
    const auto result = prepare(jpeg, QStringLiteral("photo.jpeg"));
    QVERIFY(result);
    QVERIFY(result->bytes.size() < jpeg.size());
    QCOMPARE(QImage::fromData(result->bytes).size(), output);
    QCOMPARE(result->fileName, QStringLiteral("photo.jpeg"));
}

void TestImageCompression::exifOrientationIsApplied()
{
    // Stored sideways (4000 × 3000) with orientation 6: shown turned 90° clockwise,
    // so the stored top-left corner is the shown top-right corner.
    const QByteArray jpeg = withExifOrientation(encode(blockImage(4000, 3000, true), "jpeg", 95), 6);
    // A file above the upper limit would be left alone too, so this separates a size problem from
    // an orientation problem.
    QVERIFY(jpeg.size() <= ImageCompressionService::kMaxBytes);
    const auto result = prepare(jpeg, QStringLiteral("IMG_0001.JPG"));
    QVERIFY(result);
    const QImage upright = QImage::fromData(result->bytes);
    // Turned upright the picture is 3000 × 4000, and 0.48 of that is 1440 × 1920. Scaling without
    // turning would give 1920 × 1440.
    QCOMPARE(upright.size(), QSize(1440, 1920));
    // The red square is about 288 × 384 pixels here, so a point 40 pixels from both edges lies
    // well inside it, away from blurred borders.
    const QColor topRight = upright.pixelColor(upright.width() - 40, 40);
    const QColor topLeft = upright.pixelColor(40, 40);
    QVERIFY2(topRight.red() > 200 && topRight.green() < 60, qPrintable(topRight.name()));
    QVERIFY2(topLeft.red() < 60, qPrintable(topLeft.name()));
}

// 102,400 is 100 × 1024 and is itself still processed; the row below it is one byte short.
// 33,554,433 is one byte more than 32 × 1024 × 1024.
void TestImageCompression::sizeLimits_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("processed");
    QTest::newRow("102,399 bytes") << qsizetype(102'399) << false;
    QTest::newRow("102,400 bytes") << qsizetype(102'400) << true;
    QTest::newRow("33,554,433 bytes") << qsizetype(33'554'433) << false;
}

void TestImageCompression::sizeLimits()
{
    QFETCH(qsizetype, size);
    QFETCH(bool, processed);
    QByteArray jpeg = encode(blockImage(200, 150), "jpeg", 90);
    // Padding can only add bytes, so the encoded picture has to start out smaller than the wanted
    // size.
    QVERIFY(jpeg.size() < size);
    jpeg.append(QByteArray(size - jpeg.size(), '\0')); // bytes after the end of the image
    // The picture is the same in each row, so the file size alone decides. In the accepted row the
    // new file can be smaller because re-encoding drops the padding.
    QCOMPARE(prepare(jpeg, QStringLiteral("a.jpg")).has_value(), processed);
}

void TestImageCompression::transparencyAndAnimation_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QImage translucent = noiseImage(400, 400, QImage::Format_ARGB32, 3);
    // One pixel among 160,000 has an alpha below 255, so a look at a few sample pixels would miss
    // it.
    translucent.setPixel(200, 200, qRgba(10, 20, 30, 128));
    QTest::newRow("png with one semi-transparent pixel") << encode(translucent, "png");
    QTest::newRow("animated gif") << animatedGif(2, 150'000);
}

void TestImageCompression::transparencyAndAnimation()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(bytes.size() >= ImageCompressionService::kMinBytes);
    // The name gives no hint of the format, so the decision has to come from the bytes.
    QVERIFY(!prepare(bytes, QStringLiteral("image.bin")));
}

// The picture has an alpha channel in which every value is 255, so the channel's presence alone
// must not keep it a PNG. The new name follows the new format.
void TestImageCompression::opaquePngBecomesJpeg()
{
    const QByteArray png = encode(noiseImage(400, 400, QImage::Format_ARGB32, 4), "png");
    const auto result = prepare(png, QStringLiteral("shot.png"));
    QVERIFY(result);
    QCOMPARE(result->fileName, QStringLiteral("shot.jpg"));
    QVERIFY(result->bytes.startsWith("\xFF\xD8\xFF"));
}

// The setting is a fraction that becomes a percentage held between 10 and 100: 0.05 would be 5 and
// is raised to 10, 1.7 would be 170 and is lowered to 100.
void TestImageCompression::qualityFromSetting_data()
{
    QTest::addColumn<double>("setting");
    QTest::addColumn<int>("quality");
    QTest::newRow("0.05") << 0.05 << 10;
    QTest::newRow("0.8") << 0.8 << 80;
    QTest::newRow("1.0") << 1.0 << 100;
    QTest::newRow("1.7") << 1.7 << 100;
}

void TestImageCompression::qualityFromSetting()
{
    QFETCH(double, setting);
    QFETCH(int, quality);
    QCOMPARE(ImageCompressionService::jpegQuality(setting), quality);
}

// The source is noise saved at quality 10 and is re-encoded at 100, which makes it larger. At 1600
// pixels a side it is not scaled down either, so nothing else could shrink it.
void TestImageCompression::resultNotSmallerIsDropped()
{
    const QByteArray jpeg = encode(noiseImage(1600, 1600, QImage::Format_RGB32, 5), "jpeg", 10);
    QVERIFY(jpeg.size() >= ImageCompressionService::kMinBytes);
    SettingsService::instance().setValue(QStringLiteral("imageCompressionQuality"), 1.0);
    QVERIFY(!prepare(jpeg, QStringLiteral("noise.jpg")));
}

void TestImageCompression::switchedOff()
{
    // At 2400 pixels wide this photograph would otherwise be scaled, so the empty result comes
    // from the switch.
    const QByteArray jpeg = encode(blockImage(2400, 1600), "jpeg", 95);
    SettingsService::instance().setValue(QStringLiteral("imageCompressionEnabled"), false);
    QVERIFY(!prepare(jpeg, QStringLiteral("photo.jpg")));
}

ORVANE_TEST_MAIN(TestImageCompression)
#include "tst_storage_image_compression.moc"
