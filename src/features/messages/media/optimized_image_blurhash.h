#pragma once

#include "ui/blur_hash.h"

#include <QImage>
#include <QString>

#include <optional>

// Decodes a BlurHash into a small picture (32 x 32 by default); a null image
// when the hash is not well formed.
QImage decodeBlurHash(const QString& hash, int width = 32, int height = 32);
