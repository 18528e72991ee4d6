#pragma once

#include <QByteArrayView>
#include <QString>

// The kinds of file recognised by their leading signature bytes.
enum class DetectedFileType { png, jpg, gif, bmp, svg, tgs, webp, unknown };

// The type of a file from the first bytes of its content; unknown when no
// signature matches. Never fails.
DetectedFileType detectFileType(QByteArrayView bytes);

// "png", "jpg", "gif", "bmp", "svg", "tgs" or "webp"; empty for unknown.
QString fileTypeExtension(DetectedFileType type);

// The name with the extension of the content's type: unchanged for an unknown
// type or when the name already ends (ignoring case) with that extension (".jpeg"
// counts for "jpg"); otherwise the part from the last dot on is replaced when that
// dot is not the first character, else the extension is appended.
QString ensureFileExtension(const QString& fileName, QByteArrayView bytes);
