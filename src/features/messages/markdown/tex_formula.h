#pragma once

#include <QByteArray>
#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

class QPainter;

// A typeset formula: MathJax's SVG with its size in pixels and its baseline.
// Copies share the drawing state.
class TexFormula
{
public:
    double width = 0;
    double ascent = 0;  // above the baseline
    double descent = 0; // below the baseline

    double height() const { return ascent + descent; }
    QSizeF size() const { return {width, height()}; }

    // Reads one <svg> element from MathJax: its width and height in ex become
    // pixels with exPixels (the x-height of the surrounding font) and its
    // vertical-align places the baseline. Nothing, with the reason in error,
    // when the SVG is not one MathJax makes, is refused by the SVG safety
    // rules, or is larger than the limits below.
    static std::optional<TexFormula> fromSvg(const QString& svg, double exPixels, QString* error = nullptr);

    static constexpr double kMaxWidth = 8192;
    static constexpr double kMaxHeight = 2048;

    // Draws the formula with its top-left corner at topLeft in one colour.
    void paint(QPainter& painter, const QPointF& topLeft, const QColor& color) const;

    // The formula padded for a line of text, so that its baseline meets the
    // text's: the text layout puts an object's bottom at the font's descent
    // below the baseline (byBaseline) or its middle on the baseline
    // (otherwise, for formulas reaching deeper than the font). Objects are
    // drawn with a 1 px margin around them.
    struct InLine;
    InLine inLine(double fontDescent) const;

    QByteArray svg() const { return m_svg; }

private:
    struct Drawing;

    double m_padTop = 0; // empty space above the drawing
    QByteArray m_svg;
    std::shared_ptr<Drawing> m_drawing;
};

struct TexFormula::InLine {
    TexFormula formula;
    bool byBaseline = false;
};
