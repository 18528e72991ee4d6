/*
 * Describes where a picture comes from and decodes local ones no larger than they are needed. The
 * factories build a source, resizedImageProvider copies it with a pixel box, and decode reads it
 * through readScaled, which has the image reader shrink while it decodes. Network sources are only
 * described here: their downloaded file goes through decodeFile with the box passed in.
 */
#include "features/messages/media/optimized_image_source.h"
#include "ui/image_content_format.h"

#include <QBuffer>
#include <QImageReader>

#include <cmath>

// Like the other factories, returns a pointer to const, so holders can share one source across
// threads without it changing under them.
std::shared_ptr<const OptimizedImageSource> OptimizedImageSource::network(const QUrl& url, double scale)
{
    auto source = std::make_shared<OptimizedImageSource>();
    source->kind = Kind::Network;
    source->url = url;
    source->scale = scale;
    return source;
}

std::shared_ptr<const OptimizedImageSource> OptimizedImageSource::file(const QString& path)
{
    auto source = std::make_shared<OptimizedImageSource>();
    source->kind = Kind::File;
    source->path = path;
    return source;
}

std::shared_ptr<const OptimizedImageSource> OptimizedImageSource::memory(const QByteArray& bytes)
{
    auto source = std::make_shared<OptimizedImageSource>();
    source->kind = Kind::Bytes;
    source->bytes = bytes;
    return source;
}

// Compares only the fields the kind uses. The decode box counts for files and bytes, so the same
// file at two sizes is unequal.
bool OptimizedImageSource::operator==(const OptimizedImageSource& other) const
{
    if (kind != other.kind) return false;
    switch (kind) {
    case Kind::Network:
        return url == other.url && scale == other.scale;
    case Kind::File:
        return path == other.path && decodeWidth == other.decodeWidth && decodeHeight == other.decodeHeight;
    case Kind::Bytes:
        return bytes == other.bytes && decodeWidth == other.decodeWidth && decodeHeight == other.decodeHeight;
    }
    return false;
}

// Takes the stricter of the two limits: 4000 x 3000 in an 800 x 800 box gives factors 0.2 and
// 0.267, hence 800 x 600. Each side stays at least 1 pixel, even for very thin images or a limit
// of 0.
QSize fitDecodeSize(const QSize& original, std::optional<int> width, std::optional<int> height)
{
    if (original.isEmpty() || (!width && !height)) return original;
    double factor = 1.0;
    if (width) factor = qMin(factor, double(*width) / original.width());
    if (height) factor = qMin(factor, double(*height) / original.height());
    if (factor >= 1.0) return original;
    return QSize(qMax(1, int(std::lround(original.width() * factor))),
                 qMax(1, int(std::lround(original.height() * factor))));
}

namespace {

QImage readScaled(QImageReader& reader, std::optional<int> width, std::optional<int> height, QString* error)
{
    reader.setAutoTransform(true);
    QSize size = reader.size();
    // Without a size known in advance the image is decoded at its full size.
    if (size.isValid()) {
        // EXIF rotation swaps the sides after decoding.
        const bool swapped = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
        // The box applies to the upright picture, but the reader scales before it rotates. A photo
        // stored 4000 x 3000 and shown 3000 x 4000 with a width limit of 600 has the target 600 x
        // 800, so the reader is given 800 x 600.
        QSize shown = swapped ? size.transposed() : size;
        QSize target = fitDecodeSize(shown, width, height);
        if (target != shown) reader.setScaledSize(swapped ? target.transposed() : target);
    }
    QImage image = reader.read();
    if (image.isNull() && error) *error = reader.errorString();
    return image;
}

} // namespace

QImage OptimizedImageSource::decodeFile(const QString& path, std::optional<int> width, std::optional<int> height,
                                        QString* error)
{
    QImageReader reader(path);
    ImageContentFormat::apply(reader);
    return readScaled(reader, width, height, error);
}

QImage OptimizedImageSource::decode(QString* error) const
{
    if (kind == Kind::File) return decodeFile(path, decodeWidth, decodeHeight, error);
    if (kind == Kind::Bytes) {
        // Declared before the reader, so that it is destroyed after the reader that points to it.
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        ImageContentFormat::apply(reader);
        return readScaled(reader, decodeWidth, decodeHeight, error);
    }
    if (error) *error = QStringLiteral("A network image is loaded through the file cache");
    return {};
}

std::pair<std::optional<int>, std::optional<int>> imageDecodeSize(std::optional<double> width,
                                                                  std::optional<double> height, double devicePixelRatio)
{
    const auto one = [devicePixelRatio](std::optional<double> value) -> std::optional<int> {
        // Infinite, missing and non-positive sizes all mean no limit on that side.
        if (!value || std::isnan(*value) || !std::isfinite(*value) || *value <= 0) return std::nullopt;
        return int(std::round(*value * devicePixelRatio)); // std::round goes half away from zero
    };
    return {one(width), one(height)};
}

ImageSourcePtr resizedImageProvider(const ImageSourcePtr& source, std::optional<double> width,
                                    std::optional<double> height, double devicePixelRatio)
{
    const auto [w, h] = imageDecodeSize(width, height, devicePixelRatio);
    if (!w && !h) return source;
    // The source is shared and const, so the box goes on a copy; the bytes in it are implicitly
    // shared by Qt and not duplicated. Both limits are overwritten, so an absent one clears any
    // earlier value.
    auto resized = std::make_shared<OptimizedImageSource>(*source);
    resized->decodeWidth = w;
    resized->decodeHeight = h;
    return resized;
}
