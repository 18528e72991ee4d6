// Pictures are read with the decoder their first bytes name, so Qt loads that
// one plug-in (or none, for the formats it decodes itself) instead of all of
// them; every format still shows, whatever the file is called.
#include "support/test_images.h"
#include "support/test_registry.h"
#include "ui/image_content_format.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A 1 × 1 GIF, its one pixel red (Qt writes no GIF).
const QByteArray kRedGif = QByteArray::fromBase64("R0lGODlhAQABAIAAAP8AAAAAACwAAAAAAQABAAACAkQBADs=");
// 6 × 4 red pictures as PNG and JPEG, written down so that making them loads no
// plug-in (Qt's image writer asks all of them about the format).
const QByteArray kRedPngPicture = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAYAAAAECAIAAAAiZtkUAAAACXBIWXMAAA7EAAAOxAGVKw4bAAAAEklEQVQImWP8z4AOmDBEiBQC"
    "AEwxAQdz+8tIAAAAAElFTkSuQmCC");
const QByteArray kRedJpeg = QByteArray::fromBase64(
    "/9j/4AAQSkZJRgABAQEAYABgAAD/2wBDAAEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEB"
    "AQEBAQEBAQEBAQEBAQH/2wBDAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEB"
    "AQEBAQEBAQH/wAARCAAEAAYDASIAAhEBAxEB/8QAHwAAAQUBAQEBAQEAAAAAAAAAAAECAwQFBgcICQoL/8QAtRAAAgEDAwIEAwUF"
    "BAQAAAF9AQIDAAQRBRIhMUEGE1FhByJxFDKBkaEII0KxwRVS0fAkM2JyggkKFhcYGRolJicoKSo0NTY3ODk6Q0RFRkdISUpTVFVW"
    "V1hZWmNkZWZnaGlqc3R1dnd4eXqDhIWGh4iJipKTlJWWl5iZmqKjpKWmp6ipqrKztLW2t7i5usLDxMXGx8jJytLT1NXW19jZ2uHi"
    "4+Tl5ufo6erx8vP09fb3+Pn6/8QAHwEAAwEBAQEBAQEBAQAAAAAAAAECAwQFBgcICQoL/8QAtREAAgECBAQDBAcFBAQAAQJ3AAEC"
    "AxEEBSExBhJBUQdhcRMiMoEIFEKRobHBCSMzUvAVYnLRChYkNOEl8RcYGRomJygpKjU2Nzg5OkNERUZHSElKU1RVVldYWVpjZGVm"
    "Z2hpanN0dXZ3eHl6goOEhYaHiImKkpOUlZaXmJmaoqOkpaanqKmqsrO0tba3uLm6wsPExcbHyMnK0tPU1dbX2Nna4uPk5ebn6Onq"
    "8vP09fb3+Pn6/9oADAMBAAIRAxEAPwD8X6KKK/ynP+/g/9k=");

QImage redPicture()
{
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    return image;
}

QByteArray encoded(const QByteArray& format)
{
    if (format == "gif") return kRedGif;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (format == "jpeg" || format == "webp") writer.setQuality(100);
    return writer.write(redPicture()) ? bytes : QByteArray();
}

bool isRed(const QColor& color)
{
    return color.red() > 200 && color.green() < 60 && color.blue() < 60;
}

} // namespace

class TestImageContentFormat : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // First in the process: nothing else has loaded a plug-in yet.
    void readsWithTheNamedDecoderAlone()
    {
        QVERIFY2(ovtest::mappedImagePlugins().isEmpty(), qPrintable(ovtest::mappedImagePlugins().join(u' ')));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());

        // PNG, which Qt decodes itself, from bytes and from a file without a suffix.
        const QByteArray png = kRedPngPicture;
        QCOMPARE(ImageContentFormat::read(png).size(), QSize(6, 4));
        QImageReader fromFile(ovtest::writeFile(dir, QStringLiteral("avatar"), png));
        ImageContentFormat::apply(fromFile);
        QCOMPARE(fromFile.read().size(), QSize(6, 4));
        QVERIFY2(ovtest::mappedImagePlugins().isEmpty(), qPrintable(ovtest::mappedImagePlugins().join(u' ')));

        // A JPEG loads the JPEG plug-in and no other.
        QCOMPARE(ImageContentFormat::read(kRedJpeg).size(), QSize(6, 4));
        QCOMPARE(ovtest::mappedImagePlugins(), QStringList{QStringLiteral("libqjpeg.so")});
    }

    void everyFormatStillShows_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QString>("name"); // the file's name; empty: read from bytes
        QTest::addColumn<QByteArray>("expectedDecoder");
        for (const QByteArray format : {"png", "jpeg", "gif", "bmp", "webp", "ico", "tiff", "ppm"}) {
            const QByteArray decoder = ImageContentFormat::of(encoded(format));
            QTest::addRow("%s, bytes", format.constData()) << format << QString() << decoder;
            QTest::addRow("%s, no suffix", format.constData()) << format << QStringLiteral("picture") << decoder;
            QTest::addRow("%s, named .png", format.constData()) << format << QStringLiteral("picture.png") << decoder;
        }
    }

    void everyFormatStillShows()
    {
        QFETCH(QByteArray, format);
        QFETCH(QString, name);
        QFETCH(QByteArray, expectedDecoder);
        if (!QImageReader::supportedImageFormats().contains(format))
            QSKIP(qPrintable(QStringLiteral("no %1 decoder here").arg(QString::fromLatin1(format))));
        const QByteArray bytes = encoded(format);
        QVERIFY(!bytes.isEmpty());
        // The formats told by their first bytes; the rest are left to detection.
        const QList<QByteArray> named{"png", "jpeg", "gif", "bmp", "webp"};
        QCOMPARE(expectedDecoder, named.contains(format) ? format : QByteArray());

        QImage image;
        if (name.isEmpty()) {
            image = ImageContentFormat::read(bytes);
        } else {
            QTemporaryDir dir;
            QImageReader reader(ovtest::writeFile(dir, name, bytes));
            ImageContentFormat::apply(reader);
            image = reader.read();
            QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        }
        QVERIFY(!image.isNull());
        QVERIFY(isRed(image.pixelColor(0, 0)));
    }

    // Nothing readable: a null picture and the reader's reason, as without the format.
    void unreadableGivesNull_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("not a picture at all");
        QTest::newRow("PNG cut short") << encoded("png").left(30);
        QTest::newRow("JPEG signature, then nothing") << QByteArray("\xFF\xD8\xFF\xE0", 4);
        QTest::newRow("BM, then text") << QByteArray("BM is not a bitmap here");
    }

    void unreadableGivesNull()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(ImageContentFormat::read(bytes).isNull());
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        ImageContentFormat::apply(reader);
        QVERIFY(reader.read().isNull());
        QVERIFY(!reader.errorString().isEmpty());
    }

    void missingFileKeepsItsError()
    {
        QImageReader reader(QStringLiteral("/nonexistent/folder/picture.png"));
        ImageContentFormat::apply(reader);
        QVERIFY(reader.read().isNull());
        QCOMPARE(reader.error(), QImageReader::FileNotFoundError);
    }
};

ORVANE_TEST_MAIN(TestImageContentFormat)
#include "tst_ui_image_content_format.moc"
