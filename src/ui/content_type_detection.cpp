/*
 * Decides a file's type from its content before turning to its name. The shared signature check
 * runs first and its image answers are final. After it come two looser prefixes, the SVG text test
 * and the Lottie test, so the costly decompression is the last content test. The extension counts
 * when none of them matched.
 */
#include "ui/content_type_detection.h"

#include "base/ov_json.h"
#include "ui/gzip_reader.h"

#include <QStringDecoder>

namespace {

constexpr qsizetype kSvgSniffBytes = 2048;
constexpr qsizetype kSvgTagWithin = 512;
constexpr qsizetype kMaxGzipInput = 10 * 1024 * 1024;
// Lottie documents are small; inflating stops well before a decompression bomb hurts.
constexpr qsizetype kMaxInflatedLottie = 16 * 1024 * 1024;

bool startsWith(QByteArrayView bytes, QByteArrayView prefix)
{
    return bytes.size() >= prefix.size() && bytes.first(prefix.size()) == prefix;
}

bool isSvgText(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes.first(std::min(bytes.size(), kSvgSniffBytes)));
    if (decoder.hasError()) return false; // also a multi-byte character cut at the limit
    // A byte order mark is not white space: left in, it would stop the skip below at once and
    // count towards the tag's offset.
    const qsizetype bom = text.indexOf(QChar(0xFEFF));
    if (bom >= 0) text.remove(bom, 1);
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    const qsizetype tag = text.sliced(start).toLower().indexOf(u"<svg");
    // The offset runs from the first non-space character, so an XML prolog or a comment may come
    // first: a tag at 511 passes, one at 512 does not.
    return tag >= 0 && tag < kSvgTagWithin;
}

bool isLottieGzip(QByteArrayView bytes)
{
    // The compressed size is checked before anything is inflated.
    if (bytes.size() < 2 || !startsWith(bytes, "\x1F\x8B") || bytes.size() > kMaxGzipInput) return false;
    const std::optional<QByteArray> inflated = GzipReader::inflate(bytes, kMaxInflatedLottie);
    if (!inflated) return false;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(*inflated);
    if (decoder.hasError()) return false;
    const std::optional<OvJson> json = parseJson(text.toUtf8());
    if (!json || !json->is_object()) return false;
    return json->contains("tgs") || (json->contains("v") && json->contains("layers"));
}

DetectedFileType fromName(const QString& name)
{
    // Without a dot the section is the whole name, so a file called just "png" matches too.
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
    // The plain signatures are shared with the storage layer's detection.
    const DetectedFileType bySignature = detectFileType(bytes);
    switch (bySignature) {
    case DetectedFileType::png:
    case DetectedFileType::jpg:
    case DetectedFileType::gif:
    case DetectedFileType::bmp:
    case DetectedFileType::webp:
        return bySignature;
    // Other answers from the shared check are not final; the tests below decide.
    default:
        break;
    }
    if (startsWith(bytes, "GIF8")) return DetectedFileType::gif;
    if (startsWith(bytes, "BM")) return DetectedFileType::bmp;
    if (isSvgText(bytes)) return DetectedFileType::svg;
    if (isLottieGzip(bytes)) return DetectedFileType::tgs;
    return fromName(fallbackName);
}
