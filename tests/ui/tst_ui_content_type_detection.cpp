/*
 * Checks how a file's type is recognised from its content and name, how gzip data is inflated, and
 * how a file name gets a fitting extension. Each _data method fills a table, and the method of the
 * same name runs once per row. Compressed samples come from the system's gzip tool through
 * gzipped(), so initTestCase() tries that tool first and skips the class if it gives no output.
 * Broken archives are made by damaging or cutting a good one, and size limits are tested with
 * documents padded to a known length.
 */
#include "base/file_type_detection.h"
#include "base/gzip_reader.h"
#include "support/test_registry.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

// Test tables store their cells by meta type, so the enum needs one to serve as a column and in
// QFETCH.
Q_DECLARE_METATYPE(DetectedFileType)

namespace {

// Compresses with the system's gzip tool, so reader and writer are not ours alike.
QByteArray gzipped(const QByteArray& data, const QString& level = QStringLiteral("-6"))
{
    QProcess gzip;
    // -c writes to standard output. -n leaves out name and time, so the header is the bare 10
    // bytes that the "header only" row relies on.
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-c"), QStringLiteral("-n"), level});
    if (!gzip.waitForStarted()) return {};
    gzip.write(data);
    // gzip reads until its input ends. With the channel left open it would not exit, and the wait
    // below would use up its 60 seconds.
    gzip.closeWriteChannel();
    gzip.waitForFinished(60000);
    return gzip.readAllStandardOutput();
}

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    QRandomGenerator generator(42);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(generator.bounded(256));
    return bytes;
}

// The length is given because the sample holds zero bytes: read as a C string it would end after
// the 8-byte signature.
const QByteArray kPng("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
const QByteArray kLottie(R"({"v":"5.5.2","fr":60,"layers":[]})");

} // namespace

class TestContentTypeDetection : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void detect_data();
    void detect();
    void gzipRoundTrip_data();
    void gzipRoundTrip();
    void gzipBroken_data();
    void gzipBroken();
    void inflationIsCapped();
    void ensureExtension_data();
    void ensureExtension();
};

void TestContentTypeDetection::initTestCase()
{
    // Even empty input compresses to a header and a trailer, so an empty result means that gzip
    // did not deliver. A skip here skips all test methods, including gzipBroken_data(), which
    // indexes into the compressed bytes.
    if (gzipped("probe").isEmpty()) QSKIP("the gzip tool is not installed");
}

void TestContentTypeDetection::detect_data()
{
    // A plain string literal in a row becomes a QString cell, so file content has to be wrapped in
    // QByteArray to match this column.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<DetectedFileType>("expected");
    // Both RIFF samples begin with the same eight bytes; only the four letters at offset 8 tell
    // sound from image.
    const QByteArray riffWave = QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16);
    const QByteArray riffWebp = QByteArray("RIFF\x24\0\0\0WEBPVP8 ", 16);
    QTest::newRow("png") << kPng << "" << DetectedFileType::png;
    QTest::newRow("jpg") << QByteArray("\xFF\xD8\xFF\xE0", 4) << "" << DetectedFileType::jpg;
    QTest::newRow("gif8 prefix only") << QByteArray("GIF8") << "" << DetectedFileType::gif;
    QTest::newRow("two-byte bmp") << QByteArray("BM") << "" << DetectedFileType::bmp;
    QTest::newRow("webp") << riffWebp << "" << DetectedFileType::webp;
    QTest::newRow("wave is not webp, name decides") << riffWave << "sound.wav" << DetectedFileType::unknown;
    QTest::newRow("wave named as webp") << riffWave << "x.WEBP" << DetectedFileType::webp;
    QTest::newRow("svg with bom and blank lines")
        << QByteArray("\xEF\xBB\xBF\n\n  <svg xmlns=\"http://www.w3.org/2000/svg\"/>") << "" << DetectedFileType::svg;
    QTest::newRow("svg after xml declaration")
        << QByteArray("<?xml version=\"1.0\"?>\n<SVG></SVG>") << "" << DetectedFileType::svg;
    // The tag starts at offset 4 + 600 + 3 = 607, beyond the part that is searched.
    QTest::newRow("svg tag after character 512")
        << (QByteArray("<!--") + QByteArray(600, 'x') + QByteArray("--><svg/>")) << "" << DetectedFileType::unknown;
    QTest::newRow("invalid utf-8 is not svg") << QByteArray("<svg \xFF\xFE>") << "" << DetectedFileType::unknown;
    // 6 + 2041 = 2047 bytes stand before a three-byte character, so a cut at 2048 keeps only its
    // first byte. The piece is then not valid UTF-8, the svg tag does not count and the name
    // decides.
    QTest::newRow("multi-byte character cut at 2048 bytes")
        << (QByteArray("<svg/>") + QByteArray(2041, ' ') + QByteArray("\xE4\xB8\xAD")) << "a.png"
        << DetectedFileType::png;
    QTest::newRow("gzip lottie") << gzipped(kLottie) << "" << DetectedFileType::tgs;
    QTest::newRow("gzip with tgs key") << gzipped(R"({"tgs":1})") << "" << DetectedFileType::tgs;
    QTest::newRow("gzip json without lottie keys") << gzipped(R"({"v":1})") << "" << DetectedFileType::unknown;
    QTest::newRow("gzip json array") << gzipped("[1,2]") << "" << DetectedFileType::unknown;
    QTest::newRow("gzip of plain text, named .gz") << gzipped("hello") << "notes.gz" << DetectedFileType::unknown;
    QTest::newRow("broken gzip falls to the name")
        << QByteArray("\x1F\x8B\x08\0garbage", 11) << "s.tgs" << DetectedFileType::tgs;
    // The sticker in front would be recognised on its own; the 10 MiB behind it lift the file over
    // the limit by the sticker's own length.
    QTest::newRow("gzip over 10 MiB is never inflated")
        << (gzipped(kLottie) + randomBytes(10 * 1024 * 1024)) << "big.bin" << DetectedFileType::unknown;
    QTest::newRow("name jpeg") << QByteArray("????") << "photo.JPEG" << DetectedFileType::jpg;
    QTest::newRow("name without dot") << QByteArray("????") << "gif" << DetectedFileType::gif;
    QTest::newRow("unknown name") << QByteArray("????") << "file.txt" << DetectedFileType::unknown;
    QTest::newRow("empty") << QByteArray() << "" << DetectedFileType::unknown;
}

void TestContentTypeDetection::detect()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(DetectedFileType, expected);
    QCOMPARE(detectFileType(bytes, name), expected);
}

void TestContentTypeDetection::gzipRoundTrip_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("level");
    QByteArray repetitive;
    for (int i = 0; i < 20000; ++i)
        repetitive += QByteArray::number(i % 97) + ',';
    QTest::newRow("empty") << QByteArray() << "-6";
    QTest::newRow("short text, fixed codes") << QByteArray("hello hello hello") << "-9";
    QTest::newRow("repetitive, dynamic codes") << repetitive << "-9";
    QTest::newRow("fast level") << repetitive << "-1";
    QTest::newRow("random, stored blocks") << randomBytes(200000) << "-6";
}

void TestContentTypeDetection::gzipRoundTrip()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, level);
    const std::optional<QByteArray> inflated = GzipReader::inflate(gzipped(data, level), 16 * 1024 * 1024);
    // The empty row must give an optional that holds zero bytes, since an optional without a value
    // stands for failure.
    QVERIFY(inflated);
    QCOMPARE(*inflated, data);
}

void TestContentTypeDetection::gzipBroken_data()
{
    QTest::addColumn<QByteArray>("gzip");
    const QByteArray good = gzipped(kLottie);
    QByteArray badCrc = good;
    // The last 8 bytes are the checksum and then the length, four each. Size - 6 is thus the third
    // checksum byte, and XOR with a non-zero value is sure to change it.
    badCrc[badCrc.size() - 6] = static_cast<char>(badCrc[badCrc.size() - 6] ^ 0x55);
    QByteArray badMethod = good;
    // Byte 2 of the header names the compression method, and 8 is deflate.
    badMethod[2] = 7;
    // Takes away the 8-byte trailer and the last two bytes of compressed data.
    QTest::newRow("truncated") << good.left(good.size() - 10);
    QTest::newRow("checksum mismatch") << badCrc;
    QTest::newRow("not deflate") << badMethod;
    QTest::newRow("header only") << good.left(10);
}

void TestContentTypeDetection::gzipBroken()
{
    QFETCH(QByteArray, gzip);
    QVERIFY(!GzipReader::inflate(gzip, 1024 * 1024));
}

void TestContentTypeDetection::inflationIsCapped()
{
    // A small file that inflates to a valid Lottie document of 20 MiB: refused,
    // so detection does not fill memory and goes on to the name.
    QByteArray huge = R"({"v":"5","layers":[],"pad":")";
    // With 28 bytes before and 2 after the padding, the document is 30 bytes over 20 MiB, which
    // lies between the two caps of 16 and 32 MiB used below.
    huge += QByteArray(20 * 1024 * 1024, 'a');
    huge += "\"}";
    const QByteArray bomb = gzipped(huge, QStringLiteral("-9"));
    // Shows that the refusals below come from the inflated size, not from the size of the file.
    QVERIFY(bomb.size() < 1024 * 1024);
    QVERIFY(!GzipReader::inflate(bomb, 16 * 1024 * 1024));
    QCOMPARE(detectFileType(bomb, QStringLiteral("x.bin")), DetectedFileType::unknown);
    QVERIFY(GzipReader::inflate(bomb, 32 * 1024 * 1024).has_value());

    // Detection stops at its own small limit: a sticker document just above it
    // is not opened, one just below it is.
    const auto lottieOfSize = [](qsizetype size) {
        QByteArray doc = R"({"v":"5","layers":[],"pad":")";
        // The opening text has 28 bytes and the closing text 2, so a size of 100 gets 70 letters.
        // The size must be at least 30.
        doc += QByteArray(size - doc.size() - 2, 'a');
        doc += "\"}";
        return doc;
    };
    QCOMPARE(detectFileType(gzipped(lottieOfSize(kMaxInflatedStickerBytes + 1)), QStringLiteral("x.bin")),
             DetectedFileType::unknown);
    // The limit itself is still accepted; one byte more, as above, turns the result to unknown.
    QCOMPARE(detectFileType(gzipped(lottieOfSize(kMaxInflatedStickerBytes)), QStringLiteral("x.bin")),
             DetectedFileType::tgs);
}

void TestContentTypeDetection::ensureExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("upper-case name kept") << "IMAGE.PNG" << kPng << "IMAGE.PNG";
    QTest::newRow("jpeg accepted for jpg") << "a.jpeg" << QByteArray("\xFF\xD8\xFF\xE0", 4) << "a.jpeg";
    QTest::newRow("wrong extension replaced") << "a.gif" << kPng << "a.png";
    QTest::newRow("no extension appended") << "photo" << kPng << "photo.png";
    // A dot at the start does not begin an extension. Otherwise the whole name would be replaced,
    // leaving only ".png".
    QTest::newRow("leading dot kept") << ".hidden" << kPng << ".hidden.png";
    // A bare gzip header is no sticker: the name stays as it is.
    QTest::newRow("gzip header is not a sticker") << "s.bin" << QByteArray("\x1F\x8B\x08\0\0\0\0\0", 8) << "s.bin";
    QTest::newRow("real sticker") << "s.bin" << gzipped(kLottie) << "s.tgs";
    QTest::newRow("unknown content, name unchanged") << "notes.txt" << QByteArray("hello") << "notes.txt";
}

void TestContentTypeDetection::ensureExtension()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QCOMPARE(ensureFileExtension(name, bytes), expected);
}

// The moc include after this line is needed because the Q_OBJECT class is defined in a .cpp file,
// and it must follow the class definition.
ORVANE_TEST_MAIN(TestContentTypeDetection)
#include "tst_ui_content_type_detection.moc"
