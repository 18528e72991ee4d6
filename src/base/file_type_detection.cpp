/*
 * Works out a file's type from its content and maps types to extensions. The short signature
 * comparisons come first, then the SVG text test, then the gzip test that has to inflate and
 * parse, and the file name decides only when all of these fail. ensureFileExtension() builds on
 * this to correct or complete a name.
 */
#include "base/file_type_detection.h"

#include "base/gzip_reader.h"
#include "base/ov_json.h"

#include <QStringDecoder>

#include <algorithm>

namespace {

bool startsWith(QByteArrayView bytes, QByteArrayView prefix)
{
    return bytes.size() >= prefix.size() && bytes.first(prefix.size()) == prefix;
}

constexpr qsizetype kSvgSniffBytes = 2048;
constexpr qsizetype kSvgTagWithin = 512;

// SVG is text: strict UTF-8 in the first 2048 bytes, and "<svg" within the
// first 512 characters after a byte-order mark and leading white space.
bool looksLikeSvg(QByteArrayView bytes)
{
    // Stateless makes an incomplete sequence at the end an error instead of holding it back for a
    // next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes.first(std::min(bytes.size(), kSvgSniffBytes)));
    if (decoder.hasError()) return false; // also a multi-byte character cut at the limit
    const qsizetype bom = text.indexOf(QChar(0xFEFF));
    if (bom >= 0) text.remove(bom, 1);
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    // Lower case makes "<SVG" match too. The position counts from the first character that is not
    // white space, so 511 passes and 512 does not.
    const qsizetype tag = text.sliced(start).toLower().indexOf(u"<svg");
    return tag >= 0 && tag < kSvgTagWithin;
}

// An animated sticker is a gzip-compressed Lottie document. Only a small gzip
// file is opened, and inflating stops at a small output limit, so a
// decompression bomb cannot exhaust memory.
bool isStickerGzip(QByteArrayView bytes)
{
    // Size is tested before inflating, so a large gzip file costs no more than this comparison.
    if (!startsWith(bytes, "\x1F\x8B") || bytes.size() > kMaxSniffedGzipBytes) return false;
    // Output above the limit makes inflate() fail, so the file is then not taken for a sticker.
    const std::optional<QByteArray> inflated = GzipReader::inflate(bytes, kMaxInflatedStickerBytes);
    if (!inflated) return false;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(*inflated);
    if (decoder.hasError()) return false;
    const std::optional<OvJson> json = parseJson(text.toUtf8());
    if (!json || !json->is_object()) return false;
    // Either a "tgs" key or both "v" and "layers" are required; other JSON in a gzip file does not
    // count.
    return json->contains("tgs") || (json->contains("v") && json->contains("layers"));
}

DetectedFileType fromName(const QString& name)
{
    const QString extension = name.section(u'.', -1).toLower();
    if (extension == u"png") return DetectedFileType::png;
    if (extension == u"jpg" || extension == u"jpeg") return DetectedFileType::jpg;
    if (extension == u"gif") return DetectedFileType::gif;
    if (extension == u"bmp") return DetectedFileType::bmp;
    if (extension == u"svg") return DetectedFileType::svg;
    if (extension == u"tgs") return DetectedFileType::tgs;
    if (extension == u"webp") return DetectedFileType::webp;
    return DetectedFileType::unknown;
}

} // namespace

DetectedFileType detectFileType(QByteArrayView bytes, const QString& fallbackName)
{
    if (bytes.size() >= 8 && startsWith(bytes, "\x89PNG\r\n\x1A\n")) return DetectedFileType::png;
    if (startsWith(bytes, "\xFF\xD8\xFF")) return DetectedFileType::jpg;
    // This prefix covers both GIF87a and GIF89a.
    if (startsWith(bytes, "GIF8")) return DetectedFileType::gif;
    if (startsWith(bytes, "BM")) return DetectedFileType::bmp;
    // Bytes 4 to 7 hold the RIFF size, so they are skipped; other RIFF files, such as WAV, do not
    // match.
    if (bytes.size() >= 12 && startsWith(bytes, "RIFF") && bytes.sliced(8, 4) == QByteArrayView("WEBP"))
        return DetectedFileType::webp;
    if (looksLikeSvg(bytes)) return DetectedFileType::svg;
    if (isStickerGzip(bytes)) return DetectedFileType::tgs;
    return fromName(fallbackName);
}

QString fileTypeExtension(DetectedFileType type)
{
    switch (type) {
    case DetectedFileType::png:
        return QStringLiteral("png");
    case DetectedFileType::jpg:
        return QStringLiteral("jpg");
    case DetectedFileType::gif:
        return QStringLiteral("gif");
    case DetectedFileType::bmp:
        return QStringLiteral("bmp");
    case DetectedFileType::svg:
        return QStringLiteral("svg");
    case DetectedFileType::tgs:
        return QStringLiteral("tgs");
    case DetectedFileType::webp:
        return QStringLiteral("webp");
    case DetectedFileType::unknown:
        break;
    }
    return {};
}

QString ensureFileExtension(const QString& fileName, QByteArrayView bytes)
{
    // The name serves as fallback, so unknown content keeps a known extension.
    const QString extension = fileTypeExtension(detectFileType(bytes, fileName));
    if (extension.isEmpty()) return fileName;
    const QString lower = fileName.toLower();
    if (lower.endsWith(u'.' + extension)) return fileName;
    if (extension == u"jpg" && lower.endsWith(u".jpeg")) return fileName;
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // JPEG bytes turn "photo.png" into "photo.jpg". In ".photo" the dot is at 0 and starts the
    // name, so the result is ".photo.jpg".
    if (dot > 0) return fileName.left(dot) + u'.' + extension;
    return fileName + u'.' + extension;
}
