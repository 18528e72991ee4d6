#pragma once

#include "base/file_type_detection.h"

#include <QByteArrayView>
#include <QString>

// The type of a file for the attachment, paste and sticker paths: the content's
// signature first (SVG text with "<svg" early on, gzip-compressed Lottie
// documents checked by inflating them), then the extension of fallbackName.
DetectedFileType detectFileType(QByteArrayView bytes, const QString& fallbackName);
