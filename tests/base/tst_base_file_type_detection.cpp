// File types from their leading bytes, and names made to match their content.
#include "base/file_type_detection.h"
#include "support/test_registry.h"

#include <QTest>

// Lets the enum be stored in a QVariant, which the data columns and QFETCH need. It has to come
// before their first use in this file.
Q_DECLARE_METATYPE(DetectedFileType)

class TestFileTypeDetection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void detect_data();
    void detect();
    void ensureExtension_data();
    void ensureExtension();
};

void TestFileTypeDetection::detect_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<DetectedFileType>("type");
    // The length is given because the bytes contain nulls: without it QByteArray would stop at the
    // first one and keep 8 of these 16 bytes. The other binary rows pass a length for the same
    // reason.
    QTest::newRow("png") << QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16) << DetectedFileType::png;
    QTest::newRow("jpg") << QByteArray("\xFF\xD8\xFF\xE0\0\x10JFIF", 10) << DetectedFileType::jpg;
    QTest::newRow("gif87a") << QByteArray("GIF87a\x01\0\x01\0", 10) << DetectedFileType::gif;
    QTest::newRow("gif89a") << QByteArray("GIF89a\x01\0\x01\0", 10) << DetectedFileType::gif;
    QTest::newRow("bmp") << QByteArray("BM\x36\0\0\0\0\0\0\0\x36\0\0\0", 14) << DetectedFileType::bmp;
    QTest::newRow("two bytes BM are a bitmap") << QByteArray("BM") << DetectedFileType::bmp;
    QTest::newRow("webp") << QByteArray("RIFF\x24\0\0\0WEBPVP8 ", 16) << DetectedFileType::webp;
    // WebP and WAVE files both start with "RIFF" and a four-byte size. The name at offset 8 tells
    // them apart, so matching the first four bytes is not enough.
    QTest::newRow("riff of another kind") << QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16) << DetectedFileType::unknown;
    // A gzip header alone is no animated sticker: the content must inflate to one.
    QTest::newRow("bare gzip header") << QByteArray("\x1F\x8B\x08\0\0\0\0\0", 8) << DetectedFileType::unknown;
    QTest::newRow("svg") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"/>") << DetectedFileType::svg;
    // A byte order mark, blanks and an XML declaration all stand before the root element here and
    // have to be skipped to find it.
    QTest::newRow("svg after xml declaration and blanks")
        << QByteArray("\xEF\xBB\xBF  \n<?xml version=\"1.0\"?>\n<svg/>") << DetectedFileType::svg;
    // The declaration proves nothing by itself; the root element decides.
    QTest::newRow("xml that is not svg") << QByteArray("<?xml version=\"1.0\"?><html/>") << DetectedFileType::unknown;
    QTest::newRow("text") << QByteArray("hello world") << DetectedFileType::unknown;
    QTest::newRow("empty") << QByteArray() << DetectedFileType::unknown;
    // Three bytes of the eight-byte PNG signature. Input shorter than a signature must come out as
    // unknown, as the empty row does.
    QTest::newRow("truncated png") << QByteArray("\x89PN") << DetectedFileType::unknown;
}

void TestFileTypeDetection::detect()
{
    QFETCH(QByteArray, bytes);
    QFETCH(DetectedFileType, type);
    QCOMPARE(detectFileType(bytes), type);
}

void TestFileTypeDetection::ensureExtension_data()
{
    const QByteArray png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
    const QByteArray jpg("\xFF\xD8\xFF\xE0\0\x10JFIF", 10);
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("other extension replaced") << "photo.dat" << png << "photo.png";
    QTest::newRow("no extension appended") << "clipboard_file" << png << "clipboard_file.png";
    QTest::newRow("matching extension kept, any case") << "Photo.PNG" << png << "Photo.PNG";
    // An accepted alias of the detected type keeps its spelling and case, so the name is not
    // rewritten to "shot.jpg".
    QTest::newRow("jpeg counts for jpg") << "shot.JPEG" << jpg << "shot.JPEG";
    QTest::newRow("png named jpg") << "shot.jpg" << png << "shot.png";
    // Just "gz" after the last dot is replaced; "tar" counts as part of the base name.
    QTest::newRow("only the last dot counts") << "a.tar.gz" << jpg << "a.tar.jpg";
    // The only dot is at index 0, so the whole name is the base and ".png" is appended instead of
    // replacing "hidden".
    QTest::newRow("leading dot is not an extension") << ".hidden" << png << ".hidden.png";
    // With no detected type there is nothing to match the name against, so even a possibly wrong
    // extension stays.
    QTest::newRow("unknown content keeps the name") << "notes.txt" << QByteArray("plain") << "notes.txt";
}

void TestFileTypeDetection::ensureExtension()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QCOMPARE(ensureFileExtension(name, bytes), expected);
}

ORVANE_TEST_GUILESS_MAIN(TestFileTypeDetection)
#include "tst_base_file_type_detection.moc"
