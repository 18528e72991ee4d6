#include "ui/packaged_image.h"

#include <QImageReader>
#include <QPixmapCache>

QPixmap packagedPixmap(const QString& path, const char* format)
{
    const QString key = QStringLiteral("orvane_packaged:") + path;
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    QImageReader reader(path, format);
    // Only the decoder of the format: no plug-in is asked about the file.
    reader.setAutoDetectImageFormat(false);
    pixmap = QPixmap::fromImage(reader.read());
    if (!pixmap.isNull()) QPixmapCache::insert(key, pixmap);
    return pixmap;
}
