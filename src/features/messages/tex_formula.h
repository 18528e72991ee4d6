#pragma once

#include <QColor>
#include <QFont>
#include <QLineF>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <QString>

class QPainter;

// A typeset formula: what to draw, relative to the baseline at x = 0.
class TexFormula
{
public:
    struct Item {
        enum class Kind { Text, Line, Path };
        Kind kind = Kind::Text;
        QPointF position; // text: baseline start
        QString text;
        QFont font;
        QLineF line;
        double thickness = 1;
        QPainterPath path;
    };

    double width = 0;
    double ascent = 0;  // above the baseline
    double descent = 0; // below the baseline
    QList<Item> items;

    double height() const { return ascent + descent; }
    QSizeF size() const { return {width, height()}; }

    // Places another formula with its baseline at (x, -shiftUp) and grows the extent.
    void place(const TexFormula& other, double x, double shiftUp);
    // Draws the formula with its top-left corner at topLeft in one colour.
    void paint(QPainter& painter, const QPointF& topLeft, const QColor& color) const;
};
