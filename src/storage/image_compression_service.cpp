/*
 * Re-encodes an image as JPEG for upload and offers the result only when it is smaller than the
 * input. Cheap checks on settings, byte count and image header run first; only then are the pixels
 * decoded, on a worker thread. A null result means there is no replacement, whether the image was
 * unsuitable, unreadable or gained nothing.
 */
#include "storage/image_compression_service.h"

#include "base/file_type_detection.h"
#include "models/settings_service.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>

namespace {

// The sides are 64-bit so that their product cannot overflow: 50,000 x 50,000 is 2,500,000,000,
// more than a 32-bit int holds.
struct ImageProbe {
    qint64 width = 0;
    qint64 height = 0;
    int frameCount = 1;
};

// What the header tells without decoding the pixels.
std::optional<ImageProbe> probe(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    if (!reader.canRead()) return std::nullopt;
    const QSize size = reader.size();
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0) return std::nullopt;
    ImageProbe result;
    result.width = size.width();
    result.height = size.height();
    const int count = reader.imageCount();
    // Zero or a negative count means the format reports no number of frames, so the image is
    // treated as a single one.
    result.frameCount = count > 0 ? count : 1;
    return result;
}

bool hasTransparentPixel(const QImage& image)
{
    // With one QRgb per pixel, whatever the source format, each scan line can be read as an array
    // of QRgb.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) < 255) return true;
        }
    }
    return false;
}

double qualitySetting()
{
    const auto& settings = SettingsService::instance();
    const QString key = QStringLiteral("imageCompressionQuality");
    // A whole number stored as an integer is still a number of the range.
    const qint64 whole = settings.getValue<qint64>(key, -1);
    // A stored 1 becomes 1.0 and a stored 0 becomes 0.0, which jpegQuality turns into 100 and 10.
    if (whole >= 0) return static_cast<double>(whole);
    return settings.getValue<double>(key, 0.8);
}

} // namespace

ImageCompressionService& ImageCompressionService::instance()
{
    static ImageCompressionService service;
    return service;
}

int ImageCompressionService::jpegQuality(double setting)
{
    // Rounding matters because 0.29 * 100.0 falls just below 29 and a plain cast would give 28.
    // The clamp lifts 0.05 from 5 to 10.
    return static_cast<int>(std::clamp<long>(std::lround(setting * 100.0), 10, 100));
}

std::optional<QByteArray> ImageCompressionService::compress(const QByteArray& bytes, int quality)
{
    QBuffer input;
    input.setData(bytes);
    input.open(QIODevice::ReadOnly);
    QImageReader reader(&input);
    // JPEG holds one frame, so an animation would lose the rest.
    if (reader.imageCount() > 1) return std::nullopt;
    // The EXIF orientation (IFD0 tag 274) is applied to the pixels while decoding.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;

    // The longer side is set to kMaxSide and the other follows in proportion: a 2:1 image ends up
    // half as high as wide. The orientation is already applied here, so these are the sides as
    // displayed.
    if (std::max(image.width(), image.height()) > kMaxSide) {
        image = image.width() < image.height() ? image.scaledToHeight(kMaxSide, Qt::SmoothTransformation)
                                               : image.scaledToWidth(kMaxSide, Qt::SmoothTransformation);
    }
    const bool canCarryAlpha = image.hasAlphaChannel() || image.format() == QImage::Format_Indexed8 ||
                               image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB;
    // An alpha channel alone does not rule an image out; a single pixel below 255 does, since JPEG
    // cannot store transparency.
    if (canCarryAlpha && hasTransparentPixel(image)) return std::nullopt;

    QByteArray encoded;
    QBuffer output(&encoded);
    output.open(QIODevice::WriteOnly);
    QImageWriter writer(&output, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image.convertToFormat(QImage::Format_RGB32))) return std::nullopt;
    return encoded;
}

QCoro::Task<std::optional<PreparedImageUpload>> ImageCompressionService::prepareForUpload(QByteArray bytes,
                                                                                          QString fileName) const
{
    const auto& settings = SettingsService::instance();
    if (!settings.getValue<bool>(QStringLiteral("imageCompressionEnabled"), true)) co_return std::nullopt;
    if (bytes.size() < kMinBytes || bytes.size() > kMaxBytes) co_return std::nullopt;
    const int quality = jpegQuality(qualitySetting());

    const std::optional<ImageProbe> header = probe(bytes);
    if (!header || header->frameCount > 1) co_return std::nullopt;
    // Checked from the header, before decoding would allocate memory for all the pixels.
    if (header->width * header->height > kMaxPixels) co_return std::nullopt;

    // The future is made in its own statement: GCC 12 destroys a lambda temporary
    // inside a co_await expression twice.
    QFuture<std::optional<QByteArray>> work = QtConcurrent::run([bytes, quality]() -> std::optional<QByteArray> {
        // An exception leaving the worker would be rethrown at the co_await; as null it merely
        // means that there is no replacement.
        try {
            return compress(bytes, quality);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    });
    const std::optional<QByteArray> result = co_await work;
    // An equal size counts as no gain, so the lossy copy is dropped.
    if (!result || result->isEmpty() || result->size() >= bytes.size()) co_return std::nullopt;
    co_return PreparedImageUpload{*result, ensureFileExtension(fileName, *result)};
}
