#pragma once

#include "features/messages/tex_formula.h"

#include <QFont>
#include <QString>

#include <optional>

// Typesets TeX math of the common kind found in chat: letters and numbers,
// operators and relations, Greek letters and the usual symbols, sub- and
// superscripts, fractions, roots, \left/\right delimiters, accents, function
// names, big operators with limits, \text and font switches, and spacing.
// Anything else (environments, unknown commands, unbalanced braces) is an error.
class TexTypesetter
{
public:
    // The typeset formula, or nothing with the reason in error. display selects
    // display style (larger operators, limits above and below).
    static std::optional<TexFormula> typeset(const QString& formula, bool display, const QFont& font,
                                             QString* error = nullptr);

    // Formulas longer than this are refused.
    static constexpr int kMaxFormulaLength = 4000;
};
