#pragma once

#include "ui/kit_style.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

// The program's one icon set: Material Symbols, copied as SVG into the
// ":/icons" resource at build time (the list is resources/icons/symbols.txt)
// and drawn in one colour at the resolution of the device they land on.
namespace Symbols {

enum class Style { outlined, rounded };

struct Symbol {
    const char* name = "";
    Style style = Style::outlined;
    // The solid form ("-fill"), used for the selected state of navigation.
    bool filled = false;
};

// ":/icons/<style>/<name>[-fill].svg"
QString resourcePath(const Symbol& symbol);
bool exists(const Symbol& symbol);

// The symbol in color, square, devicePixels wide, with the given pixel ratio
// set. Null when the symbol is not in the resource. Cached by name, size,
// colour and ratio.
QPixmap pixmap(const Symbol& symbol, int devicePixels, const QColor& color, qreal devicePixelRatio = 1.0);

// Draws the symbol into the largest square centred in rect, sharp at the
// painter's resolution.
void paint(QPainter& painter, const QRectF& rect, const Symbol& symbol, const QColor& color);

// An icon that renders the symbol at whatever size and pixel ratio it is asked
// for: in color, or, when color is invalid, in the role's colour of the
// application palette at the time it is drawn (so it follows the theme).
// The disabled form is the same colour at 38 % opacity; the checked (On)
// state shows the solid form when the set has one.
QIcon icon(const Symbol& symbol, const QColor& color);
QIcon icon(const Symbol& symbol, KitRole role = KitRole::onSurface);

// Draws icon into rect with every opaque pixel in color. Icons made by icon()
// are drawn from their symbol directly; others are rendered and recoloured.
void paintIcon(QPainter& painter, const QRect& rect, const QIcon& icon, const QColor& color);

} // namespace Symbols
