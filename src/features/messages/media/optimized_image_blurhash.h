#pragma once

#include <QImage>
#include <QString>

#include <optional>

// True when the text is at least 6 characters long and every character is in
// the base-83 alphabet of the BlurHash format.
bool isValidBlurHash(const std::optional<QString>& hash);

// Decodes a BlurHash into a small picture (32 x 32 by default); a null image
// when the hash is not well formed.
QImage decodeBlurHash(const QString& hash, int width = 32, int height = 32);
