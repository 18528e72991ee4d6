/*
 * Reads pictures in two stages. The first checks the file, its byte size and the pixel count in
 * the header, and sets up the reader; the second decodes. Both public reads share these stages and
 * stop at the first failure, and the fitting one also shrinks, while decoding where possible and
 * afterwards otherwise.
 */
#include "ui/bounded_image_reader.h"

#include "ui/image_content_format.h"

#include <QFileInfo>
#include <QImageReader>

namespace {

// Checks the file and the header; on success the reader is ready to decode.
BoundedImageReader::Failure prepareBoundedReader(QImageReader& reader, const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || !info.isReadable()) return BoundedImageReader::Failure::unreadable;
    if (info.size() > BoundedImageReader::kMaxFileBytes) return BoundedImageReader::Failure::tooLarge;
    reader.setFileName(path);
    ImageContentFormat::apply(reader);
    // Qt keeps this limit for the whole process, so it applies to other image readers too.
    reader.setAllocationLimit(BoundedImageReader::kAllocationLimitMiB);
    reader.setAutoTransform(true);
    if (!reader.canRead()) {
        // Trouble reaching the file counts as unreadable; any other reason, such as an unknown
        // format, means it is no image.
        return reader.error() == QImageReader::FileNotFoundError || reader.error() == QImageReader::DeviceError
                   ? BoundedImageReader::Failure::unreadable
                   : BoundedImageReader::Failure::notAnImage;
    }
    // May be invalid when the format does not tell its size up front; the pixel check is then
    // skipped and the allocation limit remains.
    const QSize size = reader.size();
    // Widened before multiplying, as 70000 x 70000 would overflow an int. 8192 x 8192 is exactly
    // the limit and passes.
    if (size.isValid() && qint64(size.width()) * size.height() > BoundedImageReader::kMaxPixels)
        return BoundedImageReader::Failure::tooLarge;
    return BoundedImageReader::Failure::none;
}

BoundedImageReader::Result decodeBounded(QImageReader& reader)
{
    BoundedImageReader::Result result;
    result.image = reader.read();
    // A broken file, or a header that understated what the pixels need.
    if (result.image.isNull()) result.failure = BoundedImageReader::Failure::notAnImage;
    return result;
}

} // namespace

BoundedImageReader::Result BoundedImageReader::read(const QString& path)
{
    QImageReader reader;
    if (const Failure failure = prepareBoundedReader(reader, path); failure != Failure::none) return {{}, failure};
    return decodeBounded(reader);
}

BoundedImageReader::Result BoundedImageReader::readFitting(const QString& path, QSize bounds)
{
    QImageReader reader;
    if (const Failure failure = prepareBoundedReader(reader, path); failure != Failure::none) return {{}, failure};
    const QSize size = reader.size();
    // One side over its bound is enough: 4000 x 3000 in 800 x 800 becomes 800 x 600.
    const bool shrink =
        bounds.isValid() && size.isValid() && (size.width() > bounds.width() || size.height() > bounds.height());
    // Auto-transform may turn the picture; the scaled size applies before that.
    if (shrink && reader.transformation() == QImageIOHandler::TransformationNone)
        reader.setScaledSize(size.scaled(bounds, Qt::KeepAspectRatio));
    Result result = decodeBounded(reader);
    // Catches what the reader did not scale: pictures with a transformation and those of unknown
    // size. Checked on the decoded image, so width and height are those after turning.
    if (result.ok() && bounds.isValid() &&
        (result.image.width() > bounds.width() || result.image.height() > bounds.height()))
        result.image = result.image.scaled(bounds, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return result;
}
