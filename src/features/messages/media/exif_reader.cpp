/*
 * Reads a fixed set of photo tags through libexif and, separately, shortens one such value for
 * display.
 */
#include "features/messages/media/exif_reader.h"

#include <libexif/exif-data.h>

QMap<QString, QString> readExifTags(const QByteArray& imageBytes)
{
    QMap<QString, QString> tags;
    ExifData* data = exif_data_new_from_data(reinterpret_cast<const unsigned char*>(imageBytes.constData()),
                                             static_cast<unsigned int>(imageBytes.size()));
    if (!data) return tags;
    const struct {
        ExifIfd ifd;
        ExifTag tag;
        const char* key;
    } wanted[] = {
        {EXIF_IFD_0, EXIF_TAG_DATE_TIME, "DateTime"},
        {EXIF_IFD_0, EXIF_TAG_MODEL, "Model"},
        {EXIF_IFD_EXIF, EXIF_TAG_ISO_SPEED_RATINGS, "ISOSpeedRatings"},
        {EXIF_IFD_EXIF, EXIF_TAG_FNUMBER, "FNumber"},
        {EXIF_IFD_EXIF, EXIF_TAG_EXPOSURE_TIME, "ExposureTime"},
        {EXIF_IFD_EXIF, EXIF_TAG_FOCAL_LENGTH, "FocalLength"},
    };
    // An entry is looked up only in the directory named in the table, so each tag must be paired
    // with the directory that holds it.
    for (const auto& entry : wanted) {
        ExifEntry* found = exif_content_get_entry(data->ifd[entry.ifd], entry.tag);
        if (!found) continue;
        char buffer[256] = {};
        exif_entry_get_value(found, buffer, sizeof(buffer) - 1);
        const QString value = QString::fromUtf8(buffer).trimmed();
        // A tag that is present but blank is treated like an absent one.
        if (!value.isEmpty()) tags.insert(QString::fromLatin1(entry.key), value);
    }
    // The entries belong to this data, so it is released only after their text has been copied
    // into the map.
    exif_data_unref(data);
    return tags;
}

QString formatExifValue(const QString& label, const QString& value)
{
    const qsizetype open = value.lastIndexOf(u'(');
    if (open < 0 || !value.endsWith(u')')) return value;
    // The text between the last opening bracket and the closing one at the very end.
    const QString inner = value.mid(open + 1, value.size() - open - 2);
    static const QStringList preferred = {QStringLiteral("ExposureTime"), QStringLiteral("FNumber"),
                                          QStringLiteral("FocalLength"), QStringLiteral("ApertureValue"),
                                          QStringLiteral("DateTime")};
    // "x (a, b)" gives "a" for a listed label; for another label it gives "x", as does "x (a)" for
    // any label.
    if (inner.contains(u',') && preferred.contains(label)) return inner.left(inner.indexOf(u',')).trimmed();
    QString before = value.left(open);
    while (!before.isEmpty() && before.back().isSpace())
        before.chop(1);
    return before;
}
