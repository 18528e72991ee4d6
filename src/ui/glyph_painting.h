#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

#include <functional>
#include <optional>

class QPainter;
class QPainterPath;

// How the program's symbol sets are drawn: vector paths on a 24-unit grid,
// stroked with round caps and scaled into the rectangle's largest square.
namespace GlyphPainting {

// Strokes path (and fills its closed outlines at fillAlpha of the colour, when given).
void paintPath(QPainter& painter, const QRectF& rect, const QPainterPath& path, const QColor& color,
               qreal strokeWidth = 2.0, std::optional<float> fillAlpha = std::nullopt);

// An icon of size logical pixels (drawn at twice the resolution) with a normal
// and a dimmed disabled form; paint draws the glyph into the given rectangle.
QIcon icon(const std::function<void(QPainter&, const QRectF&, const QColor&)>& paint, const QColor& color, int size);

} // namespace GlyphPainting
