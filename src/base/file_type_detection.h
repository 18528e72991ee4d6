#pragma once

#include <QByteArrayView>
#include <QString>

// The kinds of file recognised by their leading signature bytes.
enum class DetectedFileType { png, jpg, gif, bmp, svg, tgs, webp, unknown };

// The type of a file: the content's signature first (PNG, JPEG, GIF, BMP,
// WebP; SVG text with "<svg" early on; a gzip-compressed animated-sticker
// document, inflated only up to a small limit), then the extension of
// fallbackName; unknown when nothing fits. Never fails.
DetectedFileType detectFileType(QByteArrayView bytes, const QString& fallbackName = QString());

// At most this much is inflated to look inside a gzip file, and gzip files
// above kMaxSniffedGzipBytes are not inflated at all.
inline constexpr qsizetype kMaxInflatedStickerBytes = 4 * 1024 * 1024;
inline constexpr qsizetype kMaxSniffedGzipBytes = 10 * 1024 * 1024;

// "png", "jpg", "gif", "bmp", "svg", "tgs" or "webp"; empty for unknown.
QString fileTypeExtension(DetectedFileType type);

// The name with the extension of the content's type (the name's own extension
// counts when the content tells nothing): unchanged for an unknown
// type or when the name already ends (ignoring case) with that extension (".jpeg"
// counts for "jpg"); otherwise the part from the last dot on is replaced when that
// dot is not the first character, else the extension is appended.
QString ensureFileExtension(const QString& fileName, QByteArrayView bytes);
