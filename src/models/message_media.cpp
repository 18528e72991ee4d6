/*
 * Builds changed copies of an attachment record and leaves the original untouched. An absent
 * optional means "keep the current value", so neither method can clear a field that is already
 * set.
 */
#include "models/message_media.h"

MessageMedia MessageMedia::copyWith(const Changes& changes) const
{
    MessageMedia next = *this;
    if (changes.path) next.path = *changes.path;
    if (changes.fileHash) next.fileHash = changes.fileHash;
    if (changes.bytes) next.bytes = changes.bytes;
    if (changes.width) next.width = changes.width;
    if (changes.height) next.height = changes.height;
    if (changes.aspectRatio) next.aspectRatio = changes.aspectRatio;
    if (changes.blurhash) next.blurhash = changes.blurhash;
    if (changes.hasThumb) next.hasThumb = *changes.hasThumb;
    return next;
}

MessageMedia MessageMedia::withMediaMetadata(std::optional<qint64> newWidth, std::optional<qint64> newHeight,
                                             std::optional<QString> newBlurhash, std::optional<bool> newHasThumb) const
{
    MessageMedia next = *this;
    if (newWidth) next.width = newWidth;
    if (newHeight) next.height = newHeight;
    if (newBlurhash) next.blurhash = std::move(newBlurhash);
    if (newHasThumb) next.hasThumb = *newHasThumb;
    // A ratio that is already set stays, even when the size has just changed. Otherwise 1920 by
    // 1080 gives about 1.78; the height test keeps zero out of the divisor.
    if (!next.aspectRatio && next.width && next.height && *next.height > 0)
        next.aspectRatio = static_cast<double>(*next.width) / static_cast<double>(*next.height);
    return next;
}
