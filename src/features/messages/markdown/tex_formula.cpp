#include "features/messages/markdown/tex_formula.h"

#include "features/messages/safe_svg.h"

#include <QHash>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

// One renderer per colour the formula was drawn in (light and dark themes).
struct TexFormula::Drawing {
    double ascent = 0; // of the drawing itself, without padding
    double descent = 0;
    QHash<QRgb, std::shared_ptr<QSvgRenderer>> renderers;
};

namespace {

std::optional<double> exAttribute(const QString& tag, const QRegularExpression& pattern)
{
    const QRegularExpressionMatch match = pattern.match(tag);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1).toDouble();
}

} // namespace

std::optional<TexFormula> TexFormula::fromSvg(const QString& svg, double exPixels, QString* error)
{
    const auto fail = [error](const QString& why) -> std::optional<TexFormula> {
        if (error) *error = why;
        return std::nullopt;
    };
    static const QRegularExpression root(QStringLiteral("^<svg\\b([^>]*)>"));
    const QRegularExpressionMatch match = root.match(svg);
    if (!match.hasMatch() || !svg.endsWith(QLatin1String("</svg>"))) return fail(QStringLiteral("not an SVG element"));
    const QString tag = match.captured(1);
    static const QRegularExpression widthPattern(QStringLiteral("\\swidth=\"([0-9]+(?:\\.[0-9]+)?)ex\""));
    static const QRegularExpression heightPattern(QStringLiteral("\\sheight=\"([0-9]+(?:\\.[0-9]+)?)ex\""));
    const std::optional<double> widthEx = exAttribute(tag, widthPattern);
    const std::optional<double> heightEx = exAttribute(tag, heightPattern);
    if (!widthEx || !heightEx || *widthEx < 0 || *heightEx < 0) return fail(QStringLiteral("SVG without a size"));
    static const QRegularExpression align(QStringLiteral("vertical-align:\\s*(-?[0-9]+(?:\\.[0-9]+)?)(ex)?;"));
    const QRegularExpressionMatch alignMatch = align.match(tag);
    const double shiftEx = alignMatch.hasMatch() ? alignMatch.captured(1).toDouble() : 0.0;

    TexFormula formula;
    formula.width = *widthEx * exPixels;
    const double height = *heightEx * exPixels;
    if (formula.width > kMaxWidth || height > kMaxHeight) return fail(QStringLiteral("formula too large"));
    // vertical-align is where the bottom edge sits relative to the baseline.
    formula.descent = qBound(0.0, -shiftEx * exPixels, height);
    formula.ascent = height - formula.descent;

    formula.m_svg = svg.toUtf8();
    // MathJax's output comes from our own bundle, but it carries text the user
    // wrote: it goes through the same checks as any other SVG we draw.
    if (!isSafeStickerSvg(formula.m_svg)) return fail(QStringLiteral("SVG refused"));
    formula.m_drawing = std::make_shared<Drawing>();
    formula.m_drawing->ascent = formula.ascent;
    formula.m_drawing->descent = formula.descent;
    return formula;
}

TexFormula::InLine TexFormula::inLine(double fontDescent) const
{
    InLine out{*this, false};
    if (!m_drawing) return out;
    const double ascent = m_drawing->ascent;
    const double descent = m_drawing->descent;
    // With the 1 px margin the object's bottom edge is at fontDescent - 1.
    const double room = fontDescent - 1;
    if (descent <= room) {
        out.byBaseline = true;
        out.formula.m_padTop = 0;
        out.formula.ascent = ascent;
        out.formula.descent = room;
        return out;
    }
    // Centred on the baseline: as much above it as below.
    const double half = qMax(ascent, descent);
    out.formula.m_padTop = half - ascent;
    out.formula.ascent = half;
    out.formula.descent = half;
    return out;
}

void TexFormula::paint(QPainter& painter, const QPointF& topLeft, const QColor& color) const
{
    if (!m_drawing || m_svg.isEmpty()) return;
    std::shared_ptr<QSvgRenderer>& renderer = m_drawing->renderers[color.rgba()];
    if (!renderer) {
        // MathJax draws in "currentColor": recolour to the text colour.
        QByteArray recoloured = m_svg;
        recoloured.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
        renderer = std::make_shared<QSvgRenderer>(recoloured);
    }
    if (!renderer->isValid()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(painter.opacity() * color.alphaF());
    const double drawnHeight = m_drawing->ascent + m_drawing->descent;
    renderer->render(&painter, QRectF(topLeft + QPointF(0, m_padTop), QSizeF(width, drawnHeight)));
    painter.restore();
}
