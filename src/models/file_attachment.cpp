/*
 * Builds a file description from a server object and answers what sort of file it is. fromMap
 * reads alternative key names, and settles the MIME type from the short "file_type", the reported
 * type and finally the file name. The is... queries all start from resolvedMimeType, which repeats
 * the name lookup when no type was stored; isPdf and isText also accept a telling file name.
 * Nothing here opens the file itself, so the answers rest on names and reported values alone.
 */
#include "models/file_attachment.h"

#include "models/lenient_readers.h"
#include "models/record_readers.h"

#include <QMimeDatabase>
#include <QSet>

namespace {

using LenientReaders::jsonTextForm;
using record_json::firstPresent;
using record_json::present;

// Compares the lower-cased part from the last dot on, dot included: "notes.TXT" matches through
// ".txt", while "notes.txt.gz" is judged by ".gz" and does not. A dot at position 0 is accepted,
// so a file named just ".env" counts as text, unlike in lookupMimeType.
bool hasTextExtension(const QString& fileName)
{
    static const QSet<QString> extensions{
        QStringLiteral(".txt"),    QStringLiteral(".log"),   QStringLiteral(".md"),         QStringLiteral(".markdown"),
        QStringLiteral(".csv"),    QStringLiteral(".tsv"),   QStringLiteral(".json"),       QStringLiteral(".xml"),
        QStringLiteral(".yaml"),   QStringLiteral(".yml"),   QStringLiteral(".toml"),       QStringLiteral(".ini"),
        QStringLiteral(".cfg"),    QStringLiteral(".conf"),  QStringLiteral(".properties"), QStringLiteral(".env"),
        QStringLiteral(".html"),   QStringLiteral(".htm"),   QStringLiteral(".css"),        QStringLiteral(".js"),
        QStringLiteral(".ts"),     QStringLiteral(".jsx"),   QStringLiteral(".tsx"),        QStringLiteral(".dart"),
        QStringLiteral(".py"),     QStringLiteral(".rb"),    QStringLiteral(".go"),         QStringLiteral(".rs"),
        QStringLiteral(".c"),      QStringLiteral(".cpp"),   QStringLiteral(".h"),          QStringLiteral(".java"),
        QStringLiteral(".kt"),     QStringLiteral(".swift"), QStringLiteral(".sh"),         QStringLiteral(".bat"),
        QStringLiteral(".ps1"),    QStringLiteral(".sql"),   QStringLiteral(".r"),          QStringLiteral(".m"),
        QStringLiteral(".lua"),    QStringLiteral(".php"),   QStringLiteral(".pl"),         QStringLiteral(".scala"),
        QStringLiteral(".gradle"), QStringLiteral(".cmake"), QStringLiteral(".makefile"),
    };
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0) return false;
    return extensions.contains(fileName.mid(dot).toLower());
}

} // namespace

// Matches the short type words exactly after lower-casing, without a leading dot: "PNG" is found,
// ".png" is not. A nullopt lets fromMap go on to its next source.
std::optional<QString> FileAttachment::_mimeFromFileType(const QString& fileType)
{
    const QString type = fileType.toLower();
    if (type == QLatin1String("png")) return QStringLiteral("image/png");
    if (type == QLatin1String("jpg") || type == QLatin1String("jpeg")) return QStringLiteral("image/jpeg");
    if (type == QLatin1String("gif")) return QStringLiteral("image/gif");
    if (type == QLatin1String("bmp")) return QStringLiteral("image/bmp");
    if (type == QLatin1String("svg")) return QStringLiteral("image/svg+xml");
    if (type == QLatin1String("tgs") || type == QLatin1String("webp")) return QStringLiteral("image/webp");
    if (type == QLatin1String("mp4")) return QStringLiteral("video/mp4");
    if (type == QLatin1String("webm")) return QStringLiteral("video/webm");
    if (type == QLatin1String("mp3") || type == QLatin1String("mpeg")) return QStringLiteral("audio/mpeg");
    if (type == QLatin1String("wav")) return QStringLiteral("audio/wav");
    if (type == QLatin1String("ogg")) return QStringLiteral("audio/ogg");
    return std::nullopt;
}

std::optional<QString> FileAttachment::lookupMimeType(const QString& fileName)
{
    // By the extension of the last path segment only: whole-name patterns of the
    // platform database (such as "Makefile") do not count.
    const QString baseName = fileName.mid(fileName.lastIndexOf(u'/') + 1);
    const qsizetype dot = baseName.lastIndexOf(u'.');
    // Rejects a name without a dot (-1), one whose only dot leads (0), and one that ends in a dot,
    // as "report." has nothing to look up.
    if (dot <= 0 || dot == baseName.size() - 1) return std::nullopt; // ".bashrc" has no extension
    static const QMimeDatabase database;
    // The fixed stem "file" leaves the database nothing but the extension to match: "Makefile.txt"
    // is looked up as "file.txt" and "a.tar.gz" as "file.gz". MatchExtension decides by name, so
    // no such file has to exist.
    const QMimeType type =
        database.mimeTypeForFile(QStringLiteral("file") + baseName.mid(dot), QMimeDatabase::MatchExtension);
    // The default type is the database's answer for an extension it does not know; passing it on
    // would look like a real finding.
    if (!type.isValid() || type.isDefault()) return std::nullopt;
    return type.name();
}

FileAttachment FileAttachment::fromMap(const OvJson& map)
{
    FileAttachment attachment;

    const OvJson* hash = firstPresent(map, {"hash", "file_hash"});
    attachment.fileHash = hash ? jsonTextForm(*hash) : QString();

    const OvJson* name = firstPresent(map, {"file_name", "name", "filename"});
    const QString nameText = name ? jsonTextForm(*name) : QString();
    // Needs fileHash set above. A nameless file thus carries its hash as its name, which callers
    // must not take for a name given by a user.
    attachment.fileName = nameText.isEmpty() ? attachment.fileHash : nameText;

    const OvJson* reported = firstPresent(map, {"mime_type", "content_type"});
    std::optional<QString> mime;
    // First of three sources, in falling priority: the "file_type" table, the reported type, the
    // file name. With "file_type" "png" the reported type is not even read.
    if (const OvJson* fileType = present(map, "file_type")) mime = _mimeFromFileType(jsonTextForm(*fileType));
    if (!mime && reported) {
        const QString reportedText = jsonTextForm(*reported);
        // The generic binary type says nothing about the content, so it is passed over in favour
        // of the name: reported as "application/octet-stream", "a.png" still ends up as an image.
        if (reportedText != QLatin1String("application/octet-stream")) mime = reportedText;
    }
    if (!mime) mime = lookupMimeType(attachment.fileName);
    attachment.mimeType = mime;

    const OvJson* hasThumb = present(map, "has_thumb");
    const OvJson* thumbUrl = present(map, "thumb_url");
    // Either sign is enough, so a non-empty "thumb_url" outweighs "has_thumb": false. Only a real
    // boolean true counts for "has_thumb"; the number 1 does not.
    attachment.hasThumb = (hasThumb && hasThumb->is_boolean() && hasThumb->get<bool>()) ||
                          (thumbUrl && thumbUrl->is_string() && !thumbUrl->get_ref<const std::string&>().empty());

    // "file_size" is consulted only when "size" is missing, not when it is unreadable.
    attachment.fileSize = LenientReaders::_notificationInt(firstPresent(map, {"size", "file_size"}));
    attachment.width = LenientReaders::_notificationInt(present(map, "width"));
    attachment.height = LenientReaders::_notificationInt(present(map, "height"));

    if (const OvJson* blurhash = present(map, "blurhash")) attachment.blurhash = jsonTextForm(*blurhash);
    return attachment;
}

QString FileAttachment::resolvedMimeType() const
{
    // A stored type wins even where the extension would suggest another.
    if (mimeType) return *mimeType;
    return lookupMimeType(fileName).value_or(QString());
}

bool FileAttachment::isImage() const
{
    return resolvedMimeType().startsWith(QLatin1String("image/"));
}

bool FileAttachment::isVideo() const
{
    return resolvedMimeType().startsWith(QLatin1String("video/"));
}

bool FileAttachment::isAudio() const
{
    return resolvedMimeType().startsWith(QLatin1String("audio/"));
}

bool FileAttachment::isPdf() const
{
    // The name is accepted beside the type, so "scan.PDF" counts even when another type was
    // reported.
    return resolvedMimeType() == QLatin1String("application/pdf") || fileName.toLower().endsWith(QLatin1String(".pdf"));
}

bool FileAttachment::isText() const
{
    if (resolvedMimeType().startsWith(QLatin1String("text/"))) return true;
    // Catches source and configuration files whose MIME type lies outside "text/", such as
    // "application/json".
    return hasTextExtension(fileName);
}

bool FileAttachment::isPreviewable() const
{
    return isImage() || isVideo() || isAudio() || isText() || isPdf();
}

FileAttachment FileAttachment::copyWith(const Changes& changes) const
{
    FileAttachment copy = *this;
    // These tests ask whether a value was given, not whether it is zero or false: a fileSize of 0
    // and a hasThumb of false both replace the old value.
    if (changes.fileName) copy.fileName = *changes.fileName;
    if (changes.fileSize) copy.fileSize = changes.fileSize;
    if (changes.mimeType) copy.mimeType = changes.mimeType;
    if (changes.width) copy.width = changes.width;
    if (changes.height) copy.height = changes.height;
    if (changes.blurhash) copy.blurhash = changes.blurhash;
    if (changes.hasThumb) copy.hasThumb = *changes.hasThumb;
    return copy;
}
