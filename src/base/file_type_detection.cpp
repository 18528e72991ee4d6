#include "base/file_type_detection.h"

#include <algorithm>

namespace {

bool startsWith(QByteArrayView bytes, QByteArrayView prefix)
{
    return bytes.size() >= prefix.size() && bytes.first(prefix.size()) == prefix;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// SVG is text: an optional byte-order mark and white space, then "<svg", or an
// XML declaration, comment or doctype followed by an "<svg" element early on.
bool looksLikeSvg(QByteArrayView bytes)
{
    QByteArrayView head = bytes.first(std::min<qsizetype>(bytes.size(), 1024));
    if (startsWith(head, "\xEF\xBB\xBF")) head = head.sliced(3);
    while (!head.isEmpty() && isBlank(head.front()))
        head = head.sliced(1);
    if (head.isEmpty() || head.front() != '<') return false;
    const QByteArray lower = head.toByteArray().toLower();
    if (lower.startsWith("<svg")) return true;
    if (lower.startsWith("<?xml") || lower.startsWith("<!--") || lower.startsWith("<!doctype"))
        return lower.contains("<svg");
    return false;
}

} // namespace

DetectedFileType detectFileType(QByteArrayView bytes)
{
    if (startsWith(bytes, "\x89PNG\r\n\x1A\n")) return DetectedFileType::png;
    if (startsWith(bytes, "\xFF\xD8\xFF")) return DetectedFileType::jpg;
    if (startsWith(bytes, "GIF87a") || startsWith(bytes, "GIF89a")) return DetectedFileType::gif;
    if (bytes.size() >= 12 && startsWith(bytes, "RIFF") && bytes.sliced(8, 4) == QByteArrayView("WEBP"))
        return DetectedFileType::webp;
    if (bytes.size() >= 14 && startsWith(bytes, "BM")) return DetectedFileType::bmp;
    // Animated stickers are gzip-compressed Lottie documents.
    if (startsWith(bytes, "\x1F\x8B")) return DetectedFileType::tgs;
    if (looksLikeSvg(bytes)) return DetectedFileType::svg;
    return DetectedFileType::unknown;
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
    const QString extension = fileTypeExtension(detectFileType(bytes));
    if (extension.isEmpty()) return fileName;
    const QString lower = fileName.toLower();
    if (lower.endsWith(u'.' + extension)) return fileName;
    if (extension == u"jpg" && lower.endsWith(u".jpeg")) return fileName;
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot > 0) return fileName.left(dot) + u'.' + extension;
    return fileName + u'.' + extension;
}
