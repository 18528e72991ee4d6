/*
 * Turns TeX source into a formula measured for a font. Unusable input is refused first, then the
 * script worker's cached answer is converted; without one, lookup() hands back a key to wait for,
 * while typeset() runs the job and waits. The worker's key holds no font, so one SVG answer serves
 * different fonts and is scaled on each lookup.
 */
#include "features/messages/markdown/tex_typesetter.h"

#include "features/messages/markdown/script_worker.h"

#include <QFontMetricsF>

namespace {

QString optionFor(bool display)
{
    return display ? QStringLiteral("display") : QStringLiteral("inline");
}

// Starts out as failed and becomes ready only when the SVG is accepted; otherwise fromSvg() has
// filled in the error.
TexTypesetter::Lookup fromResult(const ScriptWorker::Result& result, const QFont& font)
{
    TexTypesetter::Lookup lookup;
    lookup.state = TexTypesetter::Lookup::State::Failed;
    if (!result.ok) {
        lookup.error = result.error;
        return lookup;
    }
    lookup.formula = TexFormula::fromSvg(result.value, TexTypesetter::exPixels(font), &lookup.error);
    if (lookup.formula) lookup.state = TexTypesetter::Lookup::State::Ready;
    return lookup;
}

} // namespace

double TexTypesetter::exPixels(const QFont& font)
{
    const double ex = QFontMetricsF(font).xHeight();
    // A font without a usable x-height: about half its size, as in most text faces.
    if (ex > 0) return ex;
    // pixelSize() is -1 for a font set in points, which are then converted at 96 dpi: 12 pt is 16
    // px, so 8 px per ex.
    return (font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0) / 2.0;
}

TexTypesetter::Lookup TexTypesetter::lookup(const QString& formula, bool display, const QFont& font)
{
    Lookup refused;
    refused.state = Lookup::State::Failed;
    if (formula.trimmed().isEmpty()) {
        refused.error = QStringLiteral("empty formula");
        return refused;
    }
    if (formula.size() > kMaxFormulaLength) {
        refused.error = QStringLiteral("formula too long");
        return refused;
    }
    // Part of the cache key, so the inline and display forms of one formula are separate answers.
    const QString option = optionFor(display);
    const std::optional<ScriptWorker::Result> result =
        ScriptWorker::instance().cached(ScriptWorker::Job::Typeset, formula, option);
    if (!result) {
        Lookup pending;
        pending.key = ScriptWorker::keyFor(ScriptWorker::Job::Typeset, formula, option);
        return pending;
    }
    return fromResult(*result, font);
}

std::optional<TexFormula> TexTypesetter::typeset(const QString& formula, bool display, const QFont& font,
                                                 QString* error)
{
    Lookup result = lookup(formula, display, font);
    // Only a pending lookup reaches the worker; a refused formula or a cached failure is final.
    if (result.state == Lookup::State::Pending)
        result =
            fromResult(ScriptWorker::instance().run(ScriptWorker::Job::Typeset, formula, optionFor(display)), font);
    if (result.state != Lookup::State::Ready && error) *error = result.error;
    return result.formula;
}
