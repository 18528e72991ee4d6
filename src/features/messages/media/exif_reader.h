#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// The six photo tags the image viewer shows, read with libexif: "DateTime",
// "Model", "ISOSpeedRatings", "FNumber", "ExposureTime", "FocalLength" (values
// as libexif writes them). Absent tags are left out; an image without EXIF
// data gives an empty map.
QMap<QString, QString> readExifTags(const QByteArray& imageBytes);

// The shown form of a value: for "ExposureTime", "FNumber", "FocalLength",
// "ApertureValue" and "DateTime" a bracketed list keeps its first entry;
// otherwise a trailing bracket is dropped.
QString formatExifValue(const QString& label, const QString& value);
