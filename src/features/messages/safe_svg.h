#pragma once

#include <QByteArray>

// Whether an SVG document may be drawn: no document type or entity
// declarations and no pictures other than embedded data. Stickers and TeX
// formulas both draw SVG they did not write.
bool isSafeStickerSvg(const QByteArray& bytes);
