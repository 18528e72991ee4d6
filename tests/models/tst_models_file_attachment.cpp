/*
 * Checks how FileAttachment is read from a loosely typed JSON map, how it settles on a MIME type
 * and how it sorts files into kinds. Table rows hold either JSON text for fromMap or plain field
 * values, and the outcome is compared with the row's expected columns. Lookups by file name depend
 * on the platform's MIME database, so initTestCase probes it before the other slots run.
 * Attachments are local to each slot, so no test relies on another's result.
 */
#include "models/file_attachment.h"
#include "support/test_registry.h"

#include <QMimeDatabase>
#include <QTest>

namespace {

// What the platform database says for a name's extension.
std::optional<QString> platformType(const QString& name)
{
    // MatchExtension looks at the name alone, so the file need not exist.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    // The database answers an unknown extension with its default type, application/octet-stream;
    // turning that into nullopt keeps "not found" apart from a real match.
    if (type.isDefault()) return std::nullopt;
    return type.name();
}

} // namespace

class TestFileAttachment : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this slot first and skips the others if it fails, so a machine without a
    // usable database reports one clear failure instead of many puzzling ones.
    void initTestCase()
    {
        // The lookups below rely on the shared MIME database.
        QVERIFY(platformType(QStringLiteral("x.pdf")) == QStringLiteral("application/pdf"));
    }

    void hashOnly()
    {
        // With nothing but a hash, the hash doubles as the file name and the optional fields stay
        // unset.
        const FileAttachment a = FileAttachment::fromMap(OvJson{{"hash", "abc"}});
        QCOMPARE(a.fileHash, QStringLiteral("abc"));
        QCOMPARE(a.fileName, QStringLiteral("abc"));
        QVERIFY(!a.fileSize);
        QVERIFY(!a.width);
        QVERIFY(!a.height);
        QVERIFY(!a.blurhash);
        QVERIFY(!a.hasThumb);
        QVERIFY(!a.mimeType);
        // The name "abc" has no extension to look up, so the resolved type is an empty string,
        // while mimeType itself stays unset.
        QCOMPARE(a.resolvedMimeType(), QString());
        QVERIFY(!a.isPreviewable());
    }

    void fromMap_data()
    {
        QTest::addColumn<QString>("map");
        QTest::addColumn<QString>("hash");
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<QString>>("mime");
        // A cell must have exactly the type its column declares. A bare literal is stored as
        // QString, which suits the first three columns but not the optional one.
        const auto some = [](const char* s) { return std::optional<QString>(QString::fromUtf8(s)); };
        QTest::newRow("empty map") << "{}"
                                   << ""
                                   << "" << std::optional<QString>();
        // A list in place of a map is no error; it gives the same empty attachment as "{}".
        QTest::newRow("not a map") << "[1]"
                                   << ""
                                   << "" << std::optional<QString>();
        // A null hash counts as absent, so file_hash is used. With no type reported, the .png of
        // the name decides.
        QTest::newRow("file_hash fallback") << R"({"hash":null,"file_hash":"h2","name":"n.png"})"
                                            << "h2"
                                            << "n.png" << some("image/png");
        // The number 12 becomes the text "12", which then also serves as the name.
        QTest::newRow("numeric hash") << R"({"hash":12})"
                                      << "12"
                                      << "12" << std::optional<QString>();
        // An empty file_name counts as present and ends the search for a name, so b.txt is never
        // considered. The hash fills in, and as "h" has no extension there is no type either.
        QTest::newRow("empty file_name falls to hash, not to name") << R"({"hash":"h","file_name":"","name":"b.txt"})"
                                                                    << "h"
                                                                    << "h" << std::optional<QString>();
        // Unlike the empty text above, null counts as absent: the search moves on to name, and
        // .txt then gives text/plain.
        QTest::newRow("null file_name falls to name") << R"({"hash":"h","file_name":null,"name":"b.txt"})"
                                                      << "h"
                                                      << "b.txt" << some("text/plain");
        QTest::newRow("filename last") << R"({"hash":"h","filename":"c.mp3"})"
                                       << "h"
                                       << "c.mp3" << some("audio/mpeg");
        // file_type is matched without regard to case and wins over mime_type.
        QTest::newRow("file type beats reported type") << R"({"hash":"h","file_type":"PNG","mime_type":"text/plain"})"
                                                       << "h"
                                                       << "h" << some("image/png");
        QTest::newRow("tgs shows as webp") << R"({"hash":"h","file_type":"tgs"})"
                                           << "h"
                                           << "h" << some("image/webp");
        // "zip" is not a file type the table knows, so the reported mime_type is used next.
        QTest::newRow("unknown file type falls through")
            << R"({"hash":"h","file_type":"zip","mime_type":"application/zip"})"
            << "h"
            << "h" << some("application/zip");
        QTest::newRow("content_type fallback") << R"({"hash":"h","content_type":"video/mp4"})"
                                               << "h"
                                               << "h" << some("video/mp4");
        // The generic octet-stream type is treated as no information, so the extension .pdf
        // decides.
        QTest::newRow("octet-stream is looked up")
            << R"({"hash":"h","mime_type":"application/octet-stream","file_name":"a.pdf"})"
            << "h"
            << "a.pdf" << some("application/pdf");
        // When the lookup fails as well, the result is unset; the reported octet-stream is not
        // kept as a last resort.
        QTest::newRow("octet-stream, unknown extension")
            << R"({"hash":"h","mime_type":"application/octet-stream","file_name":"a.zzqq"})"
            << "h"
            << "a.zzqq" << std::optional<QString>();
        // A MIME database may know "Makefile" by its full name, but only extensions may decide
        // here, and this name has none.
        QTest::newRow("whole-name patterns do not count") << R"({"hash":"h","file_name":"Makefile"})"
                                                          << "h"
                                                          << "Makefile" << std::optional<QString>();
    }

    void fromMap()
    {
        QFETCH(QString, map);
        QFETCH(QString, hash);
        QFETCH(QString, name);
        QFETCH(std::optional<QString>, mime);
        // Going through the parser lets a row express null, numbers and lists, so each map cell
        // must be well-formed JSON.
        const FileAttachment a = FileAttachment::fromMap(OvJson::parse(map.toStdString()));
        QCOMPARE(a.fileHash, hash);
        QCOMPARE(a.fileName, name);
        QCOMPARE(a.mimeType, mime);
    }

    void fileTypeTable_data()
    {
        QTest::addColumn<QString>("fileType");
        QTest::addColumn<std::optional<QString>>("mime");
        const auto some = [](const char* s) { return std::optional<QString>(QString::fromUtf8(s)); };
        QTest::newRow("png") << "png" << some("image/png");
        QTest::newRow("jpg") << "jpg" << some("image/jpeg");
        QTest::newRow("JPEG") << "JPEG" << some("image/jpeg");
        QTest::newRow("gif") << "gif" << some("image/gif");
        QTest::newRow("bmp") << "bmp" << some("image/bmp");
        QTest::newRow("svg") << "svg" << some("image/svg+xml");
        QTest::newRow("tgs") << "tgs" << some("image/webp");
        QTest::newRow("webp") << "webp" << some("image/webp");
        QTest::newRow("mp4") << "mp4" << some("video/mp4");
        QTest::newRow("webm") << "webm" << some("video/webm");
        QTest::newRow("mp3") << "mp3" << some("audio/mpeg");
        QTest::newRow("mpeg") << "mpeg" << some("audio/mpeg");
        QTest::newRow("wav") << "wav" << some("audio/wav");
        QTest::newRow("ogg") << "ogg" << some("audio/ogg");
        // The value is not trimmed: a leading space is enough to miss the entry for png.
        QTest::newRow("padded") << " png" << std::optional<QString>();
        QTest::newRow("image") << "image" << std::optional<QString>();
    }

    void fileTypeTable()
    {
        QFETCH(QString, fileType);
        QFETCH(std::optional<QString>, mime);
        // Calls the table directly, without the fallbacks of fromMap, so a miss shows up as an
        // unset optional.
        QCOMPARE(FileAttachment::_mimeFromFileType(fileType), mime);
    }

    void thumbSizeAndBlurhash_data()
    {
        QTest::addColumn<QString>("map");
        QTest::addColumn<bool>("hasThumb");
        QTest::addColumn<std::optional<qint64>>("size");
        QTest::newRow("has_thumb true") << R"({"has_thumb":true})" << true << std::optional<qint64>();
        // Only the JSON value true sets the flag; the text "true" and the number 1 do not.
        QTest::newRow("has_thumb as text") << R"({"has_thumb":"true"})" << false << std::optional<qint64>();
        QTest::newRow("has_thumb 1") << R"({"has_thumb":1})" << false << std::optional<qint64>();
        // A non-empty thumb_url is enough to report a thumbnail, even without has_thumb.
        QTest::newRow("thumb_url") << R"({"thumb_url":"x"})" << true << std::optional<qint64>();
        QTest::newRow("empty thumb_url") << R"({"thumb_url":""})" << false << std::optional<qint64>();
        QTest::newRow("size as text") << R"({"size":"2048"})" << false << std::optional<qint64>(2048);
        // The fraction is cut off, so 5.7 gives 5, not 6.
        QTest::newRow("file_size fallback") << R"({"file_size":5.7})" << false << std::optional<qint64>(5);
        // Null counts as absent, so file_size supplies the 9. In the next row "big" is present but
        // unreadable, which ends the search and leaves the size unset.
        QTest::newRow("null size falls back") << R"({"size":null,"file_size":9})" << false << std::optional<qint64>(9);
        QTest::newRow("unreadable size does not fall back")
            << R"({"size":"big","file_size":9})" << false << std::optional<qint64>();
    }

    void thumbSizeAndBlurhash()
    {
        QFETCH(QString, map);
        QFETCH(bool, hasThumb);
        QFETCH(std::optional<qint64>, size);
        const FileAttachment a = FileAttachment::fromMap(OvJson::parse(map.toStdString()));
        QCOMPARE(a.hasThumb, hasThumb);
        QCOMPARE(a.fileSize, size);
    }

    void dimensionsAndBlurhash()
    {
        // Dimensions are as lenient as sizes: the text "640" is read as a number and 480.9 is cut
        // to 480.
        const FileAttachment a =
            FileAttachment::fromMap(OvJson::parse(R"({"hash":"h","width":"640","height":480.9,"blurhash":"LEHV6n"})"));
        QCOMPARE(a.width, std::optional<qint64>(640));
        QCOMPARE(a.height, std::optional<qint64>(480));
        QCOMPARE(a.blurhash, std::optional<QString>(QStringLiteral("LEHV6n")));
        // An unreadable width leaves the field unset and does not throw.
        const FileAttachment b = FileAttachment::fromMap(OvJson::parse(R"({"blurhash":null,"width":"w"})"));
        QVERIFY(!b.blurhash);
        QVERIFY(!b.width);
    }

    void typeTests_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<QString>>("mime");
        QTest::addColumn<QString>("kinds"); // letters: i image, v video, a audio, p pdf, t text, P previewable
        const auto some = [](const char* s) { return std::optional<QString>(QString::fromUtf8(s)); };
        const std::optional<QString> none;
        // With no type set, the extension .png alone makes this an image.
        QTest::newRow("png by lookup") << "a.png" << none << "iP";
        QTest::newRow("video") << "clip" << some("video/webm") << "vP";
        // A type that is set beats the extension: .bin says nothing about audio.
        QTest::newRow("audio") << "a.bin" << some("audio/ogg") << "aP";
        QTest::newRow("pdf by type") << "doc" << some("application/pdf") << "pP";
        // For PDF the name wins even against a contradicting type, and its case does not matter.
        QTest::newRow("pdf by name whatever the type") << "REPORT.PDF" << some("application/zip") << "pP";
        QTest::newRow("text by type") << "x" << some("text/csv") << "tP";
        QTest::newRow("upper-case text extension") << "notes.TXT" << some("application/x-unknown") << "tP";
        QTest::newRow("Makefile is not text") << "Makefile" << none << "";
        // The extension "makefile" counts as text, but the bare name in the row above has no dot
        // and so no extension.
        QTest::newRow("build.makefile is text") << "build.makefile" << some("application/x-unknown") << "tP";
        QTest::newRow("dart source") << "main.dart" << some("application/octet-stream") << "tP";
        // The last dot belongs to the folder "v1.2", so what follows it must not be taken for an
        // extension of "readme".
        QTest::newRow("dot in folder only") << "v1.2/readme" << some("application/x-unknown") << "";
        QTest::newRow("archive") << "a.zip" << some("application/zip") << "";
        // An empty type counts as set, so the .png is not consulted and no kind applies.
        QTest::newRow("empty type stays empty") << "a.png" << some("") << "";
    }

    void typeTests()
    {
        QFETCH(QString, name);
        QFETCH(std::optional<QString>, mime);
        QFETCH(QString, kinds);
        // Fields are set by hand because fromMap would derive a type from the name, and a case
        // such as "a.png" without a type could not be built.
        FileAttachment a;
        a.fileHash = QStringLiteral("h");
        a.fileName = name;
        a.mimeType = mime;
        // Each kind is checked both ways: a letter missing from the row demands false, so an empty
        // cell asserts six negatives. The search is case-sensitive, which keeps p and P apart.
        QCOMPARE(a.isImage(), kinds.contains(u'i'));
        QCOMPARE(a.isVideo(), kinds.contains(u'v'));
        QCOMPARE(a.isAudio(), kinds.contains(u'a'));
        QCOMPARE(a.isPdf(), kinds.contains(u'p'));
        QCOMPARE(a.isText(), kinds.contains(u't'));
        QCOMPARE(a.isPreviewable(), kinds.contains(u'P'));
    }

    void everyListedTextExtension()
    {
        // The two literals are joined by the compiler; without the space at the end of the first,
        // "jsx" and "tsx" would merge into one word.
        const QStringList extensions =
            QStringLiteral(
                "txt log md markdown csv tsv json xml yaml yml toml ini cfg conf properties env html htm css js ts jsx "
                "tsx dart py rb go rs c cpp h java kt swift sh bat ps1 sql r m lua php pl scala gradle cmake makefile")
                .split(u' ');
        // Guards the list itself: a lost separator or entry changes the count before the loop can
        // pass on fewer extensions.
        QCOMPARE(extensions.size(), 47);
        for (const QString& ext : extensions) {
            FileAttachment a;
            // Builds names such as "f.TXT". The type set next says nothing about text, so only a
            // case-insensitive extension check can make isText true.
            a.fileName = QStringLiteral("f.") + ext.toUpper();
            a.mimeType = QStringLiteral("application/x-unknown");
            QVERIFY2(a.isText(), qPrintable(ext));
        }
    }

    void copyWithReplacesOnlyGivenFields()
    {
        // The map has no type, so mimeType comes from a.png; the empty patch below must carry this
        // derived value over too.
        const FileAttachment a = FileAttachment::fromMap(
            OvJson::parse(R"({"hash":"h","file_name":"a.png","size":10,"width":1,"height":2,"blurhash":"b"})"));
        const FileAttachment same = a.copyWith({});
        QCOMPARE(same.fileHash, a.fileHash);
        QCOMPARE(same.fileName, a.fileName);
        QCOMPARE(same.fileSize, a.fileSize);
        QCOMPARE(same.mimeType, a.mimeType);
        QCOMPARE(same.width, a.width);
        QCOMPARE(same.height, a.height);
        QCOMPARE(same.blurhash, a.blurhash);
        QCOMPARE(same.hasThumb, a.hasThumb);

        // Replaces the other fields but does not name the hash, so "h" must carry over. The new
        // values differ from the old ones, so a field that was ignored would show.
        const FileAttachment b = a.copyWith({.fileName = QStringLiteral("b.jpg"),
                                             .fileSize = 20,
                                             .mimeType = QStringLiteral("image/jpeg"),
                                             .width = 3,
                                             .height = 4,
                                             .blurhash = QStringLiteral("c"),
                                             .hasThumb = true});
        QCOMPARE(b.fileHash, QStringLiteral("h"));
        QCOMPARE(b.fileName, QStringLiteral("b.jpg"));
        QCOMPARE(b.fileSize, std::optional<qint64>(20));
        QCOMPARE(b.mimeType, std::optional<QString>(QStringLiteral("image/jpeg")));
        QCOMPARE(b.width, std::optional<qint64>(3));
        QCOMPARE(b.height, std::optional<qint64>(4));
        QCOMPARE(b.blurhash, std::optional<QString>(QStringLiteral("c")));
        QVERIFY(b.hasThumb);
        QCOMPARE(a.fileName, QStringLiteral("a.png")); // the original is untouched
    }
};

ORVANE_TEST_GUILESS_MAIN(TestFileAttachment)
#include "tst_models_file_attachment.moc"
