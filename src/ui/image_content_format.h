#pragma once

#include <QByteArray>
#include <QImage>

class QImageReader;

// Reading pictures with the decoder their first bytes name. Given no format,
// Qt loads every image-format plug-in and its libraries (about ten) to ask each
// whether it knows the data, even for a PNG it decodes itself; told the
// format, it loads that decoder alone. Data whose first bytes name no format
// this knows, or that the named decoder refuses, is read with Qt's detection
// as before, so a picture of any format still shows.
namespace ImageContentFormat {

// Qt's name of the format the first bytes show ("png", "jpeg", "gif", "bmp",
// "webp"), or empty.
QByteArray of(const QByteArray& head);

// Points the reader (a file name or a device set, nothing read yet) at the
// decoder its content names; leaves it to detection otherwise.
void apply(QImageReader& reader);

// The picture in data, as QImage::fromData reads it.
QImage read(const QByteArray& data);

} // namespace ImageContentFormat
