/*
 * Chooses a reader's decoder from the first bytes of its data. read wraps bytes in a buffer and
 * passes its reader through apply, which asks of for the format and returns to Qt's detection if
 * that decoder cannot read the data.
 */
#include "ui/image_content_format.h"

#include "base/file_type_detection.h"

#include <QBuffer>
#include <QImageReader>

namespace {

// Enough for every signature the detection knows.
constexpr qint64 kContentHeadBytes = 16;

} // namespace

QByteArray ImageContentFormat::of(const QByteArray& head)
{
    // first() must not be asked for more bytes than there are, hence the minimum for short data.
    switch (detectFileType(QByteArrayView(head).first(std::min<qsizetype>(head.size(), kContentHeadBytes)))) {
    case DetectedFileType::png:
        return QByteArrayLiteral("png");
    case DetectedFileType::jpg:
        return QByteArrayLiteral("jpeg");
    case DetectedFileType::gif:
        return QByteArrayLiteral("gif");
    case DetectedFileType::bmp:
        return QByteArrayLiteral("bmp");
    case DetectedFileType::webp:
        return QByteArrayLiteral("webp");
    case DetectedFileType::svg:
    case DetectedFileType::tgs:
    case DetectedFileType::unknown:
        break;
    }
    return {};
}

void ImageContentFormat::apply(QImageReader& reader)
{
    QIODevice* device = reader.device();
    if (!device || (!device->isOpen() && !device->open(QIODevice::ReadOnly))) return;
    // peek leaves the position alone, so the decoder still starts at the first byte.
    const QByteArray format = of(device->peek(kContentHeadBytes));
    if (format.isEmpty()) return;
    reader.setFormat(format);
    reader.setAutoDetectImageFormat(false);
    if (reader.canRead()) return;
    // The named decoder is missing or refuses the data: detect as Qt does. Setting
    // the device again drops the decoder chosen above.
    reader.setFormat(QByteArray());
    reader.setAutoDetectImageFormat(true);
    // The refused decoder may have consumed bytes. The picture is taken to begin at position 0; a
    // sequential device cannot go back.
    if (!device->isSequential()) device->seek(0);
    if (reader.fileName().isEmpty())
        reader.setDevice(device);
    else
        reader.setFileName(reader.fileName());
}

QImage ImageContentFormat::read(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    apply(reader);
    return reader.read();
}
