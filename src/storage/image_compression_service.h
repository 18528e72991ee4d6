#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// A smaller JPEG to upload in place of the given image.
struct PreparedImageUpload {
    QByteArray bytes;
    QString fileName; // the given name with an extension that matches the JPEG
};

// Before an image is attached, turns large photographs upright, scales them to
// at most 1920 px on the longer side and re-encodes them as JPEG at the chosen
// quality. A result is offered only when it is smaller than the input; images
// with transparency, animations and very large images are left alone.
class ImageCompressionService
{
public:
    static constexpr qint64 kMinBytes = 102'400;
    static constexpr qint64 kMaxBytes = 33'554'432;
    static constexpr qint64 kMaxPixels = 40'000'000;
    static constexpr int kMaxSide = 1920;

    static ImageCompressionService& instance();

    // Null when the image is to be sent unchanged.
    QCoro::Task<std::optional<PreparedImageUpload>> prepareForUpload(QByteArray bytes, QString fileName) const;

    // "imageCompressionQuality" × 100, rounded and clamped to 10..100.
    static int jpegQuality(double setting);
    // Decode, orient, scale, check transparency and encode: runs on a worker.
    static std::optional<QByteArray> compress(const QByteArray& bytes, int quality);

private:
    ImageCompressionService() = default;
};
