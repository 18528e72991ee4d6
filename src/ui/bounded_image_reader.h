#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// Decodes a picture file chosen by the user without trusting its size: the file
// and the decoded pixels are both capped, and a caller that only needs a small
// copy gets one at a bounded size.
class BoundedImageReader
{
public:
    enum class Failure { none, unreadable, notAnImage, tooLarge };

    struct Result {
        QImage image;
        Failure failure = Failure::none;
        bool ok() const { return failure == Failure::none; }
    };

    // Files above this size are refused before decoding.
    static constexpr qint64 kMaxFileBytes = 64ll * 1024 * 1024;
    // Pictures whose full size has more pixels than this are refused.
    static constexpr qint64 kMaxPixels = 64ll * 1024 * 1024;
    // The decoder's allocation limit in MiB.
    static constexpr int kAllocationLimitMiB = 512;

    // The whole picture at its own size.
    static Result read(const QString& path);
    // The picture shrunk (aspect ratio kept) to fit inside bounds; smaller ones
    // are left at their size. The decoder scales while reading where it can.
    static Result readFitting(const QString& path, QSize bounds);
};
