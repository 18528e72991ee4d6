#pragma once

#include "features/messages/markdown/tex_formula.h"

#include <QFont>
#include <QString>

#include <optional>

// TeX math typeset by MathJax (TeX input with the base and AMS packages, SVG
// output), run by the ScriptWorker. Unknown commands, unbalanced braces,
// misplaced alignment tabs and the like are errors.
class TexTypesetter
{
public:
    struct Lookup {
        enum class State { Ready, Failed, Pending };
        State state = State::Pending;
        std::optional<TexFormula> formula; // when ready
        QString error;                     // when failed
        QString key;                       // ScriptWorker::finished(key) announces a pending answer
    };

    // The typeset formula or its error when known, else pending (the worker is
    // at it). display selects display style (larger operators, limits above
    // and below); sizes follow the font's x-height.
    static Lookup lookup(const QString& formula, bool display, const QFont& font);
    // The typeset formula, waiting for the worker if need be (tests and benchmarks).
    static std::optional<TexFormula> typeset(const QString& formula, bool display, const QFont& font,
                                             QString* error = nullptr);

    // Pixels per ex of the font.
    static double exPixels(const QFont& font);

    // Formulas longer than this are refused.
    static constexpr int kMaxFormulaLength = 4000;
};
