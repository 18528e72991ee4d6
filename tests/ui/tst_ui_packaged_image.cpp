/*
 * Checks that packagedPixmap() decodes a PNG file without loading Qt's image plugins, serves it
 * again after the file is gone, and gives a null pixmap for input it cannot read. Each test writes
 * its bytes into a temporary directory of its own, so the paths differ between tests and rows.
 */
#include "support/test_images.h"
#include "support/test_registry.h"
#include "ui/packaged_image.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

class TestPackagedImage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsThePictureWithoutTheImagePlugins();
    void unreadableGivesNull_data();
    void unreadableGivesNull();
};

namespace {

// A 3 × 2 PNG, every pixel opaque red.
const QByteArray kRedPng = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAYAAACddGYaAAAAEUlEQVR4nGP4z8DwH4YZkDkAm34L9XKwuTwAAAAASUVORK5CYII=");

} // namespace

void TestPackagedImage::readsThePictureWithoutTheImagePlugins()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = ovtest::writeFile(dir, QStringLiteral("logo.png"), kRedPng);
    QVERIFY(!path.isEmpty());
    // Checked before the first read as well: a plugin that was already loaded would make the check
    // at the end meaningless.
    QVERIFY2(ovtest::mappedImagePlugins().isEmpty(), qPrintable(ovtest::mappedImagePlugins().join(u' ')));

    const QPixmap pixmap = packagedPixmap(path);
    QCOMPARE(pixmap.size(), QSize(3, 2));
    // Pixel (2, 1) is the last one of the 3 by 2 picture, so both rows must have been decoded.
    QCOMPARE(pixmap.toImage().pixelColor(2, 1), QColor(Qt::red));
    // Read again: the same picture, from the cache once the file is gone.
    QVERIFY(QFile::remove(path));
    QCOMPARE(packagedPixmap(path).size(), QSize(3, 2));
    QVERIFY2(ovtest::mappedImagePlugins().isEmpty(), qPrintable(ovtest::mappedImagePlugins().join(u' ')));
}

// An empty name stands for a file that is never written. The last row passes its length of 14
// because the data holds zero bytes, and QByteArray would otherwise stop at the first of them.
void TestPackagedImage::unreadableGivesNull_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("missing") << QString() << QByteArray();
    QTest::newRow("empty file") << QStringLiteral("empty.png") << QByteArray();
    QTest::newRow("text") << QStringLiteral("text.png") << QByteArray("not a picture");
    QTest::newRow("cut short") << QStringLiteral("short.png") << kRedPng.left(30);
    // Another format under the expected name is not guessed at.
    QTest::newRow("other format") << QStringLiteral("other.png")
                                  << QByteArray("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14);
}

void TestPackagedImage::unreadableGivesNull()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path =
        name.isEmpty() ? dir.filePath(QStringLiteral("missing.png")) : ovtest::writeFile(dir, name, bytes);
    // Rules out an empty path as the cause of the null pixmap.
    QVERIFY(!path.isEmpty());
    QVERIFY(packagedPixmap(path).isNull());
}

ORVANE_TEST_MAIN(TestPackagedImage)
#include "tst_ui_packaged_image.moc"
